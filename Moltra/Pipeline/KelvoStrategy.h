#pragma once

#include "Moltra/Platform/Enumeration.h"

#include <QHashFunctions>
#include <QString>

namespace moltra {

// How a cleaned file was produced. No raw values.
enum class KelvoStrategy { containerSurgery, imageIOLosslessCopy, documentRebuild, reencode };

template <>
QList<KelvoStrategy> allCases<KelvoStrategy>();
QString explanation(KelvoStrategy strategy);

inline size_t qHash(KelvoStrategy strategy, size_t seed = 0) { return ::qHash(int(strategy), seed); }

} // namespace moltra
