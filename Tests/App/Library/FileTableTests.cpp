// The file table and its item model as widgets, with items built in the test.

#include "Moltra/App/Components/PlainText.h"
#include "Moltra/App/Library/MacTableView.h"
#include "Moltra/App/Library/MediaItemListModel.h"

#include "App/AppTestSupport.h"
#include "Support/Support.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace moltra;
using namespace moltra::test_support;

namespace {

using Category = MetadataCategory;
using Column = MediaItemListModel::Column;

// A model with named items, the shared item model and the table over it, shown.
struct Table {
    explicit Table(const QStringList& names) {
        for (const QString& name : names)
            items.append(h.add(name, snapshotWith({field("exif.make", Category::device)})));
        view.resize(900, 400);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    // The row of an item on screen (in the table's sort order).
    int screenRow(const std::shared_ptr<MediaItem>& item) const {
        for (int row = 0; row < view.model()->rowCount(); ++row)
            if (view.model()->index(row, 0).data(MediaItemListModel::ItemIDRole).toUuid() == item->id())
                return row;
        return -1;
    }
    QPoint center(const std::shared_ptr<MediaItem>& item) const {
        return view.visualRect(view.model()->index(screenRow(item), int(Column::format))).center();
    }
    void click(const std::shared_ptr<MediaItem>& item, Qt::KeyboardModifiers modifiers = {}) {
        QTest::mouseClick(view.viewport(), Qt::LeftButton, modifiers, center(item));
    }
    QStringList screenNames() const {
        QStringList names;
        for (int row = 0; row < view.model()->rowCount(); ++row)
            names.append(view.model()->index(row, 0).data().toString());
        return names;
    }
    QSet<QUuid> ids(std::initializer_list<std::shared_ptr<MediaItem>> list) const {
        QSet<QUuid> set;
        for (const auto& item : list)
            set.insert(item->id());
        return set;
    }

    ModelHarness h;
    QList<std::shared_ptr<MediaItem>> items;
    MediaItemListModel rows{h.model};
    MacTableView view{h.model, &rows};
};

QString shown(const char* name) { return displayText(QString::fromUtf8(name)); }

QMenu* openMenu() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }

QStringList actionTexts(const QMenu* menu) {
    QStringList texts;
    for (const QAction* action : menu->actions())
        texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

} // namespace

TEST(FileTable, ClicksSelectRowsAndTheClickedRowIsInspected) {
    Table t({"a.jpg", "b.jpg", "c.jpg", "d.jpg"});
    const auto& [a, b, c, d] = std::tuple(t.items[0], t.items[1], t.items[2], t.items[3]);
    t.click(b);
    EXPECT_EQ(t.h.model.selection(), t.ids({b}));
    EXPECT_EQ(t.h.model.inspectedItemID(), b->id());

    t.click(d, Qt::ShiftModifier);
    EXPECT_EQ(t.h.model.selection(), t.ids({b, c, d}));
    EXPECT_EQ(t.h.model.inspectedItemID(), d->id());

    t.click(a, Qt::ControlModifier);
    EXPECT_EQ(t.h.model.selection(), t.ids({a, b, c, d}));
    EXPECT_EQ(t.h.model.inspectedItemID(), a->id());

    // A Ctrl+click that deselects leaves the first selected row on screen inspected.
    t.click(a, Qt::ControlModifier);
    EXPECT_EQ(t.h.model.selection(), t.ids({b, c, d}));
    EXPECT_EQ(t.h.model.inspectedItemID(), b->id());

    // Clearing the selection leaves the inspector where it was.
    t.h.model.setSelection({});
    EXPECT_TRUE(t.view.selectionModel()->selectedRows().isEmpty());
    EXPECT_EQ(t.h.model.inspectedItemID(), b->id());
}

TEST(FileTable, TheModelsSelectionReachesTheTableAndRemovalsMoveTheInspection) {
    Table t({"a.jpg", "b.jpg", "c.jpg", "d.jpg"});
    const auto& [a, b, c, d] = std::tuple(t.items[0], t.items[1], t.items[2], t.items[3]);
    QSignalSpy selectionChanged(&t.h.model, &AppModel::selectionChanged);
    t.h.model.setSelection(t.ids({a, b, c}));
    // Shown without writing back: one notification only, and the first selected row inspected.
    EXPECT_EQ(selectionChanged.count(), 1);
    EXPECT_EQ(t.view.selectionModel()->selectedRows().size(), 3);
    EXPECT_EQ(t.h.model.inspectedItemID(), a->id());

    // Removing two of three selected items, the inspected one among them, inspects the one left.
    t.h.model.removeItems(t.ids({a, b}));
    EXPECT_EQ(t.h.model.selection(), t.ids({c}));
    EXPECT_EQ(t.h.model.inspectedItemID(), c->id());
    EXPECT_EQ(t.view.selectionModel()->selectedRows().size(), 1);

    // A filter hides a selected row and brings it back selected.
    t.h.model.setSearchText("d");
    EXPECT_EQ(t.screenNames(), QStringList{shown("d.jpg")});
    EXPECT_EQ(t.h.model.selection(), t.ids({c}));
    t.h.model.setSearchText("");
    EXPECT_EQ(t.view.selectionModel()->selectedRows().size(), 1);
    // A click on the rows shown selects what they show: the hidden item loses its selection.
    t.h.model.setSearchText("d");
    t.click(d, Qt::ControlModifier);
    EXPECT_EQ(t.h.model.selection(), t.ids({d}));
}

TEST(FileTable, DeleteRemovesEverySelectedItemAndReturnInspectsTheCurrentRow) {
    Table t({"a.jpg", "b.jpg", "c.jpg", "d.jpg"});
    const auto& [a, b, c, d] = std::tuple(t.items[0], t.items[1], t.items[2], t.items[3]);
    t.view.setFocus();
    t.click(c);
    t.h.model.setInspectedItemID(a->id());
    QTest::keyClick(&t.view, Qt::Key_Return);
    EXPECT_EQ(t.h.model.inspectedItemID(), c->id());

    t.h.model.setSelection(t.ids({a, b, d}));
    QTest::keyClick(&t.view, Qt::Key_Delete);
    EXPECT_EQ(namesOf(t.h.model.items()), QStringList{"c.jpg"});
    EXPECT_EQ(t.screenNames(), QStringList{shown("c.jpg")});
}

TEST(FileTable, TabLeavesTheTable) {
    ModelHarness h;
    h.add("a.jpg");
    h.add("b.jpg");
    MediaItemListModel rows(h.model);
    QWidget window;
    auto* table = new MacTableView(h.model, &rows, &window);
    auto* next = new QLineEdit(&window);
    window.setLayout(new QVBoxLayout);
    window.layout()->addWidget(table);
    window.layout()->addWidget(next);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    table->setFocus();
    table->setCurrentIndex(table->model()->index(0, 0));
    QTest::keyClick(table, Qt::Key_Tab);
    EXPECT_TRUE(next->hasFocus());
}

TEST(FileTable, ContextMenuActsOnTheClickedRowOrTheSelectionAndOnEmptySpaceClosesTheInspector) {
    Table t({"a.jpg", "b.jpg", "c.jpg"});
    const auto& [a, b, c] = std::tuple(t.items[0], t.items[1], t.items[2]);
    t.h.model.setSelection(t.ids({a, b}));

    // On a selected row: Remove takes the whole selection.
    QContextMenuEvent onRow(QContextMenuEvent::Mouse, t.center(b), t.view.viewport()->mapToGlobal(t.center(b)));
    QApplication::sendEvent(t.view.viewport(), &onRow);
    QMenu* menu = openMenu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(actionTexts(menu), (QStringList{"Inspect", "Remove from Moltra"}));
    menu->actions().at(0)->trigger();
    EXPECT_EQ(t.h.model.inspectedItemID(), b->id());
    menu->close();

    // On empty space: Inspect closes the inspector and Remove removes nothing.
    const QPoint below(20, t.view.viewport()->height() - 5);
    ASSERT_FALSE(t.view.indexAt(below).isValid());
    QContextMenuEvent onSpace(QContextMenuEvent::Mouse, below, t.view.viewport()->mapToGlobal(below));
    QApplication::sendEvent(t.view.viewport(), &onSpace);
    menu = openMenu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(actionTexts(menu), (QStringList{"Inspect", "Remove from Moltra"}));
    menu->actions().at(1)->trigger();
    EXPECT_EQ(t.h.model.items().size(), 3);
    menu->actions().at(0)->trigger();
    EXPECT_EQ(t.h.model.inspectedItemID(), std::nullopt);
    menu->close();

    // The Menu key, as the platform sends it, opens it for the current row, which is not selected:
    // Remove takes that row only.
    t.view.setFocus();
    t.view.selectionModel()->setCurrentIndex(t.view.model()->index(t.screenRow(c), 0), QItemSelectionModel::NoUpdate);
    QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(), t.view.mapToGlobal(QPoint()));
    QApplication::sendEvent(&t.view, &menuKey);
    menu = openMenu();
    ASSERT_TRUE(menu);
    menu->actions().at(1)->trigger();
    menu->close();
    EXPECT_EQ(namesOf(t.h.model.items()), (QStringList{"a.jpg", "b.jpg"}));
}

TEST(FileTable, HeaderClicksSortTheRowsAndFollowChangedItems) {
    Table t({"b.jpg", "a.jpg", "c.jpg"});
    const auto& [b, a, c] = std::tuple(t.items[0], t.items[1], t.items[2]);
    EXPECT_EQ(t.screenNames(), (QStringList{shown("a.jpg"), shown("b.jpg"), shown("c.jpg")}));

    QHeaderView* header = t.view.horizontalHeader();
    const auto clickHeader = [&](Column column) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(int(column)) + 10, header->height() / 2));
    };
    clickHeader(Column::risk);
    clickHeader(Column::risk);
    EXPECT_EQ(t.view.sortOrder(), (MacTableView::SortOrder{{Column::risk, false}, {Column::name, true}}));
    EXPECT_EQ(header->sortIndicatorSection(), int(Column::risk));
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);

    // All are equally risky, so names decide; then a located snapshot moves c to the top.
    t.click(c);
    c->setSnapshot(snapshotWith({field("exif.gps", Category::location)}));
    EXPECT_EQ(t.screenNames(), (QStringList{shown("c.jpg"), shown("a.jpg"), shown("b.jpg")}));
    EXPECT_EQ(t.view.selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(t.view.selectionModel()->selectedRows().first().row(), 0);
}

// Over a thousand rows at once are measured a part at a time after they are listed; the columns then
// fit every row, the last as the first, also one that changed before its part was measured.
TEST(FileTable, ColumnsFitOverAThousandRowsThatCameAtOnce) {
    Table t({"a.jpg"});
    QList<MediaSource> sources;
    for (int i = 0; i < 1500; ++i)
        sources.append(MediaSource::file(QUrl::fromLocalFile(QStringLiteral("/photos/IMG_%1.jpg").arg(i))));
    const QList<std::shared_ptr<MediaItem>> added = t.h.add(sources);
    ASSERT_EQ(added.size(), 1500);
    added.last()->setByteCount(123'456'789'012'345);
    QHeaderView* header = t.view.horizontalHeader();
    const int narrow = header->sectionSize(int(Column::size));

    QStyleOptionViewItem option;
    option.initFrom(&t.view);
    option.font = t.view.font();
    option.fontMetrics = t.view.fontMetrics();
    const QModelIndex last = t.view.model()->index(t.screenRow(added.last()), int(Column::size));
    const int needed = t.view.itemDelegate()->sizeHint(option, last).width();
    ASSERT_GT(needed, narrow);
    EXPECT_TRUE(QTest::qWaitFor([&] { return header->sectionSize(int(Column::size)) >= needed; }));
}

TEST(MediaItemListModel, OneItemsChangeRedrawsItsRowOnlyAndTheListChangesRowsInPlace) {
    ModelHarness h;
    MediaItemListModel rows(h.model);
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
    MacTableView::SortedRows sorted(&rows);
    QAbstractItemModelTester sortedTester(&sorted, QAbstractItemModelTester::FailureReportingMode::Fatal);

    const auto a = h.add("a.jpg");
    const auto b = h.add("b.jpg");
    const auto c = h.add("c.jpg");
    ASSERT_EQ(rows.rowCount(), 3);
    EXPECT_EQ(rows.index(1, int(Column::status)).data().toString(), "Reading\u2026");

    QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&rows, &QAbstractItemModel::modelReset);
    b->setSnapshot(snapshotWith({field("exif.gps", Category::location)}, GeoCoordinate{48.1, 11.5, {}}));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.first().at(0).toModelIndex(), rows.index(1, 0));
    EXPECT_EQ(changed.first().at(1).toModelIndex(), rows.index(1, MediaItemListModel::columnTotal - 1));
    EXPECT_EQ(rows.index(1, int(Column::status)).data().toString(), "");
    EXPECT_EQ(rows.index(1, int(Column::risk)).data(Qt::AccessibleTextRole).toString(), "Identifying metadata");
    EXPECT_EQ(rows.index(1, int(Column::reveals)).data(Qt::AccessibleDescriptionRole).toString(),
              "Contains GPS location");

    // Filtering, renaming and removing insert and remove rows; nothing resets the model.
    h.model.setSearchText("b");
    EXPECT_EQ(rows.rowCount(), 1);
    c->setDisplayName("bc.jpg");
    EXPECT_EQ(rows.rowCount(), 2);
    h.model.setSearchText("");
    EXPECT_EQ(rows.rowCount(), 3);
    EXPECT_EQ(rows.itemAt(2), c);
    h.model.removeItems({a->id(), c->id()});
    EXPECT_EQ(rows.rowCount(), 1);
    h.add("d.jpg");
    EXPECT_EQ(rows.rowCount(), 2);
    EXPECT_EQ(reset.count(), 0);

    // Thumbnails are scaled once and kept until the item's thumbnail changes.
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    b->setThumbnail(picture);
    const QPixmap first = rows.thumbnail(0, MediaItemListModel::rowThumbnailSide, 1);
    EXPECT_EQ(first.size(), QSize(26, 26));
    EXPECT_EQ(rows.thumbnail(0, MediaItemListModel::rowThumbnailSide, 1).cacheKey(), first.cacheKey());
    picture.fill(Qt::red);
    b->setThumbnail(picture);
    EXPECT_NE(rows.thumbnail(0, MediaItemListModel::rowThumbnailSide, 1).cacheKey(), first.cacheKey());
}

// Thousands of files dropped at once are one change of rows, not one per file: the items come listed
// as loading, so no row changes again while they are taken in; a run of them removed is one change too.
TEST(MediaItemListModel, ManyFilesComeAndGoInOneRowChangeEach) {
    ModelHarness h;
    MediaItemListModel rows(h.model);
    MacTableView::SortedRows sorted(&rows);
    sorted.setSortOrder({{Column::status, true}, {Column::name, true}});
    QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&rows, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
    QSignalSpy layout(&sorted, &QAbstractItemModel::layoutChanged);

    QList<MediaSource> sources;
    for (int i = 0; i < 2000; ++i)
        sources.append(MediaSource::file(QUrl::fromLocalFile(QStringLiteral("/photos/IMG_%1.jpg").arg(i))));
    h.model.addSources(sources);
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted.first().at(1).toInt(), 0);
    EXPECT_EQ(inserted.first().at(2).toInt(), 1999);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(layout.count(), 0);
    EXPECT_EQ(rows.index(1999, int(Column::status)).data().toString(), "Reading\u2026");

    ASSERT_TRUE(h.settle());
    QSet<QUuid> firstHalf;
    for (const std::shared_ptr<MediaItem>& item : h.model.items().mid(0, 1000))
        firstHalf.insert(item->id());
    h.model.removeItems(firstHalf);
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(rows.rowCount(), 1000);
}

TEST(MediaItemListModel, NamesFromFilesAreShownAsPlainText) {
    ModelHarness h;
    MediaItemListModel rows(h.model);
    // A name with a slash comes from a photo's file name or a picked copy, never from a path.
    h.add("markup.jpg")->setDisplayName("<b>x</b>.jpg");
    h.add("photo\u202Egpj.png");
    const QModelIndex markup = rows.index(0, int(Column::name));
    EXPECT_EQ(markup.data().toString(), "\u2068<b>x</b>.jpg\u2069");
    const QString tooltip = markup.data(Qt::ToolTipRole).toString();
    EXPECT_TRUE(tooltip.contains("&lt;b&gt;x&lt;/b&gt;.jpg")) << tooltip.toStdString();
    EXPECT_FALSE(tooltip.contains("<b>"));
    EXPECT_EQ(rows.index(1, int(Column::name)).data().toString(), "\u2068photo<RLO>gpj.png\u2069");
}
