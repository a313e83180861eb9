#include "Moltra/App/BuildConfiguration.h"

// CMake defines these for this file alone, so changing one rebuilds nothing else.
#ifndef MOLTRA_VERSION
#error "MOLTRA_VERSION is defined by CMake"
#endif

namespace moltra::BuildConfiguration {

QString applicationID() { return QStringLiteral(MOLTRA_APPLICATION_ID); }
QString version() { return QStringLiteral(MOLTRA_VERSION); }
QString buildNumber() { return QStringLiteral(MOLTRA_BUILD_NUMBER).trimmed(); }
QString supportAddress() { return QStringLiteral(MOLTRA_SUPPORT_ADDRESS).trimmed(); }

} // namespace moltra::BuildConfiguration
