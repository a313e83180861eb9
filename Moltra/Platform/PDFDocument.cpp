#include "Moltra/Platform/PDFDocument.h"

#include "Moltra/Platform/PDFObjectReader.h"

#include <poppler/qt6/poppler-annotation.h>
#include <poppler/qt6/poppler-qt6.h>

#include <QVariant>
#include <mutex>

namespace moltra {

namespace {

// The library prints every complaint about a damaged file to stderr unless told otherwise.
void silenceLibraryOnce() {
    static std::once_flag once;
    std::call_once(once, [] { Poppler::setDebugErrorFunction([](const QString&, const QVariant&) {}, QVariant()); });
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
};

struct PDFDocument::Page::Private {
    std::shared_ptr<PDFDocument::Private> document; // outlives `page`, declared first
    std::unique_ptr<Poppler::Page> page;
};

PDFDocument::PDFDocument(std::shared_ptr<Private> data) : d(std::move(data)) {}
PDFDocument::~PDFDocument() = default;
PDFDocument::PDFDocument(PDFDocument&&) noexcept = default;
PDFDocument& PDFDocument::operator=(PDFDocument&&) noexcept = default;

std::optional<PDFDocument> PDFDocument::open(const QByteArray& bytes) {
    silenceLibraryOnce();
    if (bytes.isEmpty())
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
        if (!PDFObjectReader(data->bytes).formFieldsWithinLimits())
            return std::nullopt;
        // Fixed once, so that a page draws to the same pixels every time.
        data->document->setRenderBackend(Poppler::Document::SplashBackend);
        data->document->setRenderHint(Poppler::Document::Antialiasing, true);
        data->document->setRenderHint(Poppler::Document::TextAntialiasing, true);
        data->document->setPaperColor(Qt::white);
    }
    return PDFDocument(std::move(data));
}

bool PDFDocument::isLocked() const { return d->locked; }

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
    return Page(std::unique_ptr<Page::Private>(new Page::Private{d, std::move(page)}));
}

std::optional<QDateTime> PDFDocument::parseDate(const QByteArray& text) {
    silenceLibraryOnce();
    return validUTC(Poppler::convertDate(text.constData()));
}

PDFDocument::Page::Page(std::unique_ptr<Private> data) : d(std::move(data)) {}
PDFDocument::Page::~Page() = default;
PDFDocument::Page::Page(Page&&) noexcept = default;
PDFDocument::Page& PDFDocument::Page::operator=(Page&&) noexcept = default;

QSizeF PDFDocument::Page::size() const { return d->page->pageSizeF(); }

QImage PDFDocument::Page::render(double scale, QSize pixels, bool whiteBackground, QDeadlineTimer deadline) const {
    if (!(scale > 0) || !std::isfinite(scale) || pixels.isEmpty())
        return {};
    // Without paper colour the library leaves the bitmap transparent where nothing is drawn.
    d->document->document->setRenderHint(Poppler::Document::IgnorePaperColor, !whiteBackground);
    AbortCheck check{deadline};
    const double dpi = 72.0 * scale;
    // Asking for exactly this slice keeps the library's own rounding of the page size out of it.
    const QImage image = d->page->renderToImage(dpi, dpi, 0, 0, pixels.width(), pixels.height(), Poppler::Page::Rotate0,
                                                nullptr, nullptr, &AbortCheck::shouldAbort, check.payload());
    if (check.aborted || image.isNull() || image.size() != pixels)
        return {};
    return image;
}

std::optional<QString> PDFDocument::Page::text(QDeadlineTimer deadline) const {
    // The word list is the only text call the library lets us stop: a page of nested forms can
    // keep plain text extraction running for hours.
    AbortCheck check{deadline};
    const auto words = d->page->textList(Poppler::Page::Rotate0, &AbortCheck::shouldAbort, check.payload());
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

} // namespace moltra
