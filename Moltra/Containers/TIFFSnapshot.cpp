#include "Moltra/Model/MetadataSnapshot.h"

namespace moltra {

// The whole file is one TIFF/EXIF block; there is no fallback to the image reader, so a TIFF
// whose directories cannot be read stays lossless with its single opaque field.
MetadataSnapshot MetadataSnapshot::fromTIFF(const QByteArray& bytes) {
    const EXIFPayload payload = readEXIFPayload(bytes);
    MetadataSnapshot snapshot;
    snapshot.kind = ContainerKind::tiff;
    snapshot.byteCount = bytes.size();
    snapshot.fields = payload.fields;
    snapshot.capability = RemovalCapability::lossless;
    snapshot.coordinate = payload.coordinate;
    snapshot.captureDate = payload.captureDate;
    if (payload.warning)
        snapshot.warnings.append(*payload.warning);
    return snapshot;
}

} // namespace moltra
