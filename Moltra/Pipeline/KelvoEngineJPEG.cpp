/*
 * Removes targeted metadata from a JPEG by parsing it into elements and keeping, replacing or
 * dropping them one by one. The new Exif, XMP and Photoshop contents are worked out once per
 * image, before the walk that puts them in place. A file with a multi-picture index has its
 * further images cleaned by the same code, one level deep, and is then laid out anew with fresh
 * offsets and sizes in the index. An orientation that has to stay is reported through the retained
 * list.
 */
#include "Moltra/Pipeline/KelvoEngine.h"

#include "Moltra/Model/ByteReader.h"
#include "Moltra/Model/DataHelpers.h"
#include "Moltra/Model/PhotoshopResources.h"
#include "Moltra/Model/TIFFStructure.h"
#include "Moltra/Model/XMPPacket.h"
#include "Moltra/Platform/Localization.h"

namespace moltra {

namespace {

using Element = JPEGDocument::Element;
using SegmentKind = JPEGDocument::SegmentKind;
using Detail = KelvoEngine::EngineError::Detail;

// In Exif, orientation 1 means the picture is already upright, so rewriteExifBlock sees no need to
// save that value.
constexpr quint16 orientationTag = 0x0112;

// Callers also use an empty result as the sign that their block holds no target and needs no
// removal.
QSet<QString> withPrefix(const QSet<QString>& targets, QLatin1StringView prefix) {
    QSet<QString> out;
    for (const QString& target : targets) {
        if (target.startsWith(prefix))
            out.insert(target);
    }
    return out;
}

RetainedField orientationKept(quint32 value) {
    MetadataField field;
    field.identifier = QStringLiteral("exif.ifd0.0112");
    field.label = L10n::text(QStringLiteral("exif.tag.image.0112"), QStringLiteral("Orientation"));
    field.displayValue = QString::number(value);
    field.category = MetadataCategory::other;
    field.block = MetadataBlockKind::exif;
    return {field, L10n::text(QStringLiteral("field.orientationKept.reason"),
                              QStringLiteral("Kept because this photo is rotated. JPEG stores rotation only in EXIF, "
                                             "and removing it would display your photo sideways."))};
}

// An empty optional tells the segment walk to drop the element; a filled one is what gets written.
std::optional<Element> keptUnless(bool targeted, const Element& element) {
    return targeted ? std::nullopt : std::optional(element);
}

// Adds up the serialized sizes of all elements before the index. With sizes 2, 18 and 100, element
// 2 starts at byte 20.
qint64 offsetOfElement(const JPEGDocument& document, qsizetype index) {
    qint64 at = 0;
    for (qsizetype j = 0; j < index; ++j)
        at += document.elements[j].serializedSize();
    return at;
}

// The pointer leads into the document's own element list, so it holds only while that list is
// unchanged. Null means no XMP segment was found.
const Element* firstXMPSegment(const JPEGDocument& document) {
    for (const Element& element : document.elements) {
        if (element.kind == Element::Kind::segment
            && JPEGDocument::segmentKind(element.marker, element.bytes).kind == SegmentKind::Kind::xmp)
            return &element;
    }
    return nullptr;
}

bool isPhotoshopSegment(const Element& element) {
    return element.kind == Element::Kind::segment
           && JPEGDocument::segmentKind(element.marker, element.bytes).kind == SegmentKind::Kind::photoshop;
}

// Gives a position rather than a pointer because the caller appends elements before it uses the
// index again, which can move the list in memory. The result is -1 when there is no index segment.
qsizetype firstIndexSegment(const JPEGDocument& document) {
    for (qsizetype j = 0; j < document.elements.size(); ++j) {
        const Element& element = document.elements[j];
        if (element.kind == Element::Kind::segment
            && JPEGDocument::segmentKind(element.marker, element.bytes).kind == SegmentKind::Kind::mpf)
            return j;
    }
    return -1;
}

} // namespace

QByteArray KelvoEngine::cleanJPEG(const QByteArray& data, const QSet<QString>& targets,
                                  QList<RetainedField>& retained) {
    return JPEGDocument::serialize(cleanJPEGImage(data, targets, retained, true));
}

JPEGDocument KelvoEngine::cleanJPEGImage(const QByteArray& data, const QSet<QString>& targets,
                                         QList<RetainedField>& retained, bool followIndex) {
    // The multi-picture loop below relies on exactly this error for unparsable data: it catches it
    // and reports the index as unreadable instead.
    std::optional<JPEGDocument> document = JPEGDocument::tryParse(data);
    if (!document)
        throw EngineError::rewriteFailed(Detail::jpegUnreadable);
    return cleanJPEGImage(data, std::move(*document), targets, retained, followIndex);
}

JPEGDocument KelvoEngine::cleanJPEGImage(const QByteArray& data, JPEGDocument document, const QSet<QString>& targets,
                                         QList<RetainedField>& retained, bool followIndex) {
    // An empty result means the Exif segment is dropped, or that there was none. A kept
    // orientation is added to the retained list here.
    const std::optional<QByteArray> newExif = rewriteExif(JPEGDocument::exifPayload(document), targets, retained);
    // Dropping the block instead would also drop the fields the plan keeps, the orientation first.
    if (newExif && newExif->size() + JPEGDocument::exifSignature().size() > JPEGDocument::maximumPayloadSize)
        throw EngineError::rewriteFailed(Detail::exifTooLarge);
    // Without packet text the decision is to keep, so any XMP segment passes through as it is.
    XMPDecision xmp = xmpDecision(JPEGDocument::xmpPacket(document), targets).value_or(XMPDecision::keep());
    // The signature is cut off first, so that the encoding is judged from the packet's own opening
    // bytes.
    if (const Element* packet = firstXMPSegment(document))
        xmp.encoding = XMPPacket::encodingOf(QByteArrayView(packet->bytes).sliced(JPEGDocument::xmpSignature().size()));
    const bool dropIPTC = targetsIPTC(targets);
    // The image resources run on over every Photoshop segment: they are rewritten as one block and
    // laid out again over those segments, in order, each filled before the next.
    const QByteArray photoshopSignature = JPEGDocument::photoshopSignature().toByteArray();
    std::optional<QByteArray> resources;
    // When there is no block, or no rewritten one comes back, resources stays empty and the
    // Photoshop segments pass through jpegSegmentAction unchanged.
    if (const std::optional<QByteArray> block = JPEGDocument::photoshopPayload(document))
        resources = PhotoshopResources::removing(*block, targets);
    qint64 resourcesWritten = 0;
    qsizetype photoshopSegmentsLeft = 0;
    // The segments are counted ahead of the walk, because the action must know when it has reached
    // the last one.
    for (const Element& element : document.elements)
        photoshopSegmentsLeft += isPhotoshopSegment(element) ? 1 : 0;
    // This action carries state between calls through resourcesWritten and photoshopSegmentsLeft.
    // It is good for one pass in element order; each path below runs it once, and a second pass
    // would find the counters used up.
    const auto action = [&](const Element& element) -> std::optional<Element> {
        if (!resources || !isPhotoshopSegment(element))
            return jpegSegmentAction(element, targets, newExif, xmp, dropIPTC);
        // The last segment takes what is left; more than a segment holds fails the write.
        const qint64 room = JPEGDocument::maximumPayloadSize - photoshopSignature.size();
        // With room for 100 bytes, two segments and a block of 150, the first takes 100 and the
        // last the remaining 50. With a block of 80, the first takes it all and the last comes out
        // empty and is dropped.
        const qint64 size = --photoshopSegmentsLeft > 0 ? room : resources->size();
        const QByteArray part = resources->mid(resourcesWritten, size);
        resourcesWritten += part.size();
        if (part.isEmpty())
            return std::nullopt;
        return Element::segment(element.marker, photoshopSignature + part);
    };

    // The further images are cleaned with followIndex false, so an index inside one of them is not
    // followed and the recursion ends there.
    const std::optional<JPEGDocument::MultiPicture> multiPicture =
        followIndex ? JPEGDocument::multiPicture(document, data) : std::nullopt;
    if (!multiPicture)
        return JPEGDocument::rewritingSegments(document, action);

    // The further images are complete JPEGs with their own Exif and XMP, so each is cleaned like
    // the primary; the bytes between them stay under the trailing-data rule.
    const QList<JPEGDocument::MultiPicture::Image>& images = multiPicture->images;
    // The layout below copies forward only, so images must be in ascending order without overlap.
    // After an image at 0 with 500 bytes, the next may start at 500 but not at 499.
    for (qsizetype i = 1; i < images.size(); ++i) {
        if (images[i].start < images[i - 1].start + images[i - 1].size)
            throw EngineError::rewriteFailed(Detail::multiPictureUnreadable);
    }
    // The last element holds all bytes after the primary, and image positions count from its
    // start. This is a reference into document, which must stay unmodified; the edits go to the
    // copy.
    const QByteArray& trailing = document.elements.last().bytes;
    JPEGDocument primary = document;
    primary.elements.removeLast();
    primary = JPEGDocument::rewritingSegments(primary, action);

    QList<JPEGDocument> cleanedImages;
    for (const JPEGDocument::MultiPicture::Image& image : images) {
        // Fields kept in the further images go into a list that is thrown away, so the caller's
        // report speaks of the primary alone.
        QList<RetainedField> unreported;
        try {
            cleanedImages.append(
                cleanJPEGImage(sharedSlice(trailing, image.start, image.size), targets, unreported, false));
        } catch (const EngineError& error) {
            // Only the parse failure is renamed. Other errors, such as Exif that is too large, go
            // on as they are.
            if (error == EngineError::rewriteFailed(Detail::jpegUnreadable))
                throw EngineError::rewriteFailed(Detail::multiPictureUnreadable);
            throw;
        }
    }

    // Lay the file out: the primary, then every image and every loose run in their old order.
    const bool dropLoose = targets.contains(QStringLiteral("jpeg.trailing"));
    constexpr qint64 maximumField = 0xFFFFFFFFLL;
    // Searched in the rewritten primary, since segments dropped or resized before the index have
    // shifted it.
    const qsizetype indexAt = firstIndexSegment(primary);
    const qint64 primarySize = JPEGDocument::serializedSize(primary);
    if (indexAt < 0 || primarySize > maximumField)
        throw EngineError::rewriteFailed(Detail::multiPictureUnreadable);
    // Index offsets count from the byte-order mark, after the marker, the length and "MPF\0".
    const qint64 indexBody = offsetOfElement(primary, indexAt) + 4 + JPEGDocument::mpfSignature().size();
    QList<JPEGDocument::MultiPictureEntry> entries = multiPicture->entries;
    for (JPEGDocument::MultiPictureEntry& entry : entries) {
        // Offset 0 marks the primary's own entry. Its size was measured before anything is
        // appended, so it covers the primary alone.
        if (entry.offset == 0)
            entry.size = quint32(primarySize);
    }
    // Two positions move side by side: written counts bytes of the new file, read counts bytes of
    // the old trailing data. They drift apart as cleaning changes image sizes.
    qint64 written = primarySize;
    qint64 read = 0;
    // Copies the old bytes from read up to end, if there are any and they may stay. When they are
    // dropped, written stands still and the next image moves up.
    const auto appendLoose = [&](qint64 end) {
        if (end > read && !dropLoose) {
            primary.elements.append(Element::trailing(sharedSlice(trailing, read, end - read)));
            written += end - read;
        }
    };
    for (qsizetype i = 0; i < images.size(); ++i) {
        appendLoose(images[i].start);
        // Taken after the loose bytes and before the image is added, so written is the image's
        // start. With written at 50000 and the index body at 1008, the offset is 48992.
        const qint64 offset = written - indexBody;
        const qint64 size = JPEGDocument::serializedSize(cleanedImages[i]);
        if (offset < 1 || offset > maximumField || size > maximumField)
            throw EngineError::rewriteFailed(Detail::multiPictureUnreadable);
        entries[images[i].entry].offset = quint32(offset);
        entries[images[i].entry].size = quint32(size);
        primary.elements.append(cleanedImages[i].elements);
        written += size;
        // Moves on by the image's old size, while written grew by the cleaned one.
        read = images[i].start + images[i].size;
    }
    appendLoose(trailing.size());

    // The position found earlier still holds, as elements were only appended after it. The new
    // payload must be as long as the old one, because the primary's size and all offsets were
    // measured with the old one in place.
    Element& index = primary.elements[indexAt];
    std::optional<QByteArray> payload = JPEGDocument::rewritingMPFEntries(index.bytes, entries);
    if (!payload)
        throw EngineError::rewriteFailed(Detail::multiPictureUnreadable);
    index = Element::segment(index.marker, std::move(*payload));
    return primary;
}

std::optional<QByteArray> KelvoEngine::rewriteExif(const std::optional<QByteArray>& payload,
                                                   const QSet<QString>& targets, QList<RetainedField>& retained) {
    if (!payload)
        return std::nullopt;
    return rewriteExifBlock(*payload, targets, &retained);
}

// The result is the payload as it came, a smaller block, a block with the orientation alone, or
// nothing when the Exif is to go. With a null retained list the orientation is not rescued.
std::optional<QByteArray> KelvoEngine::rewriteExifBlock(const QByteArray& payload, const QSet<QString>& targets,
                                                        QList<RetainedField>* retained) {
    TIFFStructure structure;
    try {
        // A block that cannot be parsed is all or nothing: it goes if "exif.opaque" is targeted,
        // and otherwise stays byte for byte.
        structure = TIFFStructure::parse(payload);
    } catch (const TIFFStructure::ParseError&) {
        return targets.contains(QStringLiteral("exif.opaque")) ? std::nullopt : std::optional(payload);
    } catch (const ByteReader::Failure&) {
        return targets.contains(QStringLiteral("exif.opaque")) ? std::nullopt : std::optional(payload);
    }
    const QSet<QString> exifTargets = withPrefix(targets, QLatin1StringView("exif."));
    // Without an Exif target the original bytes are returned, which spares the block a
    // parse-and-write round trip.
    if (exifTargets.isEmpty())
        return payload;

    const TIFFStructure stripped = TIFFStructure::removing(structure, exifTargets);
    // If only structural tags are left, or serializing fails, control falls through to the
    // orientation step.
    if (!TIFFStructure::hasOnlyStructuralTags(stripped)) {
        try {
            return TIFFStructure::serialize(stripped);
        } catch (const TIFFStructure::SerializeError&) {
            // A block that cannot be written again (image data pointers copied from a TIFF file, or
            // hundreds of megabytes laid out past 4 GiB) keeps only what the picture needs.
        }
    }
    if (!retained)
        return std::nullopt;
    // Looked up after the removal, so only an orientation that survived it can be kept.
    const std::optional<TIFFStructure::Entry> orientation = stripped.ifd0.entry(orientationTag);
    const std::optional<quint32> value = orientation ? orientation->integerValue(stripped.isBigEndian) : std::nullopt;
    // Missing, unreadable or upright means there is nothing worth a block. A value such as 6 goes
    // on to be reported and written.
    if (!value || *value == 1)
        return std::nullopt;
    retained->append(orientationKept(*value));
    TIFFStructure minimal;
    // The entry is copied with its raw bytes, so the byte order must come along: 00 06 is 6 in
    // big-endian but 1536 in little-endian.
    minimal.isBigEndian = structure.isBigEndian;
    minimal.ifd0.entries = {*orientation};
    return TIFFStructure::serialize(minimal);
}

std::optional<KelvoEngine::XMPDecision> KelvoEngine::xmpDecision(const std::optional<QString>& packet,
                                                                 const QSet<QString>& targets) {
    if (!packet)
        return std::nullopt;
    const QSet<QString> xmpTargets = withPrefix(targets, QLatin1StringView("xmp."));
    // Text without a targeted property still answers replace, so jpegSegmentAction encodes it
    // anew. Only a missing packet gives no decision.
    if (xmpTargets.isEmpty())
        return XMPDecision::replace(*packet);
    const std::optional<QString> removed = XMPPacket::parse(*packet).removing(xmpTargets);
    if (!removed)
        return XMPDecision::replace(*packet);
    // The filtered text is parsed again, because a packet with no property left is dropped rather
    // than written as an empty shell.
    if (XMPPacket::parse(*removed).properties.isEmpty())
        return XMPDecision::drop();
    return XMPDecision::replace(*removed);
}

bool KelvoEngine::targetsIPTC(const QSet<QString>& targets) {
    return std::any_of(targets.cbegin(), targets.cend(),
                       [](const QString& target) { return target.startsWith(QLatin1StringView("iptc.")); });
}

// Decides one element at a time from contents prepared by the caller; it changes nothing itself,
// so the order of calls does not matter here.
std::optional<JPEGDocument::Element> KelvoEngine::jpegSegmentAction(const Element& element,
                                                                    const QSet<QString>& targets,
                                                                    const std::optional<QByteArray>& newExif,
                                                                    const XMPDecision& xmp,
                                                                    bool /*dropIPTC: resources go one by one*/) {
    const auto targeted = [&](const char* identifier) { return targets.contains(QLatin1StringView(identifier)); };
    switch (element.kind) {
    case Element::Kind::trailing:
        return keptUnless(targeted("jpeg.trailing"), element);
    case Element::Kind::stray:
        // Bytes where a marker belongs are junk every reader skips, often the tail of a segment
        // this rewrite drops.
        return std::nullopt;
    case Element::Kind::standalone:
    case Element::Kind::entropy:
        return element;
    case Element::Kind::segment:
        break;
    }

    const SegmentKind kind = JPEGDocument::segmentKind(element.marker, element.bytes);
    switch (kind.kind) {
    case SegmentKind::Kind::exif:
        if (!newExif)
            return std::nullopt;
        // newExif is the bare TIFF block, so the signature that readers identify the segment by is
        // put back in front.
        return Element::segment(0xE1, JPEGDocument::exifSignature().toByteArray() + *newExif);
    case SegmentKind::Kind::xmp: {
        switch (xmp.kind) {
        case XMPDecision::Kind::keep:
            return element;
        case XMPDecision::Kind::drop:
            return std::nullopt;
        case XMPDecision::Kind::replace:
            break;
        }
        // Written back in the encoding it came in (UTF-16 from some writers), which readers expect.
        const QByteArray payload =
            JPEGDocument::xmpSignature().toByteArray() + XMPPacket::encode(xmp.text, xmp.encoding);
        // A segment's length field has 16 bits, so a packet over the limit cannot be written as
        // one segment and is left out.
        if (payload.size() > JPEGDocument::maximumPayloadSize)
            return std::nullopt;
        return Element::segment(0xE1, payload);
    }
    case SegmentKind::Kind::extendedXMP:
        return keptUnless(targeted("jpeg.extendedXMP"), element);
    case SegmentKind::Kind::icc:
        return keptUnless(targeted("icc.profile"), element);
    case SegmentKind::Kind::photoshop:
        // Its resources go one by one, over all its segments at once (cleanJPEGImage).
        return element;
    case SegmentKind::Kind::jfif:
        return keptUnless(targeted("jpeg.jfif"), element);
    case SegmentKind::Kind::jfxx:
        return keptUnless(targeted("jpeg.jfxx"), element);
    case SegmentKind::Kind::comment:
        return keptUnless(targeted("jpeg.comment"), element);
    case SegmentKind::Kind::app:
        // The identifier is worked out from the marker and the content, then looked up among the
        // targets.
        return keptUnless(targets.contains(JPEGDocument::applicationSegment(kind.marker, element.bytes).identifier),
                          element);
    // The index must survive, since cleanJPEGImage throws when it cannot find it in the rewritten
    // primary. The Adobe segment tells decoders the colour transform, and losing it could change
    // the colours.
    case SegmentKind::Kind::mpf:
    case SegmentKind::Kind::adobe:
    case SegmentKind::Kind::other:
        break;
    }
    return element;
}

} // namespace moltra
