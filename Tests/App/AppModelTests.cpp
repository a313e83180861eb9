#include "Moltra/App/AppModel.h"

#include "AppTestSupport.h"
#include "Support/ChildProcess.h"
#include "Support/FileTestSupport.h"
#include "Support/Gate.h"
#include "Support/Support.h"

#include <QFile>
#include <QMutex>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <new>
#include <unistd.h>

using namespace moltra;
using namespace moltra::test_support;

namespace {

using Category = MetadataCategory;
using Preset = KelvoPlan::Preset;
using State = MediaItem::LoadState;

// One spy per change signal of the model.
struct ModelSpies {
    explicit ModelSpies(AppModel& model)
        : items(&model, &AppModel::itemsChanged), selection(&model, &AppModel::selectionChanged),
          inspected(&model, &AppModel::inspectedItemIDChanged), preset(&model, &AppModel::presetChanged),
          plan(&model, &AppModel::planChanged), destination(&model, &AppModel::destinationChanged),
          reencoding(&model, &AppModel::allowReencodingChanged), route(&model, &AppModel::routeChanged),
          alert(&model, &AppModel::alertChanged), search(&model, &AppModel::searchTextChanged),
          derived(&model, &AppModel::derivedChanged) {}
    qsizetype tracked() const {
        return items.count() + selection.count() + inspected.count() + preset.count() + plan.count()
               + destination.count() + reencoding.count() + route.count() + alert.count() + search.count();
    }

    QSignalSpy items, selection, inspected, preset, plan, destination, reencoding, route, alert, search, derived;
};

// Runs the event loop until the queued calls posted so far have been delivered.
void turnEventLoop() { QCoreApplication::processEvents(); }

} // namespace

TEST(AppModelState, AFreshModelStartsSharingSafelyBesideTheOriginal) {
    ModelHarness h;
    const AppModel& m = h.model;
    EXPECT_TRUE(m.items().isEmpty() && m.selection().isEmpty());
    EXPECT_FALSE(m.inspectedItemID() || m.route() || m.alert() || m.allowReencoding());
    EXPECT_EQ(m.preset(), Preset::shareSafely);
    EXPECT_EQ(m.plan(), plan(Preset::shareSafely));
    EXPECT_EQ(m.destination(), ExportDestination::alongsideOriginal(" (cleaned)"));
    EXPECT_EQ(m.searchText(), "");
    EXPECT_FALSE(m.coordinator().activeRun() || m.coordinator().lastRun());

    for (const AppModel::Route route : allCases<AppModel::Route>())
        EXPECT_EQ(fromRawValue<AppModel::Route>(rawValue(route)), route);
    EXPECT_EQ(rawValue(AppModel::Route::confirmReplaceOriginal), "confirmReplaceOriginal");
}

// Items as a view would meet them: read with chosen fields, unread, and failed.
TEST(AppModelQueries, TargetsCleanableAndVisibleItemsFollowSelectionPlanAndFilter) {
    ModelHarness h;
    const auto beach = h.add(
        "Beach Day.JPG", snapshotWith({field("exif.gps.lat", Category::location), field("exif.make", Category::device)},
                                      GeoCoordinate{48.1, 11.5, {}}));
    h.add("protected.tif", snapshotWith({field("tiff.width", Category::location, true)}));
    h.add("camera.heic", snapshotWith({field("exif.model", Category::device)}, GeoCoordinate{1, 2, {}}));
    h.add("kept.jpg", snapshotWith({field("exif.artist", Category::identity)}));
    h.add("forced.jpg", snapshotWith({field("exif.lens", Category::device)}));
    const auto unread = h.add("unread.png");
    // Under a plan that keeps the artist and removes the lens, whatever their categories say.
    KelvoPlan custom = plan(Preset::shareSafely);
    custom.fieldOverrides = {{"exif.artist", false}, {"exif.lens", true}};
    h.model.setPlan(custom);
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(unread->loadState().kind, State::Kind::failed);

    const QStringList all = {"Beach Day.JPG", "protected.tif", "camera.heic", "kept.jpg", "forced.jpg", "unread.png"};
    struct Row {
        const char* name;
        QSet<QUuid> selection;
        QString search;
        QStringList targets;
        QStringList cleanable;
        QStringList visible;
    };
    const QList<Row> rows = {
        {"nothing selected", {}, "", all, {"Beach Day.JPG", "forced.jpg", "unread.png"}, all},
        {"selection in list order",
         {unread->id(), beach->id()},
         "",
         {"Beach Day.JPG", "unread.png"},
         {"Beach Day.JPG", "unread.png"},
         all},
        {"a selection matching no item", {QUuid::createUuid()}, "", {}, {}, all},
        {"a filter in capitals", {}, "BEACH", all, {"Beach Day.JPG", "forced.jpg", "unread.png"}, {"Beach Day.JPG"}},
        {"a filter of one space", {}, " ", all, {"Beach Day.JPG", "forced.jpg", "unread.png"}, {"Beach Day.JPG"}},
        {"a filter matching nothing", {}, ".JPEG", all, {"Beach Day.JPG", "forced.jpg", "unread.png"}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        h.model.setSelection(row.selection);
        h.model.setSearchText(row.search);
        EXPECT_EQ(namesOf(h.model.targetItems()), row.targets);
        EXPECT_EQ(namesOf(h.model.cleanableItems()), row.cleanable);
        EXPECT_EQ(namesOf(h.model.visibleItems()), row.visible);
        // The counts look at every item, whatever is selected or shown.
        EXPECT_EQ(h.model.locatedItemCount(), 2);
        EXPECT_EQ(h.model.removableFieldCount(), 5);
    }

    h.model.setInspectedItemID(beach->id());
    EXPECT_EQ(h.model.inspectedItem(), beach);
    h.model.setInspectedItemID(QUuid::createUuid());
    EXPECT_EQ(h.model.inspectedItem(), nullptr);
}

TEST(AppModelAddSources, NamesEachItemByItsSourceAndTakesAFilePathInAnySpelling) {
    ModelHarness h;
    h.model.addFiles({QUrl::fromLocalFile("/photos/trip/"), QUrl::fromLocalFile("/photos/a.jpg"),
                      QUrl::fromLocalFile("/photos/./b//a.jpg"), QUrl::fromLocalFile("/photos/b/../a.jpg")});
    h.model.addSources({MediaSource::photoAsset("asset-1", "IMG_0042.HEIC", false),
                        MediaSource::temporaryCopy(QUrl::fromLocalFile("/tmp/moltra-import-1"), "Picked.mov")});
    EXPECT_EQ(namesOf(h.model.items()),
              QStringList({"trip", "a.jpg", "a.jpg", "a.jpg", "IMG_0042.HEIC", "Picked.mov"}));
    EXPECT_EQ(h.model.items()[2]->source(), MediaSource::file(QUrl::fromLocalFile("/photos/b/a.jpg")));

    // Any spelling of a held file is that file.
    ModelSpies spies(h.model);
    h.model.addFiles({QUrl::fromLocalFile("/photos//b/./a.jpg"), QUrl::fromLocalFile("/photos/trip")});
    EXPECT_EQ(h.model.items().size(), 6);
    EXPECT_EQ(spies.tracked(), 0);
}

// "bad\xff.jpg" is a legal Linux name; decoded as text it would become its look-alike
// "bad\uFFFD.jpg", and the item would read, clean and replace that file.
TEST(AppModelAddSources, AFileNameThatIsNotUTF8KeepsItsBytes) {
    ModelHarness h;
    h.model.addFiles({QUrl::fromEncoded("file:///photos/./bad%FF.jpg"),
                      QUrl::fromLocalFile(QString::fromUtf8("/photos/bad\uFFFD.jpg"))});
    ASSERT_EQ(h.model.items().size(), 2);
    EXPECT_EQ(h.model.items()[0]->source(), MediaSource::file(QUrl::fromEncoded("file:///photos/bad%FF.jpg")));
}

TEST(AppModelAddSources, AddsWhatIsNotHeldInOneChangeAndStartsOneLoadForEachNewItem) {
    std::atomic<int> reads = 0;
    ModelHarness h([&reads](const QString& path) {
        ++reads;
        return unreadable(path);
    });
    ModelSpies spies(h.model);
    const MediaSource a = MediaSource::file(QUrl::fromLocalFile("/photos/a.jpg"));
    const MediaSource b = MediaSource::file(QUrl::fromLocalFile("/photos/b.jpg"));

    const QList<std::shared_ptr<MediaItem>> first = h.add({a, b, b});
    ASSERT_EQ(first.size(), 3); // a source twice in one call is kept twice
    EXPECT_EQ(spies.items.count(), 1);
    EXPECT_EQ(h.model.inspectedItemID(), first[0]->id());
    for (const std::shared_ptr<MediaItem>& item : first)
        EXPECT_EQ(item->loadState(), State::loading());

    // Held sources are skipped; the inspection stays where it is.
    const MediaSource c = MediaSource::photoAsset("c", "c.jpg", false);
    const QList<std::shared_ptr<MediaItem>> second = h.add({b, c, a});
    ASSERT_EQ(namesOf(second), QStringList{"c.jpg"});
    EXPECT_EQ(spies.items.count(), 2);
    EXPECT_EQ(spies.inspected.count(), 1);
    EXPECT_EQ(h.model.inspectedItemID(), first[0]->id());

    // Nothing new: nothing changes, nothing is said, nothing is loaded.
    h.model.addSources({a, c});
    h.model.addSources({});
    EXPECT_EQ(spies.tracked(), 3);
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(reads.load(), 3); // the photo-library asset goes through the library, not the file reader
    for (const std::shared_ptr<MediaItem>& item : h.model.items())
        EXPECT_EQ(item->loadState().kind, State::Kind::failed);
}

// Thousands of files dropped at once are read a few at a time (as many at once as the loader has
// workers), started in the order they came, each next one as an earlier one ends; one removed
// before its turn is never read.
TEST(AppModelAddSources, FilesAreReadInTurnAndOneRemovedBeforeItsTurnIsNot) {
    Gate gate;
    QMutex mutex;
    QStringList reads;
    ModelHarness h([&](const QString& path) {
        {
            const QMutexLocker lock(&mutex);
            reads.append(QFileInfo(path).fileName());
        }
        gate.pass();
        return unreadable(path);
    });
    OpenGateOnExit openAtEnd(gate);
    QList<MediaSource> sources;
    QStringList names;
    for (int i = 0; i < 40; ++i) {
        names.append(QString::number(i) + ".jpg");
        sources.append(MediaSource::file(QUrl::fromLocalFile("/photos/" + names.last())));
    }
    const QList<std::shared_ptr<MediaItem>> items = h.add(sources);
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.arrived() >= 1; }));
    const qsizetype started = std::count_if(items.begin(), items.end(), [](const std::shared_ptr<MediaItem>& item) {
        return item->loadState().kind == State::Kind::loading;
    });
    EXPECT_GE(started, h.loader.maximumConcurrent());
    EXPECT_LE(started, 2 * h.loader.maximumConcurrent());
    EXPECT_EQ(items.last()->loadState(), State::idle());

    QSet<QUuid> late;
    for (const std::shared_ptr<MediaItem>& item : items.mid(20))
        late.insert(item->id());
    h.model.removeItems(late);
    gate.open();
    ASSERT_TRUE(h.settle());
    // Read side by side: in whatever order the workers reached them.
    std::sort(reads.begin(), reads.end(), [](const QString& a, const QString& b) {
        return a.section(u'.', 0, 0).toInt() < b.section(u'.', 0, 0).toInt();
    });
    EXPECT_EQ(reads, names.mid(0, 20));
    for (const std::shared_ptr<MediaItem>& item : items.mid(0, 20))
        EXPECT_EQ(item->loadState().kind, State::Kind::failed);
    for (const std::shared_ptr<MediaItem>& item : items.mid(20))
        EXPECT_EQ(item->loadState(), State::idle());
}

// A listed file shows its size on disk until it is read. The size is looked up after the add, off
// the GUI thread, and never replaces the size a read found; a folder and a missing file have none.
TEST(AppModelAddSources, FilesNotReadYetTakeTheirSizeOnDiskAfterTheAdd) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const auto file = [&folder](const QString& name, qsizetype bytes) {
        QFile out(folder.filePath(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly) && out.write(QByteArray(bytes, 'x')) == bytes);
        return MediaSource::file(QUrl::fromLocalFile(out.fileName()));
    };
    ModelHarness h;
    const QList<std::shared_ptr<MediaItem>> items =
        h.add({file("a.jpg", 2048), file("b.jpg", 4096), file("read.jpg", 100),
               MediaSource::file(QUrl::fromLocalFile(folder.path())),
               MediaSource::file(QUrl::fromLocalFile(folder.filePath("gone.jpg")))});
    ASSERT_EQ(items.size(), 5);
    for (const std::shared_ptr<MediaItem>& item : items)
        EXPECT_EQ(item->byteCount(), 0) << qPrintable(item->displayName());
    items[2]->setByteCount(7); // as a read finishing first would

    ASSERT_TRUE(QTest::qWaitFor([&] { return items[0]->byteCount() > 0 && items[1]->byteCount() > 0; }));
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(items[0]->byteCount(), 2048);
    EXPECT_EQ(items[1]->byteCount(), 4096);
    EXPECT_EQ(items[2]->byteCount(), 7);
    EXPECT_EQ(items[3]->byteCount(), 0);
    EXPECT_EQ(items[4]->byteCount(), 0);
}

// Hundreds of files: their sizes come a part at a time, in more than one turn of the event loop, and
// every file still gets its own.
TEST(AppModelAddSources, SizesOfManyFilesArriveOverSeveralTurnsEachOnItsOwnFile) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    constexpr int kFiles = 300;
    QList<MediaSource> sources;
    for (int i = 0; i < kFiles; ++i) {
        QFile out(folder.filePath(QStringLiteral("%1.jpg").arg(i)));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly) && out.write(QByteArray(i + 1, 'x')) == i + 1);
        sources.append(MediaSource::file(QUrl::fromLocalFile(out.fileName())));
    }
    ModelHarness h;
    int turn = 0;
    QTimer turns;
    turns.setInterval(0);
    QObject::connect(&turns, &QTimer::timeout, [&turn] { ++turn; });
    turns.start();
    const QList<std::shared_ptr<MediaItem>> items = h.add(sources);
    ASSERT_EQ(items.size(), kFiles);
    QSet<int> turnsWithSizes;
    for (const std::shared_ptr<MediaItem>& item : items)
        QObject::connect(item.get(), &MediaItem::byteCountChanged, item.get(),
                         [&turnsWithSizes, &turn] { turnsWithSizes.insert(turn); });

    ASSERT_TRUE(QTest::qWaitFor([&] {
        return std::all_of(items.begin(), items.end(), [](const auto& item) { return item->byteCount() > 0; });
    }));
    for (int i = 0; i < kFiles; ++i)
        EXPECT_EQ(items[i]->byteCount(), i + 1) << i;
    EXPECT_GT(turnsWithSizes.size(), 2);
}

namespace {

// In a process of its own, under a user of its own that may start no thread beyond those the
// process has: lists files of 1 to `count` bytes, more than one look-up job's worth, and prints how
// many show their size on disk. A look-up that never ends is killed by the parent.
const bool sizesUnderThreadLimit = registerChild("sizesUnderThreadLimit", [](const QStringList& arguments) {
    const int count = arguments.value(0).toInt();
    QTemporaryDir folder;
    QList<MediaSource> sources;
    for (int i = 0; i < count; ++i) {
        const QString path = folder.filePath(QString::number(i) + ".jpg");
        if (!writeFile(path, QByteArray(i + 1, 'x')))
            return 1;
        sources.append(MediaSource::file(QUrl::fromLocalFile(path)));
    }
    // The folder becomes the user's, so that it can look in and remove the folder at the end.
    if (::chown(QFile::encodeName(folder.path()).constData(), childUser(), childUser()) != 0)
        return 1;
    ModelHarness h;
    if (const int failed = limitThreadsAsOwnUser(currentThreadCount()))
        return failed;

    const QList<std::shared_ptr<MediaItem>> items = h.add(sources);
    const auto sized = [&items] {
        int right = 0;
        for (qsizetype i = 0; i < items.size(); ++i)
            right += items[i]->byteCount() == i + 1 ? 1 : 0;
        return right;
    };
    (void)QTest::qWaitFor([&] { return sized() == count; }, 20000);
    std::printf("%d", sized());
    return 0;
});

} // namespace

// Without a thread to look them up on, the sizes are looked up on the GUI thread, never left to a
// job that cannot start.
TEST(AppModelAddSources, FilesTakeTheirSizeOnDiskUnderALimitOnThreads) {
    if (!isRoot())
        GTEST_SKIP() << "only root can give the test process a user of its own, whose threads alone are counted";
    const ChildRun run = runChild("sizesUnderThreadLimit", {"300"}, 60000);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "300");
}

TEST(AppModelAddSources, AReadThatRunsOutOfMemoryFailsTheItemInsteadOfLeavingItLoading) {
    ModelHarness h([](const QString&) -> QByteArray { throw std::bad_alloc(); });
    const std::shared_ptr<MediaItem> item = h.add("big.jpg");
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(item->loadState(), State::failed("Moltra ran into an internal error."));
}

TEST(AppModelAddSources, ARemovedItemFinishesItsLoadHoldingTheItemUntilItEnds) {
    Gate gate;
    ModelHarness h([&gate](const QString&) {
        gate.pass();
        return readFixture("image/photo.png");
    });
    OpenGateOnExit openAtEnd(gate);
    std::shared_ptr<MediaItem> item = h.add("photo.png");
    const std::weak_ptr<MediaItem> watched = item;
    QList<State> states;
    QObject::connect(item.get(), &MediaItem::loadStateChanged, item.get(),
                     [&states, raw = item.get()] { states.append(raw->loadState()); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.arrived() == 1; }));

    h.model.removeAll();
    item.reset();
    EXPECT_FALSE(watched.expired());
    gate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return watched.expired(); }, 20000));
    EXPECT_EQ(states, QList<State>{State::ready()});
}

TEST(AppModelRemoveItems, TheInspectionMovesToTheFirstRemainingItemAndUnknownIdentifiersStillNotify) {
    ModelHarness h;
    const QList<std::shared_ptr<MediaItem>> items =
        h.add({MediaSource::photoAsset("1", "one.jpg", false), MediaSource::photoAsset("2", "two.jpg", false),
               MediaSource::photoAsset("3", "three.jpg", false)});
    h.model.setSelection({items[0]->id(), items[1]->id()});
    h.model.setInspectedItemID(items[1]->id());
    ModelSpies spies(h.model);

    // An inspected item that stays, stays inspected.
    h.model.removeItems({items[0]->id()});
    EXPECT_EQ(namesOf(h.model.items()), QStringList({"two.jpg", "three.jpg"}));
    EXPECT_EQ(h.model.selection(), QSet<QUuid>{items[1]->id()});
    EXPECT_EQ(h.model.inspectedItemID(), items[1]->id());

    h.model.removeItems({items[1]->id()});
    EXPECT_EQ(h.model.inspectedItemID(), items[2]->id());
    EXPECT_TRUE(h.model.selection().isEmpty());

    const qsizetype inspectedBefore = spies.inspected.count();
    h.model.removeItems({QUuid::createUuid()});
    EXPECT_EQ(spies.items.count(), 3);
    EXPECT_EQ(spies.selection.count(), 3);
    EXPECT_EQ(spies.inspected.count(), inspectedBefore);

    h.model.removeItems({items[2]->id()});
    EXPECT_FALSE(h.model.inspectedItemID());
    EXPECT_TRUE(h.model.items().isEmpty());

    // removeAll on an empty model: still empty, the list and the selection still notify.
    h.model.removeAll();
    EXPECT_TRUE(h.model.items().isEmpty() && h.model.selection().isEmpty() && !h.model.inspectedItemID());
    EXPECT_EQ(spies.items.count(), 5);
    EXPECT_EQ(spies.selection.count(), 5);
}

TEST(AppModelSignals, EqualAssignmentsAreSilentWhileInPlaceEditsAndAlertsAlwaysNotify) {
    ModelHarness h;
    const std::shared_ptr<MediaItem> item = h.add("a.jpg");
    const QUuid id = item->id();
    h.model.setSelection({id});
    h.model.setRoute(AppModel::Route::clean);
    h.model.setSearchText("a");
    h.model.setDestination(ExportDestination::folder(QUrl::fromLocalFile("/out"), " (cleaned)"));
    ModelSpies spies(h.model);

    h.model.setSelection(QSet<QUuid>{id});
    h.model.setInspectedItemID(id);
    h.model.setPlan(plan(Preset::shareSafely));
    h.model.setDestination(ExportDestination::folder(QUrl::fromLocalFile("/out"), " (cleaned)"));
    h.model.setAllowReencoding(false);
    h.model.setRoute(AppModel::Route::clean);
    h.model.setSearchText("a");
    h.model.setPreset(Preset::shareSafely);
    EXPECT_EQ(spies.tracked(), 0);

    // A different destination differs by its payload too.
    h.model.setDestination(ExportDestination::folder(QUrl::fromLocalFile("/elsewhere"), " (cleaned)"));
    EXPECT_EQ(spies.destination.count(), 1);

    h.model.toggleSelection(id);
    EXPECT_TRUE(h.model.selection().isEmpty());
    h.model.toggleSelection(id);
    EXPECT_EQ(h.model.selection(), QSet<QUuid>{id});
    EXPECT_EQ(spies.selection.count(), 2);

    h.model.setItems(h.model.items());
    EXPECT_EQ(spies.items.count(), 1);
    const AppModel::AlertContent alert{QUuid::createUuid(), "t", "m"};
    h.model.setAlert(alert);
    h.model.setAlert(alert);
    h.model.setAlert(std::nullopt);
    h.model.setAlert(std::nullopt);
    EXPECT_EQ(spies.alert.count(), 4);
}

TEST(AppModelSignals, DerivedChangesAreCoalescedIntoOneSignalPerTurnOfTheEventLoop) {
    ModelHarness h;
    QList<MediaSource> sources;
    for (int i = 0; i < 500; ++i)
        sources.append(MediaSource::file(QUrl::fromLocalFile("/photos/" + QString::number(i) + ".jpg")));
    const QList<std::shared_ptr<MediaItem>> items = h.add(sources);
    ASSERT_TRUE(h.settle());
    turnEventLoop();
    ModelSpies spies(h.model);

    for (const std::shared_ptr<MediaItem>& item : items)
        item->setSnapshot(snapshotWith({field("exif.gps.lat", Category::location)}));
    EXPECT_EQ(spies.derived.count(), 0); // queued, not sent while the change is being made
    turnEventLoop();
    EXPECT_EQ(spies.derived.count(), 1);

    // Each input on its own gives one more; the route and the destination are none.
    const QList<std::function<void()>> inputs = {
        [&] { h.model.setSelection({items[0]->id()}); },
        [&] { h.model.setSearchText("1"); },
        [&] { h.model.setInspectedItemID(items[3]->id()); },
        [&] { h.model.setField(field("exif.make", Category::device), true); },
        [&] { items[1]->setDisplayName("renamed.jpg"); },
        [&] { items[2]->setKind(ContainerKind::png); },
        [&] { h.model.removeItems({items[4]->id()}); },
    };
    for (const std::function<void()>& change : inputs) {
        const qsizetype before = spies.derived.count();
        change();
        turnEventLoop();
        EXPECT_EQ(spies.derived.count(), before + 1);
    }
    const qsizetype before = spies.derived.count();
    h.model.setRoute(AppModel::Route::settings);
    h.model.setDestination(ExportDestination::shareOnly());
    items[4]->setSnapshot(std::nullopt); // no longer held
    turnEventLoop();
    EXPECT_EQ(spies.derived.count(), before);
}
