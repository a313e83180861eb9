/*
 * Sums up a clean run in a few lines: an overall symbol and sentence, the bytes saved, the files
 * not reached, the files verified, and what can be claimed about the content kept. Static
 * functions work out counts, symbols and sentences from the outcomes alone; the constructor builds
 * a widget for every possible line, and refresh then fills them and hides those with nothing to
 * say. The proof lines tie the two halves together: counts, widgets and texts are all indexed by
 * the value of Proof, so the order in kProofs must match those values.
 */
#include "Moltra/CleanFlow/SummaryHeader.h"

#include "Moltra/App/Components/PlainText.h"
#include "Moltra/App/Components/SymbolView.h"
#include "Moltra/Pipeline/VerificationReport.h"
#include "Moltra/Platform/Formatting.h"
#include "Moltra/Platform/Localization.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace moltra {
namespace {

using Kind = KelvoOutcome::Status::Kind;
using Proof = SummaryHeader::Proof;

// Sets the order of the proof lines on screen. Each entry must stand at the index equal to its own
// value, 0 to 2, because refresh looks up the widget at index i by comparing i with the proof's
// value.
constexpr Proof kProofs[] = {Proof::pixels, Proof::pages, Proof::media};

// A caption line led by its symbol; the symbol is decorative, the text says it all.
QWidget* symbolLine(const QString& symbol, Theme::Color symbolColor, QLabel*& text) {
    // The line is returned without a parent, and the caller's layout takes it over. The label
    // inside belongs to the line and is handed back through the reference, so the caller can set
    // its text later.
    auto* line = new QWidget;
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(new SymbolView(symbol, symbolColor, TextStyle::caption));
    text = plainLabel(QString());
    text->setWordWrap(true);
    Theme::setTextStyle(text, TextStyle::caption);
    layout->addWidget(text, 1);
    return line;
}

QString proofSymbol(Proof proof) {
    switch (proof) {
    case Proof::pixels:
        return QStringLiteral("wand.and.sparkles");
    case Proof::pages:
        return QStringLiteral("doc.text");
    case Proof::media:
        return QStringLiteral("film");
    }
    // Reached only for a value outside the enumerators. There is no default case, so a compiler
    // can point out a new Proof that has no symbol here.
    return {};
}

const char* proofObjectName(Proof proof) {
    switch (proof) {
    case Proof::pixels:
        return "lossless-summary";
    case Proof::pages:
        return "pages-summary";
    case Proof::media:
        return "media-summary";
    }
    return "";
}

} // namespace

qint64 SummaryHeader::verifiedCount(const QList<KelvoOutcome>& outcomes) {
    return std::count_if(outcomes.begin(), outcomes.end(), [](const KelvoOutcome& outcome) {
        // The report is tested for presence before it is asked, so a cleaned file without one is
        // not counted. The strategy plays no part: a re-encoded file that passed counts here
        // although proofOf gives it no proof.
        return outcome.status.kind == Kind::cleaned && outcome.verification && outcome.verification->passed();
    });
}

// Names the one claim a cleaned file supports, or none. A file that was not cleaned, has no
// recorded strategy or was re-encoded gives nullopt, and proofLines leaves it out.
std::optional<SummaryHeader::Proof> SummaryHeader::proofOf(const KelvoOutcome& outcome) {
    if (outcome.status.kind != Kind::cleaned || !outcome.strategy)
        return std::nullopt;
    switch (*outcome.strategy) {
    case KelvoStrategy::reencode:
        return std::nullopt;
    case KelvoStrategy::documentRebuild:
        return Proof::pages;
    case KelvoStrategy::containerSurgery:
    case KelvoStrategy::imageIOLosslessCopy:
        break;
    }
    // Surgery on a movie keeps its media data; on an image, the coded picture.
    return outcome.before && outcome.before->kind == ContainerKind::quickTime ? Proof::media : Proof::pixels;
}

// Counts in one pass over the outcomes, then writes the sentences in the order of kProofs. Proofs
// with a count of 0 are left out, so the list holds up to three lines and is empty when nothing
// can be claimed.
QList<SummaryHeader::ProofLine> SummaryHeader::proofLines(const QList<KelvoOutcome>& outcomes) {
    qint64 counts[3] = {0, 0, 0};
    bool pagesSampled = false; // some PDF had more pages than the check draws
    for (const KelvoOutcome& outcome : outcomes) {
        const std::optional<Proof> proof = proofOf(outcome);
        if (!proof)
            continue;
        // The value of the proof is the index, so a further Proof needs a larger array as well as
        // an entry in kProofs.
        ++counts[int(*proof)];
        // One long PDF changes the wording for the whole line, as the sentence must hold for each
        // file it counts. Of three PDFs with one above the limit, the line still counts 3 but
        // claims only the pages up to the limit; a PDF with exactly that many pages changes
        // nothing.
        if (*proof == Proof::pages && outcome.before && outcome.before->pageCount
            && *outcome.before->pageCount > VerificationReport::comparedPDFPages)
            pagesSampled = true;
    }
    QList<ProofLine> lines;
    for (const Proof proof : kProofs) {
        const qint64 count = counts[int(proof)];
        if (count == 0)
            continue;
        QString text;
        switch (proof) {
        case Proof::pixels:
            text = L10n::plural(QStringLiteral("ui.results.losslessCount"),
                                QStringLiteral("%lld image cleaned without touching a single pixel"),
                                QStringLiteral("%lld images cleaned without touching a single pixel"), count);
            break;
        case Proof::pages:
            text =
                pagesSampled
                    ? L10n::plural(
                        QStringLiteral("ui.results.pagesProof.sampled"),
                        QStringLiteral("%lld PDF rebuilt, every page up to the %lldth drawing "
                                       "the same as before"),
                        QStringLiteral("%lld PDFs rebuilt, every page up to the %lldth drawing "
                                       "the same as before"),
                        count, {Formatting::integer(count), Formatting::integer(VerificationReport::comparedPDFPages)})
                    : L10n::plural(QStringLiteral("ui.results.pagesProof"),
                                   QStringLiteral("%lld PDF rebuilt, every page drawing the same as before"),
                                   QStringLiteral("%lld PDFs rebuilt, every page drawing the same as before"), count);
            break;
        case Proof::media:
            text =
                L10n::plural(QStringLiteral("ui.results.mediaProof"),
                             QStringLiteral("%lld movie cleaned with its media data byte for byte the same"),
                             QStringLiteral("%lld movies cleaned with their media data byte for byte the same"), count);
            break;
        }
        lines.append({proof, count, proofSymbol(proof), text});
    }
    return lines;
}

OutcomeRow::StatusMark SummaryHeader::statusSymbol(const QList<KelvoOutcome>& outcomes, qint64 notReachedCount) {
    // Failed and skipped files come first: a run with one skipped file and five not reached shows
    // the orange mark, not the stop sign. The seal is what remains when all three counts are 0,
    // which also holds for an empty list.
    if (CleanRun::failedCount(outcomes) > 0 || CleanRun::skippedCount(outcomes) > 0)
        return {QStringLiteral("exclamationmark.circle.fill"), Theme::Color::orange};
    // A run that left files untouched earns no seal, however well the others went.
    if (notReachedCount > 0)
        return {QStringLiteral("stop.circle.fill"), Theme::Color::secondary};
    return {QStringLiteral("checkmark.seal.fill"), Theme::Color::green};
}

QString SummaryHeader::notReachedText(qint64 count) {
    return L10n::plural(QStringLiteral("ui.results.notReached"), QStringLiteral("%lld file not reached"),
                        QStringLiteral("%lld files not reached"), count);
}

SummaryHeader::SummaryHeader(const CleanRun& run, QWidget* parent) : QWidget(parent), run_(run) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(10);

    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(8);
    // The symbol and colour here are placeholders; refresh sets both from the outcomes before the
    // constructor returns.
    symbol_ = new SymbolView(QString(), Theme::Color::green, TextStyle::title2);
    symbol_->setObjectName(QStringLiteral("summary-symbol"));
    statusRow->addWidget(symbol_, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    summary_ = plainLabel(QString());
    summary_->setObjectName(QStringLiteral("results-summary"));
    summary_->setWordWrap(true);
    // Focusable, so that the sentence is read when the run ends and the focus comes here.
    summary_->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    // Must follow the interaction flags: with keyboard selection, QLabel sets its own policy to
    // click focus, and the Tab key would then pass the sentence by.
    summary_->setFocusPolicy(Qt::StrongFocus);
    Theme::setTextStyle(summary_, TextStyle::headline, QFont::DemiBold);
    texts->addWidget(summary_);
    bytes_ = plainLabel(QString());
    bytes_->setObjectName(QStringLiteral("results-bytes-removed"));
    Theme::setTextStyle(bytes_, TextStyle::caption);
    Theme::setForeground(bytes_, Theme::Color::secondary);
    texts->addWidget(bytes_);
    statusRow->addLayout(texts, 1);
    column->addLayout(statusRow);

    notReached_ = new QWidget;
    notReached_->setObjectName(QStringLiteral("results-not-reached"));
    auto* notReachedLine = new QHBoxLayout(notReached_);
    notReachedLine->setContentsMargins(0, 0, 0, 0);
    notReachedLine->setSpacing(8);
    notReachedText_ = plainLabel(QString());
    notReachedText_->setObjectName(QStringLiteral("results-not-reached-count"));
    notReachedText_->setWordWrap(true);
    Theme::setTextStyle(notReachedText_, TextStyle::callout);
    notReachedLine->addWidget(notReachedText_, 1);
    selectNotReached_ = new QPushButton;
    selectNotReached_->setObjectName(QStringLiteral("results-select-not-reached"));
    // In a dialog, an auto-default button becomes the default one while it has the focus; this one
    // leaves that role to the dialog's own buttons.
    selectNotReached_->setAutoDefault(false);
    // The header only passes the request on and selects nothing itself.
    connect(selectNotReached_, &QPushButton::clicked, this, &SummaryHeader::selectNotReachedRequested);
    notReachedLine->addWidget(selectNotReached_, 0, Qt::AlignVCenter);
    column->addWidget(notReached_);

    verified_ = symbolLine(QStringLiteral("checkmark.shield.fill"), Theme::Color::green, verifiedText_);
    verified_->setObjectName(QStringLiteral("verification-summary"));
    Theme::setForeground(verifiedText_, Theme::Color::green);
    column->addWidget(verified_);
    // One line per proof is made up front, even for proofs the run lacks. The two lists grow
    // together, so the same index gives a line and its label.
    for (const Proof proof : kProofs) {
        QLabel* text = nullptr;
        QWidget* line = symbolLine(proofSymbol(proof), Theme::Color::secondary, text);
        line->setObjectName(QLatin1StringView(proofObjectName(proof)));
        Theme::setForeground(text, Theme::Color::secondary);
        column->addWidget(line);
        proofs_.append(line);
        proofTexts_.append(text);
    }
    // Fills every text and hides the empty lines, so it can run only after the last widget above
    // exists.
    refresh();
}

void SummaryHeader::setCanSelectNotReached(bool can) {
    // Kept as well as applied, because refresh sets the button's visibility again from this value.
    // The button lies inside the line of files not reached, so it stays unseen while that line is
    // hidden.
    canSelectNotReached_ = can;
    // Only the button changes: the rest walks every outcome, which a long run makes many.
    selectNotReached_->setVisible(canSelectNotReached_);
}

// Reads the run afresh and rewrites every line, so it serves new outcomes and a new language alike
// and can be called again at will.
void SummaryHeader::refresh() {
    const QList<KelvoOutcome>& outcomes = run_.outcomes();
    const qint64 notReached = run_.notReachedCount();
    const OutcomeRow::StatusMark mark = statusSymbol(outcomes, notReached);
    symbol_->setSymbol(mark.symbol);
    symbol_->setColor(mark.color);

    const QString summary = run_.summary();
    summary_->setText(summary);
    summary_->setAccessibleName(summary);

    const qint64 saved = run_.bytesSaved();
    // A total of 0 or below, as when the files grew by 120 bytes overall, hides the line and
    // empties it, so no negative saving is shown.
    bytes_->setVisible(saved >= 1);
    bytes_->setText(saved >= 1 ? L10n::format(QStringLiteral("ui.results.bytesRemoved"),
                                              QStringLiteral("%@ of metadata removed"), {Formatting::byteCount(saved)})
                               : QString());

    notReached_->setVisible(notReached > 0);
    notReachedText_->setText(notReachedText(notReached));
    selectNotReached_->setText(
        L10n::text(QStringLiteral("ui.results.selectNotReached"), QStringLiteral("Select Them")));
    selectNotReached_->setAccessibleName(
        L10n::text(QStringLiteral("ui.results.selectNotReached.a11y"), QStringLiteral("Select the files not reached")));
    selectNotReached_->setToolTip(L10n::text(QStringLiteral("ui.results.selectNotReached.help"),
                                             QStringLiteral("Select the files this run did not reach, to clean "
                                                            "them another time")));
    selectNotReached_->setAccessibleDescription(selectNotReached_->toolTip());
    selectNotReached_->setVisible(canSelectNotReached_);

    const qint64 verified = verifiedCount(outcomes);
    verified_->setVisible(verified > 0);
    verifiedText_->setText(L10n::plural(QStringLiteral("ui.results.verifiedCount"),
                                        QStringLiteral("%lld file verified after writing"),
                                        QStringLiteral("%lld files verified after writing"), verified));
    const QList<ProofLine> lines = proofLines(outcomes);
    for (qsizetype i = 0; i < proofs_.size(); ++i) {
        // Looked up by proof and not by position, since proofLines leaves out empty ones: in a run
        // of movies only, the list has a single entry at index 0, yet it belongs to the widget at
        // index 2.
        const auto line = std::find_if(lines.begin(), lines.end(),
                                       [&](const ProofLine& shown) { return int(shown.proof) == int(i); });
        proofs_[i]->setVisible(line != lines.end());
        proofTexts_[i]->setText(line != lines.end() ? line->text : QString());
    }
}

void SummaryHeader::changeEvent(QEvent* event) {
    // Counts and byte sizes are written into the translated sentences, so the texts are built
    // again in full.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::LocaleChange)
        refresh();
    QWidget::changeEvent(event);
}

} // namespace moltra
