#include "Moltra/Pipeline/KelvoEngine.h"

namespace moltra {

MetadataSnapshot KelvoEngine::snapshot(const QByteArray& data, ContainerKind kind) {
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
        return MetadataSnapshot::fromImageIO(data, ContainerKind::raw, RemovalCapability::protectedFormat, std::nullopt);
    case ContainerKind::pdf: {
        // Until the PDF reader is wired in, a PDF reads as unreadable: no page count, so the
        // engine refuses it as a PDF that could not be opened instead of rebuilding it blind.
        MetadataSnapshot placeholder;
        placeholder.kind = ContainerKind::pdf;
        placeholder.byteCount = data.size();
        placeholder.capability = RemovalCapability::unsupported;
        return placeholder;
    }
    case ContainerKind::unknown:
        break;
    }
    return MetadataSnapshot::fromImageIO(data, ContainerKind::unknown, RemovalCapability::unsupported, std::nullopt);
}

} // namespace moltra
