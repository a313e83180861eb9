/*
 * Names the places inside a file where metadata can sit, with conversions to and from text and a
 * hash.
 */
#pragma once

#include "Moltra/Platform/Enumeration.h"

#include <QHashFunctions>
#include <QString>

namespace moltra {

// The block of a file that a field lives in.
enum class MetadataBlockKind {
    exif,
    xmp,
    iptc,
    icc,
    jfif,
    comment,
    pngText,
    pngTime,
    quickTimeUserData,
    quickTimeMetadata,
    makerNote,
    pdfInfo,
    pdfAnnotations,
    pdfHistory,
    pdfObjects,
    // Stays last: the name table takes this enumerator as its end.
    containerOther,
};

QString rawValue(MetadataBlockKind block);
template <>
std::optional<MetadataBlockKind> fromRawValue<MetadataBlockKind>(const QString& raw);
template <>
QList<MetadataBlockKind> allCases<MetadataBlockKind>();

// Hashing goes through the name, not the number.
inline size_t qHash(MetadataBlockKind block, size_t seed = 0) { return ::qHash(rawValue(block), seed); }

} // namespace moltra
