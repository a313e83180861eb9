#include "Moltra/Containers/ISOBMFFDocument.h"
#include "Moltra/Model/DataHelpers.h"
#include "Moltra/Model/FileDamage.h"
#include "Moltra/Model/MetadataSnapshot.h"
#include "Moltra/Model/XMPPacket.h"
#include "Moltra/Platform/Formatting.h"
#include "Moltra/Platform/Localization.h"

#include <algorithm>

namespace moltra {

namespace {

// What a HEIF file ending inside its box `type` lacks: the image data sits in "mdat", after the
// boxes that describe it.
QString damageOf(qint64 size, const QString& type) {
    if (type == QLatin1StringView("mdat"))
        return file_damage::endsInside(size, file_damage::imageData());
    if (type == QLatin1StringView("ftyp") || type == QLatin1StringView("meta"))
        return file_damage::endsBefore(size, file_damage::imageData());
    return file_damage::endsInside(size, file_damage::box(type));
}

// What a HEIF file whose boxes parsed lacks: the data of an item its locations place past the
// end of the file (cut short inside a media box that declares no size of its own, say).
std::optional<QString> damageOf(const QByteArray& bytes, const ISOBMFFDocument& document) {
    const ISOBMFFDocument::Box* meta = document.itemMetaBox();
    const ISOBMFFDocument::Box* locations = meta ? meta->firstChild(u"iloc") : nullptr;
    if (!locations)
        return std::nullopt;
    ISOBMFFDocument::ItemLocation table;
    QList<ISOBMFFDocument::HEIFItem> items;
    try {
        table = ISOBMFFDocument::ItemLocation::parse(*locations);
        items = document.heifItems();
    } catch (const Error&) {
        return std::nullopt; // an unreadable table is the rewriter's to refuse, not a cut file
    }
    const qint64 size = bytes.size();
    for (const ISOBMFFDocument::ItemLocation::Item& item : std::as_const(table.items)) {
        // Data in "idat" lies inside the boxes that parsed; data in another file is not here.
        if (item.constructionMethod != 0 || item.dataReferenceIndex != 0)
            continue;
        const bool pastTheEnd = std::any_of(item.extents.cbegin(), item.extents.cend(), [&](const auto& extent) {
            const auto range = signedExtent(item.baseOffset, extent.offset, extent.length);
            return range && (range->first > size || range->second > size);
        });
        if (!pastTheEnd)
            continue;
        const auto described =
            std::find_if(items.cbegin(), items.cend(), [&](const auto& i) { return i.id == item.id; });
        const QString type = described == items.cend() ? QString() : described->type;
        static const QStringList metadataItems{QStringLiteral("Exif"), QStringLiteral("mime")};
        return file_damage::endsInside(size, metadataItems.contains(type) ? file_damage::item(type)
                                                                          : file_damage::imageData());
    }
    return std::nullopt;
}

} // namespace

MetadataSnapshot MetadataSnapshot::fromHEIF(const QByteArray& bytes) {
    std::optional<ISOBMFFDocument> document;
    try {
        document.emplace(bytes);
    } catch (const Error& error) {
        if (const std::optional<QString> box = ISOBMFFDocument::boxCutShort(bytes, error))
            return damaged(ContainerKind::heif, bytes.size(), damageOf(bytes.size(), *box));
        return fromImageIO(
            bytes, ContainerKind::heif, RemovalCapability::reencodeOnly,
            L10n::text(
                QStringLiteral("warning.heifUnparsed"),
                QStringLiteral("The HEIF container could not be parsed, so Moltra will fall back to re-encoding.")));
    }

    if (const std::optional<QString> missing = damageOf(bytes, *document))
        return damaged(ContainerKind::heif, bytes.size(), missing);

    MetadataSnapshot snapshot;
    snapshot.kind = ContainerKind::heif;
    snapshot.byteCount = bytes.size();
    snapshot.capability = RemovalCapability::lossless;

    if (const auto exif = document->heifExifPayload(bytes))
        snapshot.addEXIFPayload(readEXIFPayload(*exif));
    if (const auto xmp = document->heifXMPPacket(bytes))
        snapshot.fields += XMPPacket::parse(*xmp).fields();
    for (const qsizetype position : document->heifUnrecognisedBoxes(bytes)) {
        const ISOBMFFDocument::Box& box = document->boxes.at(position);
        const qint64 size = box.sourceRange->length();
        snapshot.fields.append({QStringLiteral("heif.box.") + box.type,
                                L10n::format(QStringLiteral("field.unrecognisedBox.label"),
                                             QStringLiteral("Unrecognised box '%@'"), {box.type}),
                                Formatting::byteCount(size), MetadataCategory::other, MetadataBlockKind::containerOther,
                                size, std::nullopt, false});
    }

    QList<ISOBMFFDocument::HEIFItem> items;
    try {
        items = document->heifItems();
    } catch (const Error&) {
        // An unreadable item list counts as empty: neither item warning is given.
    }
    if (std::any_of(items.cbegin(), items.cend(), [](const auto& item) { return item.type == u"grid"; }))
        snapshot.warnings.append(L10n::text(
            QStringLiteral("warning.tiledGrid"),
            QStringLiteral("This photo is stored as a tiled grid. Moltra rewrites only the index, never the tiles.")));
    if (items.size() >= 3)
        snapshot.warnings.append(L10n::format(
            QStringLiteral("warning.manyItems"),
            QStringLiteral(
                "This photo carries %lld internal items, which is normal for iPhone photos with depth or HDR "
                "data. All of them are preserved."),
            {qint64(items.size())}));
    return snapshot;
}

} // namespace moltra
