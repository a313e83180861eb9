#pragma once

#include "Moltra/Model/ByteReader.h"
#include "Moltra/Model/MetadataBlockKind.h"
#include "Moltra/Model/MetadataCategory.h"
#include "Moltra/Platform/Error.h"
#include "Moltra/Platform/SplicedBytes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <variant>

namespace moltra {

// The box tree of an ISO base media file (HEIF images, MP4 and QuickTime movies), parsed from a
// whole file in memory. Every accepted byte is kept, so writing an unedited tree gives the file
// back, except that a size-0 box is written with its explicit size and one to seven bytes left
// over at the end of a box list are dropped. Editors transform the tree and serialize it anew.
class ISOBMFFDocument {
public:
    // A half-open range of byte positions.
    struct Range {
        qint64 lower = 0;
        qint64 upper = 0;

        qint64 length() const { return upper - lower; }
        bool operator==(const Range&) const = default;
    };

    struct Box {
        QString type;                           // four characters, one per byte (Latin-1)
        std::optional<QByteArray> extendedType; // the 16 bytes of a "uuid" box
        QByteArray prologue;                    // container bytes before the first child
        QByteArray payload;                     // the body of a leaf
        std::optional<QList<Box>> children;     // present for a container, possibly empty
        bool usesLargeSize = false;
        std::optional<Range> sourceRange;         // the whole box in the parsed buffer
        std::optional<qint64> sourcePayloadStart; // right after header and extended type

        using Transform = std::function<std::optional<Box>(Box)>;

        // A box whose 32-bit size would overflow is written in the 64-bit form; encodedSize and
        // write agree on that, so layouts computed from sizes match the bytes written.
        qint64 encodedSize() const;
        qint64 headerLength() const;
        void write(QByteArray& into) const;
        // The size, type, 64-bit size and extended type, as write begins.
        void writeHeader(QByteArray& into) const;
        // Bottom-up: children first, then the box with its new child list; absent drops it.
        std::optional<Box> rewritten(const Transform& transform) const;
        const Box* firstChild(QStringView childType) const;
        Box* firstChild(QStringView childType);

        bool operator==(const Box&) const = default;
    };

    struct ParseErrorCase {
        struct Truncated {
            qint64 at;
            bool operator==(const Truncated&) const = default;
        };
        struct ZeroLengthBox {
            QString type;
            qint64 at;
            bool operator==(const ZeroLengthBox&) const = default;
        };
        struct Unsupported {
            QString message;
            bool operator==(const Unsupported&) const = default;
        };
        struct NotBMFF : NoPayload {};
    };

    class ParseError : public ErrorCases<ParseError, ParseErrorCase::Truncated, ParseErrorCase::ZeroLengthBox,
                                         ParseErrorCase::Unsupported, ParseErrorCase::NotBMFF>,
                       public ParseErrorCase {
    public:
        enum class Kind { truncated, zeroLengthBox, unsupported, notBMFF };
        using ErrorCases::ErrorCases;

        static ParseError truncated(qint64 at) { return Truncated{at}; }
        static ParseError zeroLengthBox(const QString& type, qint64 at) { return ZeroLengthBox{type, at}; }
        static ParseError unsupported(const QString& message) { return Unsupported{message}; }
        static ParseError notBMFF() { return NotBMFF{}; }

        QString localizedDescription() const override;
    };

    // One item information entry ("infe").
    struct HEIFItem {
        quint32 id = 0;
        QString type; // empty for entries of versions 0 and 1
        std::optional<QString> contentType;
        std::optional<QString> name;

        // Absent when the box is not an "infe"; throws ByteReader::Failure when it is cut short.
        static std::optional<HEIFItem> parse(const Box& box);
        bool operator==(const HEIFItem&) const = default;
    };

    // A parsed item location box ("iloc").
    struct ItemLocation {
        struct Extent {
            quint64 index = 0;
            quint64 offset = 0;
            quint64 length = 0;

            // The bytes the extent covers when its item's base offset is `base` and the data it
            // refers to (the file, or the "idat" payload) ends at `dataEnd`. A length of 0 reaches
            // to that end, as the ISO base format defines it; an extent that starts past the end
            // covers nothing. Absent when a position leaves the signed 64-bit range.
            std::optional<Range> range(quint64 base, qint64 dataEnd) const;
            bool operator==(const Extent&) const = default;
        };
        struct Item {
            quint32 id = 0;
            quint8 constructionMethod = 0; // 0 file, 1 "idat", 2 and above unsupported
            quint16 dataReferenceIndex = 0;
            quint64 baseOffset = 0;
            QList<Extent> extents;
            bool operator==(const Item&) const = default;
        };

        quint8 version = 0;
        quint32 flags = 0;
        int offsetSize = 0;
        int lengthSize = 0;
        int baseOffsetSize = 0;
        int indexSize = 0;
        QList<Item> items;

        // Throws HEIFError::malformedItemLocation or ByteReader::Failure.
        static ItemLocation parse(const Box& box);
        // Throws HEIFError::offsetTooLargeForField.
        QByteArray serialize() const;
        const Item* item(quint32 id) const;

        bool operator==(const ItemLocation&) const = default;
    };

    struct HEIFErrorCase {
        struct UnsupportedConstruction {
            quint8 constructionMethod;
            bool operator==(const UnsupportedConstruction&) const = default;
        };
        struct NoMetaBox : NoPayload {};
        struct MalformedItemInfo : NoPayload {};
        struct MalformedItemLocation : NoPayload {};
        struct OffsetTooLargeForField : NoPayload {};
    };

    class HEIFError : public ErrorCases<HEIFError, HEIFErrorCase::UnsupportedConstruction, HEIFErrorCase::NoMetaBox,
                                        HEIFErrorCase::MalformedItemInfo, HEIFErrorCase::MalformedItemLocation,
                                        HEIFErrorCase::OffsetTooLargeForField>,
                      public HEIFErrorCase {
    public:
        enum class Kind {
            unsupportedConstruction,
            noMetaBox,
            malformedItemInfo,
            malformedItemLocation,
            offsetTooLargeForField
        };
        using ErrorCases::ErrorCases;

        static HEIFError unsupportedConstruction(quint8 method) { return UnsupportedConstruction{method}; }
        static HEIFError noMetaBox() { return NoMetaBox{}; }
        static HEIFError malformedItemInfo() { return MalformedItemInfo{}; }
        static HEIFError malformedItemLocation() { return MalformedItemLocation{}; }
        static HEIFError offsetTooLargeForField() { return OffsetTooLargeForField{}; }

        QString localizedDescription() const override;
    };

    // Excisions per top-level box position, each range relative to that box's sourcePayloadStart.
    using ExcisionTable = QMap<qsizetype, QList<Range>>;

    // Maps a source offset to the offset of the same byte after top-level boxes were resized,
    // cut inside or dropped.
    struct OffsetRemap {
        struct Segment {
            qint64 oldPayloadStart = 0;
            qint64 oldPayloadEnd = 0;
            qint64 newPayloadStart = 0;
            QList<Range> excisions; // relative to oldPayloadStart, merged
            bool operator==(const Segment&) const = default;
        };

        QList<Segment> segments;

        // `boxes` is the output's top-level list; boxes without source information only take space.
        static OffsetRemap build(const ExcisionTable& table, const QList<Box>& boxes);
        // Absent for an offset in no segment or inside an excision.
        std::optional<qint64> map(qint64 offset) const;

        bool operator==(const OffsetRemap&) const = default;
    };

    QList<Box> boxes;

    ISOBMFFDocument() = default;
    // Throws ParseError, or ByteReader::Failure for a 64-bit size cut off by the end of the buffer.
    explicit ISOBMFFDocument(const QByteArray& bytes);
    // The type of the box a parse of `bytes` that failed with `error` found the file ending in: one
    // whose header, or whose declared size, reaches past the end of the file. Absent for every
    // other failure (a box overrunning only its parent, a box too short for its header). Read by
    // the HEIF and movie snapshots, which call such a file damaged.
    static std::optional<QString> boxCutShort(const QByteArray& bytes, const Error& error);

    // Which box types are containers, and how many body bytes precede their first child.
    static const QHash<QString, int>& containerHeaderSkips();

    QByteArray serialize() const;
    // What serialize writes, as pieces: a top-level media box ("mdat", or the padding "free",
    // "skip" and "wide") whose payload is still the bytes of `source` it was parsed from is its
    // header and a range of the source, so a movie's media is never copied into memory. No reader
    // of ours looks inside those payloads but the movie check, which compares ranges.
    SplicedBytes serializeSpliced(const QByteArray& source) const;
    qint64 encodedSize() const;
    void rewriteBoxes(const Box::Transform& transform);
    // Depth-first pre-order over the whole tree.
    const Box* firstBox(QStringView type) const;
    Box* firstBox(QStringView type);

    // --- HEIF items -------------------------------------------------------------------------

    // The "meta" box that every item operation uses: the first top-level one, else the first
    // anywhere in the tree. Listing, reading and editing must agree on it, or a file could be
    // shown clean while its real EXIF stays behind.
    const Box* itemMetaBox() const;
    Box* itemMetaBox();

    // Throws ByteReader::Failure when an entry is cut short.
    QList<HEIFItem> heifItems() const;
    // `file` is the buffer the document was parsed from.
    std::optional<QByteArray> heifItemData(const HEIFItem& item, const QByteArray& file) const;
    std::optional<QByteArray> heifExifPayload(const QByteArray& file) const;
    std::optional<QString> heifXMPPacket(const QByteArray& file) const;
    // The positions of the top-level boxes a HEIF file does not need, such as those phones append
    // with the capture time and the mobile network's country: any box but "ftyp", "meta", "mdat",
    // "idat", "free", "skip" and "moov" (an image sequence's tracks) that holds no byte an item's
    // location points at. Empty when there are no item locations to read, or they cannot be
    // read (a file that keeps its image in a compact "mini" box, say): then no box is known to be
    // unneeded.
    QList<qsizetype> heifUnrecognisedBoxes(const QByteArray& file) const;

    // Removes the items from a whole HEIF file: their bytes are cut out (or zeroed inside
    // "idat"), their entries dropped, and every remaining location moved. The primary item is
    // never removed. With `unrecognisedBoxTypes` (the types of the targeted "heif.box." fields),
    // the boxes of heifUnrecognisedBoxes of those types go too. Throws ParseError,
    // ByteReader::Failure or HEIFError.
    static QByteArray removingHEIFItems(const QSet<quint32>& ids, const QByteArray& file,
                                        const QSet<QString>& unrecognisedBoxTypes = {});
    static QList<Range> mergedExcisions(QList<Range> ranges);
    // Rewrites the top-level meta box's "iloc" for the new layout; `sourceLength` is the length
    // of the buffer the document was parsed from, where extents of length 0 end. Refuses data
    // that would not keep its bytes: a cut inside it, a shifted child of a container it lies in,
    // or a new end. Throws HEIFError or ByteReader::Failure.
    void remapItemLocations(const OffsetRemap& remap, const QSet<quint32>& removed, qint64 sourceLength);

    static Box rebuildMetaBox(const QSet<quint32>& removed, const Box& meta, const ItemLocation& location);
    static std::optional<Box> filterItemReference(const Box& box, int idWidth, const QSet<quint32>& removed);
    static std::optional<QByteArray> filterItemProperties(QByteArrayView payload, const QSet<quint32>& removed);
    // Overwrites an item's single file extent in place, padding with zero bytes; nothing moves.
    static QByteArray replacingHEIFItemPayload(quint32 id, const QByteArray& replacement, const QByteArray& file);

    // --- QuickTime and MP4 metadata (ISOBMFFDocumentQuickTime.cpp) --------------------------

    // One user-data atom or metadata item, as the movie snapshot lists it.
    struct QuickTimeEntry {
        QString key; // "qt.udta." + atom type, or "qt.ilst." + item name
        QString label;
        QString value;
        MetadataCategory category = MetadataCategory::other;
        qint64 byteSize = 0; // an atom's payload; an item's declared size, header included
        MetadataBlockKind block = MetadataBlockKind::quickTimeUserData;

        bool operator==(const QuickTimeEntry&) const = default;
    };

    struct QuickTimeErrorCase {
        struct UnmappableChunkOffset : NoPayload {};
        struct NoMovieBox : NoPayload {};
    };

    class QuickTimeError
        : public ErrorCases<QuickTimeError, QuickTimeErrorCase::UnmappableChunkOffset, QuickTimeErrorCase::NoMovieBox>,
          public QuickTimeErrorCase {
    public:
        enum class Kind { unmappableChunkOffset, noMovieBox };
        using ErrorCases::ErrorCases;

        static QuickTimeError unmappableChunkOffset() { return UnmappableChunkOffset{}; }
        static QuickTimeError noMovieBox() { return NoMovieBox{}; }

        QString localizedDescription() const override;
    };

    struct QuickTimeAtomInfo {
        QString label;
        MetadataCategory category = MetadataCategory::other;
    };
    // User-data atom type to label (looked up once, when first asked) and category.
    static const QHash<QString, QuickTimeAtomInfo>& quickTimeAtomTable();

    using BoxVisitor = std::function<void(const Box&, const std::optional<QString>& parentType)>;
    // Depth-first pre-order; the top-level boxes get `parentType`.
    static void walkBoxes(const QList<Box>& boxes, const std::optional<QString>& parentType, const BoxVisitor& visitor);
    // Appends the entries of a "udta" or "meta" box; other boxes add nothing. Never fails.
    static void collectQuickTimeEntries(const Box& box, QList<QuickTimeEntry>& entries);
    static QString userDataText(QByteArrayView payload);
    static QStringList metadataKeys(const Box& keysBox);
    static MetadataCategory metadataKeyCategory(const QString& name);
    static QList<QuickTimeEntry> metadataItemEntries(const Box& itemList, const QStringList& names);
    // Any scalar below U+0020 other than line feed.
    static bool hasControlCharacters(const QString& text);
    // The creation and modification times of the movie, track and media headers ("mvhd", "tkhd",
    // "mdhd"), where phones write the moment of recording, as one timestamps entry "qt.headerTimes"
    // showing the earliest non-zero creation time (the earliest modification time when every
    // creation time is zero). Absent when every time is zero, which the format reads as unknown.
    static std::optional<QuickTimeEntry> headerTimesEntry(const QList<Box>& boxes);

    // What stops a movie's offset tables from being carried over; the first one met is kept.
    using OffsetFailure = std::variant<ByteReader::Failure, QuickTimeError>;

    // The extended type of an XMP "uuid" box.
    static const QByteArray& xmpExtendedType();
    // Drops user data, metadata and XMP boxes at every depth and moves every chunk offset, track
    // fragment base offset, fragment random-access offset, sample table auxiliary information
    // offset and item location of a kept top-level meta box to the new layout; with `headerTimes`
    // (the field "qt.headerTimes" is targeted) the times of headerTimesEntry become zero in place.
    // The media data is not touched. Throws ParseError, ByteReader::Failure (also for a truncated
    // offset table) or QuickTimeError::unmappableChunkOffset (also when bytes that a movie fragment
    // counts from its own start would move, or an item location cannot follow its data).
    static QByteArray removingMovieMetadata(bool userData, bool metadata, bool xmp, bool headerTimes,
                                            const QByteArray& bytes);
    // What a clean removes from a movie, entry by entry.
    struct MovieEntryTargets {
        QSet<QString> userDataAtoms;  // atom types dropped from every "udta" box
        QSet<QString> itemKeys;       // "qt.ilst." identifiers of the items dropped from every item list
        QSet<QString> xmpIdentifiers; // "xmp." identifiers cut from every XMP packet ("XMP_" atoms, "uuid" boxes)
        bool headerTimes = false;     // "qt.headerTimes": the header times become zero
    };
    // Drops only the targeted user-data atoms and metadata items and cuts the targeted properties
    // out of each XMP packet, every other box and item byte for byte as it was; a "udta" box left
    // empty, a metadata box left with only what served its items, and a packet left without
    // properties go. Offsets move as removingMovieMetadata moves them, with the same errors.
    // The movie is written by serializeSpliced: its media stays where it is, a range of `bytes`.
    static SplicedBytes removingMovieEntries(const MovieEntryTargets& targets, const QByteArray& bytes);
    // The samples a movie's tracks declare, however few bytes declare them: a demuxer builds an
    // index entry for each. A track counts the larger of its sample size tables ("stsz", "stz2")
    // and its chunk table ("stsc": samples per chunk times the chunks of each run, the last run
    // reaching the last chunk of "stco" or "co64"), plus its fragment runs ("trun"). Read by the
    // loader before it asks for a movie's frame.
    static qint64 declaredSampleCount(const QList<Box>& boxes);
    static std::optional<Box> movieMetadataFilter(Box box, bool userData, bool metadata, bool xmp,
                                                  QByteArrayView xmpType);
    static Box remapChunkOffsetBox(Box box, std::optional<OffsetFailure>& slot, const OffsetRemap& remap);
    // A "stco" or "co64" payload; throws ByteReader::Failure or QuickTimeError.
    static QByteArray remapChunkOffsets(const QByteArray& payload, bool is64, const OffsetRemap& remap);
};

size_t qHash(const ISOBMFFDocument::HEIFItem& item, size_t seed = 0);

} // namespace moltra
