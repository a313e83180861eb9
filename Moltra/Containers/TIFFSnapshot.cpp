#include "Moltra/Model/IPTCRecord.h"
#include "Moltra/Model/MetadataSnapshot.h"
#include "Moltra/Model/TIFFStructure.h"
#include "Moltra/Platform/ImageDestination.h"

namespace moltra {

namespace {

constexpr quint16 iptcTag = 33723;

// Editors keep a TIFF file's IPTC datasets in a tag of IFD0; they are shown as in any other file.
QList<MetadataField> iptcFields(const QByteArray& bytes) {
    try {
        const std::optional<TIFFStructure::Entry> iptc = TIFFStructure::parse(bytes).ifd0.entry(iptcTag);
        if (iptc)
            return IPTCRecord::fields(IPTCRecord::parse(iptc->value));
    } catch (const Error&) {
    }
    return {};
}

// The lossless copy that cleans a TIFF file keeps the first-directory tags that say how its
// image is stored; they are offered for removal no more than the structural tags are.
void protectWhatTheCopyKeeps(QList<MetadataField>& fields) {
    const QLatin1StringView prefix("exif.ifd0.");
    for (MetadataField& field : fields) {
        bool ok = false;
        const uint tag =
            field.identifier.startsWith(prefix) ? field.identifier.sliced(prefix.size()).toUInt(&ok, 16) : 0;
        if (ok && tag <= 0xFFFF && ImageDestination::keepsTIFFTag(quint16(tag)))
            field.isProtected = true;
    }
}

} // namespace

// The whole file is one TIFF/EXIF block; there is no fallback to the image reader, so a TIFF
// whose directories cannot be read stays lossless with its single opaque field.
MetadataSnapshot MetadataSnapshot::fromTIFF(const QByteArray& bytes) {
    const EXIFPayload payload = readEXIFPayload(bytes);
    MetadataSnapshot snapshot;
    snapshot.kind = ContainerKind::tiff;
    snapshot.byteCount = bytes.size();
    snapshot.fields = payload.fields + iptcFields(bytes);
    protectWhatTheCopyKeeps(snapshot.fields);
    snapshot.capability = RemovalCapability::lossless;
    snapshot.coordinate = payload.coordinate;
    snapshot.captureDate = payload.captureDate;
    if (payload.warning)
        snapshot.warnings.append(*payload.warning);
    return snapshot;
}

} // namespace moltra
