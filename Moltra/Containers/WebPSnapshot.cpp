#include "Moltra/Containers/RIFFDocument.h"
#include "Moltra/Model/MetadataSnapshot.h"
#include "Moltra/Model/XMPPacket.h"

namespace moltra {

MetadataSnapshot MetadataSnapshot::fromWebP(const QByteArray& bytes) {
    RIFFDocument document;
    try {
        document = RIFFDocument::parse(bytes);
    } catch (const RIFFDocument::ParseError&) {
        return fromImageIO(bytes, ContainerKind::webp, RemovalCapability::reencodeOnly, std::nullopt);
    }

    MetadataSnapshot snapshot;
    snapshot.kind = ContainerKind::webp;
    snapshot.byteCount = bytes.size();
    snapshot.capability = RemovalCapability::lossless;

    if (const std::optional<QByteArray> exif = document.exifPayload())
        snapshot.addEXIFPayload(readEXIFPayload(*exif));
    if (const std::optional<QString> xmp = document.xmpText())
        snapshot.fields.append(XMPPacket::parse(*xmp).fields());
    const auto profile = std::find_if(document.chunks.cbegin(), document.chunks.cend(),
                                      [](const RIFFDocument::Chunk& c) { return c.fourCC == QLatin1String("ICCP"); });
    if (profile != document.chunks.cend())
        snapshot.fields.append(iccField(profile->payload.size()));
    return snapshot;
}

} // namespace moltra
