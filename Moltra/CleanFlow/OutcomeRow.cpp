#include "Moltra/CleanFlow/OutcomeRow.h"

#include "Moltra/App/Components/CopyFileButton.h"
#include "Moltra/App/Components/FitRow.h"
#include "Moltra/App/Components/PlainText.h"
#include "Moltra/App/Components/SymbolView.h"
#include "Moltra/App/Components/Symbols.h"
#include "Moltra/App/Components/WrappedText.h"
#include "Moltra/Platform/Formatting.h"
#include "Moltra/Platform/Localization.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace moltra {
namespace {

using Kind = KelvoOutcome::Status::Kind;

} // namespace

OutcomeRow::StatusMark OutcomeRow::statusSymbol(Kind status) {
    switch (status) {
    case Kind::skipped:
        return {moltra::statusSymbol(status), Theme::Color::orange};
    case Kind::failed:
        return {moltra::statusSymbol(status), Theme::Color::red};
    case Kind::cleaned:
    case Kind::nothingToRemove:
        return {moltra::statusSymbol(status), Theme::Color::green};
    case Kind::cancelled:
        break;
    }
    return {moltra::statusSymbol(status), Theme::Color::secondary};
}

std::optional<qint64> OutcomeRow::savedBytes(const KelvoOutcome& outcome) {
    if (!outcome.before || !outcome.after)
        return std::nullopt;
    return outcome.before->byteCount - outcome.after->byteCount;
}

QList<OutcomeRow::MetricPart> OutcomeRow::metricParts(const KelvoOutcome& outcome) {
    const QString status = title(outcome.status);
    QList<MetricPart> parts{{status, status, std::nullopt}};
    if (const qint64 removed = outcome.removedFields.size(); removed > 0)
        parts.append({L10n::plural(QStringLiteral("ui.results.row.removed"), QStringLiteral("· %lld removed"),
                                   QStringLiteral("· %lld removed"), removed),
                      L10n::plural(QStringLiteral("ui.removedFieldCount"), QStringLiteral("Removed %lld field"),
                                   QStringLiteral("Removed %lld fields"), removed),
                      std::nullopt});
    if (const std::optional<qint64> saved = savedBytes(outcome); saved && *saved > 0) {
        const QString bytes = Formatting::byteCount(*saved);
        parts.append(
            {L10n::format(QStringLiteral("ui.results.row.saved"), QStringLiteral("· −%@"), {bytes}),
             L10n::format(QStringLiteral("ui.results.bytesRemoved"), QStringLiteral("%@ of metadata removed"), {bytes}),
             std::nullopt});
    }
    if (outcome.strategy == KelvoStrategy::reencode)
        parts.append({L10n::text(QStringLiteral("ui.results.row.reencoded"), QStringLiteral("· re-encoded")),
                      L10n::text(QStringLiteral("ui.results.reencoded.a11y"), QStringLiteral("Re-encoded")),
                      Theme::Color::orange});
    return parts;
}

std::optional<QString> OutcomeRow::reason(const KelvoOutcome& outcome, bool showsDetail) {
    if (!showsDetail || (outcome.status.kind != Kind::skipped && outcome.status.kind != Kind::failed))
        return std::nullopt;
    // Reasons name files: shown as the inspector shows them.
    return displayText(outcome.status.reason);
}

bool OutcomeRow::showsCopyButton(const KelvoOutcome& outcome, bool showsDetail) {
    return showsDetail && outcome.outputURL && outcome.outputURL->isValid() && !outcome.outputURL->isEmpty();
}

QString OutcomeRow::copyLabel(const QString& sourceName) {
    return L10n::format(QStringLiteral("ui.results.shareFile"), QStringLiteral("Copy cleaned file %@"),
                        {displayText(sourceName)});
}

OutcomeRow::OutcomeRow(KelvoOutcome outcome, bool showsDetail, QWidget* parent)
    : QWidget(parent), outcome_(std::move(outcome)), showsDetail_(showsDetail) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(10);

    const StatusMark mark = statusSymbol(outcome_.status.kind);
    auto* symbol = new SymbolView(mark.symbol, mark.color, TextStyle::callout);
    symbol->setObjectName(QStringLiteral("outcome-status-symbol"));
    symbol->setFixedWidth(20);
    row->addWidget(symbol, 0, Qt::AlignTop | Qt::AlignHCenter);

    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    const QString shownName = displayText(outcome_.sourceName);
    // A long name wraps at its separators rather than widening the row.
    name_ = new WrappedText(shownName);
    name_->setObjectName(QStringLiteral("outcome-name"));
    name_->setBreaksAtSeparators(true);
    name_->setAccessibleName(shownName);
    setPlainToolTip(name_, shownName);
    Theme::setTextStyle(name_, TextStyle::callout);
    column->addWidget(name_);

    metrics_ = new FitRow;
    metrics_->setObjectName(QStringLiteral("outcome-metrics"));
    metrics_->setSpacing(6, 6);
    column->addWidget(metrics_);

    if (const std::optional<QString> text = reason(outcome_, showsDetail_)) {
        reason_ = plainLabel(*text);
        reason_->setObjectName(QStringLiteral("outcome-reason"));
        reason_->setWordWrap(true);
        Theme::setTextStyle(reason_, TextStyle::caption2);
        Theme::setForeground(reason_, Theme::Color::secondary);
        column->addWidget(reason_);
    }
    row->addLayout(column, 1);

    if (showsCopyButton(outcome_, showsDetail_)) {
        copy_ = new CopyFileButton(CopyFileButton::Look::iconOnly, *outcome_.outputURL);
        copy_->setObjectName(QStringLiteral("outcome-copy"));
        row->addWidget(copy_, 0, Qt::AlignTop);
    }
    retranslate();
}

void OutcomeRow::retranslate() {
    // The parts are few and fixed per outcome; only their texts follow the locale.
    const QList<MetricPart> parts = metricParts(outcome_);
    QList<QLabel*> labels = metrics_->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i == labels.size()) {
            QLabel* label = plainLabel(QString());
            Theme::setTextStyle(label, TextStyle::caption);
            metrics_->addWidget(label);
            labels.append(label);
        }
        labels[i]->setText(parts[i].text);
        labels[i]->setAccessibleName(parts[i].accessibleName);
        Theme::setForeground(labels[i], parts[i].color.value_or(Theme::Color::secondary));
    }
    if (copy_) {
        const QString label = copyLabel(outcome_.sourceName);
        copy_->setLabel(label, label);
    }
}

void OutcomeRow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::LocaleChange)
        retranslate();
    QWidget::changeEvent(event);
}

} // namespace moltra
