#pragma once

#include "Moltra/Platform/Enumeration.h"

#include <QByteArrayView>
#include <QHashFunctions>
#include <QSet>
#include <QString>

namespace moltra {

enum class ContainerKind { jpeg, png, tiff, webp, gif, heif, quickTime, raw, pdf, unknown };

QString rawValue(ContainerKind kind);
template <>
std::optional<ContainerKind> fromRawValue<ContainerKind>(const QString& raw);
template <>
QList<ContainerKind> allCases<ContainerKind>();
QString displayName(ContainerKind kind);
// The still pictures Moltra rewrites itself: every image kind but camera RAW.
bool isImageKind(ContainerKind kind);

inline size_t qHash(ContainerKind kind, size_t seed = 0) { return ::qHash(rawValue(kind), seed); }

namespace ContainerKindDetection {

// The 29 lower-case extensions of camera RAW formats.
const QSet<QString>& rawExtensions();

// The kind of a file from its first 64 bytes and its name extension (without the dot, any case);
// an empty file is of none, whatever its name.
ContainerKind detect(QByteArrayView bytes, const QString& extension);

ContainerKind sniff(QByteArrayView head);
ContainerKind refinedByExtension(ContainerKind kind, const QString& extension);

} // namespace ContainerKindDetection
} // namespace moltra
