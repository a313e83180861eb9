#include "Moltra/Containers/PNGSnapshot.h"

#include "Moltra/Model/DataHelpers.h"
#include "Moltra/Model/FileDamage.h"
#include "Moltra/Model/MetadataSnapshot.h"
#include "Moltra/Platform/Formatting.h"
#include "Moltra/Platform/Localization.h"

#include <QTimeZone>
#include <algorithm>

namespace moltra {

namespace {

QString opaqueBytes(qint64 count) {
    return L10n::plural(QStringLiteral("field.opaqueBytes"), QStringLiteral("%lld byte"), QStringLiteral("%lld bytes"),
                        count, {count});
}

MetadataField textField(const PNGDocument::TextEntry& entry) {
    MetadataField field;
    field.identifier = QStringLiteral("png.text.") + entry.keyword;
    field.label = entry.keyword.isEmpty() ? entry.chunkType : entry.keyword;
    field.displayValue = entry.text;
    field.category = PNGSnapshot::pngTextCategory(entry);
    field.block = MetadataBlockKind::pngText;
    field.byteSize = entry.byteSize;
    return field;
}

constexpr qint64 kSignatureBytes = 8;
constexpr qint64 kHeaderChunkBytes = 12 + 13;

// What a PNG that did not parse lacks, when it is cut short: a chunk running past the end, or a
// file too short for its header. Nothing for a checksum that does not match, which decoders
// pass over in ancillary chunks.
std::optional<QString> damageOf(const QByteArray& bytes, const PNGDocument::ParseError& error) {
    const qint64 size = bytes.size();
    if (error.kind() == PNGDocument::ParseError::Kind::notPNG) {
        // Bytes that do not begin as a PNG are another kind of file, not a damaged PNG.
        if (!hasPrefix(bytes, {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}))
            return std::nullopt;
        return size < kSignatureBytes + kHeaderChunkBytes ? file_damage::endsInside(size, file_damage::header())
                                                          : file_damage::missing(file_damage::header());
    }
    const auto* cut = std::get_if<PNGDocument::ParseError::BadChunkLength>(&error.payload());
    if (!cut || cut->length >= 0x80000000ll)
        return std::nullopt;
    if (cut->type == QLatin1StringView("IDAT"))
        return file_damage::endsInside(size, file_damage::imageData());
    if (cut->type == QLatin1StringView("IHDR"))
        return file_damage::endsInside(size, file_damage::header());
    return file_damage::endsInside(size, file_damage::chunk(cut->type));
}

// What a PNG whose chunks parsed lacks: its image data, or, when it ends before its end chunk,
// the rest of the chunk it ends in. Decoders give no picture of a file that ends before its end
// chunk even after the last byte of its image data.
std::optional<QString> damageOf(const QByteArray& bytes, const PNGDocument& document) {
    const auto has = [&](QLatin1StringView type) {
        return std::any_of(document.chunks.cbegin(), document.chunks.cend(),
                           [&](const PNGDocument::Chunk& chunk) { return chunk.type == type; });
    };
    const bool imageData = has(QLatin1StringView("IDAT"));
    const qint64 size = bytes.size();
    if (has(QLatin1StringView("IEND")))
        return imageData ? std::nullopt : std::optional(file_damage::missing(file_damage::imageData()));
    if (!imageData)
        return file_damage::endsBefore(size, file_damage::imageData());
    qint64 end = kSignatureBytes;
    for (const PNGDocument::Chunk& chunk : document.chunks)
        end += 12 + chunk.data.size();
    if (end >= size)
        return file_damage::endsBefore(size, file_damage::chunk(QStringLiteral("IEND")));
    // Fewer bytes than a whole chunk are left: its type is known when its header is there.
    if (size - end < 8)
        return file_damage::endsInside(size, file_damage::anyChunk());
    const QString type = QString::fromLatin1(bytes.sliced(end + 4, 4));
    return file_damage::endsInside(size, type == QLatin1StringView("IDAT") ? file_damage::imageData()
                                                                           : file_damage::chunk(type));
}

} // namespace

MetadataCategory PNGSnapshot::pngTextCategory(const PNGDocument::TextEntry& entry) {
    // Keywords are Latin-1, where simple and full lower-casing agree.
    const QString keyword = entry.keyword.toLower();
    static const std::pair<const char*, MetadataCategory> rules[] = {
        {"xml", MetadataCategory::software},      {"creation", MetadataCategory::timestamps},
        {"date", MetadataCategory::timestamps},   {"software", MetadataCategory::software},
        {"source", MetadataCategory::software},   {"gps", MetadataCategory::location},
        {"location", MetadataCategory::location},
    };
    for (const auto& [word, category] : rules)
        if (keyword.contains(QLatin1String(word)))
            return category;
    return MetadataCategory::identity;
}

QString PNGSnapshot::pngTimeValue(QByteArrayView data) {
    if (data.size() < 7)
        return opaqueBytes(data.size());
    auto byte = [&](qsizetype i) { return int(quint8(data[i])); };
    const QDate date(int(loadUInt16BE(data.data())), byte(2), byte(3));
    const QTime time(byte(4), byte(5), byte(6));
    // Components out of range are not carried into a neighbouring date: they form no date.
    if (!date.isValid() || !time.isValid())
        return opaqueBytes(data.size());
    return Formatting::mediumDateMediumTime(QDateTime(date, time, QTimeZone::utc()));
}

MetadataSnapshot MetadataSnapshot::fromPNG(const QByteArray& bytes) {
    PNGDocument document;
    try {
        document = PNGDocument::parse(bytes);
    } catch (const PNGDocument::ParseError& error) {
        if (const std::optional<QString> missing = damageOf(bytes, error))
            return damaged(ContainerKind::png, bytes.size(), missing);
        return fromImageIO(bytes, ContainerKind::png, RemovalCapability::reencodeOnly,
                           L10n::text(QStringLiteral("warning.pngUnverified"),
                                      QStringLiteral("The PNG chunk structure could not be verified, so Moltra will "
                                                     "fall back to re-encoding.")));
    }
    if (const std::optional<QString> missing = damageOf(bytes, document))
        return damaged(ContainerKind::png, bytes.size(), missing);

    MetadataSnapshot snapshot;
    snapshot.kind = ContainerKind::png;
    snapshot.byteCount = bytes.size();
    snapshot.capability = RemovalCapability::lossless;

    if (const std::optional<QByteArray> exif = document.exifData())
        snapshot.addEXIFPayload(readEXIFPayload(*exif));

    for (const PNGDocument::TextEntry& entry : document.textEntries())
        snapshot.fields.append(textField(entry));

    bool animated = false;
    for (const PNGDocument::Chunk& chunk : document.chunks) {
        if (chunk.type == QLatin1String("tIME")) {
            MetadataField field;
            field.identifier = QStringLiteral("png.tIME");
            field.label = QStringLiteral("Last Modified");
            field.displayValue = PNGSnapshot::pngTimeValue(chunk.data);
            field.category = MetadataCategory::timestamps;
            field.block = MetadataBlockKind::pngTime;
            field.byteSize = chunk.data.size();
            snapshot.fields.append(field);
        } else if (chunk.type == QLatin1String("iCCP")) {
            snapshot.fields.append(iccField(chunk.data.size()));
        } else if (chunk.type == QLatin1String("dSIG")) {
            MetadataField field;
            field.identifier = QStringLiteral("png.dSIG");
            field.label = QStringLiteral("Digital Signature");
            field.displayValue = QString::number(chunk.data.size()) + QStringLiteral(" bytes");
            field.category = MetadataCategory::identity;
            field.block = MetadataBlockKind::containerOther;
            field.byteSize = chunk.data.size();
            snapshot.fields.append(field);
        } else if (chunk.type == QLatin1String("acTL")) {
            animated = true;
        }
    }
    if (animated)
        snapshot.warnings.append(L10n::text(QStringLiteral("warning.animatedPNG"),
                                            QStringLiteral("This is an animated PNG. Moltra keeps every animation "
                                                           "chunk intact.")));
    return snapshot;
}

} // namespace moltra
