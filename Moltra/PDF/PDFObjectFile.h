#pragma once

#include "Moltra/PDF/PDFInspectionEmbeddedFindings.h"
#include "Moltra/Platform/Error.h"
#include "Moltra/Platform/Limits.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>
#include <optional>

namespace moltra {

// A PDF of exactly one revision with one classic cross-reference table, as an editable table of
// its indirect objects, and the byte-level operations every PDF reader and editor rests on.
//
// The scanning operations answer with offsets and ranges into the caller's bytes, so that editors
// splice the file's own bytes instead of re-serialising values; values are skipped, never built
// into a tree. Only `parse` throws; every loop is bounded by the bytes it walks.
class PDFObjectFile {
public:
    // A half-open range of byte offsets.
    struct Range {
        qint64 start = 0;
        qint64 end = 0;
        qint64 length() const { return end - start; }
        bool operator==(const Range&) const = default;
    };

    struct ParseErrorCase {
        struct Malformed {
            QString message; // the step that failed: "header", "xref entry", "object 7 stream", ...
            bool operator==(const Malformed&) const = default;
        };
        struct NotClassicCrossReference : NoPayload {};
    };

    class ParseError
        : public ErrorCases<ParseError, ParseErrorCase::Malformed, ParseErrorCase::NotClassicCrossReference>,
          public ParseErrorCase {
    public:
        enum class Kind { malformed, notClassicCrossReference };
        using ErrorCases::ErrorCases;

        static ParseError malformed(QString message) { return Malformed{std::move(message)}; }
        static ParseError notClassicCrossReference() { return NotClassicCrossReference{}; }
        // The failing step of a `malformed` error; empty for the other case.
        QString message() const;
        QString localizedDescription() const override;
    };

    // One indirect object. `body` is the value exactly as it stands in the file, from its first
    // byte to its last; a stream's body runs on through "stream", the data and "endstream".
    struct Object {
        qint64 generation = 0; // from the cross-reference entry, not the object's header
        QByteArray body;
        bool operator==(const Object&) const = default;
    };

    // What an edit needs of a stream: its dictionary entries (key as written to normalised value
    // text, the last of a repeated key) and its data, delimited by /Length alone.
    struct StreamParts {
        QHash<QString, QString> entries;
        QByteArray data;
        bool operator==(const StreamParts&) const = default;
    };

    QString version;                      // the first line, "%PDF-" and all that follows on it
    QMap<qint64, Object> objects;         // every in-use object, by number (ascending)
    QString rootReference;                // normalised text of the trailer's /Root
    std::optional<QString> infoReference; // of /Info, when present
    std::optional<QString> identifier;    // of /ID, the whole array text, when present

    bool operator==(const PDFObjectFile&) const = default;

    // Reads a whole file of one revision with one classic cross-reference table. Throws
    // `notClassicCrossReference` for cross-reference streams and incremental updates, and
    // `malformed` (naming the failing step) for encrypted files and anything structurally
    // broken. Never repairs, never looks for objects the table does not list, decodes no stream.
    // Bodies share the input's allocation. Bodies never overlap in a sound file, so bodies that
    // together pass the file's length are refused: a hostile table cannot make later passes
    // grow with the square of the file.
    static PDFObjectFile parse(const QByteArray& bytes);

    // What one walk over the file has read from the objects that references name, by object
    // number: each such object's value is measured and normalised once, however often it is named
    // (one object may be named from a hundred thousand places), and read once as a name and as a
    // list of filter names; whether an object is a stream is searched for once. Valid while no
    // object changes: a walk that edits an object forgets it first. Used by one walk on one thread.
    class WalkCache {
    public:
        void forget(qint64 number);

    private:
        friend class PDFObjectFile;
        QHash<qint64, std::optional<QString>> values;
        QHash<qint64, std::optional<QString>> names;
        QHash<qint64, std::optional<QStringList>> filters;
        QHash<qint64, bool> streams;
    };

    // The normalised text of the value a text stands for, following at most one reference into
    // `objects`: a direct value, a malformed reference or one to a missing object comes back as
    // it was; nothing for no text, or for a referenced body that holds no readable value.
    std::optional<QString> resolve(std::optional<QStringView> text) const;
    std::optional<QString> resolve(std::optional<QStringView> text, WalkCache& cache) const;
    // The decoded names of a name or an array of names (elements may be references); an empty
    // list for an empty text; nothing for anything else.
    std::optional<QStringList> filterNames(QStringView text) const;
    std::optional<QStringList> filterNames(QStringView text, WalkCache& cache) const;
    // A value read as a name after resolving it (`resolve`, then `nameValue`); nothing when it is none.
    std::optional<QString> resolvedName(QStringView value, WalkCache& cache) const;
    // A /Filter value resolved and read with `filterNames`: no names when resolving yields nothing;
    // not `readable` when the value is neither a name nor an array of names.
    struct Filters {
        QStringList names;
        bool readable = true;
    };
    Filters resolvedFilters(QStringView value, WalkCache& cache) const;

    // Object reads and edits. An edit rebuilds one object's body from its old bytes and keeps its
    // number and generation; an edit that finds nothing to work on changes nothing.

    // The normalised text of the key's value (its last occurrence) in the object's top-level dictionary.
    std::optional<QString> dictionaryValue(QStringView key, qint64 number) const;
    // The object's top-level dictionary as text, from "<<" to ">>".
    std::optional<QString> dictionaryText(qint64 number) const;
    std::optional<StreamParts> streamParts(qint64 number) const;
    // A /Length value: an integer, or a reference to an object whose body starts with one.
    std::optional<qint64> streamLength(QStringView lengthText) const;
    // Removes the key's first entry, leaving one space in its place.
    void removeKey(QStringView key, qint64 number);
    // New data and /Length; with a filter (even an empty one) /Filter and /DecodeParms go too and
    // a non-empty filter (written as given, "/DCTDecode") is set. Needs a /Length entry.
    void replaceStreamData(qint64 number, QByteArrayView data, const std::optional<QString>& filter);
    // The body of a new uncompressed XMP metadata stream.
    static QByteArray metadataStreamBody(const QString& xml);
    // Removes the information object and `infoReference` when its dictionary has no entries.
    void dropEmptyInfo();
    // Keeps only the objects reachable from the root and information references through the
    // references written in their bodies (for a stream, in its dictionary only).
    void removeUnreachableObjects();

    // The file as one revision: the header line, every object in ascending order with its body
    // unchanged, a fresh cross-reference table of one subsection and a trailer holding only /Size,
    // /Root, /Info and /ID. Never fails; checks no body.
    QByteArray serialize() const;

    // Streams: decoding under a budget, content-stream discovery, image payloads, inline images.
    // Nothing here throws; what cannot be read comes back as undecodable, unreadable or nothing.

    // The decoded bytes one walk over a file's streams may still produce. Every decode of the walk
    // shares it, so it is handed by reference and never copied; it never goes below 0.
    class DecodeBudget {
    public:
        explicit DecodeBudget(qint64 bytes = limits::maxPDFWalkDecodedBytes) : remaining(bytes) {}
        DecodeBudget(const DecodeBudget&) = delete;
        DecodeBudget& operator=(const DecodeBudget&) = delete;
        qint64 remaining;
    };

    struct DecodeResult {
        enum class Kind {
            decoded,     // `data` holds the decoded bytes
            undecodable, // a stream that had to be decoded but could not be (or the budget could not pay)
            none,        // not a stream, or a stream of a kind that is never decoded
        };
        Kind kind = Kind::none;
        QByteArray data;

        static DecodeResult decoded(QByteArray bytes) { return {Kind::decoded, std::move(bytes)}; }
        static DecodeResult undecodable() { return {Kind::undecodable, {}}; }
        static DecodeResult none() { return {Kind::none, {}}; }
        bool operator==(const DecodeResult&) const = default;
    };

    // The JPEG inside an image: its complete bytes (from FF D8), `wrapped` when they were obtained
    // by inflating Flate layers; or `unreadable`, an image that is or claims to be JPEG whose
    // bytes cannot be had.
    struct ImagePayload {
        enum class Kind { jpeg, unreadable };
        Kind kind = Kind::unreadable;
        QByteArray data;
        bool wrapped = false;

        static ImagePayload jpeg(QByteArray bytes, bool wrappedInFlate) {
            return {Kind::jpeg, std::move(bytes), wrappedInFlate};
        }
        static ImagePayload unreadable() { return {}; }
        bool operator==(const ImagePayload&) const = default;
    };

    // One image between BI, ID and EI in a decoded content stream.
    struct InlineImage {
        Range dataRange;                       // the image data in the decoded stream
        std::optional<Range> lengthValueRange; // the /L or /Length value's text, for DCT images
        ImagePayload payload;                  // never `wrapped`
        bool operator==(const InlineImage&) const = default;
    };

    // The decoded bytes of the object's stream: none for a non-stream and for streams that are
    // never page content (metadata, fonts, images, functions, ...) unless they are in
    // `contentStreams`; undecodable when a filter fails or is not supported (Flate, LZW,
    // RunLength, ASCIIHex and ASCII85 are, Flate and LZW with their predictors), when its
    // parameters are not understood, or when the budget cannot pay. A walk passes one `cache`
    // to every call; the overloads without one read the file afresh.
    DecodeResult decodedContentStream(qint64 number, const QSet<qint64>& contentStreams, DecodeBudget& budget) const;
    DecodeResult decodedContentStream(qint64 number, const QSet<qint64>& contentStreams, DecodeBudget& budget,
                                      WalkCache& cache) const;
    bool isNonContentStream(const QHash<QString, QString>& entries) const;
    bool isNonContentStream(const QHash<QString, QString>& entries, WalkCache& cache) const;
    // Decoded bytes or undecodable. Every Flate, LZW and RunLength step is charged as it is
    // produced, at most min(remaining, 64 MiB) (a chain of layers cannot expand 64 MiB a layer for
    // free), a failed one its whole cap. Flate data cut short decodes as far as it goes: readers
    // draw what such a stream holds, and only its operators are looked at here.
    DecodeResult decodeFilters(qint64 number, const QHash<QString, QString>& entries, DecodeBudget& budget) const;
    DecodeResult decodeFilters(qint64 number, const QHash<QString, QString>& entries, DecodeBudget& budget,
                               WalkCache& cache) const;
    static std::optional<QByteArray> asciiHexDecode(QByteArrayView bytes);
    static std::optional<QByteArray> ascii85Decode(QByteArrayView bytes);
    // RunLengthDecode; nothing when a run is cut short or the output would pass `cap` bytes. The
    // end-of-data byte 128, or the end of the input, ends the data.
    static std::optional<QByteArray> runLengthDecode(QByteArrayView bytes, qint64 cap);
    // LZWDecode with the code width growing one code early (`earlyChange` 1, the default) or not
    // (0); nothing for a code the table does not hold yet or an output past `cap` bytes. The
    // end-of-data code, or the end of the input, ends the data.
    static std::optional<QByteArray> lzwDecode(QByteArrayView bytes, bool earlyChange, qint64 cap);
    // The rows of data undone from a predictor of Flate or LZW parameters (/Predictor 2: TIFF,
    // 10 to 15: PNG, each row tagged; /Colors, /BitsPerComponent, /Columns). Nothing for another
    // predictor, parameters out of their range, or a PNG row tagged with an unknown algorithm. A
    // final row cut short is undone as far as it goes.
    struct Predictor {
        int predictor = 1;
        int colors = 1;
        int bitsPerComponent = 8;
        int columns = 1;
    };
    static std::optional<QByteArray> unpredict(QByteArrayView bytes, const Predictor& predictor);

    // The streams that hold page-description operators: page contents, form XObjects, tiling
    // patterns, Type 3 glyph procedures and annotation appearances. Each object named from many
    // places is resolved and searched once.
    QSet<qint64> contentStreamObjects() const;
    QSet<qint64> contentStreamObjects(WalkCache& cache) const;
    // The stream objects a /Contents-like value names, directly or through one reference.
    QList<qint64> contentsObjects(QStringView valueText) const;
    // Whether the object exists and its body holds the bytes "stream" anywhere.
    bool isStream(qint64 number) const;
    bool isStream(qint64 number, WalkCache& cache) const;

    // The JPEG of an image object; nothing for what is no image or shows no sign of JPEG. Each
    // Flate layer inflates at most min(remaining, 64 MiB) and is charged to `budget` (a budget
    // kept for image payloads), as stream decoding is; a layer cut short is no JPEG to rewrite.
    std::optional<ImagePayload> imagePayload(qint64 number, DecodeBudget& budget) const;
    std::optional<ImagePayload> imagePayload(qint64 number, DecodeBudget& budget, WalkCache& cache) const;

    // The inline images of decoded stream bytes in order; an empty list when there are none (at
    // once when the bytes "BI" stand nowhere); nothing when the stream cannot be scanned (then
    // images found before are dropped too). One scan examines at most 4 x the stream's length +
    // 64 KiB bytes while measuring values, so unclosed strings or arrays cannot make it walk to
    // the end from every byte.
    static std::optional<QList<InlineImage>> inlineImages(QByteArrayView stream);
    // The filter names of a /F or /Filter value with abbreviations expanded; nothing when an
    // element is not a name.
    static std::optional<QStringList> inlineImageFilters(QStringView valueText);
    // Just after the "EI" that ends image data which is not JPEG, from `start`.
    static std::optional<qint64> inlineImageEnd(QByteArrayView bytes, qint64 start);
    static std::optional<Range> entryRange(QStringView key, const QHash<QString, Range>& dictionary);

    // Comments (annotations): who wrote them and when.

    struct AnnotationAuthors {
        QStringList authors;   // the decoded /T of every annotation but form widgets, first seen first
        qint64 datedCount = 0; // annotations, widgets included, with /M or /CreationDate
        bool operator==(const AnnotationAuthors&) const = default;
    };

    // The top-level entries of an annotation's dictionary, key as written to value text as written
    // (the last of a repeated key); nothing unless the object has /Rect and either /Subtype or
    // /Type /Annot at its top level.
    std::optional<QHash<QString, QString>> annotationDictionary(qint64 number) const;
    AnnotationAuthors annotationAuthors() const;
    // Removes /T and /NM from every annotation but form widgets (a widget's /T names its field, and
    // the form breaks without it), and /M and /CreationDate from every annotation. Each removal
    // takes the key's first entry, as removeKey does.
    void stripAnnotationFields(bool authors, bool dates);

    // Hidden application data and the photos inside the file, read from every object byte by byte
    // (unreferenced objects and inline images included): /PieceInfo anywhere in a dictionary,
    // /Metadata outside the catalog, image objects and the inline images of every content stream,
    // each walk under budgets of its own. What cannot be read counts as an image it could not read.
    PDFInspection::EmbeddedFindings embeddedFindings() const;

    struct Token {
        QString text;
        qint64 end = 0;
        bool operator==(const Token&) const = default;
    };

    using DictionaryEntryVisitor =
        std::function<void(const QString& key, qint64 keyStart, qint64 valueStart, qint64 valueEnd)>;

    // Scanning. White-space is NUL, TAB, LF, FF, CR and SPACE; "%" starts a comment that runs to
    // the next CR or LF. A token is a run of bytes that are neither white-space nor delimiters.

    // The first position at or after max(start, 0) that is neither white-space nor inside a
    // comment; the byte count when only those remain; a start at or past the end unchanged.
    static qint64 skipWhitespace(qint64 start, QByteArrayView bytes);
    // The token that starts exactly at `start`; nothing when it is empty or outside the bytes.
    static std::optional<Token> nextToken(qint64 start, QByteArrayView bytes);
    // An optional "+" or "-" and one or more ASCII digits within 64 bits, nothing else.
    static std::optional<qint64> integer(QStringView text);
    // Whether the keyword's bytes stand at the position; the byte after them is not looked at.
    static bool hasKeyword(QByteArrayView keyword, qint64 position, QByteArrayView bytes);
    static std::optional<qint64> lastOccurrence(QByteArrayView keyword, QByteArrayView bytes);
    static std::optional<qint64> firstOccurrence(QByteArrayView keyword, qint64 start, QByteArrayView bytes);
    // The end of the one value that begins after white-space at the position. Containers nest at
    // most 128 deep (the outermost value is at depth 0). Nothing when the value is not closed
    // before the end or begins with ")", ">", "]", "{" or "}".
    static std::optional<qint64> skipValue(qint64 position, int depth, QByteArrayView bytes);
    // Visits the top-level entries of the dictionary at `start` in file order, the key as written
    // (no "#" decoding); stops silently at the first entry it cannot read or at a key that starts
    // at or past `endLimit`.
    static void forEachDictionaryEntry(qint64 start, qint64 endLimit, const DictionaryEntryVisitor& callback,
                                       QByteArrayView bytes);
    // From the "/" of the first entry with that key to the end of its value: what an edit removes.
    static std::optional<Range> valueRange(qint64 start, qint64 endLimit, QByteArrayView bytes, QStringView key);
    // The bytes as UTF-8, each ill-formed sequence replaced by U+FFFD.
    static QString text(QByteArrayView bytes);
    // The text split at Unicode White_Space (NUL is not), empty pieces dropped, joined by single
    // spaces: a reference spread over lines reads "12 0 R".
    static QString normalizedText(QByteArrayView bytes);

    // Decoders.

    // The name without its slash, "#xx" escapes decoded; nothing unless the trimmed text starts "/".
    static std::optional<QString> nameValue(QStringView text);
    // A literal "(...)" or hexadecimal "<...>" string as written, as text: UTF-16 big-endian after
    // FE FF (nothing for an odd byte count or an unpaired surrogate), else UTF-8 with repair.
    static std::optional<QString> decodeString(QStringView text);
    // The object numbers of the indirect references ("12 0 R", not followed by a letter or digit)
    // in the text, in order, repeats included. One left-to-right pass, linear in the text.
    static QList<qint64> referencedObjects(QStringView text);
    // The integer before the first space of the text.
    static std::optional<qint64> objectNumber(QStringView text);
    // Inflates a zlib stream without checking its header check bits or Adler-32 trailer (real
    // producers get both wrong). Nothing when the data is not a complete stream (unless
    // `acceptCutShort`: then data that ends before the stream does gives what it holds) or would
    // inflate to more than `cap` bytes.
    static std::optional<QByteArray> inflate(QByteArrayView data, qint64 cap, bool acceptCutShort = false);

private:
    // A stream's data after its "stream" keyword and end of line, delimited by the /Length value.
    std::optional<QByteArray> streamData(const QByteArray& body, qint64 dictionaryEnd, QStringView lengthText) const;
};

} // namespace moltra
