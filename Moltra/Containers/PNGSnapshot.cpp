#include "Moltra/Containers/PNGSnapshot.h"

#include "Moltra/Model/DataHelpers.h"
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
    } catch (const PNGDocument::ParseError&) {
        return fromImageIO(bytes, ContainerKind::png, RemovalCapability::reencodeOnly,
                           L10n::text(QStringLiteral("warning.pngUnverified"),
                                      QStringLiteral("The PNG chunk structure could not be verified, so Moltra will "
                                                     "fall back to re-encoding.")));
    }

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
