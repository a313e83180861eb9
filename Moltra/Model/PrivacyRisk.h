#pragma once

#include "Moltra/Platform/Enumeration.h"

#include <QHashFunctions>

namespace moltra {

// Ordered by raw value: the comparison operators of the enum give none < low < medium < high.
enum class PrivacyRisk : int { none = 0, low = 1, medium = 2, high = 3 };

inline int rawValue(PrivacyRisk risk) { return int(risk); }
template <>
std::optional<PrivacyRisk> fromRawValue<PrivacyRisk>(int raw);
template <>
QList<PrivacyRisk> allCases<PrivacyRisk>();

inline size_t qHash(PrivacyRisk risk, size_t seed = 0) { return ::qHash(int(risk), seed); }

} // namespace moltra
