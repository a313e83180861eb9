/*
 * Maps a privacy risk to the look of a capsule label. The static functions work out title, look
 * and accessible text from a table without needing a badge, and refresh() applies them to this
 * one; construction, a new risk and a language change all go through it, so the visible and spoken
 * texts change together.
 */
#include "Moltra/App/Components/RiskBadge.h"

#include "Moltra/Platform/Enumeration.h"
#include "Moltra/Platform/Localization.h"

#include <QEvent>

namespace moltra {
namespace {

struct RiskMark {
    const char* key;
    const char* title;
    const char* symbol;
};

// Entries are picked by risk, so their order must follow the PrivacyRisk values, ending with high.
constexpr EnumTable<PrivacyRisk::high, RiskMark> kRiskMarks{{
    {"risk.badge.none", "Clean", "checkmark.seal.fill"},
    {"risk.badge.low", "Minor", "info.circle.fill"},
    {"risk.badge.medium", "Revealing", "eye.fill"},
    {"risk.badge.high", "Identifying", "exclamationmark.triangle.fill"},
}};

} // namespace

RiskBadge::RiskBadge(PrivacyRisk risk, bool compact, QWidget* parent)
    : CapsuleLabel(parent), risk_(risk), compact_(compact) {
    refresh();
}

void RiskBadge::setRisk(PrivacyRisk risk) {
    // An unchanged risk costs no new look, which matters when a list sets it again and again.
    if (risk == risk_)
        return;
    risk_ = risk;
    refresh();
}

QString RiskBadge::title(PrivacyRisk risk) {
    return L10n::text(QString::fromLatin1(kRiskMarks[risk].key), QString::fromLatin1(kRiskMarks[risk].title));
}

QString RiskBadge::accessibleText(PrivacyRisk risk) {
    return L10n::format(QStringLiteral("risk.badge.a11y"), QStringLiteral("%@ metadata"), {title(risk)});
}

CapsuleLabel::Look RiskBadge::look(PrivacyRisk risk, bool compact) {
    Look look;
    look.symbol = QString::fromLatin1(kRiskMarks[risk].symbol);
    // An empty title leaves the symbol alone in the capsule, hence the tighter padding below.
    look.title = compact ? QString() : title(risk);
    look.color = Theme::riskColor(risk);
    look.style = compact ? TextStyle::caption2 : TextStyle::caption;
    look.weight = QFont::DemiBold;
    look.horizontalPadding = compact ? 5 : 8;
    look.verticalPadding = compact ? 3 : 4;
    return look;
}

void RiskBadge::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange)
        refresh();
    CapsuleLabel::changeEvent(event);
}

// Looks the texts up anew on each call instead of caching them, which is what makes a language
// change work.
void RiskBadge::refresh() {
    setLook(look(risk_, compact_));
    const QString text = accessibleText(risk_);
    setAccessibleName(text);
    setToolTip(text);
}

} // namespace moltra
