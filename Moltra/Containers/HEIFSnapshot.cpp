#include "Moltra/Containers/ISOBMFFDocument.h"
#include "Moltra/Model/MetadataSnapshot.h"
#include "Moltra/Model/XMPPacket.h"
#include "Moltra/Platform/Formatting.h"
#include "Moltra/Platform/Localization.h"

#include <algorithm>

namespace moltra {

MetadataSnapshot MetadataSnapshot::fromHEIF(const QByteArray& bytes) {
    std::optional<ISOBMFFDocument> document;
    try {
        document.emplace(bytes);
    } catch (const Error&) {
        return fromImageIO(
            bytes, ContainerKind::heif, RemovalCapability::reencodeOnly,
            L10n::text(
                QStringLiteral("warning.heifUnparsed"),
                QStringLiteral("The HEIF container could not be parsed, so Moltra will fall back to re-encoding.")));
    }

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
