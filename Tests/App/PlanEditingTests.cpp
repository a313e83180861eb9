/*
 * Drives AppModel through plan edits and clean requests, then checks the plan, preset, route,
 * alert or run that comes out. The plan tests edit a model that starts on the shareSafely preset,
 * where a single edit can move the preset as well as the plan. The request tests call
 * requestClean(), which ends in an alert, a confirmation route or a run. A run goes on after the
 * call returns, so its final outcomes are read only after finishedRun() has let the harness
 * settle.
 */
#include "Moltra/App/AppModel.h"

#include "AppTestSupport.h"
#include "Support/FileTestSupport.h"
#include "Support/Support.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

using namespace moltra;
using namespace moltra::test_support;

namespace {

using Category = MetadataCategory;
using Preset = KelvoPlan::Preset;
using Route = AppModel::Route;

// The categories of the preset a new model starts with, written out so that the rows below do not
// depend on plan() for them. Device is not among them, which lets the tests use a camera make as a
// field the plan leaves alone.
const QSet<Category> kShareSafely = {Category::location, Category::identity, Category::software, Category::thumbnail};

// Two read files: "a.jpg" with a position, a camera make and its orientation; "b.jpg" with a
// place name only it carries.
struct TwoFiles {
    TwoFiles() {
        a = h.add("a.jpg", snapshotWith({gps, make, orientation}));
        b = h.add("b.jpg", snapshotWith({place}));
        // Both snapshots must be in place before a test edits the plan, because switching a
        // category looks at the fields of the read files.
        EXPECT_TRUE(h.settle());
    }
    const MetadataField gps = field("exif.gps.latitude", Category::location);
    const MetadataField make = field("exif.make", Category::device);
    // Its category is in the starting plan, so only the last argument, which marks the field
    // protected, keeps it from being removed.
    const MetadataField orientation = field("exif.orientation", Category::location, true);
    const MetadataField place = field("xmp.city", Category::location);
    // Declared before a and b, so the harness is destroyed after these two references to its
    // items.
    ModelHarness h;
    std::shared_ptr<MediaItem> a, b;
};

// Waits for the run the model started, and for the loads.
std::shared_ptr<CleanRun> finishedRun(ModelHarness& h) {
    EXPECT_TRUE(h.settle());
    return h.model.coordinator().lastRun();
}

} // namespace

TEST(AppModelPlanEditing, PresetsCategoriesAndFieldsMoveThePlanAndThePresetTogether) {
    // One case: the edits to make, then the whole state expected after them. In overrides, true
    // means remove the field and false means keep it, whatever its category says.
    struct Row {
        const char* name;
        std::function<void(TwoFiles&)> steps;
        Preset preset;
        QSet<Category> categories;
        QHash<QString, bool> overrides;
    };
    const QList<Row> rows = {
        {"keeping one field makes the plan custom",
         [](TwoFiles& f) { f.h.model.setField(f.gps, false); },
         Preset::custom,
         kShareSafely,
         {{"exif.gps.latitude", false}}},
        {"an override that agrees with its category is still recorded",
         [](TwoFiles& f) { f.h.model.setField(f.gps, true); },
         Preset::custom,
         kShareSafely,
         {{"exif.gps.latitude", true}}},
        {"choosing the current preset again drops the override",
         [](TwoFiles& f) {
             f.h.model.setField(f.gps, false);
             // The first step already turned the preset to custom, so this puts the shareSafely
             // plan back, with no overrides.
             f.h.model.setPreset(Preset::shareSafely);
         },
         Preset::shareSafely,
         kShareSafely,
         {}},
        {"choosing custom keeps the plan",
         [](TwoFiles& f) {
             f.h.model.setField(f.gps, false);
             f.h.model.setCategory(Category::device, true);
             // The two edits have already led to custom. Choosing it must not put another plan
             // over them, so the added category and the override both stay.
             f.h.model.setPreset(Preset::custom);
         },
         Preset::custom,
         kShareSafely + QSet<Category>{Category::device},
         {{"exif.gps.latitude", false}}},
        {"a named preset puts its own plan in place",
         [](TwoFiles& f) { f.h.model.setPreset(Preset::locationOnly); },
         Preset::locationOnly,
         {Category::location},
         {}},
        {"location off",
         [](TwoFiles& f) { f.h.model.setCategory(Category::location, false); },
         Preset::custom,
         {Category::identity, Category::software, Category::thumbnail},
         {}},
        {"location off and on again",
         [](TwoFiles& f) {
             f.h.model.setCategory(Category::location, false);
             // The preset follows from the plan: without location it is custom, as in the row
             // above, and with location back the plan equals shareSafely's again.
             f.h.model.setCategory(Category::location, true);
         },
         Preset::shareSafely,
         kShareSafely,
         {}},
        {"an override of another category survives a switch",
         [](TwoFiles& f) {
             f.h.model.setField(f.make, true);
             // Location is already in the plan, so the switch could only drop overrides of
             // location fields. The make belongs to device, so its override stays and keeps the
             // preset at custom.
             f.h.model.setCategory(Category::location, true);
         },
         Preset::custom,
         kShareSafely,
         {{"exif.make", true}}},
        {"without a selection the category's overrides go in every read file",
         [](TwoFiles& f) {
             f.h.model.setField(f.gps, false);
             f.h.model.setField(f.place, false);
             // The position is only in a.jpg and the place name only in b.jpg. Both overrides go,
             // so both files were looked through, and the plan matches the preset again.
             f.h.model.setCategory(Category::location, true);
         },
         Preset::shareSafely,
         kShareSafely,
         {}},
        {"an override of a field found only outside the selection survives",
         [](TwoFiles& f) {
             // Narrows the category switch below to the fields of a.jpg. The override of xmp.city
             // can still be set, but the switch does not find that field and leaves it, so the
             // preset stays custom.
             f.h.model.setSelection({f.a->id()});
             f.h.model.setField(f.gps, false);
             f.h.model.setField(f.place, false);
             f.h.model.setCategory(Category::location, true);
         },
         Preset::custom,
         kShareSafely,
         {{"xmp.city", false}}},
        {"removing a category the plan lacks still matches the preset",
         [](TwoFiles& f) {
             f.h.model.setPreset(Preset::everything);
             // The set of categories is the same afterwards, so the preset must stay. Going to
             // custom on every switch would fail here.
             f.h.model.setCategory(Category::colorProfile, false);
         },
         Preset::everything,
         plan(Preset::everything).categories,
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new model for each row, so no edit carries over into the next.
        TwoFiles f;
        row.steps(f);
        EXPECT_EQ(f.h.model.preset(), row.preset);
        EXPECT_EQ(f.h.model.plan().categories, row.categories);
        EXPECT_EQ(f.h.model.plan().fieldOverrides, row.overrides);
    }
}

TEST(AppModelPlanEditing, EveryEditNotifiesExceptAProtectedFieldWhichChangesNothing) {
    TwoFiles f;
    QSignalSpy planSpy(&f.h.model, &AppModel::planChanged);
    QSignalSpy presetSpy(&f.h.model, &AppModel::presetChanged);

    f.h.model.setField(f.orientation, false);
    EXPECT_EQ(f.h.model.plan(), plan(Preset::shareSafely));
    // Counts cannot be negative, so a sum of zero means that neither signal was sent.
    EXPECT_EQ(planSpy.count() + presetSpy.count(), 0);

    // In place, so notified even when the category was already in the plan.
    f.h.model.setCategory(Category::location, true);
    EXPECT_EQ(planSpy.count(), 1);
    // The plan still equals shareSafely's, so the preset has not moved.
    EXPECT_EQ(presetSpy.count(), 0);
    f.h.model.setField(f.gps, false);
    f.h.model.setField(f.gps, false);
    // One from the category and two from the fields: the second, identical edit is notified too.
    // The preset changes only once, from shareSafely to custom.
    EXPECT_EQ(planSpy.count(), 3);
    EXPECT_EQ(presetSpy.count(), 1);
}

TEST(AppModelPlanEditing, WillRemoveFollowsTheOverrideThenTheCategoryButNeverAProtectedField) {
    ModelHarness h;
    KelvoPlan p = plan(Preset::locationOnly);
    // Each override contradicts what would hold without it: a protected field set to go, a
    // location field set to stay, and a device field set to go although the plan has only
    // location.
    p.fieldOverrides = {{"exif.orientation", true}, {"exif.gps.latitude", false}, {"exif.make", true}};
    h.model.setPlan(p);
    EXPECT_FALSE(h.model.willRemove(field("exif.orientation", Category::other, true)));
    EXPECT_FALSE(h.model.willRemove(field("exif.gps.latitude", Category::location)));
    EXPECT_TRUE(h.model.willRemove(field("exif.make", Category::device)));
    // No override here or on the next line, so the category decides: location is in the plan,
    // device is not.
    EXPECT_TRUE(h.model.willRemove(field("exif.gps.longitude", Category::location)));
    EXPECT_FALSE(h.model.willRemove(field("exif.model", Category::device)));
}

TEST(AppModelCleanRequest, WithNothingToCleanAnAlertShowsEachTimeAndNothingStarts) {
    ModelHarness h;
    const QString message = "The files you selected do not contain any of the metadata this plan targets.";
    // Title and message are compared as English text, so the locale is fixed whatever the machine
    // uses.
    LocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
    QSignalSpy alerts(&h.model, &AppModel::alertChanged);

    h.model.requestClean(); // no files at all
    ASSERT_TRUE(h.model.alert());
    EXPECT_EQ(h.model.alert()->title, "Nothing to remove");
    EXPECT_EQ(h.model.alert()->message, message);

    // Read files carrying nothing the plan removes, with the sheet open and originals to replace.
    h.add("camera.jpg", snapshotWith({field("exif.make", Category::device)}));
    h.model.setRoute(Route::clean);
    // With something to clean this would lead to the confirmation. The route checked below stays
    // at clean, so the check for an empty request comes first.
    h.model.setDestination(ExportDestination::replaceOriginal());
    // Copied now, because the next request replaces the alert.
    const QUuid first = h.model.alert()->id;
    h.model.requestClean();
    ASSERT_TRUE(h.model.alert());
    // The text is the same both times. The new id is what tells the second alert from the first.
    EXPECT_NE(h.model.alert()->id, first);
    EXPECT_EQ(h.model.alert()->message, message);
    EXPECT_EQ(alerts.count(), 2);
    EXPECT_EQ(h.model.route(), Route::clean);
    EXPECT_FALSE(h.model.coordinator().activeRun() || h.model.coordinator().lastRun());
}

TEST(AppModelCleanRequest, ReplacingOriginalsOnlyAsksForConfirmation) {
    ModelHarness h;
    h.add("a.jpg", snapshotWith({field("exif.gps.latitude", Category::location)}));
    h.model.setDestination(ExportDestination::replaceOriginal());
    // The file has a location field that the plan removes, so only the destination can hold the
    // run back.
    h.model.requestClean();
    EXPECT_EQ(h.model.route(), Route::confirmReplaceOriginal);
    EXPECT_FALSE(h.model.alert());
    EXPECT_FALSE(h.model.coordinator().activeRun());
}

// The run accounts for every target: a read file carrying nothing the plan removes is already
// clean at once, from what was read; the cleanable ones, unread ones included, are cleaned in turn.
TEST(AppModelCleanRequest, OtherwiseARunStartsOverEveryTargetCleaningTheCleanableOnes) {
    ModelHarness h;
    h.add("unread-1.jpg");
    MetadataSnapshot read = snapshotWith({field("exif.make", Category::device)});
    read.kind = ContainerKind::jpeg;
    read.capability = RemovalCapability::lossless;
    const std::shared_ptr<MediaItem> camera = h.add("camera.jpg", read);
    h.add("unread-2.jpg");
    // Read by the platform's reader only: what it shows says nothing of what it holds.
    MetadataSnapshot opaque = snapshotWith({});
    opaque.kind = ContainerKind::unknown;
    opaque.capability = RemovalCapability::unsupported;
    h.add("opaque.bin", opaque);
    // Only the unread files count. camera.jpg carries just a device field, which the plan keeps,
    // and opaque.bin is unsupported, yet the run below still takes in all four.
    ASSERT_EQ(h.model.cleanableItems().size(), 2);
    h.model.setRoute(Route::clean);

    h.model.requestClean();
    // Taken before anything turns the event loop, while the run has only the outcome it was given
    // at the start.
    const std::shared_ptr<CleanRun> run = h.model.coordinator().activeRun();
    ASSERT_TRUE(run);
    EXPECT_EQ(run->totalCount(), 4);
    EXPECT_EQ(h.model.route(), Route::run);
    ASSERT_EQ(run->outcomes().size(), 1);
    const KelvoOutcome clean = run->outcomes()[0];
    EXPECT_EQ(clean.sourceName, "camera.jpg");
    EXPECT_EQ(clean.status, KelvoOutcome::Status::nothingToRemove());
    ASSERT_TRUE(clean.before && clean.after);
    EXPECT_EQ(clean.before->fields, camera->snapshot()->fields);
    EXPECT_EQ(clean.after->kind, ContainerKind::jpeg);
    // No file was written for it, so there is no strategy, check or output to report.
    EXPECT_FALSE(clean.strategy || clean.verification || clean.outputURL);
    EXPECT_EQ(camera->outcome()->id, clean.id);

    // The same run object moves from activeRun() to lastRun() when it ends.
    EXPECT_EQ(finishedRun(h), run);
    ASSERT_EQ(run->outcomes().size(), 4);
    // camera.jpg was added second but comes first, as it was settled at the start. The others keep
    // the order of the list.
    EXPECT_EQ(run->outcomes()[1].sourceName, "unread-1.jpg");
    EXPECT_EQ(run->outcomes()[2].sourceName, "unread-2.jpg");
    EXPECT_EQ(run->outcomes()[3].sourceName, "opaque.bin");
    for (qsizetype i = 1; i < 4; ++i)
        EXPECT_EQ(run->outcomes()[i].status.kind, KelvoOutcome::Status::Kind::failed) << i;
    // A failed file was still reached.
    EXPECT_EQ(run->notReachedCount(), 0);
}

// Stopped before its first file, a run still says which files were already clean, and names the
// others as not reached.
TEST(AppModelCleanRequest, AStoppedRunCountsTheFilesAlreadyCleanAndNamesTheRestNotReached) {
    LocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
    ModelHarness h;
    MetadataSnapshot read = snapshotWith({field("exif.make", Category::device)});
    read.kind = ContainerKind::jpeg;
    read.capability = RemovalCapability::lossless;
    const std::shared_ptr<MediaItem> first = h.add("unread-1.jpg");
    h.add("camera.jpg", read);
    const std::shared_ptr<MediaItem> last = h.add("unread-2.jpg");

    h.model.requestClean();
    // Nothing turns the event loop between the two calls, so the run is stopped before it takes a
    // file.
    h.model.coordinator().cancel();
    const std::shared_ptr<CleanRun> run = finishedRun(h);
    ASSERT_TRUE(run);
    // The one file counted is camera.jpg, settled when the run started.
    EXPECT_EQ(run->summary(), "Stopped after 1 of 3 files. 1 already clean.");
    // Compared as a list, so the order in which the files were added matters too.
    EXPECT_EQ(run->notReachedItemIDs(), QList<QUuid>({first->id(), last->id()}));
    EXPECT_EQ(run->notReachedCount(), 2);
}

// A PNG whose text chunk hides a whole EXIF block with a position our parser does not read: only
// the system's reader sees it, so under "Location Only" the lossless result fails verification
// and only re-encoding can clean it. Its loads fail, so it stays cleanable.
TEST(AppModelCleanRequest, TheRequestReachesTheEngineWithThePlanAndTheReencodingChoice) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("profile.png");
    // The engine has to read real bytes here, unlike in the tests above, whose files exist only by
    // name.
    ASSERT_TRUE(writeFile(path, readFixture("verification/raw-profile.png")));
    ModelHarness h;
    h.model.addFiles({QUrl::fromLocalFile(path)});
    h.model.setPreset(Preset::locationOnly);

    h.model.requestClean();
    std::shared_ptr<CleanRun> run = finishedRun(h);
    ASSERT_TRUE(run && run->outcomes().size() == 1);
    EXPECT_EQ(run->outcomes()[0].status.kind, KelvoOutcome::Status::Kind::failed);
    // The reason matters: a file that could not be read would also end as failed.
    EXPECT_TRUE(run->outcomes()[0].status.reason.startsWith("The cleaned file did not pass verification"))
        << run->outcomes()[0].status.reason.toStdString();
    // A result that fails verification must not be left beside the source.
    EXPECT_FALSE(QFile::exists(dir.filePath("profile (cleaned).png")));

    // The only thing changed between the two requests, so the different result shows that the
    // choice reached the engine.
    h.model.setAllowReencoding(true);
    h.model.requestClean();
    run = finishedRun(h);
    ASSERT_TRUE(run && run->outcomes().size() == 1);
    const KelvoOutcome& outcome = run->outcomes()[0];
    EXPECT_EQ(outcome.status, KelvoOutcome::Status::cleaned()) << outcome.status.reason.toStdString();
    EXPECT_EQ(outcome.strategy, KelvoStrategy::reencode);
    EXPECT_TRUE(QFile::exists(dir.filePath("profile (cleaned).png")));
}
