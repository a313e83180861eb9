/*
 * Builds the card that shows one file's verification result and keeps its texts in the current
 * language. The constructor makes the parts that stay, the outer layout and a header with symbol
 * and title, and rebuild() then fills them from the stored report and makes the body anew. A
 * language or locale change runs rebuild() again, so the report is kept as data and its look is
 * derived afresh each time.
 */
#include "Moltra/App/Components/VerificationBadge.h"

#include "Moltra/App/Components/WrappedText.h"

#include "Moltra/App/Components/PlainText.h"
#include "Moltra/App/Components/SymbolView.h"
#include "Moltra/Platform/Localization.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace moltra {
namespace {

// The row is returned without a parent; the caller's layout, already set on the body, takes it
// over and deletes it with the body.
QWidget* checkRow(const VerificationReport::Check& check) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    const VerificationBadge::CheckMark mark = VerificationBadge::checkMark(check.passed);
    auto* icon = new SymbolView(mark.symbol, mark.color, TextStyle::caption);
    icon->setObjectName(QStringLiteral("verification-check-icon"));
    icon->setAccessibleName(mark.accessibleName);
    // Aligned to the top so that the icon stays beside the name when the name or detail wraps onto
    // more lines.
    layout->addWidget(icon, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    // Names and details may hold a key or a path without a space: they wrap where they must
    // rather than widen the card past its pane.
    auto* name = new WrappedText(displayText(check.name));
    Theme::setTextStyle(name, TextStyle::caption, QFont::Medium);
    auto* detail = new WrappedText(displayText(check.detail));
    detail->setObjectName(QStringLiteral("verification-check-detail"));
    Theme::setTextStyle(detail, TextStyle::caption2);
    Theme::setForeground(detail, Theme::Color::secondary);
    texts->addWidget(name);
    texts->addWidget(detail);
    // The stretch of 1 gives the texts all the width the icon leaves, and they wrap within it.
    // Joining the row's layout also makes the row the parent of both text widgets, which had none
    // until here.
    layout->addLayout(texts, 1);
    return row;
}

} // namespace

// The green tint and the empty symbol are only starting values: rebuild() sets the real ones from
// the report before the constructor returns. It must come last, since it uses layout_, symbol_ and
// title_.
VerificationBadge::VerificationBadge(VerificationReport report, bool expanded, QWidget* parent)
    : CardFrame(Theme::Color::green, parent), report_(std::move(report)), expanded_(expanded) {
    setObjectName(QStringLiteral("verification-badge"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(12, 12, 12, 12);
    layout_->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    symbol_ = new SymbolView(QString(), Theme::Color::green, TextStyle::body);
    title_ = new QLabel;
    title_->setTextFormat(Qt::PlainText);
    Theme::setTextStyle(title_, TextStyle::body, QFont::DemiBold);
    header->addWidget(symbol_);
    header->addWidget(title_, 1);
    layout_->addLayout(header);
    rebuild();
}

// The title is looked up at each call and not stored, so calling this again after a language
// change gives the new wording.
VerificationBadge::Look VerificationBadge::look(const VerificationReport& report) {
    if (report.passed())
        return {L10n::text(QStringLiteral("verify.badge.passed"), QStringLiteral("Verified")),
                QStringLiteral("checkmark.seal.fill"), Theme::Color::green};
    return {L10n::text(QStringLiteral("verify.badge.failed"), QStringLiteral("Verification failed")),
            QStringLiteral("xmark.seal.fill"), Theme::Color::red};
}

VerificationBadge::CheckMark VerificationBadge::checkMark(bool passed) {
    if (passed)
        return {QStringLiteral("checkmark.circle.fill"), Theme::Color::green,
                L10n::text(QStringLiteral("ui.verification.passed"), QStringLiteral("Passed"))};
    return {QStringLiteral("xmark.circle.fill"), Theme::Color::red,
            L10n::text(QStringLiteral("ui.verification.failed"), QStringLiteral("Failed"))};
}

void VerificationBadge::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::LocaleChange)
        rebuild();
    CardFrame::changeEvent(event);
}

void VerificationBadge::rebuild() {
    const Look current = look(report_);
    setTint(current.tint);
    symbol_->setSymbol(current.symbol);
    symbol_->setColor(current.tint);
    title_->setText(current.title);
    Theme::setForeground(title_, current.tint);
    setPlainToolTip(this, report_.summary());

    // Deleting the old body also takes it out of layout_, so the new one added below lands in the
    // same place under the header. On the first call body_ is null and the delete does nothing.
    delete body_;
    if (expanded_) {
        body_ = new QWidget;
        body_->setObjectName(QStringLiteral("verification-checks"));
        auto* list = new QVBoxLayout(body_);
        list->setContentsMargins(0, 0, 0, 0);
        list->setSpacing(8);
        // A report without checks leaves the expanded body empty, and only the header shows.
        for (const VerificationReport::Check& check : report_.checks)
            list->addWidget(checkRow(check));
    } else {
        QLabel* summary = plainLabel(report_.summary());
        summary->setWordWrap(true);
        Theme::setTextStyle(summary, TextStyle::caption);
        Theme::setForeground(summary, Theme::Color::secondary);
        body_ = summary;
        body_->setObjectName(QStringLiteral("verification-badge-summary"));
    }
    layout_->addWidget(body_);
}

} // namespace moltra
