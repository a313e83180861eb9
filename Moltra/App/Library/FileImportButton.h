#pragma once

#include <QPointer>
#include <QToolButton>

namespace moltra {

class AppModel;

// The file door: a button that opens the file chooser for every supported file, several at once,
// and hands the chosen files to the model (ImportControls::presentOpenPanel).
class FileImportButton : public QToolButton {
    Q_OBJECT

public:
    // `label` is the button's text, also its accessible name; the toolbar shows its icon only.
    FileImportButton(AppModel& model, const QString& label, QWidget* parent = nullptr);

    void setLabel(const QString& label);

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    QPointer<AppModel> model_;
};

} // namespace moltra
