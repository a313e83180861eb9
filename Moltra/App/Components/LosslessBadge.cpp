/*
 * Shows a removal capability as a capsule. The symbol and colour come from a table indexed by the
 * capability, the texts from its title and explanation, and refresh() applies them together, so
 * the look, the accessible name and the tooltip always describe the same capability.
 */
#include "Moltra/App/Components/LosslessBadge.h"

#include "Moltra/App/Components/PlainText.h"
#include "Moltra/Platform/Enumeration.h"

#include <QEvent>

namespace moltra {
namespace {

struct CapabilityMark {
    const char* symbol;
    Theme::Color color;
};

// Looked up by enumerator, so the rows must stay in the order of RemovalCapability. Some rows
// share symbol and colour, as lossless and rebuilt do; there the title tells them apart.
constexpr EnumTable<RemovalCapability::unsupported, CapabilityMark> kCapabilityMarks{{
    {"checkmark.shield.fill", Theme::Color::green},        // lossless
    {"arrow.triangle.2.circlepath", Theme::Color::orange}, // reencodeOnly
    {"checkmark.shield.fill", Theme::Color::green},        // rebuilt
    {"lock.fill", Theme::Color::orange},                   // protectedFormat
    {"arrow.triangle.2.circlepath", Theme::Color::orange}, // unsupported
}};

} // namespace

LosslessBadge::LosslessBadge(RemovalCapability capability, QWidget* parent)
    : CapsuleLabel(parent), capability_(capability) {
    refresh();
}

void LosslessBadge::setCapability(RemovalCapability capability) {
    if (capability == capability_)
        return;
    capability_ = capability;
    refresh();
}

CapsuleLabel::Look LosslessBadge::look(RemovalCapability capability) {
    Look look;
    look.symbol = QString::fromLatin1(kCapabilityMarks[capability].symbol);
    look.title = title(capability);
    look.color = kCapabilityMarks[capability].color;
    look.style = TextStyle::caption;
    look.weight = QFont::Medium;
    return look;
}

void LosslessBadge::changeEvent(QEvent* event) {
    // The texts are stored in the widget when refresh() runs, so a change of language has to fetch
    // them again.
    if (event->type() == QEvent::LanguageChange)
        refresh();
    CapsuleLabel::changeEvent(event);
}

void LosslessBadge::refresh() {
    setLook(look(capability_));
    setAccessibleName(title(capability_));
    setPlainToolTip(this, explanation(capability_));
}

} // namespace moltra
