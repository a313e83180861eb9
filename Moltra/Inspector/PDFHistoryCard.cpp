/*
 * Shows a list of PDF revisions as a header followed by one row for each. The constructor builds
 * the lasting parts, and rebuild() then fills in texts and tint and replaces the rows;
 * setRevisions and language or locale changes run it again. Rows are never updated in place, so
 * revisions_ is the one state to keep right. The static functions work out what a row says from a
 * revision alone, and revisionRow turns their results into widgets.
 */
#include "Moltra/Inspector/PDFHistoryCard.h"

#include "Moltra/App/Components/PlainText.h"
#include "Moltra/App/Components/SymbolView.h"
#include "Moltra/App/Components/WrappedText.h"
#include "Moltra/Platform/Formatting.h"
#include "Moltra/Platform/Localization.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace moltra {
namespace {

// The removed-text box: the lines on a faint red rounded rectangle.
class RemovedTextBox : public QWidget {
public:
    RemovedTextBox() { setObjectName(QStringLiteral("pdf-removed-text")); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The colour is looked up at each paint, so the box follows a change of palette without
        // being rebuilt.
        QColor fill = Theme::color(Theme::Color::red, palette());
        fill.setAlphaF(0.08);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }
};

// The layout is installed on the widget, which owns it; callers may ignore the returned pointer
// and reach it later through widget->layout(). The one margin applies to all four sides.
QVBoxLayout* stack(QWidget* widget, int spacing, int margin = 0) {
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(spacing);
    return layout;
}

// Returns a row without a parent: the caller must add it to a layout, which gives it one, or
// delete it. Everything made here ends up owned by the row.
QWidget* revisionRow(const PDFRevision& revision) {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("pdf-revision"));
    QVBoxLayout* lines = stack(row, 6);

    QLabel* heading = plainLabel(L10n::format(QStringLiteral("ui.pdfHistory.version"), QStringLiteral("Version %lld"),
                                              {Formatting::integer(revision.number)}));
    heading->setObjectName(QStringLiteral("pdf-revision-heading"));
    Theme::setTextStyle(heading, TextStyle::subheadline, QFont::DemiBold);
    lines->addWidget(heading);

    // An undated revision with three pages starts directly with its page count, since detailParts
    // leaves the date out and the separator stands only between parts.
    auto* detail = new WrappedText(PDFHistoryCard::detailParts(revision).join(QStringLiteral(" \u00B7 ")));
    detail->setObjectName(QStringLiteral("pdf-revision-detail"));
    Theme::setTextStyle(detail, TextStyle::caption);
    Theme::setForeground(detail, Theme::Color::secondary);
    lines->addWidget(detail);

    for (const PDFHistoryCard::InfoRow& info : PDFHistoryCard::infoRows(revision)) {
        auto* infoLine = new QHBoxLayout;
        infoLine->setSpacing(6);
        QLabel* label = plainLabel(info.label);
        Theme::setTextStyle(label, TextStyle::caption);
        Theme::setForeground(label, Theme::Color::secondary);
        infoLine->addWidget(label, 0, Qt::AlignTop);
        // The value comes from the PDF, so it goes through displayText, while the label is the
        // app's own text and does not.
        auto* value = new WrappedText(displayText(info.value));
        value->setObjectName(QStringLiteral("pdf-revision-info"));
        value->setSelectable(true);
        Theme::setTextStyle(value, TextStyle::caption);
        infoLine->addWidget(value, 1);
        lines->addLayout(infoLine);
    }

    // Heading, box and count of further lines appear together or not at all: a revision with no
    // listed lines shows none of them, even if its removedLineCount is above 0.
    if (!revision.removedText.isEmpty()) {
        QLabel* boxHeading =
            plainLabel(L10n::text(QStringLiteral("ui.pdfHistory.removedText"),
                                  QStringLiteral("Text in this version that is gone from the current one:")));
        boxHeading->setObjectName(QStringLiteral("pdf-removed-heading"));
        boxHeading->setWordWrap(true);
        boxHeading->setContentsMargins(0, 2, 0, 0);
        Theme::setTextStyle(boxHeading, TextStyle::caption, QFont::Medium);
        lines->addWidget(boxHeading);

        auto* box = new RemovedTextBox;
        QVBoxLayout* boxLines = stack(box, 3, 10);
        for (const QString& line : revision.removedText) {
            auto* text = new WrappedText(displayText(line));
            text->setObjectName(QStringLiteral("pdf-removed-line"));
            text->setSelectable(true);
            Theme::setTextStyle(text, TextStyle::callout);
            boxLines->addWidget(text);
        }
        // The count closes the box, after the listed lines it adds to.
        if (const qint64 more = PDFHistoryCard::moreLineCount(revision); more > 0) {
            QLabel* moreLines =
                plainLabel(L10n::plural(QStringLiteral("ui.pdfHistory.moreLines"), QStringLiteral("and %lld more line"),
                                        QStringLiteral("and %lld more lines"), more));
            moreLines->setObjectName(QStringLiteral("pdf-more-lines"));
            Theme::setTextStyle(moreLines, TextStyle::caption2);
            Theme::setForeground(moreLines, Theme::Color::secondary);
            boxLines->addWidget(moreLines);
        }
        lines->addWidget(box);
    }
    return row;
}

} // namespace

// The tint passed to the frame is only a start; rebuild() picks the real one from the revisions.
PDFHistoryCard::PDFHistoryCard(QList<PDFRevision> revisions, QWidget* parent)
    : CardFrame(Theme::Color::orange, parent), revisions_(std::move(revisions)) {
    setObjectName(QStringLiteral("pdf-history"));
    layout_ = stack(this, 12, 14);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    symbol_ = new SymbolView(QStringLiteral("clock.arrow.circlepath"), Theme::Color::orange, TextStyle::callout);
    symbol_->setObjectName(QStringLiteral("pdf-history-symbol"));
    header->addWidget(symbol_, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    title_ = new WrappedText;
    title_->setObjectName(QStringLiteral("pdf-history-title"));
    Theme::setTextStyle(title_, TextStyle::callout, QFont::Medium);
    texts->addWidget(title_);
    explanation_ = new WrappedText;
    explanation_->setObjectName(QStringLiteral("pdf-history-explanation"));
    Theme::setTextStyle(explanation_, TextStyle::caption);
    Theme::setForeground(explanation_, Theme::Color::secondary);
    texts->addWidget(explanation_);
    header->addLayout(texts, 1);
    layout_->addLayout(header);
    rows_ = new QWidget;
    // rebuild() finds this layout again through rows_->layout(), so rows_ must have it before the
    // first call.
    stack(rows_, 12);
    layout_->addWidget(rows_);
    // Must come last, as it uses the symbol, both texts and the rows' layout made above.
    rebuild();
}

void PDFHistoryCard::setRevisions(QList<PDFRevision> revisions) {
    revisions_ = std::move(revisions);
    rebuild();
}

// One revision with a listed line is enough; an empty list gives false.
bool PDFHistoryCard::hasRemovedText(const QList<PDFRevision>& revisions) {
    return std::any_of(revisions.begin(), revisions.end(),
                       [](const PDFRevision& revision) { return !revision.removedText.isEmpty(); });
}

// The order here is the order on screen. Only the date can be missing, so the list has two or
// three parts.
QStringList PDFHistoryCard::detailParts(const PDFRevision& revision) {
    QStringList parts;
    if (revision.savedDate)
        parts.append(L10n::format(QStringLiteral("ui.pdfHistory.saved"), QStringLiteral("Saved %@"),
                                  {Formatting::mediumDateShortTime(*revision.savedDate)}));
    parts.append(L10n::plural(QStringLiteral("ui.pdfHistory.pages"), QStringLiteral("%lld page"),
                              QStringLiteral("%lld pages"), revision.pageCount));
    parts.append(Formatting::byteCount(revision.byteLength));
    return parts;
}

qint64 PDFHistoryCard::moreLineCount(const PDFRevision& revision) {
    // With removedLineCount 12 and 5 lines listed the result is 7. With 3 and 5 the difference is
    // -2 and the result 0, so the row shows no further count.
    return std::max<qint64>(0, revision.removedLineCount - revision.removedText.size());
}

QList<PDFHistoryCard::InfoRow> PDFHistoryCard::infoRows(const PDFRevision& revision) {
    QList<InfoRow> rows;
    // Skips a property that is absent as well as one present but empty, so no label stands without
    // a value. The rows keep the order of the calls below.
    const auto add = [&rows](const char* key, const char* english, const std::optional<QString>& value) {
        if (value && !value->isEmpty())
            rows.append({L10n::text(QLatin1StringView(key), QLatin1StringView(english)), *value});
    };
    add("pdf.info.author", "Author", revision.author);
    add("pdf.info.title", "Title", revision.title);
    add("pdf.info.producer", "PDF Producer", revision.producer);
    return rows;
}

void PDFHistoryCard::rebuild() {
    const bool removedText = hasRemovedText(revisions_);
    // One revision with removed text turns the whole card red and also selects the longer
    // explanation.
    const Theme::Color tint = removedText ? Theme::Color::red : Theme::Color::orange;
    setTint(tint);
    symbol_->setColor(tint);
    // The figure counts all revisions, with or without removed text.
    title_->setText(L10n::plural(
        QStringLiteral("ui.pdfHistory.title"), QStringLiteral("%lld earlier version is still inside this file"),
        QStringLiteral("%lld earlier versions are still inside this file"), revisions_.size()));
    explanation_->setText(
        removedText ? L10n::text(QStringLiteral("ui.pdfHistory.explanation.text"),
                                 QStringLiteral("When a PDF is edited and saved, many apps add the changes to the end "
                                                "of the file instead of rewriting it. Everything below can be "
                                                "recovered by anyone who receives this file, including text that has "
                                                "since been deleted."))
                    : L10n::text(QStringLiteral("ui.pdfHistory.explanation"),
                                 QStringLiteral("When a PDF is edited and saved, many apps add the changes to the end "
                                                "of the file instead of rewriting it. Each earlier save can be "
                                                "recovered exactly as it was by anyone who receives this file.")));

    QLayout* rows = rows_->layout();
    // takeAt hands over the layout item but not its widget, which stays a child of rows_. Both are
    // deleted here: without the first delete, old rows would remain on screen beneath the new
    // ones. The widget goes first because it is reached through the item.
    while (QLayoutItem* old = rows->takeAt(0)) {
        delete old->widget();
        delete old;
    }
    for (const PDFRevision& revision : revisions_) {
        auto* divider = new QFrame;
        divider->setObjectName(QStringLiteral("pdf-revision-divider"));
        divider->setFrameShape(QFrame::HLine);
        divider->setFrameShadow(QFrame::Plain);
        divider->setForegroundRole(QPalette::Mid);
        // A divider precedes each row, the first included, so it also sets the rows off from the
        // header.
        rows->addWidget(divider);
        rows->addWidget(revisionRow(revision));
    }
}

// Texts, numbers and dates are turned into strings when the rows are built, so a new language or
// locale needs a full rebuild. Other changes go straight to the base class, which receives every
// event.
void PDFHistoryCard::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LocaleChange || event->type() == QEvent::LanguageChange)
        rebuild();
    CardFrame::changeEvent(event);
}

} // namespace moltra
