#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QPushButton;

namespace moltra {

class AppModel;

// The settings page: whether an image with no lossless way may be re-encoded (the model's flag,
// the same one the clean sheet edits, so each follows the other), four rows on how Moltra cleans,
// a mail link to support and the version. Shown by the shell in a dialog, or as a window of its
// own; its window title is the page's title. Done clears the model's route, then closes the
// dialog or window the view is in (a view laid into another window leaves closing to its host).
class SettingsView : public QWidget {
    Q_OBJECT

public:
    // With the build's support address.
    explicit SettingsView(AppModel& model, QWidget* parent = nullptr);
    // With this support address; an empty one shows no support link.
    SettingsView(AppModel& model, const QString& supportAddress, QWidget* parent = nullptr);

    // "<short version> (<build>)", each falling back on its own: an empty short version shows
    // as "1.0", an empty build as "1".
    static QString versionText(const QString& shortVersion, const QString& build);
    // The running application's: QCoreApplication's version and the configured build number.
    static QString versionText();

    // Done: sets the model's route to none unless it is none already, then closes the dialog.
    void done();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPointer<AppModel> model_;
    QPushButton* doneButton_;
};

} // namespace moltra
