#include "Moltra/Model/FileDamage.h"
#include "Moltra/Model/IPTCRecord.h"
#include "Moltra/Model/MetadataSnapshot.h"
#include "Moltra/Model/PhotoshopResources.h"
#include "Moltra/Model/TIFFStructure.h"
#include "Moltra/Model/XMPPacket.h"
#include "Moltra/Platform/ImageDestination.h"

#include <QtNumeric>

#include <limits>

namespace moltra {

namespace {

constexpr quint16 iptcTag = 33723;
// How a TIFF file stores its image, in its first directory.
constexpr quint16 widthTag = 0x0100;
constexpr quint16 heightTag = 0x0101;
constexpr quint16 bitsPerSampleTag = 0x0102;
constexpr quint16 compressionTag = 0x0103;
constexpr quint16 stripOffsetsTag = 0x0111;
constexpr quint16 samplesPerPixelTag = 0x0115;
constexpr quint16 stripByteCountsTag = 0x0117;
constexpr quint16 tileOffsetsTag = 0x0144;
constexpr quint16 tileByteCountsTag = 0x0145;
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

// The numbers of a SHORT or LONG entry; none for any other type.
QList<quint64> numbers(const TIFFStructure::Entry& entry, bool bigEndian) {
    using Type = TIFFStructure::FieldType;
    const qsizetype width = entry.type == Type::short_ ? 2 : entry.type == Type::long_ ? 4 : 0;
    QList<quint64> out;
    if (width == 0)
        return out;
    out.reserve(entry.value.size() / width);
    for (qsizetype at = 0; at + width <= entry.value.size(); at += width) {
        const QByteArrayView value = QByteArrayView(entry.value).sliced(at, width);
        out.append(width == 2 ? TIFFStructure::readUInt16(value, bigEndian)
                              : TIFFStructure::readUInt32(value, bigEndian));
    }
    return out;
}

// What a TIFF file lacks when it is cut short: the directory that describes its image, or image
// data its strips or tiles place past the end. The bytes a lone uncompressed strip's rows need
// count rather than its declared length, which decoders replace by that need when it is too long.
std::optional<QString> damageOf(const QByteArray& bytes) {
    const qint64 size = bytes.size();
    if (size < 8)
        return file_damage::endsInside(size, file_damage::header());
    const bool be = bytes.startsWith("MM");
    // Only a classic TIFF header says where its directory is.
    if ((!be && !bytes.startsWith("II")) || TIFFStructure::readUInt16(QByteArrayView(bytes).sliced(2, 2), be) != 42)
        return std::nullopt;
    const qint64 directory = TIFFStructure::readUInt32(QByteArrayView(bytes).sliced(4, 4), be);
    if (directory + 2 > size)
        return file_damage::endsBefore(size, file_damage::imageDirectory());
    const qint64 entries = TIFFStructure::readUInt16(QByteArrayView(bytes).sliced(directory, 2), be);
    if (directory + 2 + 12 * entries > size)
        return file_damage::endsInside(size, file_damage::imageDirectory());
    TIFFStructure structure;
    try {
        structure = TIFFStructure::parse(bytes);
    } catch (const Error&) {
        return std::nullopt; // a directory that is whole but cannot be read is no cut
    }
    const auto values = [&](quint16 tag) {
        const std::optional<TIFFStructure::Entry> entry = structure.ifd0.entry(tag);
        return entry ? numbers(*entry, be) : QList<quint64>();
    };
    const bool tiled = structure.ifd0.entry(tileOffsetsTag).has_value();
    const QList<quint64> offsets = values(tiled ? tileOffsetsTag : stripOffsetsTag);
    QList<quint64> lengths = values(tiled ? tileByteCountsTag : stripByteCountsTag);
    if (!tiled && offsets.size() == 1 && values(compressionTag).value(0, 1) == 1) {
        // A need past 64 bits is past any file.
        quint64 pixelBits = 0;
        quint64 rowBits = 0;
        quint64 need = 0;
        if (qMulOverflow(values(bitsPerSampleTag).value(0, 1), values(samplesPerPixelTag).value(0, 1), &pixelBits)
            || qMulOverflow(values(widthTag).value(0), pixelBits, &rowBits)
            || qMulOverflow(rowBits / 8 + (rowBits % 8 != 0), values(heightTag).value(0), &need))
            need = std::numeric_limits<quint64>::max();
        lengths = {need};
    }
    for (qsizetype i = 0; i < offsets.size() && i < lengths.size(); ++i) {
        if (offsets[i] >= quint64(size))
            return i == 0 ? file_damage::endsBefore(size, file_damage::imageData())
                          : file_damage::endsInside(size, file_damage::imageData());
        if (lengths[i] > quint64(size) - offsets[i])
            return file_damage::endsInside(size, file_damage::imageData());
    }
    return std::nullopt;
}

} // namespace

// The whole file is one TIFF/EXIF block; there is no fallback to the image reader, so a TIFF
// whose directories cannot be read stays lossless with its single opaque field, unless the file
// is cut short.
MetadataSnapshot MetadataSnapshot::fromTIFF(const QByteArray& bytes) {
    if (const std::optional<QString> missing = damageOf(bytes))
        return damaged(ContainerKind::tiff, bytes.size(), missing);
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
    snapshot.warnings.append(payload.warnings);
    return snapshot;
}

} // namespace moltra
