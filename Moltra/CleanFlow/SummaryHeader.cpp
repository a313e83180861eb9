#include "Moltra/CleanFlow/SummaryHeader.h"

#include "Moltra/App/Components/PlainText.h"
#include "Moltra/App/Components/SymbolView.h"
#include "Moltra/Platform/Formatting.h"
#include "Moltra/Platform/Localization.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

namespace moltra {
namespace {

using Kind = KelvoOutcome::Status::Kind;

// A caption line led by its symbol; the symbol is decorative, the text says it all.
QWidget* symbolLine(const QString& symbol, Theme::Color symbolColor, QLabel*& text) {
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

} // namespace

qint64 SummaryHeader::verifiedCount(const QList<KelvoOutcome>& outcomes) {
    return std::count_if(outcomes.begin(), outcomes.end(), [](const KelvoOutcome& outcome) {
        return outcome.verification && outcome.verification->passed();
    });
}

qint64 SummaryHeader::losslessCount(const QList<KelvoOutcome>& outcomes) {
    return std::count_if(outcomes.begin(), outcomes.end(), [](const KelvoOutcome& outcome) {
        return outcome.status.kind == Kind::cleaned && outcome.strategy && *outcome.strategy != KelvoStrategy::reencode;
    });
}

OutcomeRow::StatusMark SummaryHeader::statusSymbol(const QList<KelvoOutcome>& outcomes) {
    if (CleanRun::failedCount(outcomes) > 0 || CleanRun::skippedCount(outcomes) > 0)
        return {QStringLiteral("exclamationmark.circle.fill"), Theme::Color::orange};
    return {QStringLiteral("checkmark.seal.fill"), Theme::Color::green};
}

SummaryHeader::SummaryHeader(const CleanRun& run, QWidget* parent) : QWidget(parent), run_(run) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(10);

    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(8);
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

    verified_ = symbolLine(QStringLiteral("checkmark.shield.fill"), Theme::Color::green, verifiedText_);
    verified_->setObjectName(QStringLiteral("verification-summary"));
    Theme::setForeground(verifiedText_, Theme::Color::green);
    column->addWidget(verified_);
    lossless_ = symbolLine(QStringLiteral("wand.and.sparkles"), Theme::Color::secondary, losslessText_);
    lossless_->setObjectName(QStringLiteral("lossless-summary"));
    Theme::setForeground(losslessText_, Theme::Color::secondary);
    column->addWidget(lossless_);
    refresh();
}

void SummaryHeader::refresh() {
    const QList<KelvoOutcome>& outcomes = run_.outcomes();
    const OutcomeRow::StatusMark mark = statusSymbol(outcomes);
    symbol_->setSymbol(mark.symbol);
    symbol_->setColor(mark.color);

    const QString summary = run_.summary();
    summary_->setText(summary);
    summary_->setAccessibleName(summary);

    const qint64 saved = run_.bytesSaved();
    bytes_->setVisible(saved >= 1);
    bytes_->setText(saved >= 1 ? L10n::format(QStringLiteral("ui.results.bytesRemoved"),
                                              QStringLiteral("%@ of metadata removed"), {Formatting::byteCount(saved)})
                               : QString());

    const qint64 verified = verifiedCount(outcomes);
    verified_->setVisible(verified > 0);
    verifiedText_->setText(L10n::plural(QStringLiteral("ui.results.verifiedCount"),
                                        QStringLiteral("%lld file verified after writing"),
                                        QStringLiteral("%lld files verified after writing"), verified));
    const qint64 lossless = losslessCount(outcomes);
    lossless_->setVisible(lossless > 0);
    losslessText_->setText(L10n::format(QStringLiteral("ui.results.losslessCount"),
                                        QStringLiteral("%lld cleaned without touching a single pixel"), {lossless}));
}

void SummaryHeader::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::LocaleChange)
        refresh();
    QWidget::changeEvent(event);
}

} // namespace moltra
