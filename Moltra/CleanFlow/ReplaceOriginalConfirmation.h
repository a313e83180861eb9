#pragma once

#include <QString>
#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;

namespace moltra {

class AppModel;
class FormSection;

// The acknowledgement asked before originals are overwritten: how many will be (the cleanable
// items, followed while it is open), how the replacement is made safe, and a box to tick before
// Replace works. The content of the dialog the shell shows while the route is
// `confirmReplaceOriginal`; its title is also its window's.
//
// Replace calls AppModel::beginClean. Cancel goes back to the clean sheet (route `clean`) with the
// destination unchanged; "Save copies instead" switches to copies beside the originals and goes
// back too. None of them closes the dialog: the shell follows the route. Replace is destructive
// and never the default button, so Return never overwrites anything: Cancel is the default.
// Whichever control has the focus shows it, also the first one when the sheet opens: the styles
// draw focus only after a key moved it, and a choice this grave needs to show where Space lands.
class ReplaceOriginalConfirmation : public QWidget {
    Q_OBJECT

public:
    // "This overwrites %lld original files".
    static QString warningText(qint64 count);

    explicit ReplaceOriginalConfirmation(AppModel& model, QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void retranslate();
    void refresh();
    void showTitle();

    AppModel& model_;
    QLabel* heading_ = nullptr;
    QLabel* warning_ = nullptr;
    FormSection* warningSection_ = nullptr;
    QLabel* footer_ = nullptr;
    QCheckBox* acknowledge_ = nullptr;
    QPushButton* saveCopies_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* replace_ = nullptr;
};

} // namespace moltra
