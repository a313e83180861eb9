// The clean sheet as a widget, in a bare dialog over a model whose items are built here.

#include "Moltra/CleanFlow/CleanSheet.h"

#include "Moltra/App/Components/RadioRow.h"
#include "Moltra/App/Components/Theme.h"
#include "Moltra/CleanFlow/DestinationPicker.h"

#include "App/AppTestSupport.h"
#include "Support/FakeOpenPanel.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace moltra;
using namespace moltra::test_support;

namespace {

using Category = MetadataCategory;
using Preset = KelvoPlan::Preset;
using Route = AppModel::Route;

const MetadataField kLatitude = field("exif.gps.latitude", Category::location);
const MetadataField kMake = field("exif.make", Category::device);

MetadataSnapshot reencodeOnly(QList<MetadataField> fields) {
    MetadataSnapshot snapshot = snapshotWith(std::move(fields));
    snapshot.capability = RemovalCapability::reencodeOnly;
    return snapshot;
}

class CleanSheetWidget : public ::testing::Test {
protected:
    // Adds a file, gives it a snapshot (none: not read) and lets the sheet see it.
    std::shared_ptr<MediaItem> add(const QString& name, std::optional<MetadataSnapshot> snapshot = {},
                                   ContainerKind kind = ContainerKind::jpeg) {
        std::shared_ptr<MediaItem> item = h.add(name, std::move(snapshot));
        EXPECT_TRUE(h.settle());
        item->setKind(kind);
        QCoreApplication::processEvents();
        return item;
    }

    // A new dialog holding a new sheet, as the shell opens one for each visit of the route. Tall
    // enough to show every row without scrolling.
    void open() {
        dialog = std::make_unique<QDialog>();
        sheet = new CleanSheet(h.model);
        auto* layout = new QVBoxLayout(dialog.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(sheet);
        dialog->resize(560, 1100);
        dialog->show();
        QApplication::setActiveWindow(dialog.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    }

    RadioRow* row(const QString& name) const { return sheet->findChild<RadioRow*>(name); }
    QPushButton* start() const { return sheet->findChild<QPushButton*>(QStringLiteral("start-clean")); }
    QLabel* label(const QString& name) const { return sheet->findChild<QLabel*>(name); }
    bool shows(const QString& name) const {
        const QWidget* widget = sheet->findChild<QWidget*>(name);
        return widget && widget->isVisibleTo(sheet);
    }
    // Clicks a row near its trailing end, away from its texts: the whole row is the hit area.
    void click(const QString& name) const {
        RadioRow* r = row(name);
        ASSERT_TRUE(r) << name.toStdString();
        QTest::mouseClick(r, Qt::LeftButton, {}, QPoint(r->width() - 4, r->height() / 2));
    }
    QString focused() const { return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : ""; }
    void press(Qt::Key key) const { QTest::keyClick(QApplication::focusWidget(), key); }

    ModelHarness h;
    OpenPanelScope chooser;
    std::unique_ptr<QDialog> dialog;
    CleanSheet* sheet = nullptr;
};

QStringList checkedRows(const CleanSheet& sheet) {
    QStringList names;
    for (const RadioRow* r : sheet.findChildren<RadioRow*>()) {
        QAccessibleInterface* access = QAccessible::queryAccessibleInterface(const_cast<RadioRow*>(r));
        EXPECT_EQ(access->role(), QAccessible::RadioButton) << r->objectName().toStdString();
        EXPECT_EQ(access->text(QAccessible::Name), r->title());
        EXPECT_EQ(access->state().checked, r->isChecked()) << r->objectName().toStdString();
        if (r->isChecked())
            names.append(r->objectName());
    }
    return names;
}

} // namespace

TEST_F(CleanSheetWidget, TheModelsPresetAndDestinationAreTheCheckedRadioButtons) {
    open();
    for (Preset preset : allCases<Preset>())
        EXPECT_TRUE(row(QStringLiteral("preset-") + rawValue(preset))) << rawValue(preset).toStdString();
    for (const DestinationPicker::Option& option : DestinationPicker::options())
        EXPECT_TRUE(row(QStringLiteral("destination-") + option.word)) << option.word.toStdString();

    EXPECT_EQ(checkedRows(*sheet), QStringList({"preset-shareSafely", "destination-alongside"}));
    h.model.setPreset(Preset::everything);
    h.model.setDestination(ExportDestination::photoLibrary());
    EXPECT_EQ(checkedRows(*sheet), QStringList({"preset-everything", "destination-photos"}));
    // Copies beside the original under a suffix of another kind are no row's choice.
    h.model.setDestination(ExportDestination::alongsideOriginal(QStringLiteral("-clean")));
    EXPECT_EQ(checkedRows(*sheet), QStringList({"preset-everything"}));
}

TEST_F(CleanSheetWidget, ClickingAPresetAppliesItsPlanAgainExceptCustom) {
    add("a.jpg", snapshotWith({kLatitude, kMake}));
    open();

    // The current preset with a plan edited under it: choosing it again puts its plan back.
    KelvoPlan edited = plan(Preset::shareSafely);
    edited.fieldOverrides.insert(kLatitude.identifier, false);
    h.model.setPlan(edited);
    click("preset-shareSafely");
    EXPECT_EQ(h.model.preset(), Preset::shareSafely);
    EXPECT_EQ(h.model.plan(), plan(Preset::shareSafely));

    h.model.setField(kLatitude, false);
    h.model.setCategory(Category::device, true);
    const KelvoPlan custom = h.model.plan();
    click("preset-custom");
    EXPECT_EQ(h.model.preset(), Preset::custom);
    EXPECT_EQ(h.model.plan(), custom);

    click("preset-locationOnly");
    EXPECT_EQ(h.model.plan(), plan(Preset::locationOnly));
    EXPECT_EQ(checkedRows(*sheet), QStringList({"preset-locationOnly", "destination-alongside"}));
}

TEST_F(CleanSheetWidget, TheFolderRowAsksForAFolderAndNamesTheChosenOneLiterally) {
    open();
    FakeOpenPanel& panel = chooser.panel();
    // A folder name that reads as markup and holds an ampersand (a shortcut in a button's text).
    const QUrl folder = QUrl::fromLocalFile(QStringLiteral("/home/u/<b>A&B"));

    click("destination-folder");
    click("destination-folder"); // while it is open, a second click opens no second chooser
    EXPECT_EQ(panel.folderRequests(), 1);
    EXPECT_EQ(h.model.destination(), ExportDestination::alongsideOriginal(QStringLiteral(" (cleaned)")));
    EXPECT_FALSE(row("destination-folder")->isChecked());
    EXPECT_EQ(row("destination-folder")->title(), "Save to Folder…");

    panel.answer(folder);
    EXPECT_EQ(h.model.destination(), ExportDestination::folder(folder, QStringLiteral(" (cleaned)")));
    EXPECT_EQ(checkedRows(*sheet), QStringList({"preset-shareSafely", "destination-folder"}));
    const QString named = QStringLiteral("Folder: \u2068<b>A&B\u2069");
    EXPECT_EQ(row("destination-folder")->title(), named);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(row("destination-folder"))->text(QAccessible::Name), named);
    EXPECT_TRUE(row("destination-folder")->shortcut().isEmpty());

    // Another option, then the folder row again: the chooser opens again, and cancelling it
    // keeps the other option.
    click("destination-share");
    EXPECT_EQ(h.model.destination(), ExportDestination::shareOnly());
    EXPECT_EQ(row("destination-folder")->title(), "Save to Folder…");
    click("destination-folder");
    EXPECT_EQ(panel.folderRequests(), 2);
    panel.answer(std::nullopt);
    EXPECT_EQ(h.model.destination(), ExportDestination::shareOnly());
    EXPECT_EQ(checkedRows(*sheet), QStringList({"preset-shareSafely", "destination-share"}));
}

TEST_F(CleanSheetWidget, ReplacingIsRedAndThePDFNoteNeedsPicturesAndAPDF) {
    add("scan.pdf", std::nullopt, ContainerKind::pdf);
    open();
    const QPalette& palette = sheet->palette();
    const QColor red = Theme::color(Theme::Color::red, palette);
    const auto explanationColour = [&] {
        return label("destination-explanation")->palette().color(QPalette::WindowText);
    };

    EXPECT_EQ(row("destination-replace")->effectiveTitleColor(), red);
    EXPECT_EQ(row("destination-replace")->effectiveSymbolColor(), red);
    EXPECT_NE(row("destination-alongside")->effectiveTitleColor(), red);
    EXPECT_EQ(explanationColour(), Theme::color(Theme::Color::secondary, palette));
    EXPECT_FALSE(shows("pdf-note"));

    click("destination-replace");
    EXPECT_EQ(row("destination-replace")->effectiveTitleColor(), red);
    EXPECT_EQ(explanationColour(), red);
    EXPECT_EQ(label("destination-explanation")->text(), explanation(ExportDestination::replaceOriginal()));
    EXPECT_EQ(start()->text(), "Replace…");

    click("destination-photos");
    EXPECT_TRUE(shows("pdf-note"));
    EXPECT_EQ(label("pdf-note")->text(),
              "Pictures only holds pictures and videos, so cleaned PDFs are saved next to the original instead.");
    EXPECT_EQ(start()->text(), "Clean");
    h.model.removeAll();
    QCoreApplication::processEvents();
    EXPECT_FALSE(shows("pdf-note"));
}

TEST_F(CleanSheetWidget, SectionsAndStartFollowTheItemsAsTheyChange) {
    open();
    EXPECT_EQ(dialog->windowTitle(), "Clean 0 Files");
    EXPECT_FALSE(start()->isEnabled());

    // Unread files count in the title but remove nothing yet.
    const std::shared_ptr<MediaItem> photo = add("a.jpg");
    EXPECT_EQ(dialog->windowTitle(), "Clean 1 File");
    EXPECT_EQ(label("clean-sheet-title")->text(), "Clean 1 File");
    EXPECT_FALSE(start()->isEnabled());
    EXPECT_FALSE(shows("category-count-location"));

    // Its metadata arrives while the sheet is open.
    photo->setSnapshot(reencodeOnly({kLatitude, kMake}));
    QCoreApplication::processEvents();
    EXPECT_TRUE(start()->isEnabled());
    EXPECT_TRUE(shows("category-count-location"));
    EXPECT_FALSE(shows("category-count-device")); // share safely keeps the camera
    EXPECT_TRUE(shows("allow-reencoding"));
    EXPECT_FALSE(shows("raw-skipped"));

    MetadataSnapshot raw = snapshotWith({kLatitude});
    raw.capability = RemovalCapability::protectedFormat;
    add("b.cr2", raw, ContainerKind::raw);
    EXPECT_TRUE(shows("raw-skipped"));
    EXPECT_EQ(label("raw-skipped")->text(), "1 camera RAW file will be skipped");

    sheet->findChild<QCheckBox*>(QStringLiteral("allow-reencoding"))->click();
    EXPECT_TRUE(h.model.allowReencoding());

    // A read file the plan takes nothing from still counts: the run says it was already clean.
    add("c.jpg", snapshotWith({kMake}));
    EXPECT_EQ(dialog->windowTitle(), "Clean 3 Files");
}

TEST_F(CleanSheetWidget, StartAsksTheModelToCleanAndReturnPressesIt) {
    add("a.jpg", snapshotWith({kLatitude}));
    open();

    h.model.setDestination(ExportDestination::replaceOriginal());
    press(Qt::Key_Return);
    EXPECT_EQ(h.model.route(), Route::confirmReplaceOriginal);
    EXPECT_FALSE(h.model.coordinator().activeRun());
    EXPECT_TRUE(dialog->isVisible()); // the shell follows the route; the sheet never closes itself

    h.model.setRoute(Route::clean);
    h.model.setDestination(ExportDestination::shareOnly());
    start()->click();
    EXPECT_EQ(h.model.route(), Route::run);
    ASSERT_TRUE(h.settle());
    ASSERT_TRUE(h.model.coordinator().lastRun());
    EXPECT_EQ(h.model.coordinator().lastRun()->totalCount(), 1);
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(CleanSheetWidget, EscAndCancelCloseTheDialogAndKeepEveryChoice) {
    add("a.jpg", reencodeOnly({kLatitude}));
    for (const bool viaEsc : {true, false}) {
        SCOPED_TRACE(viaEsc ? "Esc" : "Cancel");
        open();
        h.model.setRoute(Route::clean);
        click("preset-locationOnly");
        click("destination-share");
        sheet->findChild<QCheckBox*>(QStringLiteral("allow-reencoding"))->click();

        if (viaEsc)
            press(Qt::Key_Escape);
        else
            sheet->findChild<QPushButton*>(QStringLiteral("cancel-clean"))->click();
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(dialog->result(), QDialog::Rejected);
        EXPECT_EQ(h.model.preset(), Preset::locationOnly);
        EXPECT_EQ(h.model.plan(), plan(Preset::locationOnly));
        EXPECT_EQ(h.model.destination(), ExportDestination::shareOnly());
        EXPECT_TRUE(h.model.allowReencoding());
        EXPECT_EQ(h.model.route(), Route::clean); // closing the dialog writes the route back, in the shell
        h.model.setPreset(Preset::shareSafely);
        h.model.setAllowReencoding(false);
    }
}

TEST_F(CleanSheetWidget, TheKeyboardMovesBetweenGroupsWithTabAndWithinThemWithoutChoosing) {
    add("a.jpg", reencodeOnly({kLatitude, kMake}));
    open();

    // Tab stops at each group's chosen row, then the toggle and the buttons.
    EXPECT_EQ(focused(), "preset-shareSafely");
    QStringList order{focused()};
    for (int i = 0; i < 4; ++i) {
        press(Qt::Key_Tab);
        order.append(focused());
    }
    EXPECT_EQ(order.mid(0, 3), QStringList({"preset-shareSafely", "destination-alongside", "allow-reencoding"}));
    EXPECT_TRUE(order.mid(3).contains("start-clean") && order.mid(3).contains("cancel-clean"))
        << order.join(' ').toStdString();

    // Up and Down pass over the presets without applying any of them.
    h.model.setField(kMake, true);
    const KelvoPlan custom = h.model.plan();
    row("preset-custom")->setFocus();
    press(Qt::Key_Up);
    press(Qt::Key_Up);
    press(Qt::Key_Down);
    EXPECT_EQ(focused(), "preset-everything");
    EXPECT_EQ(h.model.preset(), Preset::custom);
    EXPECT_EQ(h.model.plan(), custom);
    // Space chooses the focused row.
    press(Qt::Key_Space);
    EXPECT_EQ(h.model.preset(), Preset::everything);

    // Down past the folder row neither opens the chooser nor changes the destination; Tab leaves
    // the group from wherever the focus is in it.
    row("destination-alongside")->setFocus();
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    EXPECT_EQ(focused(), "destination-photos");
    EXPECT_EQ(chooser.panel().folderRequests(), 0);
    EXPECT_EQ(h.model.destination(), ExportDestination::alongsideOriginal(QStringLiteral(" (cleaned)")));
    press(Qt::Key_Tab);
    EXPECT_EQ(focused(), "allow-reencoding");
    press(Qt::Key_Backtab);
    press(Qt::Key_Backtab);
    EXPECT_EQ(focused(), "preset-everything");
}

// What a screen reader does to a control (its toggle action) reaches the model, as a click or
// Space does, and the control then shows the model's state.
TEST_F(CleanSheetWidget, AScreenReadersTogglesReachTheModel) {
    add("a.jpg", reencodeOnly({kLatitude, kMake}));
    open();
    const auto toggle = [](QWidget* control) {
        ASSERT_TRUE(control);
        QAccessibleInterface* access = QAccessible::queryAccessibleInterface(control);
        ASSERT_TRUE(access && access->actionInterface());
        access->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    };

    toggle(row("preset-locationOnly"));
    EXPECT_EQ(h.model.preset(), Preset::locationOnly);
    toggle(row("destination-share"));
    EXPECT_EQ(h.model.destination(), ExportDestination::shareOnly());
    EXPECT_EQ(checkedRows(*sheet), QStringList({"preset-locationOnly", "destination-share"}));
    toggle(row("destination-folder"));
    EXPECT_EQ(chooser.panel().folderRequests(), 1);
    EXPECT_EQ(checkedRows(*sheet), QStringList({"preset-locationOnly", "destination-share"}));

    auto* reencoding = sheet->findChild<QCheckBox*>(QStringLiteral("allow-reencoding"));
    toggle(reencoding);
    EXPECT_TRUE(h.model.allowReencoding());
    toggle(reencoding);
    EXPECT_FALSE(h.model.allowReencoding());
    EXPECT_FALSE(reencoding->isChecked());
}
