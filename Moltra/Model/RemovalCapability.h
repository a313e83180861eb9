#pragma once

#include "Moltra/Platform/Enumeration.h"

#include <QHashFunctions>
#include <QString>

namespace moltra {

// How metadata can be removed from a file. No raw values.
enum class RemovalCapability { lossless, reencodeOnly, rebuilt, protectedFormat, unsupported };

template <>
QList<RemovalCapability> allCases<RemovalCapability>();
QString title(RemovalCapability capability);
QString explanation(RemovalCapability capability);

inline size_t qHash(RemovalCapability capability, size_t seed = 0) { return ::qHash(int(capability), seed); }

} // namespace moltra
