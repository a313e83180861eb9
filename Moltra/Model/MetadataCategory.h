#pragma once

#include "Moltra/Platform/Enumeration.h"

#include <QHashFunctions>
#include <QList>
#include <QString>

namespace moltra {

// What a field reveals. Declaration order is the order of allCases; people see displayOrder.
enum class MetadataCategory { location, device, timestamps, identity, software, thumbnail, colorProfile, other };

QString rawValue(MetadataCategory category);
template <>
std::optional<MetadataCategory> fromRawValue<MetadataCategory>(const QString& raw);
template <>
QList<MetadataCategory> allCases<MetadataCategory>();
QString title(MetadataCategory category);
QString explanation(MetadataCategory category);

// location, identity, device, timestamps, software, thumbnail, colorProfile, other.
const QList<MetadataCategory>& metadataCategoryDisplayOrder();

inline size_t qHash(MetadataCategory category, size_t seed = 0) { return ::qHash(rawValue(category), seed); }

} // namespace moltra
