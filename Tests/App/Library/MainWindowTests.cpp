// The main window's content and its sidebar: the decisions as plain functions, then the widgets
// installed in a window as the shell installs them.

#include "Moltra/App/Components/EmptyStateView.h"
#include "Moltra/App/Components/PlainText.h"
#include "Moltra/App/Components/PresetRow.h"
#include "Moltra/App/Library/LibraryGridView.h"
#include "Moltra/App/Library/MacRootView.h"
#include "Moltra/App/Library/MacTableView.h"
#include "Moltra/App/Library/MediaItemListModel.h"
#include "Moltra/App/Library/SourceSidebar.h"
#include "Moltra/CleanFlow/CleanSheet.h"
#include "Moltra/Inspector/InspectorView.h"
#include "Moltra/Platform/FileNames.h"

#include "App/AppTestSupport.h"
#include "Inspector/CardTestSupport.h"
#include "Support/Support.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace moltra;
using namespace moltra::test_support;

namespace {

using Category = MetadataCategory;
using Mode = MacRootView::BrowsingMode;
using Section = SourceSidebar::Section;

// A place for photos that should count as located; the tests use it only as present or absent.
const GeoCoordinate somewhere{48.85, 2.35, {}};

// The place-name lookup of a photo with a place is declined, so none is left waiting for an answer
// when a test ends.
struct NoPlaceNames {
    // The geocoder is installed through a static call and so reaches beyond this object. It has to
    // be in place before an item with a place is added.
    NoPlaceNames() {
        auto geocoder = std::make_shared<FakeGeocoder>();
        geocoder->declines = true;
        ReverseGeocoder::install(geocoder);
    }
    ~NoPlaceNames() { ReverseGeocoder::install(nullptr); }
};

// The content installed in a window of its own, as the shell does, and shown.
struct Window {
    // Tests that load real files pass an empty FileReader instead of the default `unreadable`.
    explicit Window(MediaLoader::FileReader reader = &unreadable) : h(std::move(reader)) {
        view = new MacRootView(h.model, h.defaults);
        view->install(window);
        window.resize(1180, 760);
        window.show();
        // Visibility, layout and focus are checked later, so the window has to be on screen first.
        // The check cannot be fatal, because ASSERT does not compile in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // The model tells views of derived changes one turn of the event loop later.
    static void settle() { QCoreApplication::processEvents(); }

    // Answers the page the stack shows at the moment: the empty state, the list or the gallery.
    QWidget* shownContent() const { return view->findChild<QStackedWidget*>()->currentWidget(); }
    QWidget* button(const char* name) const { return window.findChild<QWidget*>(QLatin1StringView(name)); }

    // Declared first, so it is built before the model and destroyed after it: the declining
    // geocoder is there for the model's whole life.
    NoPlaceNames noPlaceNames;
    // Declared before `window`, so the window is destroyed while the model its widgets listen to
    // still exists.
    ModelHarness h;
    QMainWindow window;
    MacRootView* view;
};

// Drags `data` onto the widget and drops it there, as the desktop delivers a drop: the drop goes to
// the widget that took the drag. Answers whether the drop was taken.
bool drop(QWidget* widget, QMimeData* data) {
    const QPoint at = widget->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    // Qt offers a drag to the widget and then to its parents until one accepts, and remembers
    // which one did. The drop sent next goes there, so a child that takes no drops itself still
    // works.
    QCoreApplication::sendEvent(widget, &enter);
    QDropEvent dropped(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    // Ignored beforehand, so that it ends up accepted only if a handler accepted it.
    dropped.ignore();
    QCoreApplication::sendEvent(widget, &dropped);
    // Both answers count: a widget that takes the drag but refuses the drop makes this false.
    return enter.isAccepted() && dropped.isAccepted();
}

} // namespace

// --- Decisions ----------------------------------------------------------------------------------

TEST(MainWindowRules, TheSubtitleCountsFilesFieldsAndPlaces) {
    // The digit grouping comes from the locale: "1,200" holds for US English but not everywhere.
    LocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
    struct Case {
        qint64 items, fields, located;
        const char* expected;
    };
    // A count of zero leaves its part out, separator included: 1 file, 0 fields and 1 place read
    // "1 file · 1 with location". Without files the whole text is empty.
    for (const Case& c :
         {Case{0, 0, 0, ""}, Case{1, 0, 0, "1 file"}, Case{2, 1, 0, "2 files · 1 metadata field"},
          Case{1, 0, 1, "1 file · 1 with location"}, Case{3, 41, 2, "3 files · 41 metadata fields · 2 with location"},
          Case{1200, 5000, 0, "1,200 files · 5,000 metadata fields"}})
        EXPECT_EQ(MacRootView::subtitle(c.items, c.fields, c.located), QString::fromUtf8(c.expected)) << c.expected;
}

TEST(MainWindowRules, TheStoredBrowsingModeReadsAsTheTableUnlessItSaysGrid) {
    struct Case {
        // No stored value and an empty stored one are separate cases, hence the optional.
        std::optional<const char*> stored;
        Mode expected;
    };
    for (const Case& c : {Case{"grid", Mode::grid}, Case{"table", Mode::table}, Case{"list", Mode::table},
                          Case{"Grid", Mode::table}, Case{"", Mode::table}, Case{std::nullopt, Mode::table}}) {
        // Made anew for each case, so the value of one cannot be read by the next.
        InMemoryUserDefaults defaults;
        if (c.stored)
            defaults.setText(QStringLiteral("browsingMode"), QString::fromLatin1(*c.stored));
        // The match is exact: "Grid" with a capital is as unknown as "list" and falls back to the
        // table.
        EXPECT_EQ(MacRootView::storedBrowsingMode(defaults), c.expected) << c.stored.value_or("nothing");
    }
    EXPECT_EQ(allCases<Mode>(), (QList<Mode>{Mode::grid, Mode::table}));
    EXPECT_EQ(title(Mode::grid), QStringLiteral("Gallery"));
    EXPECT_EQ(title(Mode::table), QStringLiteral("List"));
}

TEST(MainWindowRules, TheSidebarShowsTheSessionOnlyWithItems) {
    // The lists are compared in order, so this also fixes where the session stands: between adding
    // and the plan.
    EXPECT_EQ(SourceSidebar::sections(false), (QList<Section>{Section::add, Section::plan, Section::footer}));
    EXPECT_EQ(SourceSidebar::sections(true),
              (QList<Section>{Section::add, Section::session, Section::plan, Section::footer}));
    // The verb follows the number: one "reveals", three "reveal".
    EXPECT_EQ(SourceSidebar::locationText(1), QStringLiteral("1 reveals your location"));
    EXPECT_EQ(SourceSidebar::locationText(3), QStringLiteral("3 reveal your location"));
}

// --- The window ---------------------------------------------------------------------------------

TEST(MainWindow, TheEmptyStateShowsWithoutItemsButNotWhenTheFilterHidesEveryRow) {
    Window w;
    EXPECT_EQ(w.shownContent(), w.view->emptyState());
    EXPECT_EQ(w.view->subtitleLabel()->text(), QString());
    EXPECT_EQ(w.window.windowTitle(), QStringLiteral("Moltra"));
    // The minimum is set on the window by installing the content; the test's own size of 1180 by
    // 760 lies above it.
    EXPECT_EQ(w.window.minimumSize(), QSize(900, 560));

    w.h.add(QStringLiteral("beach.jpg"), snapshotWith({field("gps.latitude", Category::location)}, somewhere));
    w.h.add(QStringLiteral("dog.jpg"));
    Window::settle();
    // Nothing is stored in the defaults, so the list is the mode shown once there are items.
    EXPECT_EQ(w.shownContent(), w.view->table());
    // dog.jpg was added without a snapshot. It counts as a file but brings no fields and no place.
    EXPECT_EQ(w.view->subtitleLabel()->text(), QStringLiteral("2 files · 1 metadata field · 1 with location"));

    // Every keystroke reaches the model; the list empties, the empty state stays away and the
    // subtitle still counts every item.
    QSignalSpy searched(&w.h.model, &AppModel::searchTextChanged);
    QTest::keyClicks(w.view->filterField(), QStringLiteral("zz"));
    // Two keys give two signals, counted before the event loop is run again, so the field does not
    // wait to collect keystrokes.
    EXPECT_EQ(searched.count(), 2);
    EXPECT_EQ(w.h.model.searchText(), QStringLiteral("zz"));
    Window::settle();
    // Neither name contains "zz", so the list has no rows although the model has two items. The
    // empty state has to go by the items, not by the rows.
    EXPECT_EQ(w.view->table()->model()->rowCount(), 0);
    EXPECT_EQ(w.shownContent(), w.view->table());
    EXPECT_EQ(w.view->subtitleLabel()->text(), QStringLiteral("2 files · 1 metadata field · 1 with location"));
    QTest::keyClick(w.view->filterField(), Qt::Key_Backspace);
    EXPECT_EQ(w.h.model.searchText(), QStringLiteral("z"));

    // The model's filter shows in the field.
    w.h.model.setSearchText(QStringLiteral("dog"));
    // Checked without settling: the field follows the model's search text at once, unlike derived
    // values such as the subtitle.
    EXPECT_EQ(w.view->filterField()->text(), QStringLiteral("dog"));

    w.h.model.removeAll();
    Window::settle();
    EXPECT_EQ(w.shownContent(), w.view->emptyState());
    EXPECT_EQ(w.view->subtitleLabel()->text(), QString());
}

TEST(MainWindow, CleanIsOnOnlyWithSomethingToCleanAndItsShortcutOpensTheSheetOnce) {
    Window w;
    QWidget* button = w.button("clean-button");
    ASSERT_TRUE(button);
    // The main action shows its label beside its symbol: an eraser alone reads as "clear".
    auto* tool = qobject_cast<QToolButton*>(button);
    ASSERT_TRUE(tool);
    EXPECT_EQ(tool->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    EXPECT_EQ(tool->text(), QStringLiteral("Clean\u2026"));
    // The action and its button are checked separately, since the shortcut and the mouse reach the
    // command by different ways.
    EXPECT_FALSE(w.view->cleanAction()->isEnabled());
    EXPECT_FALSE(button->isEnabled());

    // A file that holds only what it needs to display has nothing to clean.
    w.h.add(QStringLiteral("plain.jpg"), snapshotWith({field("tiff.orientation", Category::other, true)}));
    Window::settle();
    EXPECT_FALSE(button->isEnabled());
    // A file not read yet may hold anything.
    w.h.add(QStringLiteral("unread.jpg"));
    Window::settle();
    // The item that has not been read turns the button on although the other item still has
    // nothing to clean: one candidate is enough.
    EXPECT_TRUE(button->isEnabled());

    w.window.activateWindow();
    // Qt fires a window's shortcuts only while that window is active, so the key presses below
    // would otherwise do nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
    QSignalSpy routed(&w.h.model, &AppModel::routeChanged);
    QTest::keyClick(&w.window, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(w.h.model.route(), AppModel::Route::clean);
    QTest::keyClick(&w.window, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    w.view->startClean();
    // The second press and the direct call find the route already at `clean`. They must not
    // announce it again, which could open a second sheet.
    EXPECT_EQ(routed.count(), 1);
    EXPECT_EQ(w.view->cleanAction()->text(), QStringLiteral("Clean…"));
}

TEST(MainWindow, TheViewPickerSwitchesTheListAndStoresTheMode) {
    Window w;
    // Without an item the empty state would cover the list and the gallery, and the mode could not
    // be seen.
    w.h.add(QStringLiteral("a.jpg"));
    Window::settle();
    QAction* gallery = w.view->browsingModeAction(Mode::grid);
    QAction* list = w.view->browsingModeAction(Mode::table);
    EXPECT_TRUE(list->isChecked());
    EXPECT_EQ(w.shownContent(), w.view->table());
    for (const auto& [name, title] :
         {std::pair{"view-picker-grid", "Gallery"}, std::pair{"view-picker-table", "List"}}) {
        // The name says which view a button gives and the description which control it belongs to,
        // so "List" makes sense when read on its own.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(w.button(name));
        EXPECT_EQ(accessible->text(QAccessible::Name), QLatin1StringView(title));
        EXPECT_EQ(accessible->text(QAccessible::Description), QStringLiteral("View"));
    }

    QTest::mouseClick(w.button("view-picker-grid"), Qt::LeftButton);
    // The two modes exclude each other: checking one has to uncheck the other, not just change the
    // content.
    EXPECT_TRUE(gallery->isChecked());
    EXPECT_FALSE(list->isChecked());
    EXPECT_EQ(w.shownContent(), w.view->gallery());
    // The mode is written as soon as it is chosen, so a view built later on the same defaults can
    // start with it.
    EXPECT_EQ(w.h.defaults->text(QStringLiteral("browsingMode")), QStringLiteral("grid"));
    EXPECT_EQ(w.view->gallery()->tileSize(), 120);

    // A new window starts in the stored mode; an unknown stored value shows the list and stays.
    MacRootView again(w.h.model, w.h.defaults);
    // Built on the same defaults, this second view takes the mode stored by the click above.
    EXPECT_EQ(again.browsingMode(), Mode::grid);
    w.h.defaults->setText(QStringLiteral("browsingMode"), QStringLiteral("list"));
    MacRootView unknown(w.h.model, w.h.defaults);
    EXPECT_EQ(unknown.browsingMode(), Mode::table);
    EXPECT_TRUE(unknown.browsingModeAction(Mode::table)->isChecked());
    // Falling back to the table only affects what is shown. Writing "table" here would replace the
    // stored value merely because a window was opened.
    EXPECT_EQ(w.h.defaults->text(QStringLiteral("browsingMode")), QStringLiteral("list"));
}

TEST(MainWindow, TheInspectorPaneFollowsTheInspectedItemAndKeepsItsWidth) {
    Window w;
    EXPECT_FALSE(w.view->inspector()->isVisible());
    // Adding the first item also makes it the inspected one, which is what brings the pane up
    // below.
    const auto item = w.h.add(QStringLiteral("a.jpg"), snapshotWith({field("exif.make", Category::device)}));
    Window::settle();
    ASSERT_TRUE(w.view->inspector()->isVisible());
    EXPECT_EQ(w.view->inspector()->item(), item);

    // The sizes are the sidebar's, the content's and the inspector's, in that order.
    QList<int> sizes = w.view->splitter()->sizes();
    const int moved = sizes[2] + 60;
    // What the inspector gains the content gives up. The sum stays equal to the splitter's width,
    // so the splitter has no reason to rescale the sizes.
    sizes[1] -= 60;
    sizes[2] = moved;
    w.view->splitter()->setSizes(sizes);
    // Confirms that the width was really taken. Had a minimum or maximum limited it, the
    // comparison after reopening would prove nothing.
    EXPECT_EQ(w.view->splitter()->sizes()[2], moved);

    // Ending the inspection hides the pane and lets go of the item at once; no settling is needed.
    w.h.model.setInspectedItemID(std::nullopt);
    EXPECT_FALSE(w.view->inspector()->isVisible());
    EXPECT_EQ(w.view->inspector()->item(), nullptr);
    w.h.model.setInspectedItemID(item->id());
    ASSERT_TRUE(w.view->inspector()->isVisible());
    // A hidden pane has no width in the splitter, so the one the user dragged has to be kept and
    // given back on showing.
    EXPECT_EQ(w.view->splitter()->sizes()[2], moved);
    EXPECT_GE(w.view->sidebar()->width(), 200);
    EXPECT_LE(w.view->sidebar()->width(), 300);

    // A field the inspector keeps makes the plan custom, and the sidebar's check follows.
    auto* disclosure = w.view->inspector()->findChild<QAbstractButton*>(QStringLiteral("category-disclosure-device"));
    ASSERT_TRUE(disclosure);
    // The category is opened first, as a user would do to reach the button of a single field.
    disclosure->click();
    auto* keep = w.view->inspector()->findChild<QAbstractButton*>(QStringLiteral("field-removal-button"));
    ASSERT_TRUE(keep);
    keep->click();
    EXPECT_EQ(w.h.model.preset(), KelvoPlan::Preset::custom);
    // The sidebar has to hear of a change made in another pane, through the model they share.
    EXPECT_TRUE(w.view->sidebar()->presetRow(KelvoPlan::Preset::custom)->isChecked());
    EXPECT_FALSE(w.view->sidebar()->presetRow(KelvoPlan::Preset::shareSafely)->isChecked());
}

TEST(MainWindow, EveryColumnOfTheListShowsBesideTheInspectorAtTheFirstSize) {
    using Column = MediaItemListModel::Column;
    Window w;
    const struct {
        const char* name;
        ContainerKind kind;
        qint64 bytes;
        RemovalCapability capability;
    } files[] = {
        {"IMG_20240517_142233.jpg", ContainerKind::jpeg, 3'412'554, RemovalCapability::lossless},
        {"Holiday at the lake.mov", ContainerKind::quickTime, 48'120'003, RemovalCapability::lossless},
        {"DSC01234.ARW", ContainerKind::raw, 24'500'111, RemovalCapability::protectedFormat},
        {"scan.pdf", ContainerKind::pdf, 982, RemovalCapability::unsupported},
    };
    for (const auto& file : files) {
        // A location in each file fills the risk column as well and makes the inspector show,
        // which leaves the list less room.
        MetadataSnapshot snapshot = snapshotWith({field("exif.gps", Category::location)}, somewhere);
        snapshot.capability = file.capability;
        const auto item = w.h.add(QString::fromUtf8(file.name), snapshot);
        // Kind and size are set after the add, so the columns first hold other content and have to
        // adapt to the change.
        item->setKind(file.kind);
        item->setByteCount(file.bytes);
    }
    Window::settle();
    ASSERT_TRUE(w.view->inspector()->isVisible());

    MacTableView* table = w.view->table();
    QHeaderView* header = table->horizontalHeader();
    // Built the way the view sets up its own option, with the table's font. Otherwise the
    // delegate's size hints would measure other text than the table draws.
    QStyleOptionViewItem option;
    option.initFrom(table);
    option.font = table->font();
    option.fontMetrics = table->fontMetrics();
    // Columns narrower than a cell or their title, or reaching past the pane's edge.
    const auto cut = [&] {
        QList<int> columns;
        for (int c = 0; c < MediaItemListModel::columnTotal; ++c) {
            bool fits = header->sectionViewportPosition(c) + header->sectionSize(c) <= table->viewport()->width();
            // The name column may shorten its text and takes whatever width is left, so only its
            // right edge is checked here.
            if (c != int(Column::name)) {
                const QString title = table->model()->headerData(c, Qt::Horizontal).toString();
                // Strictly wider than the title, because a header needs some margin around its
                // text. For cells equality is enough, as the size hint already covers the whole
                // cell.
                fits = fits && header->sectionSize(c) > header->fontMetrics().horizontalAdvance(title);
                for (int row = 0; row < table->model()->rowCount(); ++row)
                    fits = fits
                           && header->sectionSize(c)
                                  >= table->itemDelegate()->sizeHint(option, table->model()->index(row, c)).width();
            }
            if (!fits)
                columns.append(c);
        }
        return columns;
    };
    // The columns follow the cells a moment after they change.
    (void)QTest::qWaitFor([&] { return cut().isEmpty(); });
    // The result of the wait is dropped. If it ran out of time, this comparison fails and prints
    // the columns that are still cut.
    EXPECT_EQ(cut(), QList<int>());
    // A maximum of zero means that there is nothing to scroll sideways.
    EXPECT_EQ(table->horizontalScrollBar()->maximum(), 0);
    // The name takes the rest, room for a dozen characters beside its thumbnail.
    EXPECT_GE(header->sectionSize(int(Column::name)),
              MediaItemListModel::rowThumbnailSide
                  + table->fontMetrics().horizontalAdvance(QStringLiteral("IMG_20…3.jpg")));

    // Columns hold still while a filter narrows the rows.
    QList<int> widths;
    for (int c = 0; c < MediaItemListModel::columnTotal; ++c)
        widths.append(header->sectionSize(c));
    // Only scan.pdf stays, whose name, size and format are short. Columns fitted to the visible
    // rows would shrink now.
    w.view->filterField()->setText(QStringLiteral("scan"));
    // Nothing is expected to happen, so there is no condition to wait for. The pause gives a
    // delayed resize time to show itself.
    QTest::qWait(300);
    for (int c = 0; c < MediaItemListModel::columnTotal; ++c)
        EXPECT_EQ(header->sectionSize(c), widths[c]) << c;
}

TEST(MainWindow, DropsOfLocalFilesAreTakenAndOthersRefused) {
    Window w;
    // The byte 0xFF does not occur in valid UTF-8, so a path that passes through a QString without
    // special care would lose it.
    const QByteArray badName("/photos/bad\xff.jpg");
    auto* files = new QMimeData;
    // Written as raw text, since the point is how %FF is decoded from what the desktop sends;
    // setUrls() would start from URLs already parsed.
    files->setData(QStringLiteral("text/uri-list"),
                   "file:///photos/a.jpg\r\nfile:///photos/b.mov\r\nfile:///photos/bad%FF.jpg\r\n");
    files->setData(QStringLiteral("text/plain"), "/photos/a.jpg\n/photos/b.mov\n"); // as file managers add
    // The same data is dropped several times and the events only borrow it, so the test keeps it
    // until the end.
    const std::unique_ptr<QMimeData> owned(files);
    // Wherever it lands: on the list, the sidebar or the inspector.
    EXPECT_TRUE(drop(w.view->sidebar()->viewport(), files));
    // Fatal because the third item is read next; items keep the order of the dropped URLs.
    ASSERT_EQ(w.h.model.items().size(), 3);
    // A name that is not UTF-8 keeps its bytes.
    EXPECT_EQ(FileNames::nativePath(FileNames::localPath(w.h.model.items()[2]->source().as<MediaSource::File>()->url)),
              badName);

    QMimeData empty;
    QMimeData web;
    web.setUrls({QUrl(QStringLiteral("https://example.com/a.jpg")), QUrl(QStringLiteral("https://example.com/b"))});
    // Data without URLs and data with only web addresses are both refused, so the desktop can show
    // that nothing would be added.
    for (QMimeData* data : {&empty, &web})
        EXPECT_FALSE(drop(w.view->table()->viewport(), data));
    EXPECT_EQ(w.h.model.items().size(), 3);
    // Files that are already in the model are still accepted as a drop; they just add no second
    // item, as the last count shows.
    EXPECT_TRUE(drop(w.view->table()->viewport(), files));
    EXPECT_TRUE(drop(w.view->inspector(), files));
    const QList<QLineEdit*> fields = w.view->inspector()->findChildren<QLineEdit*>();
    // Without a field the loop would check nothing and still pass.
    ASSERT_FALSE(fields.isEmpty());
    for (QLineEdit* field : fields) {
        // A QLineEdit takes dropped text by default and would insert the text/plain part. The drop
        // has to get past it to the window's own handling.
        EXPECT_TRUE(drop(field, files));
        EXPECT_EQ(field->text(), QString()); // not taken as a query
    }
    EXPECT_EQ(w.h.model.items().size(), 3); // each file once
}

TEST(MainWindow, ADroppedFifoAndFolderFailWithTheReasonAndAJpegLoads) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString fifo = folder.filePath(QStringLiteral("pipe"));
    // Opening a pipe for reading can block until something writes to it. Such a file has to be
    // recognised by its type before it is read, or loading would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString photos = folder.filePath(QStringLiteral("Photos"));
    ASSERT_TRUE(QDir().mkdir(photos));
    // The empty reader lets the items load from disk, which these files need.
    Window w(MediaLoader::FileReader{});

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(fifo), QUrl::fromLocalFile(photos),
                  QUrl::fromLocalFile(QStringLiteral(MOLTRA_FIXTURES_DIR "/exif/camera.jpg"))});
    EXPECT_TRUE(drop(w.view->emptyState(), &data));
    // Unlike Window::settle(), which runs pending events once, this waits for loading to finish
    // and says whether it did.
    ASSERT_TRUE(w.h.settle());
    const auto& items = w.h.model.items();
    ASSERT_EQ(items.size(), 3);
    // Each item has a result of its own: the two failures keep their reasons and do not stop the
    // photo dropped with them.
    EXPECT_EQ(items[0]->loadState(), MediaItem::LoadState::failed(QStringLiteral("“pipe” is not a regular file.")));
    EXPECT_EQ(items[1]->loadState(),
              MediaItem::LoadState::failed(QStringLiteral(
                  "“Photos” is a folder. Moltra adds files, not folders: add the files inside it instead.")));
    EXPECT_EQ(items[2]->loadState().kind, MediaItem::LoadState::Kind::ready);
    EXPECT_EQ(items[2]->kind(), ContainerKind::jpeg);
}

// A dropped folder is refused with the reason: its row says "Failed" and why, and the clean
// sheet says why it cannot clean.
TEST(MainWindow, ADroppedFolderFailsOnItsRowAndTheSheetSaysWhy) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString photos = folder.filePath(QStringLiteral("Photos"));
    ASSERT_TRUE(QDir().mkdir(photos));
    // With a readable photo inside, a drop that went into the folder would show up as a row that
    // loads.
    ASSERT_TRUE(writeFile(photos + QStringLiteral("/inside.jpg"), readFixture("exif/camera.jpg")));
    Window w(MediaLoader::FileReader{});
    w.view->setBrowsingMode(Mode::table);

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(photos)});
    EXPECT_TRUE(drop(w.view->emptyState(), &data));
    ASSERT_TRUE(w.h.settle());
    ASSERT_EQ(w.h.model.items().size(), 1); // the folder, not what it holds
    const QString reason =
        QStringLiteral("“Photos” is a folder. Moltra adds files, not folders: add the files inside it instead.");
    Window::settle();

    QAbstractItemModel* rows = w.view->table()->model();
    ASSERT_EQ(rows->rowCount(), 1);
    // Makes a new index on each call, for the single row, so no index is kept across a change of
    // the model.
    const auto cell = [&](MediaItemListModel::Column column) { return rows->index(0, int(column)); };
    EXPECT_EQ(cell(MediaItemListModel::Column::status).data().toString(), QStringLiteral("Failed"));
    // The cell itself has room only for "Failed", so the reason goes to the tooltip and, for
    // screen readers, the accessible description.
    EXPECT_EQ(cell(MediaItemListModel::Column::status).data(Qt::AccessibleDescriptionRole).toString(),
              displayText(reason));
    EXPECT_TRUE(cell(MediaItemListModel::Column::status).data(Qt::ToolTipRole).toString().contains("is a folder"));
    EXPECT_EQ(cell(MediaItemListModel::Column::risk).data().toString(), QString()); // no "Clean"
    EXPECT_EQ(cell(MediaItemListModel::Column::format).data().toString(), QString());

    // The sheet counts the file, but says why Clean is off.
    CleanSheet sheet(w.h.model);
    // A widget counts as visible only when its window is shown, and the label's visibility is
    // checked below.
    sheet.show();
    Window::settle();
    EXPECT_FALSE(sheet.findChild<QPushButton*>(QStringLiteral("start-clean"))->isEnabled());
    auto* why = sheet.findChild<QLabel*>(QStringLiteral("start-disabled-reason"));
    ASSERT_TRUE(why);
    EXPECT_TRUE(why->isVisible());
    // The sheet puts its own sentence before the reason stored on the item, so the row and the
    // sheet give the same explanation.
    EXPECT_EQ(why->text(), QStringLiteral("Moltra could not read the file: ") + displayText(reason));
}

TEST(MainWindow, TabGoesFromTheToolbarThroughTheSidebarTheListAndTheInspector) {
    Window w;
    // With a place, so that the inspector shows a card whose control is made after the window.
    w.h.add(QStringLiteral("a.jpg"), snapshotWith({field("exif.make", Category::device)}, somewhere));
    w.h.add(QStringLiteral("b.jpg"), snapshotWith({field("exif.model", Category::device)}));
    Window::settle();
    w.window.activateWindow();
    // Keyboard focus belongs to the active window; without this there may be no focused widget to
    // send Tab to.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));

    // Every button of the toolbar is named for assistive technology.
    QToolBar* toolBar = w.view->toolBar();
    // Direct children only, so buttons nested inside other toolbar widgets are not counted.
    const QList<QToolButton*> buttons = toolBar->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly);
    ASSERT_GE(buttons.size(), 5);
    for (QToolButton* button : buttons) {
        if (!button->isVisible())
            continue; // the toolbar's own overflow button
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
        EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty()) << button->objectName().toStdString();
    }
    EXPECT_EQ(w.view->filterField()->accessibleName(), QStringLiteral("Filter files"));

    // A widget is not its own ancestor, so the table is also compared directly. A stop outside the
    // four panes answers with its object name and shows up in the path.
    const auto paneOf = [&](QWidget* widget) -> QString {
        if (!widget)
            return QStringLiteral("none");
        if (toolBar->isAncestorOf(widget))
            return QStringLiteral("toolbar");
        if (w.view->sidebar()->isAncestorOf(widget))
            return QStringLiteral("sidebar");
        if (widget == w.view->table() || w.view->table()->isAncestorOf(widget))
            return QStringLiteral("list");
        if (w.view->inspector()->isAncestorOf(widget))
            return QStringLiteral("inspector");
        return widget->objectName();
    };
    // Starts from a known button, so that the path begins with "toolbar" whatever had the focus
    // before.
    w.window.findChild<QWidget*>(QStringLiteral("view-picker-grid"))->setFocus(Qt::TabFocusReason);
    QStringList visited{paneOf(QApplication::focusWidget())};
    QStringList unnamed; // stops a screen reader could not name, such as a pane's own scroll area
    // Five entries are the four panes and the return to the first. The limit of 80 presses ends
    // the loop if the focus is trapped in one pane.
    for (int press = 0; press < 80 && visited.size() < 5; ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focused = QApplication::focusWidget();
        const QString pane = paneOf(focused);
        // Only a change of pane is recorded, so the number of stops within a pane does not matter,
        // but going back to an earlier pane does.
        if (pane != visited.last())
            visited.append(pane);
        // Checked at each stop, not per pane, and collected, so one failure lists the classes of
        // all unnamed stops.
        if (focused && QAccessible::queryAccessibleInterface(focused)->text(QAccessible::Name).isEmpty())
            unnamed.append(QString::fromLatin1(focused->metaObject()->className()));
    }
    EXPECT_EQ(visited.join(QStringLiteral(" > ")).toStdString(), "toolbar > sidebar > list > inspector > toolbar");
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(QStringLiteral(", ")).toStdString();
}

// --- The sidebar --------------------------------------------------------------------------------

struct Sidebar {
    // Shown because the tests ask isVisible(), which is false for every child of a hidden widget.
    Sidebar() { sidebar.show(); }
    PresetRow* row(KelvoPlan::Preset preset) const { return sidebar.presetRow(preset); }
    QString text(const char* name) const { return sidebar.findChild<QLabel*>(QLatin1StringView(name))->text(); }

    // Before `sidebar`, which is built from the model and has to be destroyed first.
    ModelHarness h;
    SourceSidebar sidebar{h.model};
};

TEST(SourceSidebar, PresetRowsShowTheModelsPresetAndClickingOneAppliesIt) {
    Sidebar s;
    using Preset = KelvoPlan::Preset;
    for (Preset preset : allCases<Preset>()) {
        ASSERT_TRUE(s.row(preset));
        EXPECT_EQ(s.row(preset)->objectName(), QStringLiteral("sidebar-preset-") + rawValue(preset));
        // A new model starts with the shareSafely preset, so that row alone is checked.
        EXPECT_EQ(s.row(preset)->isChecked(), preset == Preset::shareSafely);
        EXPECT_EQ(s.row(preset)->accessibleDescription(), subtitle(preset));
    }

    // A field kept in the inspector makes the plan custom, and the check moves there.
    const MetadataField make = field("exif.make", Category::device);
    // The flag has the same sense as willRemove() below. The choice for a single field is enough
    // to make the plan custom.
    s.h.model.setField(make, true);
    EXPECT_TRUE(s.row(Preset::custom)->isChecked());
    EXPECT_FALSE(s.row(Preset::shareSafely)->isChecked());
    // Custom again keeps those choices; another preset, even one chosen again, puts its plan back.
    QTest::mouseClick(s.row(Preset::custom), Qt::LeftButton);
    // Clicking Custom while it is already the preset must not reset the plan: the choice made
    // above still holds.
    EXPECT_TRUE(s.h.model.willRemove(make));
    QTest::mouseClick(s.row(Preset::locationOnly), Qt::LeftButton);
    EXPECT_EQ(s.h.model.preset(), Preset::locationOnly);
    // The whole plan is compared, not just the preset's name, so a choice left over from the
    // custom plan would be noticed.
    EXPECT_EQ(s.h.model.plan(), plan(Preset::locationOnly));
    EXPECT_TRUE(s.row(Preset::locationOnly)->isChecked());
    // Changes the plan for the very category that locationOnly is about. If the edit had altered
    // the stored preset, choosing it again would bring back the changed plan.
    s.h.model.setField(field("gps.latitude", Category::location), false);
    QTest::mouseClick(s.row(Preset::custom), Qt::LeftButton);
    QTest::mouseClick(s.row(Preset::locationOnly), Qt::LeftButton);
    EXPECT_EQ(s.h.model.plan(), plan(Preset::locationOnly));
}

TEST(SourceSidebar, SettingsOpensOnce) {
    Sidebar s;
    QSignalSpy routed(&s.h.model, &AppModel::routeChanged);
    auto* settings = s.sidebar.findChild<QToolButton*>(QStringLiteral("sidebar-settings"));
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->accessibleName(), QStringLiteral("Settings"));
    settings->click();
    // The route is already `settings` at the second click, so the model has nothing to announce
    // and the count stays at one.
    settings->click();
    EXPECT_EQ(s.h.model.route(), AppModel::Route::settings);
    EXPECT_EQ(routed.count(), 1);
}

TEST(SourceSidebar, ThisSessionFollowsAddsAndRemovals) {
    Sidebar s;
    QWidget* session = s.sidebar.section(Section::session);
    EXPECT_FALSE(session->isVisible());

    // Read or not, every item counts as a file; only read ones add fields.
    s.h.add(QStringLiteral("unread.jpg"));
    // Holds without settling, so the section appears with the add itself. The field count further
    // down is derived and is read only after the event loop has run.
    EXPECT_TRUE(session->isVisible());
    EXPECT_EQ(s.text("session-file-count"), QStringLiteral("1"));
    EXPECT_EQ(s.text("session-field-count"), QStringLiteral("0"));
    EXPECT_FALSE(s.sidebar.findChild<QWidget*>(QStringLiteral("session-location"))->isVisible());

    s.h.add(QStringLiteral("beach.jpg"),
            snapshotWith({field("gps.latitude", Category::location), field("exif.make", Category::device),
                          field("tiff.orientation", Category::other, true)},
                         somewhere));
    Window::settle();
    EXPECT_EQ(s.text("session-file-count"), QStringLiteral("2"));
    // Three fields were added but two count: the orientation, marked as needed for display, is
    // left out.
    EXPECT_EQ(s.text("session-field-count"), QStringLiteral("2"));
    EXPECT_TRUE(s.sidebar.findChild<QWidget*>(QStringLiteral("session-location"))->isVisible());
    const QList<QLabel*> labels =
        s.sidebar.findChild<QWidget*>(QStringLiteral("session-location"))->findChildren<QLabel*>();
    // A single label, so the number and the words form one sentence that is read out in one go.
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels[0]->text(), QStringLiteral("1 reveals your location"));

    s.h.model.removeAll();
    // Removing the last item hides the section at once, again without settling.
    EXPECT_FALSE(session->isVisible());
}
