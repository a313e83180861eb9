/*
 * Fills a RadioRow from one preset: the object name and symbol are set once, while retranslate()
 * fetches the texts again whenever the language changes.
 */
#include "Moltra/App/Components/PresetRow.h"

#include "Moltra/App/Components/PlainText.h"
#include "Moltra/App/Components/Symbols.h"

#include <QEvent>

namespace moltra {

PresetRow::PresetRow(KelvoPlan::Preset preset, bool showsSubtitle, QWidget* parent)
    : RadioRow(parent), preset_(preset), showsSubtitle_(showsSubtitle) {
    setObjectName(QStringLiteral("preset-") + rawValue(preset));
    setSymbol(presetSymbol(preset));
    retranslate();
}

void PresetRow::retranslate() {
    setTitle(moltra::title(preset_));
    const QString subtitle = moltra::subtitle(preset_);
    // An empty string removes the second line, and with it that line's height.
    setSubtitle(showsSubtitle_ ? subtitle : QString());
    setPlainToolTip(this, subtitle);
}

void PresetRow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    RadioRow::changeEvent(event);
}

} // namespace moltra
