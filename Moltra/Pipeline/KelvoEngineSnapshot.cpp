/*
 * Turns a file's bytes into a metadata snapshot by handing them to the reader for the container
 * kind the caller names. The bytes are not examined here to confirm that kind.
 */
#include "Moltra/Pipeline/KelvoEngine.h"

#include "Moltra/PDF/PDFInspection.h"

namespace moltra {

MetadataSnapshot KelvoEngine::snapshot(const QByteArray& data, ContainerKind kind) {
    // Tested before the switch, so an empty buffer of whatever kind gives a damaged snapshot and
    // no reader below is called with it.
    if (data.isEmpty())
        return MetadataSnapshot::damaged(kind, 0, std::nullopt);
    switch (kind) {
    case ContainerKind::jpeg:
        return MetadataSnapshot::fromJPEG(data);
    case ContainerKind::png:
        return MetadataSnapshot::fromPNG(data);
    case ContainerKind::tiff:
        return MetadataSnapshot::fromTIFF(data);
    case ContainerKind::webp:
        return MetadataSnapshot::fromWebP(data);
    case ContainerKind::gif:
        return MetadataSnapshot::fromGIF(data);
    case ContainerKind::heif:
        return MetadataSnapshot::fromHEIF(data);
    case ContainerKind::quickTime:
        return MetadataSnapshot::fromQuickTime(data);
    case ContainerKind::raw:
        // Shares the general reader with unknown data; the removal capability passed in is what
        // sets the two apart.
        return MetadataSnapshot::fromImageIO(data, ContainerKind::raw, RemovalCapability::protectedFormat,
                                             std::nullopt);
    case ContainerKind::pdf:
        return PDFInspection::snapshot(data);
    case ContainerKind::unknown:
        break;
    }
    return MetadataSnapshot::fromImageIO(data, ContainerKind::unknown, RemovalCapability::unsupported, std::nullopt);
}

} // namespace moltra
