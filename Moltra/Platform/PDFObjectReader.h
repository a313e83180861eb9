#pragma once

#include "Moltra/Platform/Limits.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHashFunctions>
#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <utility>

namespace moltra {

// The low-level PDF object reader (qpdf): the trailer's information dictionary, the catalog,
// the pages, typed objects and decoded stream data. Nothing here throws: a file the library
// cannot read gives no objects, and a look-up that meets damage gives nothing.
//
// Dictionaries come in the library's order, sorted by key: the order in the file is lost, and of
// a key written twice the last value wins. Entries whose value is null count as absent.
// A reader and the objects it hands out are used on one thread at a time.
//
// The library cannot be stopped, and a small file can make it read for hours (streams without a
// usable length, each looked for past all the others): a reader reads nothing after its deadline.
// From then on look-ups give nothing, and the answers of any look-up that was running are
// incomplete: a caller that must not take a partial answer for a whole one asks ranOutOfTime().
class PDFObjectReader {
public:
    enum class State {
        readable,      // opened (an encrypted file whose user password is empty included)
        needsPassword, // encrypted with a user password
        unreadable,    // not a PDF the library can read
    };

    // The bytes are shared, not copied.
    explicit PDFObjectReader(const QByteArray& bytes,
                             QDeadlineTimer deadline = QDeadlineTimer(limits::maxPDFObjectReaderMilliseconds));
    ~PDFObjectReader();
    PDFObjectReader(PDFObjectReader&&) noexcept;
    PDFObjectReader& operator=(PDFObjectReader&&) noexcept;

    State state() const;
    bool isReadable() const { return state() == State::readable; }
    // Whether the deadline stopped a read: the state (unreadable) or an answer may be incomplete.
    bool ranOutOfTime() const;
    bool isEncrypted() const;

    // An indirect object's number and generation: the same object reached twice has the same one.
    struct Identity {
        int number = 0;
        int generation = 0;
        // Written out: the source that includes qpdf is compiled as C++17 by clang.
        bool operator==(const Identity& other) const {
            return number == other.number && generation == other.generation;
        }
    };

    enum class StreamFormat {
        plain,    // every filter decoded
        jpeg,     // still DCT-encoded: the bytes of a JPEG file
        jpeg2000, // still JPX-encoded
    };
    struct StreamData {
        QByteArray bytes;
        StreamFormat format = StreamFormat::plain;
    };

    class Object;

    // The trailer's /Info, when it is a dictionary.
    std::optional<Object> info() const;
    // The trailer's /Root, when it is a dictionary.
    std::optional<Object> catalog() const;
    // Every page in document order, read from the page tree once per reader.
    QList<Object> pages() const;

    // Whether the interactive form's fields (/AcroForm /Fields, their /Kids and each field's
    // /Parent chain) stay within limits::maxPDFFormFieldDepth and limits::maxPDFFormFieldReads.
    // True when there is no form or the file cannot be read; false when they were not measured by
    // the deadline. A member because PDFDocument asks it before letting poppler build the form.
    bool formFieldsWithinLimits() const;

    // Characters of the form's text and choice values that the platform reader must lay out itself
    // to draw the fields: every such widget's when /AcroForm /NeedAppearances is true, else those
    // of widgets without a normal appearance stream. Counted up to just past `limit`, which is also
    // the answer when they were not counted by the deadline. A member because PDFDocument asks it
    // before drawing.
    qint64 generatedAppearanceCharacters(qint64 limit) const;

    // What draws each of the first `count` pages, by value (the SHA-256 of a canonical form): the
    // page with what it inherits from the page tree and everything it reaches (contents, resources,
    // fonts, images, annotations and their appearances, a widget's field and its /Parent chain),
    // references followed by value rather than object number and stream data taken as stored, with
    // the catalog's optional content, which can change how any page draws, and its form defaults
    // for a page whose form fields, or typed notes without an appearance of their own, the reader
    // lays out itself. Left out are what cannot change a drawing and a clean may remove: /Metadata,
    // /PieceInfo, /LastModified, /StructParent(s), /Thumb, an annotation's author, name and dates
    // (/T, /NM, /M, /CreationDate) and its page (/P), and a field's /Kids. `annotations` is the same
    // over the page's annotations alone. Nothing for a page past limits::maxPDFDrawingDigestDepth or
    // once limits::maxPDFDrawingDigestValues are spent; an empty list when the library warned while
    // reading the file (it repaired something, or met a key twice), since the platform's drawing
    // library may then read the file otherwise, or when the deadline stopped it.
    struct PageDrawing {
        QByteArray page;
        QByteArray annotations;
        // Written out, as Identity's is.
        bool operator==(const PageDrawing& other) const {
            return page == other.page && annotations == other.annotations;
        }
    };
    QList<std::optional<PageDrawing>> pageDrawings(int count) const;

private:
    struct Private;
    std::shared_ptr<Private> d;
};

// One object of an open file, with references resolved. Keeps its file alive.
class PDFObjectReader::Object {
public:
    enum class Type { null, boolean, integer, real, name, string, array, dictionary, stream };

    ~Object();
    Object(const Object&);
    Object& operator=(const Object&);
    Object(Object&&) noexcept;
    Object& operator=(Object&&) noexcept;

    Type type() const;

    // Each value when the object has that type, else nothing.
    std::optional<bool> boolean() const;
    std::optional<qint64> integer() const;
    // Read from the number as written in the file, in no locale.
    std::optional<double> real() const;
    // Without the leading slash, escapes (#xx) decoded, as UTF-8 with repair.
    std::optional<QString> name() const;
    std::optional<QByteArray> stringBytes() const;
    // A text string: UTF-16 after its byte-order mark, else PDFDocEncoding.
    std::optional<QString> text() const;

    // Dictionaries; for a stream, its dictionary. Keys are names without the slash.
    QList<std::pair<QString, Object>> entries() const;
    std::optional<Object> value(const QString& key) const;
    std::optional<Object> dictionary(const QString& key) const;
    std::optional<Object> stream(const QString& key) const;
    std::optional<Object> array(const QString& key) const;
    std::optional<QString> name(const QString& key) const;

    // Arrays: 0 and nothing for other types.
    qsizetype count() const;
    std::optional<Object> at(qsizetype index) const;

    // Nothing for a direct object.
    std::optional<Identity> identity() const;

    // A stream's data with its filters decoded, at most `cap` bytes. A filter list ending in
    // DCTDecode or JPXDecode comes back still encoded in that format, with only FlateDecode layers
    // before it undone. Nothing when the object is no stream, a filter cannot be decoded, the data
    // is damaged, or it would pass the cap.
    std::optional<PDFObjectReader::StreamData> streamData(qint64 cap = limits::maxPDFPlatformStreamBytes) const;

private:
    friend class PDFObjectReader;
    struct Private;
    explicit Object(std::shared_ptr<const Private> d);
    std::shared_ptr<const Private> d;
};

size_t qHash(const PDFObjectReader::Identity& identity, size_t seed = 0);

} // namespace moltra
