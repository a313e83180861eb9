#include "Moltra/Containers/JPEGDocument.h"
#include "Moltra/Model/DataHelpers.h"
#include "Moltra/Model/FileDamage.h"
#include "Moltra/Model/IPTCRecord.h"
#include "Moltra/Model/MetadataSnapshot.h"
#include "Moltra/Model/PhotoshopResources.h"
#include "Moltra/Model/XMPPacket.h"
#include "Moltra/Platform/Formatting.h"
#include "Moltra/Platform/Localization.h"
#include "Moltra/Platform/Unicode.h"

#include <algorithm>

namespace moltra {

namespace {

using SegmentKind = JPEGDocument::SegmentKind;

MetadataField segmentField(const QString& identifier, const QString& label, const QString& value,
                           MetadataCategory category, MetadataBlockKind block, qint64 byteSize,
                           std::optional<QString> note = std::nullopt) {
    MetadataField field;
    field.identifier = identifier;
    field.label = label;
    field.displayValue = value;
    field.category = category;
    field.block = block;
    field.byteSize = byteSize;
    field.note = std::move(note);
    return field;
}

// The field a segment other than the first EXIF, XMP and Photoshop ones stands for, if any.
std::optional<MetadataField> fieldOf(SegmentKind kind, const QByteArray& payload) {
    const qint64 n = payload.size();
    switch (kind.kind) {
    case SegmentKind::Kind::app: {
        const JPEGDocument::ApplicationSegment app = JPEGDocument::applicationSegment(kind.marker, payload);
        return segmentField(app.identifier, app.label,
                            L10n::plural(QStringLiteral("field.appSegment.value"),
                                         QStringLiteral("%lld byte of application data"),
                                         QStringLiteral("%lld bytes of application data"), n, {n}),
                            app.category, MetadataBlockKind::containerOther, n);
    }
    case SegmentKind::Kind::extendedXMP:
        return segmentField(QStringLiteral("jpeg.extendedXMP"), QStringLiteral("Extended XMP"),
                            QString::number(n) + QStringLiteral(" bytes"), MetadataCategory::software,
                            MetadataBlockKind::xmp, n);
    case SegmentKind::Kind::icc:
        return MetadataSnapshot::iccField(n);
    case SegmentKind::Kind::jfif:
        return segmentField(
            QStringLiteral("jpeg.jfif"), QStringLiteral("JFIF Header"),
            L10n::text(QStringLiteral("field.jfif.value"), QStringLiteral("Density and version information")),
            MetadataCategory::other, MetadataBlockKind::jfif, n);
    case SegmentKind::Kind::jfxx:
        return segmentField(QStringLiteral("jpeg.jfxx"), QStringLiteral("JFIF Thumbnail"), Formatting::byteCount(n),
                            MetadataCategory::thumbnail, MetadataBlockKind::jfif, n);
    case SegmentKind::Kind::comment:
        return segmentField(QStringLiteral("jpeg.comment"),
                            L10n::text(QStringLiteral("field.comment.label"), QStringLiteral("Comment")),
                            Unicode::trimmed(utf8StringRepairing(payload), Unicode::TrimSet::whitespacesAndNewlines),
                            MetadataCategory::identity, MetadataBlockKind::comment, n);
    case SegmentKind::Kind::exif:
    case SegmentKind::Kind::xmp:
    case SegmentKind::Kind::photoshop:
    case SegmentKind::Kind::mpf:
    case SegmentKind::Kind::adobe:
    case SegmentKind::Kind::other:
        break;
    }
    return std::nullopt;
}

MetadataField trailingField(qint64 n) {
    return segmentField(
        QStringLiteral("jpeg.trailing"),
        L10n::text(QStringLiteral("field.trailing.label"), QStringLiteral("Data After End of Image")),
        Formatting::byteCount(n), MetadataCategory::other, MetadataBlockKind::containerOther, n,
        L10n::text(QStringLiteral("field.trailing.note"),
                   QStringLiteral("Bytes appended after the image officially ends. Some apps hide extra data here.")));
}

// Whether data after an EOI goes on, marker after marker, with this image's own tables and scan,
// as when a segment's short length leaves its embedded thumbnail's EOI where a marker belongs:
// removing it would cost the picture. A picture appended whole (it begins with SOI) and data of
// another kind (a movie, say) are data after the image.
bool holdsThisImagesScan(QByteArrayView data) {
    const auto* d = reinterpret_cast<const uchar*>(data.data());
    const qint64 n = data.size();
    qint64 p = 0;
    while (p < n) {
        if (d[p] != 0xFF)
            return false;
        qint64 m = p;
        while (m < n && d[m] == 0xFF)
            ++m;
        if (m + 3 > n)
            return false;
        const quint8 marker = d[m];
        if (marker == 0xD8 || marker == 0xD9)
            return false;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            p = m + 1;
            continue;
        }
        const qint64 length = loadUInt16BE(reinterpret_cast<const char*>(d + m + 1));
        if (length < 2 || m + 1 + length > n)
            return false;
        if (marker == 0xDA)
            return true;
        p = m + 1 + length;
    }
    return false;
}

// The trailing bytes the images cover, each byte counted once.
qint64 imageBytes(const JPEGDocument::MultiPicture& multiPicture) {
    qint64 covered = 0;
    qint64 reached = 0;
    for (const JPEGDocument::MultiPicture::Image& image : multiPicture.images) {
        const qint64 end = image.start + image.size;
        if (end > reached) {
            covered += end - std::max(image.start, reached);
            reached = end;
        }
    }
    return covered;
}

constexpr quint8 kStartOfScan = 0xDA;
constexpr quint8 kEndOfImage = 0xD9;

bool holdsScan(const JPEGDocument& document) {
    return std::any_of(document.elements.cbegin(), document.elements.cend(), [](const JPEGDocument::Element& e) {
        return e.kind == JPEGDocument::Element::Kind::segment && e.marker == kStartOfScan;
    });
}

// What a JPEG that did not parse lacks, when it ends before its first scan: a marker or a segment
// runs past the end. One that ends after its scan began is drawn by decoders as far as it goes (a
// picture missing only its end marker is drawn whole), so it is not called damaged.
std::optional<QString> damageOf(const QByteArray& bytes) {
    const qint64 size = bytes.size();
    qint64 marker = 0; // where the marker that runs past the end stands
    try {
        JPEGDocument::parse(bytes);
        return std::nullopt;
    } catch (const JPEGDocument::ParseError& error) {
        if (const auto* truncated = std::get_if<JPEGDocument::ParseError::Truncated>(&error.payload())) {
            // Fill bytes that run to the end, or a marker code whose length is cut.
            const bool fill = truncated->at < size && quint8(bytes.at(truncated->at)) == 0xFF;
            marker = fill ? truncated->at : truncated->at - 1;
        } else if (const auto* segment = std::get_if<JPEGDocument::ParseError::MalformedSegment>(&error.payload())) {
            // A length below 2 is a malformed segment, not one cut short.
            if (loadUInt16BE(bytes.constData() + segment->at) < 2)
                return std::nullopt;
            marker = segment->at - 1;
        } else {
            return size < 4 ? std::optional(file_damage::endsInside(size, file_damage::header())) : std::nullopt;
        }
    }
    // The fill bytes before the marker are part of it; the elements before them are whole.
    while (marker > 0 && quint8(bytes.at(marker - 1)) == 0xFF)
        --marker;
    const std::optional<JPEGDocument> before = JPEGDocument::tryParse(bytes.first(marker));
    if (before && holdsScan(*before))
        return std::nullopt;
    return file_damage::endsBefore(size, file_damage::imageData());
}

} // namespace

MetadataSnapshot MetadataSnapshot::fromJPEG(const QByteArray& bytes) {
    const std::optional<JPEGDocument> document = JPEGDocument::tryParse(bytes);
    return fromJPEG(bytes, document ? &*document : nullptr);
}

MetadataSnapshot MetadataSnapshot::fromJPEG(const QByteArray& bytes, const JPEGDocument* parsed) {
    if (!parsed) {
        if (const std::optional<QString> missing = damageOf(bytes))
            return damaged(ContainerKind::jpeg, bytes.size(), missing);
        return fromImageIO(bytes, ContainerKind::jpeg, RemovalCapability::reencodeOnly,
                           L10n::text(QStringLiteral("warning.jpegUnparsed"),
                                      QStringLiteral("The JPEG structure could not be parsed, so Moltra will fall "
                                                     "back to re-encoding.")));
    }
    const JPEGDocument& document = *parsed;
    // Without a scan there is no picture: the file ends before it, or holds none. A segment two
    // bytes short can leave its thumbnail's end marker where a marker belongs, and this image's
    // scan after it.
    const bool scanAfterEnd = std::any_of(document.elements.cbegin(), document.elements.cend(), [](const auto& e) {
        return e.kind == JPEGDocument::Element::Kind::trailing && holdsThisImagesScan(e.bytes);
    });
    if (!holdsScan(document) && !scanAfterEnd) {
        const bool ended = std::any_of(document.elements.cbegin(), document.elements.cend(), [](const auto& e) {
            return e.kind == JPEGDocument::Element::Kind::standalone && e.marker == kEndOfImage;
        });
        return damaged(ContainerKind::jpeg, bytes.size(),
                       ended ? file_damage::missing(file_damage::imageData())
                             : file_damage::endsBefore(bytes.size(), file_damage::imageData()));
    }

    MetadataSnapshot snapshot;
    snapshot.kind = ContainerKind::jpeg;
    snapshot.byteCount = bytes.size();
    snapshot.capability = RemovalCapability::lossless;

    if (const std::optional<QByteArray> exif = JPEGDocument::exifPayload(document))
        snapshot.addEXIFPayload(readEXIFPayload(*exif));
    if (const std::optional<QString> packet = JPEGDocument::xmpPacket(document))
        snapshot.fields.append(XMPPacket::parse(*packet).fields());
    if (const std::optional<QByteArray> resources = JPEGDocument::photoshopPayload(document)) {
        snapshot.fields.append(IPTCRecord::fields(IPTCRecord::fromPhotoshopResources(*resources)));
        snapshot.fields.append(PhotoshopResources::fields(*resources));
    }

    const std::optional<JPEGDocument::MultiPicture> multiPicture = JPEGDocument::multiPicture(document, bytes);
    bool multiPictureNoted = false;
    for (const JPEGDocument::Element& element : document.elements) {
        if (element.kind == JPEGDocument::Element::Kind::trailing) {
            if (holdsThisImagesScan(element.bytes))
                continue;
            // The images of a multi-picture index are cleaned as images; only the rest is loose data.
            const qint64 loose = element.bytes.size() - (multiPicture ? imageBytes(*multiPicture) : 0);
            if (loose > 0)
                snapshot.fields.append(trailingField(loose));
            continue;
        }
        if (element.kind != JPEGDocument::Element::Kind::segment)
            continue;
        const SegmentKind kind = JPEGDocument::segmentKind(element.marker, element.bytes);
        if (kind.kind == SegmentKind::Kind::mpf) {
            // Once, however many index segments the file repeats.
            if (!multiPictureNoted)
                snapshot.warnings.append(L10n::text(
                    QStringLiteral("warning.multiPicture"),
                    QStringLiteral(
                        "This photo contains a second embedded image, such as an HDR gain map or a depth map. "
                        "Moltra keeps it and repairs its index so the photo still renders correctly.")));
            multiPictureNoted = true;
        } else if (std::optional<MetadataField> field = fieldOf(kind, element.bytes)) {
            snapshot.fields.append(std::move(*field));
        }
    }
    return snapshot;
}

} // namespace moltra
