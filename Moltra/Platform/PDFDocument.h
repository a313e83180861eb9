#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QHash>
#include <QImage>
#include <QList>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace moltra {

// The platform's PDF reader (poppler): lock state, pages, drawing, page text, comments and the
// document attributes. Nothing here throws; what cannot be read is absent.
//
// A locked document (it needs a password) answers only isLocked(): every other call returns
// nothing, since the library cannot be asked anything else about it safely. The reader never
// decodes the document's XMP (the library has no bound on that inflation) and never writes.
class PDFDocument {
public:
    // Nothing when the bytes do not open as a PDF, or when its interactive form nests deeper or
    // would cost more to build than the form limits allow (PDFObjectReader::formFieldsWithinLimits).
    // The bytes are shared, not copied: a view made with QByteArray::fromRawData must outlive the
    // document.
    static std::optional<PDFDocument> open(const QByteArray& bytes);

    ~PDFDocument();
    PDFDocument(PDFDocument&&) noexcept;
    PDFDocument& operator=(PDFDocument&&) noexcept;

    bool isLocked() const;
    // Whether pages are drawn (and their text read) without their form fields: the form asks the
    // library to lay out more characters of field values itself than
    // limits::maxPDFGeneratedAppearanceCharacters (PDFObjectReader::generatedAppearanceCharacters),
    // which it does at every drawing without consulting any deadline. Such pages are drawn from a
    // copy without the form (PDFResaver::withoutFormFields), and their fields compared by value.
    bool drawsWithoutFormFields() const;
    // Whether the file is encrypted. Meaningful only when unlocked: false for a locked document.
    bool isEncrypted() const;
    // 0 when locked.
    int pageCount() const;

    // One comment (annotation) on a page. The library names the author only of markup
    // annotations (text notes, highlights, drawings); links and form widgets have none.
    struct Annotation {
        std::optional<QString> author;
        std::optional<QDateTime> modificationDate; // UTC
        bool operator==(const Annotation&) const = default;
    };

    // The document information as the reader sees it. Dates are UTC; a date that does not parse
    // is absent. A text is present when the information dictionary has the key.
    struct Attributes {
        std::optional<QDateTime> creationDate;
        std::optional<QDateTime> modificationDate;
        std::optional<QString> author;
        std::optional<QString> title;
        std::optional<QString> producer;
        QStringList keys; // every key of the information dictionary
        // The text of every key whose value is a string, as the reader decodes it.
        QHash<QString, QString> texts;
    };
    // Empty when locked.
    Attributes attributes() const;

    class Page;
    // Page `index` counted from 0; nothing when locked, out of range or unreadable.
    std::optional<Page> page(int index) const;

    // A PDF date ("D:YYYYMMDDHHmmSSOHH'mm'", later parts optional) as UTC; nothing when the text
    // is not one. A date without a zone is read as UTC.
    static std::optional<QDateTime> parseDate(const QByteArray& text);

private:
    struct Private;
    explicit PDFDocument(std::shared_ptr<Private> d);
    std::shared_ptr<Private> d;
};

// One page of an open, unlocked document; keeps the document alive.
class PDFDocument::Page {
public:
    ~Page();
    Page(Page&&) noexcept;
    Page& operator=(Page&&) noexcept;

    // The crop box in points, width and height swapped when the page is turned by 90 or 270
    // degrees.
    QSizeF size() const;

    // The page drawn at `scale` pixels per point, turned by its own rotation, into a bitmap of
    // exactly `pixels` (the crop box from its top left corner), 8 bits a component with alpha
    // premultiplied (32-bit RGB when opaque). The background is opaque white when asked, else
    // transparent. The same inputs give the same pixels every time. Null when the drawing fails
    // or is still running at `deadline`.
    QImage render(double scale, QSize pixels, bool whiteBackground, QDeadlineTimer deadline) const;

    // The page's text in reading order, one line of the page per line. Nothing when the page
    // has no text or reading it is still running at `deadline`.
    std::optional<QString> text(QDeadlineTimer deadline) const;

    QList<PDFDocument::Annotation> annotations() const;

private:
    friend class PDFDocument;
    struct Private;
    explicit Page(std::unique_ptr<Private> d);
    std::unique_ptr<Private> d;
};

} // namespace moltra
