/*
 * Checks the rows of a radio group: the height they ask for, the texts they give to tooltips and
 * screen readers, and who decides the selection. A click or a screen reader's action only makes a
 * row emit clicked; its checked state changes when the owner calls setSelected. The tests play the
 * owner, so a row that checked itself would show up at once.
 */
#include "Moltra/App/Components/PresetRow.h"
#include "Moltra/App/Components/RadioRow.h"

#include <QAccessible>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace moltra;

TEST(RadioRow, AsksForTheHeightItsWrappedTextsNeed) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* row = new RadioRow;
    row->setSymbol(QStringLiteral("folder"));
    row->setTitle(QStringLiteral("Remove Everything"));
    row->setSubtitle(QStringLiteral("Removes every field that is not required to display the image, and then some more "
                                    "words so that a narrow row has to wrap them over several lines."));
    column->addWidget(row);
    // The stretch takes the spare height of the window. Without it the row could be given all 400
    // pixels and the height checks below would pass whatever the row asked for.
    column->addStretch(1);

    EXPECT_GT(row->heightForWidth(220), row->heightForWidth(900));
    // A layout gives a narrow row the height of its wrapped lines.
    window.resize(240, 400);
    window.show();
    // The layout has given the row its real size only once the window is shown, so the heights are
    // read after this.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_GE(row->height(), row->heightForWidth(row->width()));
    EXPECT_GT(row->height(), row->heightForWidth(900));
}

TEST(PresetRow, ShowsThePresetAndKeepsItsSubtitleForTooltipAndScreenReaders) {
    using Preset = KelvoPlan::Preset;
    // Hiding the subtitle empties only subtitle(); the description and the tooltip must carry the
    // sentence either way.
    for (const bool showsSubtitle : {true, false}) {
        PresetRow row(Preset::locationOnly, showsSubtitle);
        EXPECT_EQ(row.objectName(), "preset-locationOnly");
        EXPECT_EQ(row.title(), "Location Only");
        EXPECT_EQ(row.symbol(), "location.slash.fill");
        EXPECT_EQ(row.subtitle(), showsSubtitle ? "Removes GPS coordinates and nothing else." : "");
        EXPECT_EQ(row.accessibleDescription(), "Removes GPS coordinates and nothing else.");
        EXPECT_TRUE(row.toolTip().contains("Removes GPS coordinates and nothing else."));
        QAccessibleInterface* access = QAccessible::queryAccessibleInterface(&row);
        EXPECT_EQ(access->role(), QAccessible::RadioButton);
        EXPECT_EQ(access->text(QAccessible::Name), "Location Only");
    }
}

// A screen reader's action on a row goes to the owner, like a click: Qt's own radio button would
// check the row itself, so the row would read "checked" while the model kept its choice.
TEST(RadioRow, AScreenReadersToggleAsksTheOwnerAndNeverChecksTheRowItself) {
    // Both rows share a parent, as in a real group: selecting one has to clear the other, which
    // the end of the test relies on.
    QWidget group;
    auto* column = new QVBoxLayout(&group);
    auto* chosen = new RadioRow(&group);
    auto* other = new RadioRow(&group);
    for (RadioRow* row : {chosen, other})
        column->addWidget(row);
    other->setTitle(QStringLiteral("Other"));
    chosen->setSelected(true);
    QSignalSpy clicked(other, &QAbstractButton::clicked);

    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(other);
    ASSERT_TRUE(access && access->actionInterface());
    EXPECT_EQ(access->role(), QAccessible::RadioButton);
    EXPECT_EQ(access->text(QAccessible::Name), "Other");
    EXPECT_TRUE(access->state().checkable);
    EXPECT_FALSE(access->state().checked);
    const QStringList actions = access->actionInterface()->actionNames();
    ASSERT_TRUE(actions.contains(QAccessibleActionInterface::toggleAction())) << actions.join(',').toStdString();
    for (const QString& action :
         {QAccessibleActionInterface::toggleAction(), QAccessibleActionInterface::pressAction()})
        access->actionInterface()->doAction(action);
    // One click for each of the two actions, while the selection stays where the owner put it.
    EXPECT_EQ(clicked.count(), 2);
    EXPECT_TRUE(chosen->isChecked());
    EXPECT_FALSE(other->isChecked());

    // The owner's choice is what the reader then hears.
    other->setSelected(true);
    // The interface fetched before the change is asked again: state() has to report the row as it
    // is now.
    EXPECT_TRUE(access->state().checked);
    EXPECT_FALSE(chosen->isChecked());
    other->setEnabled(false);
    access->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    // Still 2: an action on a disabled row must not reach the owner.
    EXPECT_EQ(clicked.count(), 2);
}
