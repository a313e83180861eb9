#include "Moltra/Platform/PDFDocument.h"

#include "Moltra/Platform/ColourLinkCache.h"
#include "Moltra/Platform/Limits.h"
#include "Moltra/Platform/PDFDocumentTesting.h"
#include "Moltra/Platform/PDFObjectReader.h"
#include "Moltra/Platform/PDFResaver.h"

#include <poppler/qt6/poppler-annotation.h>
#include <poppler/qt6/poppler-qt6.h>

#include <QVariant>
#include <algorithm>
#include <atomic>
#include <mutex>

namespace moltra {

namespace {

// The library prints every complaint about a damaged file to stderr unless told otherwise, and
// links the same colour profiles again at every page it draws or reads.
void prepareLibraryOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        Poppler::setDebugErrorFunction([](const QString&, const QVariant&) {}, QVariant());
        ColourLinkCache::install();
    });
}

// Polled by the library every few operations while it draws or reads a page; the clock is read
// on every 16th call only, which is still many times a millisecond.
struct AbortCheck {
    QDeadlineTimer deadline;
    bool aborted = false;
    unsigned calls = 0;

    QVariant payload() { return QVariant::fromValue(static_cast<void*>(this)); }
    static bool shouldAbort(const QVariant& payload) {
        auto* check = static_cast<AbortCheck*>(payload.value<void*>());
        if (!check->aborted && check->calls++ % 16 == 0 && check->deadline.hasExpired())
            check->aborted = true;
        return check->aborted;
    }
};

std::atomic<qint64> drawings{0};
std::atomic<qint64> texts{0};

std::optional<QDateTime> validUTC(const QDateTime& date) {
    if (!date.isValid())
        return std::nullopt;
    return date.toUTC();
}

} // namespace

struct PDFDocument::Private {
    QByteArray bytes;
    std::unique_ptr<Poppler::Document> document;
    bool locked = true;
    // A form too costly to lay out: pages are drawn and read from a copy without it (`drawingBytes`,
    // `drawing`), or not at all when no copy could be made.
    bool withoutFormFields = false;
    QByteArray drawingBytes;
    std::unique_ptr<Poppler::Document> drawing;
};

struct PDFDocument::Page::Private {
    std::shared_ptr<PDFDocument::Private> document; // outlives the pages, declared first
    std::unique_ptr<Poppler::Page> page;
    std::unique_ptr<Poppler::Page> copy;          // the page of the copy without the form, if drawn from it
    Poppler::Document* drawingDocument = nullptr; // whose page is drawn and read; none when none can be

    // The page drawn and read; nothing for a form too costly to lay out of which no copy was made.
    const Poppler::Page* drawn() const {
        if (!drawingDocument)
            return nullptr;
        return copy ? copy.get() : page.get();
    }
};

namespace {

// The library sizes its cross-reference table by what a file declares before it reads a single
// entry: a trailer's or stream's /Size, a section's first object and count, an /Index pair, and,
// rebuilding a damaged file, the largest "N G obj". "/Size 20000167" in a file of a few kilobytes
// makes it allocate gigabytes. Object numbers past the format's own limit are what our own parser
// refuses too; such a file is one we cannot read.
bool declaresObjectNumbersPastTheLimit(QByteArrayView bytes) {
    const char* d = bytes.data();
    const qsizetype n = bytes.size();
    constexpr qint64 entries = limits::maxPDFObjectNumber + 1;
    const auto isSpace = [](char c) {
        return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
    };
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    const auto startsWith = [&](qsizetype at, QByteArrayView word) {
        return at + word.size() <= n && QByteArrayView(d + at, word.size()) == word;
    };
    // A non-negative integer after white space, its value capped far above any limit.
    const auto readInteger = [&](qsizetype& at, qint64& value) {
        while (at < n && isSpace(d[at]))
            ++at;
        if (at >= n || !isDigit(d[at]))
            return false;
        value = 0;
        for (; at < n && isDigit(d[at]); ++at)
            value = std::min<qint64>(value * 10 + (d[at] - '0'), qint64(1) << 40);
        return true;
    };
    for (qsizetype p = 0; p < n; ++p) {
        qint64 first = 0;
        qint64 count = 0;
        if (d[p] == '/' && startsWith(p, "/Size")) {
            qsizetype at = p + 5;
            if (readInteger(at, count) && count > entries)
                return true;
        } else if (d[p] == '/' && startsWith(p, "/Index")) {
            qsizetype at = p + 6;
            while (at < n && isSpace(d[at]))
                ++at;
            if (at < n && d[at] == '[') {
                ++at;
                while (readInteger(at, first) && readInteger(at, count))
                    if (first + count > entries)
                        return true;
            }
        } else if (d[p] == 'x' && startsWith(p, "xref") && !(p >= 5 && startsWith(p - 5, "start"))) {
            // Each section's first object and count, its entries read as entries ("offset
            // generation n|f") so that no offset is taken for a count.
            qsizetype at = p + 4;
            while (readInteger(at, first) && readInteger(at, count)) {
                if (first + count > entries)
                    return true;
                for (qint64 i = 0; i < count; ++i) {
                    qint64 offset = 0;
                    qint64 generation = 0;
                    if (!readInteger(at, offset) || !readInteger(at, generation))
                        break;
                    while (at < n && isSpace(d[at]))
                        ++at;
                    if (at >= n || (d[at] != 'n' && d[at] != 'f'))
                        break;
                    ++at;
                }
            }
        } else if (d[p] == 'o' && startsWith(p, "obj") && p > 0 && isSpace(d[p - 1])) {
            // "N G obj", read backwards: the generation's digits, then the number's.
            qsizetype at = p - 1;
            const auto digitsBefore = [&] {
                while (at >= 0 && isSpace(d[at]))
                    --at;
                const qsizetype end = at;
                while (at >= 0 && isDigit(d[at]))
                    --at;
                return at < end;
            };
            if (!digitsBefore() || !digitsBefore())
                continue;
            qsizetype numberAt = at + 1;
            qint64 number = 0;
            if (readInteger(numberAt, number) && number > limits::maxPDFObjectNumber)
                return true;
        }
    }
    return false;
}

// Fixed once, so that a page draws to the same pixels every time.
void setDrawingHints(Poppler::Document& document) {
    document.setRenderBackend(Poppler::Document::SplashBackend);
    document.setRenderHint(Poppler::Document::Antialiasing, true);
    document.setRenderHint(Poppler::Document::TextAntialiasing, true);
    document.setPaperColor(Qt::white);
}

} // namespace

PDFDocument::PDFDocument(std::shared_ptr<Private> data) : d(std::move(data)) {}
PDFDocument::~PDFDocument() = default;
PDFDocument::PDFDocument(PDFDocument&&) noexcept = default;
PDFDocument& PDFDocument::operator=(PDFDocument&&) noexcept = default;

std::optional<PDFDocument> PDFDocument::open(const QByteArray& bytes) {
    prepareLibraryOnce();
    if (bytes.isEmpty() || declaresObjectNumbersPastTheLimit(bytes))
        return std::nullopt;
    auto data = std::make_shared<Private>();
    data->bytes = bytes;
    data->document = Poppler::Document::loadFromData(data->bytes);
    if (!data->document)
        return std::nullopt;
    // 22.12 crashes in numPages() and more on a document that needs a password, so the lock
    // state is read once here and guards every other call.
    data->locked = data->document->isLocked();
    if (!data->locked) {
        // The library builds the whole form, with no way to stop it, the first time any page's
        // annotations are read, drawing and text included; a tiny file of deeply nested or shared
        // fields keeps it busy for hours. Such a file is one we cannot read.
        const PDFObjectReader reader(data->bytes);
        if (!reader.formFieldsWithinLimits())
            return std::nullopt;
        setDrawingHints(*data->document);
        data->withoutFormFields = reader.generatedAppearanceCharacters(limits::maxPDFGeneratedAppearanceCharacters)
                                  > limits::maxPDFGeneratedAppearanceCharacters;
        if (data->withoutFormFields) {
            // The library's own "hide annotations" still draws form fields.
            if (std::optional<QByteArray> copy = PDFResaver::withoutFormFields(data->bytes)) {
                data->drawingBytes = std::move(*copy);
                data->drawing = Poppler::Document::loadFromData(data->drawingBytes);
                if (data->drawing
                    && (data->drawing->isLocked() || data->drawing->numPages() != data->document->numPages()))
                    data->drawing.reset();
                if (data->drawing)
                    setDrawingHints(*data->drawing);
            }
        }
    }
    return PDFDocument(std::move(data));
}

bool PDFDocument::isLocked() const { return d->locked; }

bool PDFDocument::drawsWithoutFormFields() const { return !d->locked && d->withoutFormFields; }

bool PDFDocument::isEncrypted() const { return !d->locked && d->document->isEncrypted(); }

int PDFDocument::pageCount() const { return d->locked ? 0 : std::max(0, d->document->numPages()); }

PDFDocument::Attributes PDFDocument::attributes() const {
    Attributes attributes;
    if (d->locked)
        return attributes;
    const Poppler::Document& document = *d->document;
    attributes.keys = document.infoKeys();
    auto text = [&](const QString& key) -> std::optional<QString> {
        if (!attributes.keys.contains(key))
            return std::nullopt;
        return document.info(key);
    };
    attributes.creationDate = validUTC(document.date(QStringLiteral("CreationDate")));
    attributes.modificationDate = validUTC(document.date(QStringLiteral("ModDate")));
    attributes.author = text(QStringLiteral("Author"));
    attributes.title = text(QStringLiteral("Title"));
    attributes.producer = text(QStringLiteral("Producer"));
    for (const QString& key : std::as_const(attributes.keys))
        if (const QString value = document.info(key); !value.isEmpty())
            attributes.texts.insert(key, value);
    return attributes;
}

std::optional<PDFDocument::Page> PDFDocument::page(int index) const {
    if (d->locked || index < 0 || index >= pageCount())
        return std::nullopt;
    std::unique_ptr<Poppler::Page> page = d->document->page(index);
    if (!page)
        return std::nullopt;
    auto data = std::unique_ptr<Page::Private>(new Page::Private{d, std::move(page), nullptr, nullptr});
    if (!d->withoutFormFields) {
        data->drawingDocument = d->document.get();
    } else if (d->drawing) {
        data->copy = d->drawing->page(index);
        if (data->copy)
            data->drawingDocument = d->drawing.get();
    }
    return Page(std::move(data));
}

std::optional<QDateTime> PDFDocument::parseDate(const QByteArray& text) {
    prepareLibraryOnce();
    return validUTC(Poppler::convertDate(text.constData()));
}

PDFDocument::Page::Page(std::unique_ptr<Private> data) : d(std::move(data)) {}
PDFDocument::Page::~Page() = default;
PDFDocument::Page::Page(Page&&) noexcept = default;
PDFDocument::Page& PDFDocument::Page::operator=(Page&&) noexcept = default;

QSizeF PDFDocument::Page::size() const { return d->page->pageSizeF(); }

QImage PDFDocument::Page::render(double scale, QSize pixels, bool whiteBackground, QDeadlineTimer deadline) const {
    const Poppler::Page* page = d->drawn();
    if (!page || !(scale > 0) || !std::isfinite(scale) || pixels.isEmpty())
        return {};
    // Without paper colour the library leaves the bitmap transparent where nothing is drawn.
    d->drawingDocument->setRenderHint(Poppler::Document::IgnorePaperColor, !whiteBackground);
    AbortCheck check{deadline};
    ++drawings;
    const double dpi = 72.0 * scale;
    // Asking for exactly this slice keeps the library's own rounding of the page size out of it.
    const QImage image = page->renderToImage(dpi, dpi, 0, 0, pixels.width(), pixels.height(), Poppler::Page::Rotate0,
                                             nullptr, nullptr, &AbortCheck::shouldAbort, check.payload());
    if (check.aborted || image.isNull() || image.size() != pixels)
        return {};
    return image;
}

std::optional<QString> PDFDocument::Page::text(QDeadlineTimer deadline) const {
    // The word list is the only text call the library lets us stop: a page of nested forms can
    // keep plain text extraction running for hours. It draws the annotations too, laying out the
    // form's values where it must, which nothing stops: a form too costly is read from the copy.
    const Poppler::Page* page = d->drawn();
    if (!page)
        return std::nullopt;
    AbortCheck check{deadline};
    ++texts;
    const auto words = page->textList(Poppler::Page::Rotate0, &AbortCheck::shouldAbort, check.payload());
    if (check.aborted || words.empty())
        return std::nullopt;
    QString text;
    for (const auto& word : words) {
        text += word->text();
        if (word->nextWord())
            text += word->hasSpaceAfter() ? QStringLiteral(" ") : QString();
        else
            text += u'\n';
    }
    return text;
}

QList<PDFDocument::Annotation> PDFDocument::Page::annotations() const {
    QList<Annotation> result;
    for (const auto& annotation : d->page->annotations()) {
        Annotation entry;
        const QString author = annotation->author();
        if (!author.isEmpty())
            entry.author = author;
        entry.modificationDate = validUTC(annotation->modificationDate());
        result.append(entry);
    }
    return result;
}

qint64 PDFDocumentTesting::drawingsMade() { return drawings; }

qint64 PDFDocumentTesting::textsRead() { return texts; }

} // namespace moltra
