/*
 * Builds the main window and its menus, and turns the model's route and alert into window-modal
 * dialogs. Menu items and dialogs write to the model; the model's signals then come back through
 * followRoute, followAlert, followRuns and refreshMenus, which bring the window into line. One
 * sheet and one alert box are tracked at a time, and their fields are cleared before a box is
 * hidden or the model is written, so that nested signals find a settled state. Taking a dialog
 * down from code leaves the model as it is, while the user closing it clears the route or alert.
 */
#include "Moltra/App/RootView.h"

#include "Moltra/App/AboutBox.h"
#include "Moltra/App/CheckForUpdatesButton.h"
#include "Moltra/App/Library/ImportControls.h"
#include "Moltra/App/Library/LibraryGridView.h"
#include "Moltra/App/Library/MacRootView.h"
#include "Moltra/App/MoltraCommands.h"
#include "Moltra/App/SettingsView.h"
#include "Moltra/App/UpdateController.h"
#include "Moltra/App/WindowState.h"
#include "Moltra/CleanFlow/CleanRunView.h"
#include "Moltra/CleanFlow/CleanSheet.h"
#include "Moltra/CleanFlow/ReplaceOriginalConfirmation.h"
#include "Moltra/Platform/Localization.h"
#include "Moltra/Platform/UserDefaults.h"

#include <QCloseEvent>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QVBoxLayout>

namespace moltra {
namespace {

// The keys are plain ASCII, but the English texts hold characters such as the ellipsis and need
// decoding as UTF-8.
QString text(const char* key, const char* english) {
    return L10n::text(QString::fromLatin1(key), QString::fromUtf8(english));
}

// QMessageBox gives its informative text the format it guesses, whatever the main text's is.
void showInformativeTextPlain(QMessageBox* box) {
    // The label is found by the object name Qt gives it. A box without informative text has no
    // such label, and nothing is done.
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
}

// A menu's title with its first letter as the Alt key that opens it.
QString menuTitle(const char* key, const char* english) { return u'&' + text(key, english); }

} // namespace

RootView::RootView(AppModel& model, std::shared_ptr<UserDefaults> defaults, QWidget* parent)
    : QMainWindow(parent), model_(model), defaults_(std::move(defaults)) {
    setObjectName(QStringLiteral("root-view"));
    // The content comes before the menus because buildMenus borrows its actions, and retranslate
    // comes after them because it looks up by name what buildMenus registered.
    content_ = new MacRootView(model_, defaults_);
    content_->install(*this);
    buildMenus();
    retranslate();

    // Files, selection and search text decide which menu items apply, so a change in one of them
    // sets the items anew.
    for (const auto changed : {&AppModel::itemsChanged, &AppModel::selectionChanged, &AppModel::searchTextChanged,
                               &AppModel::derivedChanged})
        connect(&model_, changed, this, &RootView::refreshMenus);
    connect(&model_, &AppModel::routeChanged, this, &RootView::followRoute);
    connect(&model_, &AppModel::alertChanged, this, &RootView::followAlert);
    connect(&model_.coordinator(), &CleanCoordinator::activeRunChanged, this, &RootView::followRuns);
    connect(&model_.coordinator(), &CleanCoordinator::lastRunChanged, this, &RootView::followRuns);
    // The signals report later changes only, so the starting state is applied by hand.
    refreshMenus();
    // A route or alert set before the window existed shows once it does.
    followRoute();
}

RootView::~RootView() {
    // Both calls disconnect their dialog while this object's fields still exist; the finished
    // handlers use them and the model.
    closeAlert();
    closeSheet();
}

std::optional<AppModel::Route> RootView::sheetRoute() const {
    // sheetRoute_ keeps its last value after a sheet closes, so only sheet_ tells whether it means
    // anything.
    return sheet_ ? std::optional<AppModel::Route>(sheetRoute_) : std::nullopt;
}

// An unknown name gives null.
QAction* RootView::menuAction(const QString& objectName) const { return actions_.value(objectName); }

// --- Menus -----------------------------------------------------------------------------------------

QAction* RootView::addItem(QMenu* menu, const QString& objectName) {
    // The title stays empty until retranslate sets it, so a new item needs a line there as well.
    auto* action = menu->addAction(QString());
    action->setObjectName(objectName);
    actions_.insert(objectName, action);
    return action;
}

void RootView::buildMenus() {
    QMenuBar* bar = menuBar();
    const auto addMenu = [this, bar](const QString& name) {
        QMenu* menu = bar->addMenu(QString());
        menu->setObjectName(name);
        menus_.insert(name, menu);
        return menu;
    };

    QMenu* file = addMenu(QStringLiteral("menu-file"));
    QAction* addFiles = addItem(file, QStringLiteral("menu-add-files"));
    addFiles->setShortcuts(MoltraCommands::shortcuts(QKeySequence::Open, QKeySequence(Qt::CTRL | Qt::Key_O)));
    connect(addFiles, &QAction::triggered, this, [this] { ImportControls::presentOpenPanel(this, model_); });
    file->addSeparator();
    QAction* quit = addItem(file, QStringLiteral("menu-quit"));
    quit->setShortcuts(MoltraCommands::shortcuts(QKeySequence::Quit, QKeySequence(Qt::CTRL | Qt::Key_Q)));
    quit->setMenuRole(QAction::QuitRole);
    // Quitting goes through close(), so closeEvent stores the window's state on this way out too.
    connect(quit, &QAction::triggered, this, &QWidget::close);

    // Select All and Deselect All follow the list's own rule for its keys; the list and text
    // fields take those keys first while they have the focus.
    QMenu* edit = addMenu(QStringLiteral("menu-edit"));
    QAction* selectAll = addItem(edit, QStringLiteral("menu-select-all"));
    selectAll->setShortcuts(MoltraCommands::shortcuts(QKeySequence::SelectAll, QKeySequence(Qt::CTRL | Qt::Key_A)));
    connect(selectAll, &QAction::triggered, this,
            [this] { LibraryGridView::handleSelectAllKey(model_, Qt::CTRL | Qt::Key_A); });
    QAction* deselectAll = addItem(edit, QStringLiteral("menu-deselect-all"));
    deselectAll->setShortcuts(
        MoltraCommands::shortcuts(QKeySequence::Deselect, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A)));
    connect(deselectAll, &QAction::triggered, this,
            [this] { LibraryGridView::handleSelectAllKey(model_, Qt::CTRL | Qt::SHIFT | Qt::Key_A); });
    // No shortcut: Delete belongs to the focused list.
    QAction* removeSelected = addItem(edit, QStringLiteral("menu-remove-selected"));
    connect(removeSelected, &QAction::triggered, this, [this] { model_.removeItems(model_.selection()); });
    edit->addSeparator();
    QAction* settings = addItem(edit, QStringLiteral("menu-settings"));
    settings->setShortcuts(
        MoltraCommands::shortcuts(QKeySequence::Preferences, QKeySequence(Qt::CTRL | Qt::Key_Comma)));
    settings->setMenuRole(QAction::PreferencesRole);
    connect(settings, &QAction::triggered, this, [this] {
        // The item only writes the route; followRoute opens the dialog when the model reports the
        // change.
        if (model_.route() != AppModel::Route::settings)
            model_.setRoute(AppModel::Route::settings);
    });

    QMenu* view = addMenu(QStringLiteral("menu-view"));
    // These actions belong to the content and are not entered in actions_, so menuAction() does
    // not find them and retranslate leaves their titles alone.
    for (const MacRootView::BrowsingMode mode : allCases<MacRootView::BrowsingMode>())
        view->addAction(content_->browsingModeAction(mode));
    view->addSeparator();
    QAction* filter = addItem(view, QStringLiteral("menu-filter-files"));
    filter->setShortcuts(MoltraCommands::shortcuts(QKeySequence::Find, QKeySequence(Qt::CTRL | Qt::Key_F)));
    connect(filter, &QAction::triggered, this, [this] {
        content_->filterField()->setFocus(Qt::ShortcutFocusReason);
        content_->filterField()->selectAll();
    });

    // Clean Selected… is the toolbar's Clean… itself: one action for Ctrl+Shift+K, or Qt would find
    // the shortcut ambiguous and fire neither.
    QMenu* clean = addMenu(QStringLiteral("menu-clean"));
    clean->addAction(content_->cleanAction());
    // Entered under a menu name without addItem, so the action keeps its own object name while
    // menuAction() and retranslate still reach it. refreshMenus does not set its enabled state.
    actions_.insert(QStringLiteral("menu-clean-selected"), content_->cleanAction());
    clean->addSeparator();
    for (const KelvoPlan::Preset preset : allCases<KelvoPlan::Preset>()) {
        // The name is built from the preset's raw value, and retranslate builds it the same way to
        // find the item again. The preset is captured by value because the loop variable is gone
        // when the item fires.
        QAction* item = addItem(clean, QStringLiteral("menu-preset-") + rawValue(preset));
        connect(item, &QAction::triggered, this, [this, preset] { model_.setPreset(preset); });
    }
    clean->addSeparator();
    QAction* removeAll = addItem(clean, QStringLiteral("menu-remove-all"));
    connect(removeAll, &QAction::triggered, this, [this] { model_.removeAll(); });

    QMenu* help = addMenu(QStringLiteral("menu-help"));
    QAction* about = addItem(help, QStringLiteral("menu-about"));
    about->setMenuRole(QAction::AboutRole);
    connect(about, &QAction::triggered, this, [this] { AboutBox::open(this); });
    // Without an update check the pointer is null and the Help menu holds About alone. The
    // action's text is not set in retranslate.
    if (QAction* check = CheckForUpdatesButton::makeIfAvailable(&UpdateController::shared(), help)) {
        help->addAction(check);
        actions_.insert(QStringLiteral("menu-check-for-updates"), check);
    }
}

// Runs once from the constructor and again on each language change. The lookups return null for a
// name that was never registered, and the result is used unchecked, so each name here must match
// one from buildMenus exactly.
void RootView::retranslate() {
    menus_.value(QStringLiteral("menu-file"))->setTitle(menuTitle("ui.menu.file", "File"));
    menus_.value(QStringLiteral("menu-edit"))->setTitle(menuTitle("ui.menu.edit", "Edit"));
    menus_.value(QStringLiteral("menu-view"))->setTitle(menuTitle("ui.menu.view", "View"));
    menus_.value(QStringLiteral("menu-clean"))->setTitle(menuTitle("ui.menu.clean", "Clean"));
    menus_.value(QStringLiteral("menu-help"))->setTitle(menuTitle("ui.menu.help", "Help"));
    const auto set = [this](const char* name, const QString& title) {
        actions_.value(QString::fromLatin1(name))->setText(title);
    };
    set("menu-add-files", text("ui.menu.addFiles", "Add Files…"));
    set("menu-quit", text("ui.menu.quit", "Quit"));
    set("menu-select-all", text("ui.menu.selectAll", "Select All"));
    set("menu-deselect-all", text("ui.menu.deselectAll", "Deselect All"));
    set("menu-remove-selected", text("ui.library.remove", "Remove from Moltra"));
    set("menu-settings", text("ui.menu.settings", "Settings…"));
    set("menu-filter-files", text("ui.menu.filterFiles", "Filter Files"));
    set("menu-clean-selected", text("ui.menu.cleanSelected", "Clean Selected…"));
    for (const KelvoPlan::Preset preset : allCases<KelvoPlan::Preset>())
        actions_.value(QStringLiteral("menu-preset-") + rawValue(preset))->setText(title(preset));
    set("menu-remove-all", text("ui.menu.removeAll", "Remove All Files"));
    set("menu-about", text("ui.menu.about", "About Moltra"));
}

// Disabling an action also stops its shortcut, so Ctrl+A, for example, does nothing through the
// menu while the list shows no file.
void RootView::refreshMenus() {
    const MoltraCommands::Enablement enabled = MoltraCommands::enablement(model_);
    actions_.value(QStringLiteral("menu-select-all"))->setEnabled(enabled.selectAll);
    actions_.value(QStringLiteral("menu-deselect-all"))->setEnabled(enabled.deselectAll);
    actions_.value(QStringLiteral("menu-remove-selected"))->setEnabled(enabled.removeSelected);
    actions_.value(QStringLiteral("menu-remove-all"))->setEnabled(enabled.removeAll);
}

// --- The window ------------------------------------------------------------------------------------

void RootView::showRestored() {
    // Size and splitter are set before the window appears; the maximized state is returned
    // instead, because it decides which show call to make.
    const bool maximized = WindowState::restore(*this, content_->splitter(), *defaults_, defaultSize);
    if (maximized)
        showMaximized();
    else
        show();
}

void RootView::bringToFront() {
    // A minimized window has to be shown again before raising and activating can bring it forward.
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}

void RootView::closeEvent(QCloseEvent* event) {
    // Stored first, while the window is still open with its real size and splitter position.
    WindowState::save(*this, content_->splitter(), *defaults_);
    QMainWindow::closeEvent(event);
}

void RootView::changeEvent(QEvent* event) {
    // Qt sends this event when a translator is installed or removed. An open sheet is not rebuilt
    // here.
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QMainWindow::changeEvent(event);
}

// --- The dialog of the route -----------------------------------------------------------------------

void RootView::followRoute() {
    const std::optional<AppModel::Route> route = model_.route();
    // sheet_ must be tested too: sheetRoute_ starts as clean, and without the test a first request
    // for that route would open nothing.
    if (sheet_ && route == sheetRoute_)
        return;
    closeSheet();
    if (route)
        openSheet(*route);
    // Opening or closing a sheet changes which window the alert belongs over. An alert shown over
    // the window is rebuilt over a sheet that has just opened, and one taken down with its sheet
    // comes back over what is there now.
    followAlert();
}

void RootView::openSheet(AppModel::Route route) {
    auto* sheet = new QDialog(this);
    sheet->setObjectName(QStringLiteral("sheet-") + rawValue(route));
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setMinimumSize(minimumSheetSize);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    // The fields are set before the content is made and measured, since sheetSize reads
    // sheetContent_.
    sheet_ = sheet;
    sheetRoute_ = route;
    sheetContent_ = makeSheetContent(route);
    layout->addWidget(sheetContent_);
    // Measured only after the content is in the layout, or the size hint would not include it.
    sheet->resize(sheetSize(*sheet));
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        // A late signal from an earlier dialog must not close the one that replaced it.
        if (sheet_ != sheet)
            return;
        // The user closed it: Esc, the close button, Done or Cancel.
        closeSheet();
        // The sheet is already gone from sheet_ here, so the followRoute that this write sets off
        // has nothing left to close.
        if (model_.route())
            model_.setRoute(std::nullopt);
        // Needed when the route was already empty and no route change follows; otherwise the alert
        // is already in place and the call returns early.
        followAlert();
    });
    sheet->open();
}

QSize RootView::sheetSize(QDialog& sheet) const {
    // The content's own size with its scrolled page whole, its styles polished first. The page is
    // as tall as the scroll area makes it: its wrapped texts' height at the sheet's width, but never
    // less than its layout's minimum. The sheet grows to that within the screen (taller than a
    // small window, as a dialog may be); only what does not fit there scrolls inside.
    sheet.ensurePolished();
    QSize hint = sheet.sizeHint();
    const int width = std::max(hint.width(), minimumSheetSize.width());
    // Only the first scroll area found in the content counts. Content without one keeps its plain
    // size hint.
    if (const auto* scroll = sheetContent_->findChild<QScrollArea*>(); scroll && scroll->widget()) {
        const QWidget* page = scroll->widget();
        // The frame takes its width on both sides, and the page wraps its text in what remains.
        const int pageWidth = width - 2 * scroll->frameWidth();
        const int pageHeight =
            std::max(page->hasHeightForWidth() ? page->heightForWidth(pageWidth) : page->sizeHint().height(),
                     page->minimumSizeHint().height());
        // The hint already includes the scroll area's own hint, so only the difference is added.
        // With a sheet hint of 400, a scroll hint of 300, no frame and a page of 640, the hint
        // becomes 740.
        hint.rheight() += std::max(0, pageHeight + 2 * scroll->frameWidth() - scroll->sizeHint().height());
    }
    const QScreen* shown = screen();
    // Leaves 80 pixels of the screen's usable height free, or of this window's height when no
    // screen is known. A usable height of 800 gives 720, so the 740 above is cut to 720 and the
    // page scrolls. A height of 500 would give 420, which is raised to 460; std::clamp needs its
    // upper bound not to be below its lower one.
    const int tallest =
        std::max(minimumSheetSize.height(), (shown ? shown->availableGeometry().height() : height()) - 80);
    return {width, std::clamp(hint.height(), minimumSheetSize.height(), tallest)};
}

void RootView::closeSheet() {
    if (!sheet_)
        return;
    // The fields are cleared first, with the dialog held in a local, so that code run by the steps
    // below sees no open sheet.
    QDialog* sheet = sheet_;
    sheet_ = nullptr;
    sheetContent_ = nullptr;
    sheetRun_.reset();
    // Cuts off the finished handler, which would otherwise be able to clear a route that was just
    // set.
    disconnect(sheet, nullptr, this, nullptr);
    // An alert over it is shown again over what comes next.
    if (alertBox_ && alertBox_->parentWidget() == sheet)
        closeAlert();
    sheet->hide();
    // Later: the content may be in the middle of the call that changed the route.
    sheet->deleteLater();
}

// Returns a widget without a parent; the caller must add it to the sheet's layout, which takes it
// over. For the run route it also sets sheetRun_, which followRuns compares against.
QWidget* RootView::makeSheetContent(AppModel::Route route) {
    switch (route) {
    case AppModel::Route::clean:
        return new CleanSheet(model_);
    case AppModel::Route::confirmReplaceOriginal:
        return new ReplaceOriginalConfirmation(model_);
    case AppModel::Route::settings:
        return new SettingsView(model_);
    case AppModel::Route::run:
        sheetRun_ = shownRun();
        if (sheetRun_)
            return new CleanRunView(model_, sheetRun_);
        break;
    }
    // Reached for the run route when there is no run. The dialog stays open around the empty
    // widget, and followRuns swaps in a view once a run exists.
    auto* empty = new QWidget;
    empty->setObjectName(QStringLiteral("sheet-empty"));
    return empty;
}

// The active run goes before the last one. When the same run passes from active to last, the
// result is the same pointer and followRuns keeps the view it has.
std::shared_ptr<CleanRun> RootView::shownRun() const {
    const CleanCoordinator& coordinator = model_.coordinator();
    return coordinator.activeRun() ? coordinator.activeRun() : coordinator.lastRun();
}

void RootView::followRuns() {
    if (!sheet_ || sheetRoute_ != AppModel::Route::run || shownRun() == sheetRun_)
        return;
    if (sheetContent_) {
        // Hidden at once because deletion waits for the event loop, and until then the old view
        // would share the layout with the new one.
        sheetContent_->hide();
        sheetContent_->deleteLater();
    }
    // This also moves sheetRun_ on, so a second signal about the same run returns early. The
    // dialog's size is not worked out again.
    sheetContent_ = makeSheetContent(AppModel::Route::run);
    sheet_->layout()->addWidget(sheetContent_);
    // The dialog is already on screen, so the new child is shown explicitly.
    sheetContent_->show();
}

// --- The alert -------------------------------------------------------------------------------------

void RootView::followAlert() {
    const std::optional<AppModel::AlertContent>& alert = model_.alert();
    if (!alert) {
        closeAlert();
        return;
    }
    QWidget* over = sheet_ ? static_cast<QWidget*>(sheet_) : this;
    // The same alert over the same window is left alone. The parent is compared as well because a
    // box is modal to its parent only, and one left over the main window would not belong to a
    // sheet opened later.
    if (alertBox_ && alertID_ == alert->id && alertBox_->parentWidget() == over)
        return;
    closeAlert();
    auto* box = new QMessageBox(over);
    box->setObjectName(QStringLiteral("alert"));
    box->setWindowModality(Qt::WindowModal);
    // Titles are shown as written; Qt would otherwise guess and might read one as markup.
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(alert->title);
    box->setText(alert->title);
    box->setInformativeText(alert->message);
    // Has to follow setInformativeText, which creates the label.
    showInformativeTextPlain(box);
    box->setStandardButtons(QMessageBox::Ok);
    alertBox_ = box;
    alertID_ = alert->id;
    connect(box, &QMessageBox::finished, this, [this, box] {
        if (alertBox_ != box)
            return;
        // Cleared before the model is written, so the followAlert set off by that write neither
        // closes this box again nor takes it for a current one.
        alertBox_ = nullptr;
        box->deleteLater();
        if (model_.alert())
            model_.setAlert(std::nullopt);
    });
    box->open();
}

// Takes the box down but leaves the model's alert set. That is what lets followAlert show the same
// alert again over another window.
void RootView::closeAlert() {
    if (!alertBox_)
        return;
    QMessageBox* box = alertBox_;
    alertBox_ = nullptr;
    // Without this, closing the box from here could count as the user's dismissal and clear the
    // alert.
    disconnect(box, nullptr, this, nullptr);
    box->hide();
    box->deleteLater();
}

} // namespace moltra
