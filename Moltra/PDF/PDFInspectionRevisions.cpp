#include "Moltra/PDF/PDFInspection.h"
#include "Moltra/PDF/PDFInspectionTesting.h"
#include "Moltra/Platform/Localization.h"
#include "Moltra/Platform/Unicode.h"

#include <algorithm>
#include <list>
#include <mutex>

namespace moltra::PDFInspection {

namespace {

// Shown per revision: a few of its removed lines, each cut short, so a card stays readable.
constexpr int kShownRemovedLines = 6;
constexpr int kShownLineLength = 140; // characters (grapheme clusters)

bool isPDFWhitespace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0'; }

bool isNewline(QChar c) {
    switch (c.unicode()) {
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

qsizetype characterCount(const QString& text) {
    if (Unicode::everyCodeUnitIsACluster(text))
        return text.size();
    return Unicode::graphemeClusterBoundaries(text).size() - 1;
}

QString shortened(const QString& line) {
    if (line.size() <= kShownLineLength)
        return line; // never more clusters than code units
    if (Unicode::everyCodeUnitIsACluster(line))
        return line.left(kShownLineLength) + QChar(0x2026);
    const QList<qsizetype> bounds = Unicode::graphemeClusterBoundaries(line);
    if (bounds.size() - 1 <= kShownLineLength)
        return line;
    return line.left(bounds[kShownLineLength]) + QChar(0x2026);
}

// The distinct lines in the order they first appear; the list and the set agree.
struct Lines {
    QStringList ordered;
    QSet<QString> set;
};

using Drawings = QList<std::optional<PDFObjectReader::PageDrawing>>;

// The lines of pages read before, by what draws them: a file is read when it is loaded and again
// when it is cleaned, and its earlier saves repeat most pages of its current version. Pages drawn
// from the same values have the same text. Bounded by the characters kept; safe from any thread.
class ReadPages {
public:
    std::optional<QStringList> find(const QByteArray& key) {
        const std::lock_guard lock(mutex_);
        const auto found = index_.constFind(key);
        if (found == index_.cend())
            return std::nullopt;
        kept_.splice(kept_.begin(), kept_, found.value());
        return kept_.front().lines;
    }

    void keep(const QByteArray& key, const QStringList& lines) {
        qsizetype characters = 0;
        for (const QString& line : lines)
            characters += line.size();
        if (characters > kKeptCharacters / 4)
            return;
        const std::lock_guard lock(mutex_);
        if (index_.contains(key))
            return;
        kept_.push_front({key, lines, characters});
        index_.insert(key, kept_.begin());
        characters_ += characters;
        while (characters_ > kKeptCharacters || kept_.size() > kKeptPages) {
            characters_ -= kept_.back().characters;
            index_.remove(kept_.back().key);
            kept_.pop_back();
        }
    }

    void clear() {
        const std::lock_guard lock(mutex_);
        kept_.clear();
        index_.clear();
        characters_ = 0;
    }

private:
    static constexpr qsizetype kKeptCharacters = 4 << 20;
    static constexpr std::size_t kKeptPages = 4096;

    struct Page {
        QByteArray key;
        QStringList lines;
        qsizetype characters;
    };
    std::mutex mutex_;
    std::list<Page> kept_; // the most recently used first
    QHash<QByteArray, std::list<Page>::iterator> index_;
    qsizetype characters_ = 0;
};

ReadPages& readPages() {
    static ReadPages* pages = new ReadPages; // never destroyed: loads may still end while the process exits
    return *pages;
}

// The distinct lines of one page (trimmed of spaces and tabs, at least two characters), in the
// order they appear; nothing when the page could not be fetched or its text was still being read
// at `deadline`.
std::optional<QStringList> pageLines(const PDFDocument& document, int index, QDeadlineTimer deadline) {
    const std::optional<PDFDocument::Page> page = document.page(index);
    if (!page)
        return std::nullopt;
    const std::optional<QString> text = page->text(deadline);
    if (!text)
        return deadline.hasExpired() ? std::nullopt : std::optional<QStringList>(QStringList());
    QStringList lines;
    QSet<QString> seen;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text->size(); ++i) {
        if (i < text->size() && !isNewline(text->at(i)))
            continue;
        const QString piece = Unicode::trimmed(text->mid(start, i - start), Unicode::TrimSet::whitespaces);
        start = i + 1;
        if (piece.size() < 2 || characterCount(piece) < 2 || seen.contains(piece))
            continue;
        seen.insert(piece);
        lines.append(piece);
    }
    return lines;
}

// The lines of the first 200 pages. `drawings` gives what draws each page, where known: a page
// drawn like one read before is not read again. `skipped` answers, for a page index, whether the
// page's lines are known to be elsewhere, so that it need not be read at all.
template <typename Skipped>
Lines readLines(const PDFDocument& document, QDeadlineTimer deadline, const Drawings& drawings, Skipped skipped) {
    Lines lines;
    const int pages = std::min(document.pageCount(), limits::maxPDFRevisionTextPages);
    // A document whose form is too costly is read without it (PDFDocument::drawsWithoutFormFields).
    const char formMode = document.drawsWithoutFormFields() ? 'w' : 'f';
    for (int index = 0; index < pages && !deadline.hasExpired(); ++index) {
        if (skipped(index))
            continue;
        const std::optional<PDFObjectReader::PageDrawing> drawing = drawings.value(index);
        const QByteArray key = drawing ? drawing->page + formMode : QByteArray();
        std::optional<QStringList> page = key.isEmpty() ? std::nullopt : readPages().find(key);
        if (!page) {
            page = pageLines(document, index, deadline);
            if (page && !key.isEmpty())
                readPages().keep(key, *page);
        }
        if (!page)
            continue;
        for (const QString& line : std::as_const(*page)) {
            if (lines.set.contains(line))
                continue;
            lines.set.insert(line);
            lines.ordered.append(line);
        }
    }
    return lines;
}

// What draws each page whose text is read, by value (PDFObjectReader::pageDrawings); an empty
// list when the object reader cannot tell by `deadline`.
Drawings textPageDrawings(const QByteArray& bytes, const PDFDocument& document, QDeadlineTimer deadline) {
    return PDFObjectReader(bytes, deadline)
        .pageDrawings(std::min(document.pageCount(), limits::maxPDFRevisionTextPages));
}

std::optional<QDateTime> savedDate(const PDFDocument::Attributes& attributes) {
    return attributes.modificationDate ? attributes.modificationDate : attributes.creationDate;
}

} // namespace

QList<qint64> eofOffsets(QByteArrayView bytes, QByteArrayView marker) {
    QList<qint64> ends;
    if (marker.isEmpty())
        return ends;
    qsizetype from = 0;
    while (true) {
        const qsizetype found = bytes.indexOf(marker, from);
        if (found < 0)
            break;
        qsizetype end = found + marker.size();
        if (end < bytes.size() && bytes[end] == '\r')
            ++end;
        if (end < bytes.size() && bytes[end] == '\n')
            ++end;
        ends.append(end);
        from = end;
    }
    return ends;
}

bool isLinearized(QByteArrayView bytes) {
    return bytes.first(std::min<qsizetype>(bytes.size(), 2048)).contains("/Linearized");
}

QList<qint64> revisionEnds(QByteArrayView bytes) {
    QList<qint64> ends = eofOffsets(bytes, "%%EOF");
    // Readers open a save whose marker is missing, so its earlier saves would go unseen: such a
    // save ends after "startxref", its table's offset and that line's end (a line end or the end of
    // the file must follow, so "(startxref 12) Tj" in a page's text is no save).
    const QByteArrayView keyword = "startxref";
    bool added = false;
    for (qsizetype at = bytes.indexOf(keyword); at >= 0;) {
        const qsizetype next = bytes.indexOf(keyword, at + keyword.size());
        qsizetype end = at + keyword.size();
        while (end < bytes.size() && isPDFWhitespace(bytes[end]))
            ++end;
        const qsizetype digits = end;
        while (end < bytes.size() && bytes[end] >= '0' && bytes[end] <= '9')
            ++end;
        // Looked for only up to the next keyword, so that many of them cost one pass.
        const qsizetype until = next >= 0 ? std::max(next, end) : bytes.size();
        const bool lineEnds = end == bytes.size() || bytes[end] == '\r' || bytes[end] == '\n';
        if (end > digits && lineEnds && !bytes.sliced(end, until - end).contains("%%EOF")) {
            if (end < bytes.size() && bytes[end] == '\r')
                ++end;
            if (end < bytes.size() && bytes[end] == '\n')
                ++end;
            ends.append(end);
            added = true;
        }
        at = next;
    }
    if (added)
        std::sort(ends.begin(), ends.end());
    // A linearized file ends its first part with a marker of its own: that is no earlier save.
    if (ends.size() > 1 && isLinearized(bytes))
        ends.removeFirst();
    return ends;
}

QSet<QString> textLines(const PDFDocument& document, QDeadlineTimer deadline) {
    return readLines(document, deadline, {}, [](int) { return false; }).set;
}

QList<PDFRevision> earlierRevisions(const QByteArray& bytes, const PDFDocument* current, QDeadlineTimer textDeadline) {
    QList<qint64> ends = revisionEnds(bytes);
    if (ends.size() < 2)
        return {};
    ends.removeLast();
    if (ends.size() > limits::maxPDFEarlierRevisions)
        ends = ends.last(limits::maxPDFEarlierRevisions);

    // A page of an earlier save drawn from the same values as one of the current version's pages
    // has that page's lines, so none of them can have been removed and its text is not read. The
    // current version's own text is read only once some page needs comparing.
    const Drawings currentPages = current ? textPageDrawings(bytes, *current, textDeadline) : Drawings();
    QSet<QByteArray> currentDrawings;
    for (const std::optional<PDFObjectReader::PageDrawing>& drawing : currentPages)
        if (drawing)
            currentDrawings.insert(drawing->page);
    std::optional<QSet<QString>> currentLines;
    const auto isCurrentLine = [&](const QString& line) {
        if (!currentLines)
            currentLines = current ? readLines(*current, textDeadline, currentPages, [](int) { return false; }).set
                                   : QSet<QString>();
        return currentLines->contains(line);
    };

    QList<PDFRevision> revisions;
    for (const qint64 end : ends) {
        // A view of the prefix: the document needs only bytes that stay put while it is open.
        const QByteArray prefix = QByteArray::fromRawData(bytes.constData(), qsizetype(end));
        const std::optional<PDFDocument> version = PDFDocument::open(prefix);
        // A locked version cannot be asked its pages (the reader crashes), so it is left out.
        if (!version || version->isLocked() || version->pageCount() < 1)
            continue;
        const PDFDocument::Attributes attributes = version->attributes();
        PDFRevision revision;
        revision.byteLength = end;
        revision.pageCount = version->pageCount();
        revision.savedDate = savedDate(attributes);
        revision.author = attributes.author;
        revision.title = attributes.title;
        revision.producer = attributes.producer;
        // Pages drawn without their form in one version and with it in the other read otherwise.
        const Drawings drawings = textPageDrawings(prefix, *version, textDeadline);
        const bool sameFormMode = current && version->drawsWithoutFormFields() == current->drawsWithoutFormFields();
        const auto shared = [&](int index) {
            const std::optional<PDFObjectReader::PageDrawing> drawing = drawings.value(index);
            return sameFormMode && drawing && currentDrawings.contains(drawing->page);
        };
        for (const QString& line : readLines(*version, textDeadline, drawings, shared).ordered) {
            if (isCurrentLine(line))
                continue;
            ++revision.removedLineCount;
            if (revision.removedText.size() < kShownRemovedLines)
                revision.removedText.append(shortened(line));
        }
        revisions.append(revision);
    }
    for (qsizetype i = 0; i < revisions.size(); ++i)
        revisions[i].number = i + 1;
    return revisions;
}

MetadataField historyField(const QList<PDFRevision>& revisions) {
    const bool textChanged =
        std::any_of(revisions.begin(), revisions.end(), [](const PDFRevision& r) { return !r.removedText.isEmpty(); });
    MetadataField field;
    field.identifier = QStringLiteral("pdf.history");
    field.label = L10n::text(QStringLiteral("pdf.history.label"), QStringLiteral("Earlier Versions"));
    field.displayValue =
        L10n::plural(QStringLiteral("pdf.history.value"), QStringLiteral("%lld earlier saved version"),
                     QStringLiteral("%lld earlier saved versions"), revisions.size(), {qint64(revisions.size())});
    field.category = MetadataCategory::software;
    field.block = MetadataBlockKind::pdfHistory;
    if (!revisions.isEmpty())
        field.byteSize = revisions.last().byteLength;
    field.note =
        textChanged
            ? L10n::text(QStringLiteral("pdf.history.note.textChanged"),
                         QStringLiteral("Earlier saves are still inside this file, including text that is no longer "
                                        "visible. Anyone with the right tool can open them."))
            : L10n::text(QStringLiteral("pdf.history.note"),
                         QStringLiteral("Earlier saves are still inside this file. Anyone with the right tool can "
                                        "open them as they were."));
    return field;
}

} // namespace moltra::PDFInspection

void moltra::PDFInspectionTesting::forgetReadPages() { PDFInspection::readPages().clear(); }
