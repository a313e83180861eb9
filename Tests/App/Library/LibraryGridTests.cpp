// The gallery as a widget: keys, clicks, the tile menu and what assistive technology reads.

#include "Moltra/App/Library/LibraryGridView.h"
#include "Moltra/App/Library/LibraryTile.h"
#include "Moltra/App/Library/MediaItemListModel.h"

#include "App/AppTestSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace moltra;
using namespace moltra::test_support;

namespace {

using Category = MetadataCategory;

// Puts a gallery over a model of its own, with one tile per given name, each holding a single
// device field. Members are built before the constructor body runs, so the view starts empty and
// sees the items arrive as later adds.
struct Grid {
    explicit Grid(const QStringList& names) {
        for (const QString& name : names)
            items.append(h.add(name, snapshotWith({field("exif.make", Category::device)})));
        view.resize(600, 400);
        view.show();
        // A failed wait is only recorded: a fatal ASSERT expands to a return statement, which a
        // constructor does not allow.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        view.setFocus();
    }

    // Looks the row up by ID on each call, because removals and the filter shift rows. An item
    // without a row yields an invalid index, which the selection model reports as not selected.
    QModelIndex tile(const std::shared_ptr<MediaItem>& item) const {
        for (int row = 0; row < view.model()->rowCount(); ++row)
            if (view.model()->index(row, 0).data(MediaItemListModel::ItemIDRole).toUuid() == item->id())
                return view.model()->index(row, 0);
        return {};
    }
    QPoint center(const std::shared_ptr<MediaItem>& item) const { return view.visualRect(tile(item)).center(); }
    void focus(const std::shared_ptr<MediaItem>& item) {
        // NoUpdate moves the current index and leaves the selection alone, so a test can tell
        // focus from selection.
        view.selectionModel()->setCurrentIndex(tile(item), QItemSelectionModel::NoUpdate);
    }

    // The order matters: `rows` and `view` are built from `h.model`, and as members are destroyed
    // in reverse, the view goes first and the model last.
    ModelHarness h;
    QList<std::shared_ptr<MediaItem>> items;
    MediaItemListModel rows{h.model};
    LibraryGridView view{h.model, &rows};
};

} // namespace

TEST(LibraryGrid, SpaceReturnAndDeleteActOnTheFocusedTile) {
    Grid g({"a.jpg", "b.jpg", "c.jpg"});
    // The tuple holds copies of the shared pointers, and the const reference keeps it alive to the
    // end of the test, so `c` can still be used after its tile is deleted.
    const auto& [a, b, c] = std::tuple(g.items[0], g.items[1], g.items[2]);
    QSignalSpy opened(&g.view, &LibraryGridView::opened);
    g.focus(b);

    QTest::keyClick(&g.view, Qt::Key_Space);
    // Space must change the model and the view's own selection alike, so both are checked after
    // each press.
    EXPECT_EQ(g.h.model.selection(), QSet<QUuid>{b->id()});
    EXPECT_TRUE(g.view.selectionModel()->isSelected(g.tile(b)));
    QTest::keyClick(&g.view, Qt::Key_Space);
    EXPECT_TRUE(g.h.model.selection().isEmpty());
    EXPECT_FALSE(g.view.selectionModel()->isSelected(g.tile(b)));

    QTest::keyClick(&g.view, Qt::Key_Return);
    EXPECT_EQ(g.h.model.inspectedItemID(), b->id());
    // Exactly one signal also shows that the two Space presses opened nothing. It is fatal because
    // the next line reads the first entry, which an empty spy does not have.
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.first().first().toUuid(), b->id());

    // Arrow keys move the focus without selecting.
    QTest::keyClick(&g.view, Qt::Key_Right);
    EXPECT_EQ(g.view.currentIndex(), g.tile(c));
    EXPECT_TRUE(g.h.model.selection().isEmpty());

    // The focus is on `c` and the selection is empty, so the removal of c.jpg can only have
    // followed the focus.
    QTest::keyClick(&g.view, Qt::Key_Delete);
    EXPECT_EQ(namesOf(g.h.model.items()), (QStringList{"a.jpg", "b.jpg"}));

    // The window's Ctrl+A reaches the focused gallery first.
    QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_A, Qt::ControlModifier);
    // A ShortcutOverride asks the focused widget whether it wants the key before a shortcut takes
    // it. Accepting it makes Qt deliver the key as an ordinary press, which the next step then
    // sends.
    QApplication::sendEvent(&g.view, &override);
    EXPECT_TRUE(override.isAccepted());
    QTest::keyClick(&g.view, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(g.h.model.selection(), (QSet<QUuid>{a->id(), b->id()}));
}

TEST(LibraryGrid, AClickInspectsCtrlClickAndAHeldPressToggle) {
    Grid g({"a.jpg", "b.jpg"});
    const auto& [a, b] = std::tuple(g.items[0], g.items[1]);
    QSignalSpy opened(&g.view, &LibraryGridView::opened);
    QSignalSpy inspected(&g.h.model, &AppModel::inspectedItemIDChanged);

    // Mouse events go to the viewport, the child widget that draws the tiles and in whose
    // coordinates visualRect() answers.
    QTest::mouseClick(g.view.viewport(), Qt::LeftButton, {}, g.center(b));
    EXPECT_EQ(g.h.model.inspectedItemID(), b->id());
    EXPECT_TRUE(g.h.model.selection().isEmpty());
    // Clicking the inspected tile again changes nothing in the model, but still opens it.
    inspected.clear();
    QTest::mouseClick(g.view.viewport(), Qt::LeftButton, {}, g.center(b));
    // The spy was cleared after the first click, so zero means that the second one set nothing
    // anew, while `opened` counts both clicks.
    EXPECT_EQ(inspected.count(), 0);
    EXPECT_EQ(opened.count(), 2);

    QTest::mouseClick(g.view.viewport(), Qt::LeftButton, Qt::ControlModifier, g.center(a));
    EXPECT_EQ(g.h.model.selection(), QSet<QUuid>{a->id()});
    // Ctrl+click selects `a` but leaves `b` inspected: the two states are kept apart.
    EXPECT_EQ(g.h.model.inspectedItemID(), b->id());
    QTest::mouseClick(g.view.viewport(), Qt::LeftButton, Qt::ControlModifier, g.center(a));
    EXPECT_TRUE(g.h.model.selection().isEmpty());

    // Held: the selection toggles once the press has lasted, and the release inspects nothing.
    QSignalSpy selectionChanged(&g.h.model, &AppModel::selectionChanged);
    QTest::mousePress(g.view.viewport(), Qt::LeftButton, {}, g.center(a));
    // The wait runs the event loop while the button is still down, so the toggle has to come from
    // the passing of time and not from the release. Five seconds is only the upper limit.
    ASSERT_TRUE(selectionChanged.wait(5000));
    EXPECT_EQ(g.h.model.selection(), QSet<QUuid>{a->id()});
    QTest::mouseRelease(g.view.viewport(), Qt::LeftButton, {}, g.center(a));
    // Had the release counted as a click, `a` would be inspected now instead of `b`.
    EXPECT_EQ(g.h.model.inspectedItemID(), b->id());
}

TEST(LibraryGrid, TheTileMenuOffersInspectSelectAndRemove) {
    Grid g({"a.jpg", "b.jpg"});
    const auto& [a, b] = std::tuple(g.items[0], g.items[1]);
    g.focus(a);
    const auto menuEntries = [](const QMenu* menu) {
        QStringList texts;
        for (const QAction* action : menu->actions())
            texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
        return texts;
    };
    QTest::keyClick(&g.view, Qt::Key_Menu);
    // The key press has returned with the menu still open, so the view has to open it without
    // blocking; a nested exec() would hold the test here.
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    EXPECT_EQ(menuEntries(menu), (QStringList{"Inspect", "Select", "-", "Remove from Moltra"}));
    // Separators count as actions: Inspect is 0, Select 1, the separator 2 and Remove 3.
    menu->actions().at(1)->trigger();
    // Triggering an action from code does not close the menu. It is closed by hand so that the
    // next lookup of the active popup finds the new menu.
    menu->close();
    EXPECT_EQ(g.h.model.selection(), QSet<QUuid>{a->id()});

    QTest::keyClick(&g.view, Qt::Key_F10, Qt::ShiftModifier);
    menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    // `a` was selected through the first menu, so the second entry now offers the opposite. The
    // texts are therefore made anew for each opening.
    EXPECT_EQ(menuEntries(menu), (QStringList{"Inspect", "Deselect", "-", "Remove from Moltra"}));
    menu->actions().at(3)->trigger();
    menu->close();
    EXPECT_EQ(namesOf(g.h.model.items()), QStringList{"b.jpg"});
    // Removing a selected item must also take its ID out of the selection, or the model would keep
    // a choice without an item.
    EXPECT_TRUE(g.h.model.selection().isEmpty());
    (void)b;
}

TEST(LibraryGrid, AssistiveTechnologyReadsEachTilesNameHintAndSelection) {
    Grid g({"markup.jpg", "beach.jpg"});
    const auto& [markup, beach] = std::tuple(g.items[0], g.items[1]);
    // Markup in a file name has to be read out as it stands, neither interpreted nor stripped.
    markup->setDisplayName("<b>x</b>.jpg");
    beach->setSnapshot(snapshotWith({field("exif.gps", Category::location)}, GeoCoordinate{48.1, 11.5, {}}));
    // The selection is set in the model alone, so the selected state read below has to have
    // travelled from the model to the view.
    g.h.model.setSelection({beach->id()});

    QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(&g.view);
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->text(QAccessible::Name), "Gallery");
    QStringList names;
    for (int i = 0; i < grid->childCount(); ++i) {
        QAccessibleInterface* tile = grid->child(i);
        ASSERT_TRUE(tile);
        names.append(tile->text(QAccessible::Name));
        EXPECT_EQ(tile->text(QAccessible::Description), LibraryTile::keyboardHint());
        // The one name containing "beach" must be the one reported as selected; the other tile
        // must not be.
        EXPECT_EQ(tile->state().selected, names.last().contains("beach")) << names.last().toStdString();
    }
    // U+2068 and U+2069 isolate the name's text direction, so that a right-to-left file name
    // cannot reorder the words after it.
    EXPECT_EQ(names, (QStringList{"\u2068<b>x</b>.jpg\u2069, 1 metadata field",
                                  "\u2068beach.jpg\u2069, 1 metadata field, includes location"}));
    // The loop above compares the tiles with this same function, so the wording itself is pinned
    // down here.
    EXPECT_EQ(LibraryTile::keyboardHint(), "Activate to inspect. Press Space to select or deselect, Return to "
                                           "inspect, and the Menu key for more.");
}

// A screen reader toggles a tile through the view, not through our keys: the model must hear of
// it, or the check mark shows a choice a clean does not take. Rows the filter hides keep theirs.
TEST(LibraryGrid, AssistiveTechnologysToggleReachesTheModel) {
    Grid g({"a.jpg", "b.jpg"});
    const auto& [a, b] = std::tuple(g.items[0], g.items[1]);
    // Finds the tile by part of its accessible name, which holds more than the file name. ASSERT
    // and FAIL leave only this lambda; the test goes on, and its later checks fail as well.
    const auto toggle = [&](const std::shared_ptr<MediaItem>& item) {
        QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(&g.view);
        for (int i = 0; i < grid->childCount(); ++i) {
            QAccessibleInterface* tile = grid->child(i);
            if (tile->text(QAccessible::Name).contains(item->displayName())) {
                ASSERT_TRUE(tile->actionInterface());
                tile->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
                return;
            }
        }
        FAIL() << "no tile for " << item->displayName().toStdString();
    };
    const auto selectedInView = [&](const std::shared_ptr<MediaItem>& item) {
        return g.view.selectionModel()->isSelected(g.tile(item));
    };

    toggle(a);
    EXPECT_EQ(g.h.model.selection(), QSet<QUuid>{a->id()});
    EXPECT_TRUE(selectedInView(a));
    // Traced through, the selection goes from {a} to {a, b} and then to {b}: each toggle changes
    // its own tile and keeps the other.
    toggle(b);
    toggle(a);
    EXPECT_EQ(g.h.model.selection(), QSet<QUuid>{b->id()});
    EXPECT_FALSE(selectedInView(a));

    // The search hides the row of `b`, which drops out of the view's selection. The model must not
    // take that for a deselection by the user.
    g.h.model.setSearchText(QStringLiteral("a.jpg"));
    EXPECT_EQ(g.h.model.selection(), QSet<QUuid>{b->id()});
    g.h.model.setSearchText(QString());
    // When the row returns, the view has to select it again from the model's selection.
    EXPECT_TRUE(selectedInView(b));
    EXPECT_EQ(g.h.model.selection(), QSet<QUuid>{b->id()});
}
