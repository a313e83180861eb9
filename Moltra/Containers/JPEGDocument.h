#pragma once

#include "Moltra/Model/MetadataCategory.h"
#include "Moltra/Platform/Error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace moltra {

// A JPEG file as the ordered list of its elements, kept byte-exact so that a rewrite can drop or
// replace metadata segments without touching the compressed image data.
class JPEGDocument {
public:
    // One element in file order. `marker` is the byte after 0xFF (segments and standalone markers);
    // `bytes` is a segment's payload (after the length field) or an entropy, stray or trailing data
    // run. Stray bytes stand where a marker belongs before the end of the image (a segment whose
    // length is a few bytes short leaves its tail there); decoders skip them to the next marker.
    struct Element {
        enum class Kind { segment, standalone, entropy, trailing, stray };

        Kind kind = Kind::standalone;
        quint8 marker = 0;
        QByteArray bytes;

        static Element segment(quint8 marker, QByteArray payload) {
            return {Kind::segment, marker, std::move(payload)};
        }
        static Element standalone(quint8 marker) { return {Kind::standalone, marker, {}}; }
        static Element entropy(QByteArray data) { return {Kind::entropy, 0, std::move(data)}; }
        static Element trailing(QByteArray data) { return {Kind::trailing, 0, std::move(data)}; }
        static Element stray(QByteArray data) { return {Kind::stray, 0, std::move(data)}; }

        // The bytes this element takes in a file: a segment adds its marker and length (4 bytes).
        qint64 serializedSize() const;
        bool operator==(const Element&) const = default;
    };

    // What a segment carries, from its marker and the signature its payload starts with.
    struct SegmentKind {
        enum class Kind { exif, xmp, extendedXMP, icc, photoshop, mpf, jfif, jfxx, adobe, comment, other, app };

        Kind kind = Kind::other;
        quint8 marker = 0; // the APPn marker of `app`; 0 otherwise

        static SegmentKind of(Kind kind) { return {kind, 0}; }
        static SegmentKind app(quint8 marker) { return {Kind::app, marker}; }
        bool operator==(const SegmentKind&) const = default;
    };

    struct ParseErrorCase {
        struct Truncated {
            qint64 at;
            bool operator==(const Truncated&) const = default;
        };
        struct MalformedSegment {
            quint8 marker;
            qint64 at;
            bool operator==(const MalformedSegment&) const = default;
        };
        struct NotJPEG : NoPayload {};
    };

    class ParseError : public ErrorCases<ParseError, ParseErrorCase::Truncated, ParseErrorCase::MalformedSegment,
                                         ParseErrorCase::NotJPEG>,
                       public ParseErrorCase {
    public:
        enum class Kind { truncated, malformedSegment, notJPEG };
        using ErrorCases::ErrorCases;

        static ParseError truncated(qint64 at) { return Truncated{at}; }
        static ParseError malformedSegment(quint8 marker, qint64 at) { return MalformedSegment{marker, at}; }
        static ParseError notJPEG() { return NotJPEG{}; }

        QString localizedDescription() const override;
    };

    struct WriteErrorCase {
        struct PayloadTooLarge {
            quint8 marker;
            qint64 size;
            bool operator==(const PayloadTooLarge&) const = default;
        };
    };

    // Thrown by serialize for a segment whose length field cannot hold its payload.
    class WriteError : public ErrorCases<WriteError, WriteErrorCase::PayloadTooLarge>, public WriteErrorCase {
    public:
        enum class Kind { payloadTooLarge };
        using ErrorCases::ErrorCases;

        static WriteError payloadTooLarge(quint8 marker, qint64 size) { return PayloadTooLarge{marker, size}; }

        QString localizedDescription() const override;
    };

    // Given one element: the element itself, a replacement, or nothing to drop it.
    using SegmentAction = std::function<std::optional<Element>(const Element&)>;

    static constexpr qint64 maximumPayloadSize = 65533;

    QList<Element> elements;

    bool operator==(const JPEGDocument&) const = default;

    // A successful parse guarantees: at least 4 bytes starting 0xFF 0xD8; every marker met has its
    // marker byte inside the data; every length-bearing segment met has a length of at least 2
    // and lies wholly inside the data. EOI is not required; anything after EOI becomes one trailing
    // element, and bytes where a marker was expected before it one stray element each, up to the
    // next 0xFF that is followed by a marker byte (or to the end); 0x00 is no marker byte, so a
    // stray element may start with 0xFF 0x00 and never carries a length. Payloads and data runs share
    // the buffer of `bytes` (implicitly: changing either side later detaches it), or of one copy
    // of a view or of raw data, and are not NUL-terminated.
    static JPEGDocument parse(const QByteArray& bytes);
    static JPEGDocument parse(QByteArrayView bytes);
    // The same, nothing where parse throws ParseError.
    static std::optional<JPEGDocument> tryParse(const QByteArray& bytes);
    // Writes each marker with a single 0xFF (fill bytes are not kept). Throws WriteError for a
    // segment payload over maximumPayloadSize instead of writing a wrong length.
    static QByteArray serialize(const JPEGDocument& document);
    static qint64 serializedSize(const JPEGDocument& document);

    static SegmentKind segmentKind(quint8 marker, QByteArrayView payload);

    // What an application segment of kind `app` is, by its signature: its field's identifier
    // ("jpeg.app" and the number, then a name for the kinds recognised: "jpeg.app12.ducky"),
    // label and category. Shared by the snapshot, which lists the field, and the rewriter, which
    // drops the segment when that field is targeted.
    struct ApplicationSegment {
        QString identifier;
        QString label;
        MetadataCategory category = MetadataCategory::other;
    };
    static ApplicationSegment applicationSegment(quint8 marker, QByteArrayView payload);

    // The first EXIF segment's TIFF stream, the first XMP packet (in its own encoding, which real
    // files give as UTF-8 or UTF-16, with repair; extended chunks not joined) and the image
    // resources of every Photoshop segment joined in file order, without signatures.
    static std::optional<QByteArray> exifPayload(const JPEGDocument& document);
    static std::optional<QString> xmpPacket(const JPEGDocument& document);
    static std::optional<QByteArray> photoshopPayload(const JPEGDocument& document);

    // Where the entropy-coded data that starts at `start` ends: the offset of the first 0xFF
    // followed by a marker byte that is neither a stuffed zero, a restart marker nor another 0xFF;
    // the byte count when there is none.
    static qint64 nextMarkerOffset(QByteArrayView bytes, qint64 start);

    // Passes every element through `action`, once each in order. When the document has a
    // multi-picture index and any element changed size, the index is repaired so the further
    // images stay addressable; an index that cannot be repaired is kept as it was.
    static JPEGDocument rewritingSegments(const JPEGDocument& document, const SegmentAction& action);
    // The multi-picture APP2 payload with its data offsets shifted down by `removedAfter` and the
    // primary image's size set to `primarySize`; nothing when the index is malformed or a shifted
    // offset would leave 1...0xFFFFFFFF. The result has the payload's length.
    static std::optional<QByteArray> rewriteMPFIndex(QByteArrayView payload, qint64 primarySize, qint64 removedAfter);

    // One 16-byte entry of a multi-picture index. `offset` counts from the index's byte-order
    // mark (four bytes into the APP2 payload); the primary image's entry has offset 0.
    struct MultiPictureEntry {
        quint32 attribute = 0;
        quint32 size = 0;
        quint32 offset = 0;
        quint16 dependent1 = 0;
        quint16 dependent2 = 0;

        bool operator==(const MultiPictureEntry&) const = default;
    };

    // The images after the primary image that its first multi-picture index addresses: each one
    // lies wholly inside the trailing data after the primary's EOI and starts with SOI. Entries that address nothing
    // there (the primary, empty entries, images an editor cut away) are not images here.
    struct MultiPicture {
        struct Image {
            qsizetype entry = 0; // its place in `entries`
            qint64 start = 0;    // from the start of the trailing data
            qint64 size = 0;

            bool operator==(const Image&) const = default;
        };

        qsizetype indexElement = 0; // the element holding the index
        QList<MultiPictureEntry> entries;
        QList<Image> images; // by start; they may overlap

        bool operator==(const MultiPicture&) const = default;
    };

    // The entries of a multi-picture APP2 payload ("MPF\0" included), in index order; nothing when
    // the payload holds no readable MP Entry array.
    static std::optional<QList<MultiPictureEntry>> multiPictureEntries(QByteArrayView payload);
    // The payload with its MP Entry array replaced entry by entry; nothing when the payload holds
    // no readable array or `entries` has another length. The result has the payload's length.
    static std::optional<QByteArray> rewritingMPFEntries(QByteArrayView payload,
                                                         const QList<MultiPictureEntry>& entries);
    // `file` is the bytes `document` was parsed from. Nothing when no entry addresses an image in
    // the trailing data (no index, an unreadable one, or no trailing data).
    static std::optional<MultiPicture> multiPicture(const JPEGDocument& document, QByteArrayView file);

    static QByteArrayView exifSignature();
    static QByteArrayView xmpSignature();
    static QByteArrayView extendedXMPSignature();
    static QByteArrayView iccSignature();
    static QByteArrayView photoshopSignature();
    static QByteArrayView mpfSignature();
    static QByteArrayView jfifSignature();
    static QByteArrayView jfxxSignature();
    static QByteArrayView adobeSignature();
};

} // namespace moltra
