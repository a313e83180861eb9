#pragma once

#include "Moltra/App/AppModel.h"

#include <QDialog>
#include <QHash>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QSize>
#include <QString>
#include <memory>
#include <optional>

class QAction;
class QMenu;

namespace moltra {

class CleanRun;
class MacRootView;
class UserDefaults;

// The main window: the menu bar, the main window's content (MacRootView, with its toolbar and
// status bar), and the model's modal state made visible. The route shows one window-modal dialog
// holding that route's content (at least 520 by 460); the alert shows as a window-modal message box
// over the dialog, or over the window when none is open.
//
// The user closing the dialog (Esc, the close button, Done, Cancel) writes none to the route; a
// route change closes it without writing back, and the same route leaves it open. The run dialog
// shows the coordinator's active run, else its last one, following both as they change; without
// either it is empty. Closing the message box writes none to the alert.
//
// The window keeps its size and splitter between launches. While the run dialog shows its progress
// neither it nor the window can be closed from the window manager: the dialog refuses, and Qt
// passes no close request to a window a modal dialog blocks. GUI thread only.
class RootView : public QMainWindow {
    Q_OBJECT

public:
    static constexpr QSize defaultSize{1180, 760};
    static constexpr QSize minimumSheetSize{520, 460};

    // `defaults` keeps the browsing mode and the window's state.
    RootView(AppModel& model, std::shared_ptr<UserDefaults> defaults, QWidget* parent = nullptr);
    ~RootView() override;

    AppModel& model() const { return model_; }
    MacRootView* content() const { return content_; }

    // The dialog showing the route and the route it shows; null and nothing while none is open.
    QDialog* sheet() const { return sheet_; }
    std::optional<AppModel::Route> sheetRoute() const;
    // The box showing the alert; null while none is shown.
    QMessageBox* alertBox() const { return alertBox_; }
    // The menu bar's item of that object name ("menu-add-files", "menu-preset-custom", ...).
    QAction* menuAction(const QString& objectName) const;

    // Shows the window at its stored size (maximized when it was).
    void showRestored();
    // Brings the window to the front: a later launch handed over its files, or asked for it.
    void bringToFront();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildMenus();
    QAction* addItem(QMenu* menu, const QString& objectName);
    void retranslate();
    void refreshMenus();

    void followRoute();
    void openSheet(AppModel::Route route);
    void closeSheet();
    QSize sheetSize(QDialog& sheet) const;
    QWidget* makeSheetContent(AppModel::Route route);
    void followRuns();
    std::shared_ptr<CleanRun> shownRun() const;

    void followAlert();
    void closeAlert();

    AppModel& model_;
    std::shared_ptr<UserDefaults> defaults_;
    MacRootView* content_ = nullptr;

    QHash<QString, QAction*> actions_;
    QHash<QString, QMenu*> menus_;

    QPointer<QDialog> sheet_;
    AppModel::Route sheetRoute_ = AppModel::Route::clean;
    QPointer<QWidget> sheetContent_;
    std::shared_ptr<CleanRun> sheetRun_; // the run the run dialog shows

    QPointer<QMessageBox> alertBox_;
    QUuid alertID_;
};

} // namespace moltra
