#include "Moltra/Model/IPTCRecord.h"
#include "Moltra/Model/MetadataSnapshot.h"
#include "Moltra/Model/PhotoshopResources.h"
#include "Moltra/Model/TIFFStructure.h"
#include "Moltra/Model/XMPPacket.h"
#include "Moltra/Platform/ImageDestination.h"

namespace moltra {

namespace {

constexpr quint16 iptcTag = 33723;
constexpr quint16 xmpTag = 0x02BC;
constexpr quint16 imageResourcesTag = 0x8649;

// Editors keep a TIFF file's IPTC datasets, XMP packet and Photoshop resources in tags of IFD0.
// Each is listed as in any other file, in place of the tag that holds it: the copy that cleans the
// file removes them dataset by dataset, property by property and resource by resource.
void listBlocksInTheirTags(const QByteArray& bytes, QList<MetadataField>& fields) {
    TIFFStructure structure;
    try {
        structure = TIFFStructure::parse(bytes);
    } catch (const Error&) {
        return;
    }
    const auto entry = [&](quint16 tag) { return structure.ifd0.entry(tag); };
    QList<MetadataField> iptc;
    if (const auto e = entry(iptcTag))
        iptc = IPTCRecord::fields(IPTCRecord::parse(e->value));
    QList<MetadataField> resources;
    if (const auto e = entry(imageResourcesTag)) {
        if (iptc.isEmpty())
            iptc = IPTCRecord::fields(IPTCRecord::fromPhotoshopResources(e->value));
        resources = PhotoshopResources::fields(e->value);
    }
    QList<MetadataField> xmp;
    if (const auto e = entry(xmpTag))
        xmp = XMPPacket::parse(XMPPacket::decode(e->value)).fields();

    const auto replaced = [&](const MetadataField& field, quint16 tag, const QList<MetadataField>& by) {
        return !by.isEmpty()
               && field.identifier
                      == QStringLiteral("exif.ifd0.")
                             + QStringLiteral("%1").arg(tag, 4, 16, QLatin1Char('0')).toUpper();
    };
    QList<MetadataField> out;
    for (const MetadataField& field : std::as_const(fields)) {
        if (replaced(field, xmpTag, xmp))
            out.append(xmp);
        else if (replaced(field, imageResourcesTag, resources) || replaced(field, iptcTag, iptc))
            continue;
        else
            out.append(field);
    }
    fields = out + iptc + resources;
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
    snapshot.fields = payload.fields;
    listBlocksInTheirTags(bytes, snapshot.fields);
    protectWhatTheCopyKeeps(snapshot.fields);
    snapshot.capability = RemovalCapability::lossless;
    snapshot.coordinate = payload.coordinate;
    snapshot.captureDate = payload.captureDate;
    if (payload.warning)
        snapshot.warnings.append(*payload.warning);
    return snapshot;
}

} // namespace moltra
