// The replace-original confirmation as a widget, in a bare dialog over a model whose items are
// built here. Their files do not exist, so a run started here replaces nothing.

#include "Moltra/CleanFlow/ReplaceOriginalConfirmation.h"

#include "App/AppTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QStyleOption>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace moltra;
using namespace moltra::test_support;

namespace {

using Route = AppModel::Route;

class ReplaceConfirmationWidget : public ::testing::Test {
protected:
    ReplaceConfirmationWidget() {
        h.add("a.jpg", snapshotWith({field("exif.gps.latitude", MetadataCategory::location)}));
        EXPECT_TRUE(h.settle());
        h.model.setDestination(ExportDestination::replaceOriginal());
        h.model.requestClean();
        EXPECT_EQ(h.model.route(), Route::confirmReplaceOriginal);

        confirmation = new ReplaceOriginalConfirmation(h.model);
        auto* layout = new QVBoxLayout(&dialog);
        layout->addWidget(confirmation);
        dialog.resize(560, 520);
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
    }

    QCheckBox* acknowledge() const { return confirmation->findChild<QCheckBox*>("replace-acknowledge"); }
    QPushButton* button(const char* name) const { return confirmation->findChild<QPushButton*>(name); }
    QString warning() const { return confirmation->findChild<QLabel*>("replace-warning")->text(); }
    bool runStarted() const { return h.model.coordinator().activeRun() || h.model.coordinator().lastRun(); }

    ModelHarness h;
    QDialog dialog;
    ReplaceOriginalConfirmation* confirmation = nullptr;
};

} // namespace

TEST_F(ReplaceConfirmationWidget, ReplaceWorksOnlyWhileTheBoxIsTicked) {
    EXPECT_EQ(dialog.windowTitle(), "Replace Originals?");
    EXPECT_FALSE(acknowledge()->isChecked());
    EXPECT_FALSE(button("replace-confirm")->isEnabled());
    acknowledge()->click();
    EXPECT_TRUE(button("replace-confirm")->isEnabled());
    acknowledge()->click();
    EXPECT_FALSE(button("replace-confirm")->isEnabled());
    EXPECT_TRUE(button("replace-cancel")->isEnabled());
    EXPECT_TRUE(button("replace-save-copies")->isEnabled());
}

TEST_F(ReplaceConfirmationWidget, ReturnNeverReplacesNotEvenFromTheReplaceButton) {
    acknowledge()->setFocus();
    QTest::keyClick(acknowledge(), Qt::Key_Space);
    ASSERT_TRUE(acknowledge()->isChecked());
    QTest::keyClick(acknowledge(), Qt::Key_Return);
    EXPECT_FALSE(runStarted());
    // The default button is Cancel: back to the clean sheet.
    EXPECT_EQ(h.model.route(), Route::clean);

    h.model.setRoute(Route::confirmReplaceOriginal);
    button("replace-confirm")->setFocus();
    QTest::keyClick(button("replace-confirm"), Qt::Key_Return);
    QTest::keyClick(button("replace-confirm"), Qt::Key_Enter);
    EXPECT_FALSE(runStarted());
    EXPECT_FALSE(button("replace-confirm")->isDefault());
}

TEST_F(ReplaceConfirmationWidget, CancelAndSaveCopiesGoBackToTheCleanSheet) {
    button("replace-cancel")->click();
    EXPECT_EQ(h.model.route(), Route::clean);
    EXPECT_EQ(h.model.destination(), ExportDestination::replaceOriginal());

    h.model.setRoute(Route::confirmReplaceOriginal);
    button("replace-save-copies")->click();
    EXPECT_EQ(h.model.destination(), ExportDestination::alongsideOriginal(QStringLiteral(" (cleaned)")));
    EXPECT_EQ(h.model.route(), Route::clean);
    EXPECT_FALSE(runStarted());
    // The content never closes the dialog; the shell follows the route.
    EXPECT_TRUE(dialog.isVisible());
}

TEST_F(ReplaceConfirmationWidget, TheWarningFollowsTheItemsAndReplaceCleansThemAll) {
    EXPECT_EQ(warning(), "This overwrites 1 original file");
    h.add("b.jpg");
    h.add("c.jpg");
    ASSERT_TRUE(h.settle());
    QCoreApplication::processEvents();
    EXPECT_EQ(warning(), "This overwrites 3 original files");

    acknowledge()->click();
    button("replace-confirm")->click();
    EXPECT_EQ(h.model.route(), Route::run);
    ASSERT_TRUE(h.settle());
    ASSERT_TRUE(h.model.coordinator().lastRun());
    EXPECT_EQ(h.model.coordinator().lastRun()->totalCount(), 3);
}

// The control the dialog focuses as it opens draws its focus, as one the keyboard reached does.
TEST_F(ReplaceConfirmationWidget, TheFirstFocusedControlShowsItsFocus) {
    QWidget* focused = QApplication::focusWidget();
    ASSERT_TRUE(focused);
    EXPECT_TRUE(confirmation->isAncestorOf(focused));
    QStyleOption option;
    option.initFrom(focused);
    EXPECT_TRUE(option.state & QStyle::State_HasFocus);
    EXPECT_TRUE(option.state & QStyle::State_KeyboardFocusChange);
}
