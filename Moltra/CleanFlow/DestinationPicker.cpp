/*
 * Shows the export destinations as radio rows and keeps them in step with the app model. A click
 * goes to choose, which writes to the model at once or, for the folder row, after the folder
 * chooser has answered. No row is checked there: refresh, run by the model's destinationChanged
 * signal, takes titles, tooltips and the checked row from the model's destination, so a change
 * made elsewhere shows in the same way.
 */
#include "Moltra/CleanFlow/DestinationPicker.h"

#include "Moltra/App/AppModel.h"
#include "Moltra/App/Components/PlainText.h"
#include "Moltra/App/Components/RadioRow.h"
#include "Moltra/App/OpenPanel.h"
#include "Moltra/Platform/FileNames.h"
#include "Moltra/Platform/Localization.h"

#include <QDir>
#include <QEvent>
#include <QPointer>
#include <QVBoxLayout>

namespace moltra {
namespace {

// Shared by the alongside option, the folder option and a folder the user chooses, so copies get
// the same suffix by either way.
const QString kSuffix = QStringLiteral(" (cleaned)");

} // namespace

QList<DestinationPicker::Option> DestinationPicker::options() {
    return {
        {ExportDestination::alongsideOriginal(kSuffix), QStringLiteral("doc.on.doc"), QStringLiteral("alongside"), {}},
        {ExportDestination::folder(QUrl::fromLocalFile(QDir::homePath() + u'/'), kSuffix),
         QStringLiteral("folder"),
         QStringLiteral("folder"),
         {}},
        {ExportDestination::photoLibrary(), QStringLiteral("photo.on.rectangle.angled"), QStringLiteral("photos"), {}},
        {ExportDestination::shareOnly(), QStringLiteral("square.and.arrow.up"), QStringLiteral("share"), {}},
        {ExportDestination::replaceOriginal(),
         QStringLiteral("exclamationmark.arrow.trianglehead.2.clockwise.rotate.90"), QStringLiteral("replace"),
         Theme::Color::red},
    };
}

bool DestinationPicker::isSelected(const ExportDestination& destination, const ExportDestination& option) {
    // By kind, not by value: the folder option holds the home folder, so a destination in another
    // folder would compare unequal and leave no row checked.
    if (destination.as<ExportDestination::Folder>() && option.as<ExportDestination::Folder>())
        return true;
    return destination == option;
}

QString DestinationPicker::optionTitle(const ExportDestination& destination, const ExportDestination& option) {
    const auto* chosen = destination.as<ExportDestination::Folder>();
    if (chosen && option.as<ExportDestination::Folder>()) {
        const QUrl& url = chosen->url;
        // toLocalFile gives an empty string for a URL that is not a local file; the path still has
        // a last component to show.
        const QString name = FileNames::lastPathComponent(url.isLocalFile() ? url.toLocalFile() : url.path());
        return L10n::format(QStringLiteral("ui.clean.destination.folderNamed"), QStringLiteral("Folder: %@"),
                            {displayText(name)});
    }
    return title(option);
}

DestinationPicker::DestinationPicker(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (const Option& option : options()) {
        auto* row = new RadioRow(this);
        row->setObjectName(QStringLiteral("destination-") + option.word);
        row->setSymbol(option.symbol);
        row->setSymbolTint(RadioRow::SymbolTint::title);
        row->setTitleColor(option.labelColor);
        column->addWidget(row);
        rows_.append({option, row});
        // The option is captured by copy: the list it comes from is a temporary that ends with the
        // loop.
        connect(row, &RadioRow::clicked, this, [this, option] { choose(option); });
    }
    connect(&model_, &AppModel::destinationChanged, this, &DestinationPicker::refresh);
    // The rows have no title or checked state until this first call.
    refresh();
}

void DestinationPicker::refresh() {
    const ExportDestination& destination = model_.destination();
    for (const auto& [option, row] : rows_) {
        row->setTitle(optionTitle(destination, option.value));
        setPlainToolTip(row, explanation(option.value));
        row->setSelected(isSelected(destination, option.value));
    }
}

void DestinationPicker::choose(const Option& option) {
    if (!option.value.as<ExportDestination::Folder>()) {
        model_.setDestination(option.value);
        return;
    }
    if (choosingFolder_)
        return;
    // One chooser at a time: further clicks on the folder row do nothing until the callback clears
    // the flag.
    choosingFolder_ = true;
    // The answer comes through a callback, by which time the picker may have been destroyed; the
    // QPointer is then null.
    OpenPanel::shared()->chooseFolder(this, [self = QPointer(this)](std::optional<QUrl> folder) {
        if (!self)
            return;
        // Cleared before the answer is looked at, so a chooser closed without a folder can be
        // opened again. The model then keeps its former destination.
        self->choosingFolder_ = false;
        if (folder)
            self->model_.setDestination(ExportDestination::folder(*folder, kSuffix));
    });
}

void DestinationPicker::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange)
        refresh();
    QWidget::changeEvent(event);
}

} // namespace moltra
