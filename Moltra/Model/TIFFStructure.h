#pragma once

#include "Moltra/Model/GeoCoordinate.h"
#include "Moltra/Model/MetadataField.h"
#include "Moltra/Platform/Enumeration.h"
#include "Moltra/Platform/Error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <limits>
#include <optional>
#include <utility>

namespace moltra {

class FixedDateParser;

// One TIFF/EXIF stream in memory: byte order, IFD0, the optional Exif, GPS and Interoperability
// directories and the optional thumbnail (IFD1 and its JPEG). Entries keep their raw value bytes
// in the stream's byte order; where they stood in the stream is not kept (but for the maker
// note's: makerNoteOffset), and neither is image data addressed by offsets other than the
// thumbnail's. Members are public: callers may build a structure by hand (the cleaning engine
// writes one that holds only an Orientation entry).
//
// The pointer tags 34665 (Exif), 34853 (GPS) and 40965 (Interoperability) never appear as
// entries: the parser takes them out wherever they stand and the writer puts back those the
// structure's shape needs.
class TIFFStructure {
public:
    static constexpr quint16 exifPointerTag = 34665;
    static constexpr quint16 gpsPointerTag = 34853;
    static constexpr quint16 interoperabilityPointerTag = 40965;
    static constexpr quint16 subIFDsTag = 330;
    static constexpr quint16 thumbnailOffsetTag = 513;
    static constexpr quint16 thumbnailLengthTag = 514;
    static constexpr quint16 stripOffsetsTag = 273;
    static constexpr quint16 tileOffsetsTag = 324;
    static constexpr quint16 makerNoteTag = 37500;

    // Raw value: the TIFF type code. C++ keywords carry a trailing underscore.
    enum class FieldType : quint16 {
        byte = 1,
        ascii = 2,
        short_ = 3,
        long_ = 4,
        rational = 5,
        sbyte = 6,
        undefined = 7,
        sshort = 8,
        slong = 9,
        srational = 10,
        float_ = 11,
        double_ = 12,
        ifd = 13,
        long8 = 16,
        slong8 = 17,
        ifd8 = 18,
    };

    // The five directories an EXIF block can hold; ifd1 stands for the thumbnail's entries.
    enum class DirectoryKind { ifd0, exif, gps, interoperability, ifd1 };

    struct Entry {
        quint16 tag = 0;
        FieldType type = FieldType::undefined;
        // Number of values, as stored.
        quint32 count = 0;
        // The value bytes in the stream's byte order, inline or not. A parsed entry holds exactly
        // count × unit size bytes, shared with the parsed stream (not NUL-terminated).
        QByteArray value;

        // The first value as a non-negative integer: short and sshort read 2 bytes (absent with
        // fewer), long, slong and ifd read 4 (0 with fewer); other types give nothing. Signed
        // types give their unsigned bit pattern.
        std::optional<quint32> integerValue(bool bigEndian) const;

        // Display reading (TIFFStructureCapture.cpp, TIFFStructureDisplay.cpp).
        static constexpr qsizetype allValues = std::numeric_limits<qsizetype>::max();
        // Value `index` read as an unsigned rational, whatever the declared type; nothing when
        // the value is too short or the denominator is 0.
        std::optional<double> rational(qsizetype index, bool bigEndian) const;
        // The value as UTF-8 text without spaces, tabs and NULs at either end; nothing when empty.
        std::optional<QString> asciiString() const;
        // The first `limit` values as plain decimal texts: units of the type's size, signed types
        // by their signed bit pattern; a partial unit at the end is ignored.
        QStringList integerStrings(bool bigEndian, qsizetype limit = allValues) const;
        // The first `limit` (numerator, denominator) pairs; signed only for srational.
        QList<std::pair<double, double>> rationalValues(bool bigEndian, qsizetype limit = allValues) const;
        // The first `limit` values of a float or double entry, widened to double.
        QList<double> floatValues(bool bigEndian, qsizetype limit = allValues) const;
        // How many whole units of `unitBytes` the value holds.
        qsizetype valueCount(int unitBytes) const { return unitBytes > 0 ? value.size() / unitBytes : 0; }

        bool operator==(const Entry&) const = default;
    };

    struct Directory {
        QList<Entry> entries;

        // The first entry with the tag.
        std::optional<Entry> entry(quint16 tag) const;

        bool operator==(const Directory&) const = default;
    };

    struct Thumbnail {
        // IFD1's entries in stream order, 513 and 514 included as read.
        QList<Entry> entries;
        // The JPEG that 513 and 514 address; never present and empty after a parse.
        std::optional<QByteArray> jpegData;

        bool operator==(const Thumbnail&) const = default;
    };

    struct ParseErrorCase {
        struct UnsupportedLayout {
            QString text;
            bool operator==(const UnsupportedLayout&) const = default;
        };
        struct TooManyEntries {
            qint64 count; // as declared
            bool operator==(const TooManyEntries&) const = default;
        };
        struct NotTIFF : NoPayload {};
        struct Truncated : NoPayload {};
        struct CyclicDirectory : NoPayload {};
    };

    class ParseError
        : public ErrorCases<ParseError, ParseErrorCase::UnsupportedLayout, ParseErrorCase::TooManyEntries,
                            ParseErrorCase::NotTIFF, ParseErrorCase::Truncated, ParseErrorCase::CyclicDirectory>,
          public ParseErrorCase {
    public:
        enum class Kind { unsupportedLayout, tooManyEntries, notTIFF, truncated, cyclicDirectory };
        using ErrorCases::ErrorCases;

        static ParseError unsupportedLayout(const QString& text) { return UnsupportedLayout{text}; }
        static ParseError tooManyEntries(qint64 count) { return TooManyEntries{count}; }
        static ParseError notTIFF() { return NotTIFF{}; }
        static ParseError truncated() { return Truncated{}; }
        static ParseError cyclicDirectory() { return CyclicDirectory{}; }

        QString localizedDescription() const override;
    };

    struct SerializeErrorCase {
        // A directory that would hold `count` entries (more than 65,535) once pointers are added.
        struct TooManyEntries {
            DirectoryKind directory;
            qint64 count;
            bool operator==(const TooManyEntries&) const = default;
        };
        // A stream of `length` bytes, beyond what 32-bit offsets address.
        struct TooLarge {
            qint64 length;
            bool operator==(const TooLarge&) const = default;
        };
        // IFD0 addresses its image data (strip or tile offsets): the structure is a whole TIFF file,
        // whose pixels a written stream would not carry.
        struct ImageData {
            bool operator==(const ImageData&) const = default;
        };
    };

    // A structure the format cannot hold: writing it would wrap a count or an offset. Callers
    // treat it as a failed rewrite.
    class SerializeError : public ErrorCases<SerializeError, SerializeErrorCase::TooManyEntries,
                                             SerializeErrorCase::TooLarge, SerializeErrorCase::ImageData>,
                           public SerializeErrorCase {
    public:
        enum class Kind { tooManyEntries, tooLarge, imageData };
        using ErrorCases::ErrorCases;

        static SerializeError tooManyEntries(DirectoryKind directory, qint64 count) {
            return TooManyEntries{directory, count};
        }
        static SerializeError tooLarge(qint64 length) { return TooLarge{length}; }
        static SerializeError imageData() { return ImageData{}; }

        QString localizedDescription() const override;
    };

    // What readDirectory gives back.
    struct DirectoryRead {
        QList<Entry> entries;
        // Pointer tag to the offset it holds; a later pointer with the same tag replaces an earlier one.
        QHash<quint16, qint64> pointers;
        quint32 nextOffset = 0;
        // Where the value of the first maker note (37500) longer than 4 bytes stands.
        std::optional<qint64> makerNoteOffset;
        // Entries passed over: of a type no reader knows (its size is unknown), or whose value is
        // larger than allowed or lies outside the stream.
        int skippedEntries = 0;
    };

    // What one parse passed over so that the rest of the block could be read, as real files need:
    // entries it could not read, and directories besides IFD0 that it could not read or that a
    // pointer named a second time (an Interoperability pointer back at the Exif directory, say).
    struct Skipped {
        int entries = 0;
        int directories = 0;
        bool any() const { return entries > 0 || directories > 0; }
    };

    bool isBigEndian = false;
    Directory ifd0;
    std::optional<Directory> exif;
    std::optional<Directory> gps;
    std::optional<Directory> interoperability;
    std::optional<Thumbnail> thumbnail;
    // Where the value of the Exif directory's maker note stood in the parsed stream (absent when
    // it was inline or the structure was built by hand). Most makers count the offsets inside
    // their note from the TIFF header, so a note moved reads as other bytes: the writer puts it
    // back there whenever what comes before it in the layout ends there or earlier.
    std::optional<qint64> makerNoteOffset;

    bool operator==(const TIFFStructure&) const = default;

    // Parsing. Fails only for a stream whose header or IFD0 cannot be read: ParseError, or
    // ByteReader::Failure when the stream ends inside IFD0's entries or before its next-directory
    // offset. What else cannot be read is passed over and counted in `skipped`; a structure that
    // skipped entries does not hold them, so a rewrite drops them. Entry values and the thumbnail
    // share `stream`'s bytes rather than copying them.
    static TIFFStructure parse(const QByteArray& stream, Skipped* skipped = nullptr);
    // Reads one directory at `offset`; `visited` is shared by all directory reads of one parse.
    // Throws for the directory as a whole (outside the stream, already visited, too many entries,
    // SubIFDs, cut short); entries it cannot read are skipped and counted.
    static DirectoryRead readDirectory(const QByteArray& stream, qint64 offset, bool isBigEndian,
                                       QSet<qint64>& visited);

    // Writing. The new stream: header, IFD0, Exif, GPS, Interoperability, IFD1, each table followed
    // by its out-of-line values, then the thumbnail JPEG, without gaps but the one that keeps the
    // maker note where it stood (makerNoteOffset). Throws SerializeError for a structure whose
    // stream would wrap a count or an offset. A parsed structure never has too many entries, but
    // one parsed from a stream of a few hundred megabytes can lay out past 4 GiB.
    // An EXIF block is written, never a whole TIFF file: a structure whose IFD0 addresses image
    // data in strips or tiles is refused (imageData), as its pixels would be left behind. TIFF
    // files are cleaned by the image writer's metadata copy (ImageDestination).
    static QByteArray serialize(const TIFFStructure& structure);
    // `makerNoteAt`: where the first maker note's value goes when the values before it end there
    // or earlier; the values after it follow it.
    static void writeDirectory(const QList<Entry>& entries, QByteArray& output, qint64 offset, qint64 outOfLineOffset,
                               const QHash<quint16, qint64>& pointers, quint32 nextOffset, bool isBigEndian,
                               std::optional<qint64> makerNoteAt = std::nullopt);
    // The out-of-line bytes of a directory: every value longer than 4 bytes, rounded up to even.
    static qint64 outOfLineSize(const QList<Entry>& entries);
    // Stable ascending sort by tag.
    static void sortEntriesByTag(QList<Entry>& entries);
    // Appends zero bytes until `output` is `length` bytes long.
    static void padData(QByteArray& output, qint64 length);
    static QByteArray encodeUInt32(quint32 value, bool isBigEndian);
    static void appendUInt16(QByteArray& output, quint16 value, bool isBigEndian);

    // Removal. Structural tags and the orientation are never removed, in any directory. Empty
    // GPS and Interoperability directories go, an empty Exif directory goes unless it must carry
    // the Interoperability pointer, and the thumbnail stays only with its JPEG and while
    // "exif.ifd1.payload" is not in the set.
    static TIFFStructure removing(const TIFFStructure& structure, const QSet<QString>& identifiers);
    static QList<Entry> filterEntries(const QList<Entry>& entries, DirectoryKind kind,
                                      const QSet<QString>& identifiers);
    // True when nothing but structural tags and the orientation is left, in IFD0 and Exif only.
    static bool hasOnlyStructuralTags(const TIFFStructure& structure);

    // Values in a byte order; 0 when the buffer is too short.
    static quint32 readUInt32(QByteArrayView bytes, bool isBigEndian);
    static quint16 readUInt16(QByteArrayView bytes, bool isBigEndian);

    // "exif." + kind + "." + the tag as four upper-case hexadecimal digits: exif.ifd0.0112.
    static QString fieldIdentifier(DirectoryKind kind, quint16 tag);
    // The identifier of the thumbnail's JPEG bytes as a whole.
    static QString thumbnailPayloadIdentifier() { return QStringLiteral("exif.ifd1.payload"); }

    // Capture date and position (TIFFStructureCapture.cpp).
    // The first of Exif 0x9003, Exif 0x9004 and IFD0 0x0132 that parses with exifDateFormatter.
    std::optional<QDateTime> captureDate() const;
    // The position in a GPS directory; nothing when it is missing, out of range or exactly 0, 0.
    static std::optional<GeoCoordinate> gpsCoordinate(const Directory& gps, bool isBigEndian);
    // Reads "yyyy:MM:dd HH:mm:ss" as wall-clock time in the system's time zone; one for all threads.
    static const FixedDateParser& exifDateFormatter();

    // The fields a person reads (TIFFStructureFields.cpp): one per entry, directory by directory
    // (IFD0, Exif, GPS, Interoperability, IFD1) and by tag within one, then the thumbnail's JPEG.
    QList<MetadataField> fields() const;
    void directoryFields(const QList<Entry>& entries, DirectoryKind directory, QList<MetadataField>& fields) const;
    // Ascending by tag; entries with equal tags keep their order.
    static void sortEntriesForDisplay(QList<Entry>& entries);

    // Display texts (TIFFStructureDisplay.cpp). A list shows at most its first 12 values and a
    // count, and a long text its first 64 KiB, so the work does not grow with the value.
    QString formatValue(const Entry& entry, DirectoryKind directory) const;
    // Degrees, minutes and seconds with the decimal degrees; nothing without three rationals.
    std::optional<QString> formatGPSCoordinateValue(const Entry& entry) const;
    static QStringList byteValueStrings(const Entry& entry);
    // The value as text when it reads as text (an EXIF character-code prefix dropped), or nothing.
    static std::optional<QString> decodeCommentText(QByteArrayView value);
    static QString removingIgnorableScalars(const QString& text);
    static QString opaqueBytesText(qint64 count);
    // "(empty)", the texts joined, or the first 12 joined with the count.
    static QString formatList(const QStringList& texts);
    // The same for a list of `total` values of which only the first (up to 12) are given.
    static QString formatList(const QStringList& leadingTexts, qint64 total);
    static QString formatNumber(double x);
};

int unitSize(TIFFStructure::FieldType type);
inline quint16 rawValue(TIFFStructure::FieldType type) { return quint16(type); }
template <>
std::optional<TIFFStructure::FieldType> fromRawValue<TIFFStructure::FieldType>(int raw);
template <>
QList<TIFFStructure::FieldType> allCases<TIFFStructure::FieldType>();
inline size_t qHash(TIFFStructure::FieldType type, size_t seed = 0) { return ::qHash(quint16(type), seed); }

QString rawValue(TIFFStructure::DirectoryKind kind);
template <>
std::optional<TIFFStructure::DirectoryKind> fromRawValue<TIFFStructure::DirectoryKind>(const QString& raw);
template <>
QList<TIFFStructure::DirectoryKind> allCases<TIFFStructure::DirectoryKind>();
inline size_t qHash(TIFFStructure::DirectoryKind kind, size_t seed = 0) { return ::qHash(int(kind), seed); }

size_t qHash(const TIFFStructure::Entry& entry, size_t seed = 0);
size_t qHash(const TIFFStructure::Directory& directory, size_t seed = 0);
size_t qHash(const TIFFStructure::Thumbnail& thumbnail, size_t seed = 0);

} // namespace moltra
