/*
 * A tool button whose click opens the file chooser for the model, with a label set by its owner
 * and a tooltip it translates itself.
 */
#include "Moltra/App/Library/FileImportButton.h"

#include "Moltra/App/AppModel.h"
#include "Moltra/App/Components/PlainText.h"
#include "Moltra/App/Components/Symbols.h"
#include "Moltra/App/Library/ImportControls.h"
#include "Moltra/Platform/Localization.h"

#include <QEvent>

namespace moltra {

FileImportButton::FileImportButton(AppModel& model, const QString& label, QWidget* parent)
    : QToolButton(parent), model_(&model) {
    setObjectName(QStringLiteral("add-files"));
    setIcon(Symbols::icon(QStringLiteral("folder")));
    // Tab reaches the button, but a click does not take the focus from where it was.
    setFocusPolicy(Qt::TabFocus);
    setLabel(label);
    retranslate();
    // The guarded pointer becomes null once the model is destroyed, and a click then does nothing.
    connect(this, &QToolButton::clicked, this, [this] {
        if (model_)
            ImportControls::presentOpenPanel(this, *model_);
    });
}

void FileImportButton::setLabel(const QString& label) {
    setText(label);
    setAccessibleName(label);
}

void FileImportButton::retranslate() {
    setPlainToolTip(this, L10n::text(QStringLiteral("ui.import.filesHint"), QStringLiteral("Opens the file picker")));
}

void FileImportButton::changeEvent(QEvent* event) {
    // Only the tooltip is renewed here; the owner passes a translated label to setLabel.
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QToolButton::changeEvent(event);
}

} // namespace moltra
