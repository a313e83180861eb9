#include "Moltra/App/Library/MacRootView.h"
#include "Moltra/App/RootView.h"
#include "Moltra/App/SettingsView.h"
#include "Moltra/App/WindowState.h"
#include "Moltra/CleanFlow/CleanProgressView.h"
#include "Moltra/CleanFlow/CleanRunView.h"
#include "Moltra/CleanFlow/CleanSheet.h"
#include "Moltra/CleanFlow/ReplaceOriginalConfirmation.h"

#include "App/AppTestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>
#include <qpa/qwindowsysteminterface.h>

namespace moltra {
namespace {

using Route = AppModel::Route;
using test_support::field;
using test_support::snapshotWith;

// A close request as the window manager sends it (QWindow::close() is the program's own, which
// modality does not stop).
void closeFromWindowManager(QWidget* window) {
    QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(window->windowHandle());
}

MetadataSnapshot located() {
    return snapshotWith({field(QStringLiteral("exif.gps.latitude"), MetadataCategory::location)});
}

class RootViewWidget : public ::testing::Test {
protected:
    RootViewWidget() : window(std::make_unique<RootView>(h.model, h.defaults)) {
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    ~RootViewWidget() override {
        window.reset();
        QApplication::processEvents();
    }

    // The dialogs of the window that are shown, after what was closed has gone.
    QList<QDialog*> shownDialogs() {
        QApplication::processEvents();
        QList<QDialog*> shown;
        for (QDialog* dialog : window->findChildren<QDialog*>())
            if (dialog->isVisible())
                shown.append(dialog);
        return shown;
    }

    std::shared_ptr<MediaItem> addRead(const QString& name) {
        const auto item = h.add(name);
        EXPECT_TRUE(h.settle());
        item->setSnapshot(located());
        return item;
    }

    test_support::ModelHarness h;
    std::unique_ptr<RootView> window;
};

TEST_F(RootViewWidget, EachRouteShowsOneDialogAndTheSameRouteLeavesIt) {
    EXPECT_TRUE(shownDialogs().isEmpty());
    EXPECT_EQ(window->sheet(), nullptr);

    const struct {
        Route route;
        const char* contentClass;
    } steps[] = {
        {Route::clean, "moltra::CleanSheet"},
        {Route::confirmReplaceOriginal, "moltra::ReplaceOriginalConfirmation"},
        {Route::clean, "moltra::CleanSheet"},
        {Route::settings, "moltra::SettingsView"},
        {Route::run, "QWidget"}, // no run yet: an empty dialog
    };
    QSignalSpy routeWrites(&h.model, &AppModel::routeChanged);
    for (const auto& step : steps) {
        SCOPED_TRACE(rawValue(step.route).toStdString());
        h.model.setRoute(step.route);
        const QList<QDialog*> shown = shownDialogs();
        ASSERT_EQ(shown.size(), 1);
        QDialog* sheet = shown[0];
        EXPECT_EQ(sheet, window->sheet());
        EXPECT_EQ(window->sheetRoute(), step.route);
        EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
        EXPECT_GE(sheet->width(), 520);
        EXPECT_GE(sheet->height(), 460);
        const QWidget* content = sheet->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        ASSERT_TRUE(content);
        EXPECT_STREQ(content->metaObject()->className(), step.contentClass);

        // The same route again leaves the dialog as it is.
        h.model.setRoute(step.route);
        EXPECT_EQ(shownDialogs(), QList<QDialog*>{sheet});
    }
    // The window wrote nothing back while it swapped dialogs.
    EXPECT_EQ(routeWrites.size(), qsizetype(std::size(steps)));

    h.model.setRoute(std::nullopt);
    EXPECT_TRUE(shownDialogs().isEmpty());
    EXPECT_EQ(window->sheet(), nullptr);
}

TEST_F(RootViewWidget, ClosingTheDialogWritesNoneToTheRoute) {
    const auto closeBy = [&](Route route, const std::function<void(QDialog*)>& close) {
        h.model.setRoute(route);
        QDialog* sheet = window->sheet();
        ASSERT_TRUE(sheet);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
        QSignalSpy writes(&h.model, &AppModel::routeChanged);
        close(sheet);
        EXPECT_EQ(h.model.route(), std::nullopt);
        EXPECT_EQ(writes.size(), 1);
        EXPECT_TRUE(shownDialogs().isEmpty());
    };
    // Esc in the clean dialog, the window manager's close button, the settings page's Done.
    closeBy(Route::clean, [](QDialog* sheet) { QTest::keyClick(sheet, Qt::Key_Escape); });
    closeBy(Route::clean, [](QDialog* sheet) { closeFromWindowManager(sheet); });
    closeBy(Route::settings, [](QDialog* sheet) {
        auto* view = sheet->findChild<SettingsView*>();
        ASSERT_TRUE(view);
        view->done();
    });
    // The empty run dialog goes like any other.
    closeBy(Route::run, [](QDialog* sheet) { QTest::keyClick(sheet, Qt::Key_Escape); });
}

// The clean dialog grows to its content, so Replace Original's warning at its bottom shows whole
// without scrolling wherever the screen has the room; at a larger font it is taller, not cut.
TEST_F(RootViewWidget, CleanDialogGrowsToItsContent) {
    addRead(QStringLiteral("a.jpg"));
    h.model.setDestination(ExportDestination::replaceOriginal());
    const QFont saved = QApplication::font();
    int defaultHeight = 0;
    for (const qreal scale : {1.0, 1.25}) {
        SCOPED_TRACE(scale);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSizeF(7 * scale); // small enough for the test screen at both sizes
        QApplication::setFont(font);
        h.model.setRoute(Route::clean);
        QDialog* sheet = window->sheet();
        ASSERT_TRUE(sheet);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
        QApplication::processEvents();
        const auto* scroll = sheet->findChild<QScrollArea*>();
        const auto* warning = sheet->findChild<QWidget*>(QStringLiteral("destination-explanation"));
        ASSERT_TRUE(scroll && warning);
        ASSERT_TRUE(warning->isVisible());
        ASSERT_LT(sheet->height(), sheet->screen()->availableGeometry().height() - 80) << "the screen is too small";
        EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
        const QRect shown(warning->mapTo(scroll->viewport(), QPoint(0, 0)), warning->size());
        EXPECT_TRUE(scroll->viewport()->rect().contains(shown));
        // No more room than the content needs, beyond the page's bottom margin.
        EXPECT_LE(scroll->viewport()->height() - (shown.bottom() + 1), 24);
        if (scale == 1.0)
            defaultHeight = sheet->height();
        else
            EXPECT_GT(sheet->height(), defaultHeight);
        h.model.setRoute(std::nullopt);
        QApplication::processEvents();
    }
    QApplication::setFont(saved);
}

TEST_F(RootViewWidget, AlertShowsOverTheOpenDialogAndOKWritesNone) {
    h.model.setRoute(Route::clean);
    QDialog* sheet = window->sheet();
    ASSERT_TRUE(sheet);
    h.model.setAlert(AppModel::AlertContent{QUuid::createUuid(), QStringLiteral("Nothing to remove"),
                                            QStringLiteral("<b>IMG_1.jpg</b> holds nothing")});
    QMessageBox* box = window->alertBox();
    ASSERT_TRUE(box);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
    EXPECT_EQ(box->parentWidget(), sheet);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->text(), QStringLiteral("Nothing to remove"));
    // Texts are shown as written, never as markup.
    QStringList shownTexts;
    for (const QLabel* label : box->findChildren<QLabel*>())
        if (!label->text().isEmpty()) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
            shownTexts.append(label->text());
        }
    EXPECT_TRUE(shownTexts.contains(QStringLiteral("<b>IMG_1.jpg</b> holds nothing")));

    QSignalSpy routeWrites(&h.model, &AppModel::routeChanged);
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(h.model.alert(), std::nullopt);
    EXPECT_EQ(window->alertBox(), nullptr);
    // The dialog under it stays, its route untouched.
    EXPECT_EQ(shownDialogs(), QList<QDialog*>{sheet});
    EXPECT_EQ(routeWrites.size(), 0);

    // Without a dialog it shows over the window; one taken away by the model goes without a write.
    h.model.setRoute(std::nullopt);
    h.model.setAlert(AppModel::AlertContent{QUuid::createUuid(), QStringLiteral("A"), QStringLiteral("B")});
    ASSERT_TRUE(window->alertBox());
    EXPECT_EQ(window->alertBox()->parentWidget(), window.get());
    QSignalSpy alertWrites(&h.model, &AppModel::alertChanged);
    h.model.setAlert(std::nullopt);
    EXPECT_EQ(window->alertBox(), nullptr);
    EXPECT_EQ(alertWrites.size(), 1);
}

TEST_F(RootViewWidget, CleanMenuReappliesPresetsAndRemovesAllFiles) {
    const auto a = addRead(QStringLiteral("a.jpg"));
    const auto b = addRead(QStringLiteral("b.jpg"));
    const MetadataField latitude = located().fields[0];

    // The current preset again drops the overrides; Custom keeps the plan as it is.
    h.model.setField(latitude, false);
    ASSERT_EQ(h.model.preset(), KelvoPlan::Preset::custom);
    window->menuAction(QStringLiteral("menu-preset-locationOnly"))->trigger();
    EXPECT_EQ(h.model.plan(), plan(KelvoPlan::Preset::locationOnly));
    h.model.setField(latitude, false);
    const KelvoPlan edited = h.model.plan();
    window->menuAction(QStringLiteral("menu-preset-custom"))->trigger();
    EXPECT_EQ(h.model.plan(), edited);
    window->menuAction(QStringLiteral("menu-preset-locationOnly"))->trigger();
    EXPECT_TRUE(h.model.plan().fieldOverrides.isEmpty());
    EXPECT_EQ(h.model.preset(), KelvoPlan::Preset::locationOnly);

    // Select All, Remove from Moltra, then Remove All Files: list, selection and inspection emptied.
    window->menuAction(QStringLiteral("menu-select-all"))->trigger();
    EXPECT_EQ(h.model.selection(), (QSet<QUuid>{a->id(), b->id()}));
    window->menuAction(QStringLiteral("menu-deselect-all"))->trigger();
    EXPECT_TRUE(h.model.selection().isEmpty());
    EXPECT_FALSE(window->menuAction(QStringLiteral("menu-remove-selected"))->isEnabled());
    h.model.setSelection({a->id()});
    ASSERT_TRUE(window->menuAction(QStringLiteral("menu-remove-selected"))->isEnabled());
    window->menuAction(QStringLiteral("menu-remove-selected"))->trigger();
    EXPECT_EQ(h.model.items(), (QList<std::shared_ptr<MediaItem>>{b}));

    h.model.setSelection({b->id()});
    h.model.setInspectedItemID(b->id());
    QAction* removeAll = window->menuAction(QStringLiteral("menu-remove-all"));
    ASSERT_TRUE(removeAll->isEnabled());
    removeAll->trigger();
    EXPECT_TRUE(h.model.items().isEmpty());
    EXPECT_TRUE(h.model.selection().isEmpty());
    EXPECT_EQ(h.model.inspectedItemID(), std::nullopt);
    EXPECT_FALSE(removeAll->isEnabled());
    EXPECT_FALSE(window->menuAction(QStringLiteral("menu-clean-selected"))->isEnabled());
}

TEST_F(RootViewWidget, CleanSelectedOpensTheCleanDialogOnceFromTheKeyAndTheMenu) {
    addRead(QStringLiteral("a.jpg"));
    QApplication::processEvents(); // the derived state reaches the actions
    QAction* clean = window->menuAction(QStringLiteral("menu-clean-selected"));
    ASSERT_TRUE(clean->isEnabled());
    EXPECT_EQ(clean->text(), QStringLiteral("Clean Selected…"));
    EXPECT_EQ(clean->objectName(), QStringLiteral("clean-action")); // the toolbar's own
    EXPECT_EQ(clean->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K));

    QSignalSpy routeWrites(&h.model, &AppModel::routeChanged);
    window->activateWindow();
    QTest::keyClick(window.get(), Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(routeWrites.size(), 1);
    EXPECT_EQ(h.model.route(), Route::clean);
    EXPECT_EQ(shownDialogs().size(), 1);

    h.model.setRoute(std::nullopt);
    routeWrites.clear();
    // From the Clean menu, opened with its Alt key and chosen with Return.
    QMenu* menu = window->findChild<QMenu*>(QStringLiteral("menu-clean"));
    ASSERT_TRUE(menu);
    menu->popup(window->mapToGlobal(QPoint(0, 0)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    menu->setActiveAction(clean);
    QTest::keyClick(menu, Qt::Key_Return);
    EXPECT_EQ(routeWrites.size(), 1);
    EXPECT_EQ(shownDialogs().size(), 1);
}

TEST_F(RootViewWidget, StandardKeysWorkWhereThePlatformDefinesNone) {
    addRead(QStringLiteral("a.jpg"));
    // Offscreen gives the activation back to no window when a dialog goes, as a window manager would.
    const auto activate = [&] {
        QApplication::setActiveWindow(window.get());
        return QApplication::activeWindow() == window.get();
    };
    ASSERT_TRUE(activate());
    QTest::keyClick(window.get(), Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(h.model.route(), Route::settings);
    h.model.setRoute(std::nullopt);
    QApplication::processEvents();

    ASSERT_TRUE(activate());
    QSignalSpy filterSpy(window->menuAction(QStringLiteral("menu-filter-files")), &QAction::triggered);
    QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(filterSpy.size(), 1);
    EXPECT_EQ(QApplication::focusWidget(), window->content()->filterField());

    // Quit closes the window, which keeps its size for the next launch.
    QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(h.defaults->text(WindowState::sizeKey), WindowState::sizeText(window->size()));

    // This build has no updater, so Help has no update item.
    EXPECT_EQ(window->menuAction(QStringLiteral("menu-check-for-updates")), nullptr);
}

TEST_F(RootViewWidget, NeitherTheRunDialogNorTheWindowClosesWhileTheRunGoesAndEscStopsIt) {
    // A real run: the harness's files cannot be read, so each ends failed. Nothing below turns the
    // event loop, so the run is still going.
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        addRead(QString::fromLatin1(name));
    h.model.beginClean();
    const std::shared_ptr<CleanRun> run = h.model.coordinator().activeRun();
    ASSERT_TRUE(run && !run->isFinished());
    QDialog* sheet = window->sheet();
    ASSERT_TRUE(sheet);
    auto* view = sheet->findChild<CleanRunView*>();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->run(), run);
    // It opens on Stop.
    ASSERT_TRUE(view->progressView());
    EXPECT_EQ(sheet->focusWidget(), view->progressView()->stopButton());

    // The window manager's close button, on the dialog and on the window it blocks; Esc stops the
    // run, and the dialog stays until the run has ended.
    closeFromWindowManager(sheet);
    EXPECT_FALSE(run->wasCancelled());
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_TRUE(run->wasCancelled());
    closeFromWindowManager(window.get());
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(h.model.route(), Route::run);

    // Once it has finished the same dialog shows its results, and goes as any other.
    ASSERT_TRUE(QTest::qWaitFor([&] { return run->isFinished() && view->resultsView(); }, 60000));
    EXPECT_EQ(window->sheet(), sheet);
    EXPECT_EQ(h.model.coordinator().lastRun(), run);
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_EQ(h.model.route(), std::nullopt);

    // Asked for again, the run dialog shows the last run's results.
    h.model.setRoute(Route::run);
    auto* again = window->sheet()->findChild<CleanRunView*>();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->run(), run);
    EXPECT_TRUE(again->resultsView());
}

} // namespace
} // namespace moltra
