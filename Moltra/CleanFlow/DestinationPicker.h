#pragma once

#include "Moltra/App/Components/Theme.h"
#include "Moltra/Pipeline/ExportDestination.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

namespace moltra {

class AppModel;
class RadioRow;

// Where cleaned files go: one row per option, the model's destination checked. A row sets the
// model's destination to its option, except the folder row, which opens the folder chooser
// (OpenPanel) and sets a folder destination only once a folder is chosen.
class DestinationPicker : public QWidget {
    Q_OBJECT

public:
    struct Option {
        ExportDestination value;
        QString symbol;
        QString word;                           // the row's object name is "destination-" and this word
        std::optional<Theme::Color> labelColor; // none: the text colour
    };

    // Copies beside the original, a folder, the Pictures folder, sharing only, replacing the
    // original. The folder option's home folder only stands for "a folder": it is never assigned.
    static QList<Option> options();
    // A folder destination selects the folder row whatever its folder and suffix; any other
    // option is selected by an equal destination (so copies beside the original only with the
    // suffix " (cleaned)").
    static bool isSelected(const ExportDestination& destination, const ExportDestination& option);
    // "Folder: <the chosen folder's name>" on the folder row once a folder is chosen; else the
    // option's title ("Save to Folder…" before).
    static QString optionTitle(const ExportDestination& destination, const ExportDestination& option);

    explicit DestinationPicker(AppModel& model, QWidget* parent = nullptr);

    // Whether the folder chooser is open.
    bool isChoosingFolder() const { return choosingFolder_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void choose(const Option& option);

    AppModel& model_;
    QList<std::pair<Option, RadioRow*>> rows_;
    bool choosingFolder_ = false;
};

} // namespace moltra
