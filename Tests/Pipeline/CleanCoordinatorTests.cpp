#include "Moltra/Pipeline/CleanCoordinator.h"

#include "Moltra/Pipeline/CleanCoordinatorTesting.h"
#include "Moltra/Pipeline/ExportService.h"
#include "Moltra/Pipeline/PhotoLibraryAccess.h"
#include "Moltra/Platform/FileSystem.h"
#include "Moltra/Platform/InMemoryPhotoLibrary.h"
#include "Support/FileTestSupport.h"
#include "Support/Support.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <new>
#include <stdexcept>

using namespace moltra;
using namespace moltra::test_support;

namespace moltra {
void PrintTo(const KelvoOutcome::Status& status, std::ostream* out) {
    *out << title(status).toStdString() << ": " << status.reason.toStdString();
}
} // namespace moltra

namespace {

using Status = KelvoOutcome::Status;
using Request = CleanCoordinator::Request;

// Waits until the run has ended, its end steps included.
void waitUntilFinished(const std::shared_ptr<CleanRun>& run) {
    if (run->isFinished())
        return;
    QSignalSpy finished(run.get(), &CleanRun::isFinishedChanged);
    ASSERT_TRUE(finished.wait(60000));
}

// A plan that targets nothing, so every readable file ends "nothing to remove".
Request keepEverything(ExportDestination destination = ExportDestination::alongsideOriginal(" (cleaned)")) {
    return {KelvoPlan{}, std::move(destination), KelvoEngine::Options{}};
}

// Files in a temporary folder, each a copy of one fixture, wrapped as items.
class Folder {
public:
    Folder() { EXPECT_TRUE(dir_.isValid()); }
    QString path() const { return dir_.path(); }
    QString filePath(const QString& name) const { return dir_.filePath(name); }

    std::shared_ptr<MediaItem> add(const QString& name, const QString& fixture = "image/photo.jpg") {
        EXPECT_TRUE(writeFile(filePath(name), readFixture(fixture)));
        return std::make_shared<MediaItem>(MediaSource::file(QUrl::fromLocalFile(filePath(name))), name);
    }
    QList<std::shared_ptr<MediaItem>> add(int count) {
        QList<std::shared_ptr<MediaItem>> items;
        for (int i = 1; i <= count; ++i)
            items.append(add(QString::number(i) + ".jpg"));
        return items;
    }
    QStringList entries() const {
        return QDir(path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

private:
    QTemporaryDir dir_;
};

} // namespace

TEST(CleanCoordinatorDestination, FollowsTheSourceAndKeepsPDFsOutOfThePhotoLibrary) {
    const QUrl folderURL = QUrl::fromLocalFile("/tmp/out");
    const ExportDestination alongside = ExportDestination::alongsideOriginal(" (x)");
    const ExportDestination folder = ExportDestination::folder(folderURL, " (x)");
    const ExportDestination photos = ExportDestination::photoLibrary();
    const ExportDestination replace = ExportDestination::replaceOriginal();
    const ExportDestination share = ExportDestination::shareOnly();
    const ExportDestination besidePDF = ExportDestination::alongsideOriginal(" (cleaned)");

    const MediaSource file = MediaSource::file(QUrl::fromLocalFile("/tmp/a.jpg"));
    const MediaSource asset = MediaSource::photoAsset("id-1", "IMG_1.JPG", false);
    const MediaSource copy = MediaSource::temporaryCopy(QUrl::fromLocalFile("/tmp/c.jpg"), "c.jpg");

    struct Row {
        ExportDestination requested;
        MediaSource source;
        ExportDestination image; // for a JPEG
        ExportDestination pdf;
    };
    const QList<Row> rows = {
        {alongside, file, alongside, alongside},
        {alongside, asset, photos, share},
        {alongside, copy, photos, share},
        {folder, file, folder, folder},
        {folder, asset, folder, folder},
        {folder, copy, folder, folder},
        {photos, file, photos, besidePDF},
        {photos, asset, photos, share},
        {photos, copy, photos, share},
        {replace, file, replace, replace},
        {replace, asset, photos, share},
        {replace, copy, replace, replace},
        {share, file, share, share},
        {share, asset, share, share},
        {share, copy, share, share},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE((title(row.requested) + " / " + QString::number(row.source.value().index())).toStdString());
        EXPECT_EQ(CleanCoordinator::effectiveDestination(row.requested, row.source, ContainerKind::jpeg), row.image);
        EXPECT_EQ(CleanCoordinator::effectiveDestination(row.requested, row.source, ContainerKind::pdf), row.pdf);
        EXPECT_EQ(CleanCoordinator::effectiveDestination(row.requested, row.source, ContainerKind::quickTime),
                  row.image);
    }
}

TEST(CleanCoordinatorRun, AnEmptyListIsActiveWhenStartReturnsAndEndsOnceItsTaskRuns) {
    CleanCoordinator coordinator;
    QSignalSpy active(&coordinator, &CleanCoordinator::activeRunChanged);
    const std::shared_ptr<CleanRun> run = coordinator.start({}, keepEverything());
    EXPECT_EQ(coordinator.activeRun(), run);
    EXPECT_EQ(run->totalCount(), 0);
    EXPECT_FALSE(run->isFinished());
    EXPECT_EQ(active.count(), 1);

    waitUntilFinished(run);
    EXPECT_TRUE(run->outcomes().isEmpty());
    EXPECT_FALSE(run->wasCancelled());
    EXPECT_EQ(coordinator.lastRun(), run);
    EXPECT_EQ(coordinator.activeRun(), nullptr);
    EXPECT_EQ(active.count(), 2);
}

TEST(CleanCoordinatorRun, EachFileGetsAnOutcomeAndAFailureDoesNotStopTheRun) {
    Folder folder;
    const std::shared_ptr<MediaItem> gone = folder.add("gone.jpg");
    const std::shared_ptr<MediaItem> raw = folder.add("photo.dng", "image/photo.dng");
    const std::shared_ptr<MediaItem> plain = folder.add("plain.jpg");
    ASSERT_TRUE(QFile::remove(folder.filePath("gone.jpg")));
    MetadataSnapshot earlier;
    earlier.byteCount = 7;
    gone->setSnapshot(earlier);
    raw->setSnapshot(earlier);
    const QStringList before = folder.entries();

    CleanCoordinator coordinator;
    const std::shared_ptr<CleanRun> run = coordinator.start({gone, raw, plain}, keepEverything());
    waitUntilFinished(run);

    ASSERT_EQ(run->outcomes().size(), 3);
    const auto readError =
        thrownError<FileSystem::Failure>([&] { FileSystem::readWhole(folder.filePath("gone.jpg")); });
    ASSERT_TRUE(readError);
    const KelvoOutcome& failed = run->outcomes()[0];
    EXPECT_EQ(failed.sourceName, "gone.jpg");
    EXPECT_EQ(failed.status, Status::failed(readError->localizedDescription()));
    EXPECT_FALSE(failed.before || failed.after || failed.strategy || failed.verification || failed.outputURL);
    EXPECT_EQ(gone->snapshot()->byteCount, 7); // a failed file keeps its snapshot
    EXPECT_EQ(gone->outcome()->id, failed.id);

    // A camera RAW file is left alone, with what it carries as its before snapshot.
    const KelvoOutcome& skipped = run->outcomes()[1];
    EXPECT_EQ(skipped.status, Status::skipped(explanation(RemovalCapability::protectedFormat)));
    EXPECT_TRUE(skipped.status.reason.startsWith("This is a camera RAW negative."));
    ASSERT_TRUE(skipped.before);
    EXPECT_EQ(skipped.before->byteCount, readFixture("image/photo.dng").size());
    EXPECT_EQ(skipped.before->capability, RemovalCapability::protectedFormat);
    EXPECT_TRUE(skipped.before->pixelWidth);
    EXPECT_FALSE(skipped.after || skipped.strategy || skipped.verification);
    EXPECT_EQ(raw->snapshot()->byteCount, 7);

    // Nothing targeted: nothing written, and the item shows what the engine read.
    const KelvoOutcome& clean = run->outcomes()[2];
    EXPECT_EQ(clean.status, Status::nothingToRemove());
    ASSERT_TRUE(clean.after);
    EXPECT_EQ(plain->snapshot()->byteCount, clean.after->byteCount);
    EXPECT_EQ(clean.strategy, KelvoStrategy::containerSurgery);
    EXPECT_TRUE(clean.removedFields.isEmpty() && clean.retainedFields.isEmpty() && !clean.outputURL);
    EXPECT_EQ(folder.entries(), before);
}

TEST(CleanCoordinatorRun, APhotoThatLeftTheLibraryFailsWithTheLibrarysText) {
    auto library = std::make_shared<InMemoryPhotoLibrary>();
    PhotoLibraryScope scope(library);
    auto item = std::make_shared<MediaItem>(MediaSource::photoAsset("gone", "IMG_1.JPG", false), "IMG_1.JPG");

    CleanCoordinator coordinator;
    const std::shared_ptr<CleanRun> run = coordinator.start({item}, keepEverything());
    waitUntilFinished(run);
    ASSERT_EQ(run->outcomes().size(), 1);
    EXPECT_EQ(run->outcomes()[0].status,
              Status::failed(PhotoLibraryAccess::AccessError::assetNotFound().localizedDescription()));
}

// A library that throws what has no description of its own: the error must still end as the
// file's outcome, not leave the pipeline's thread.
class ThrowingLibrary : public InMemoryPhotoLibrary {
public:
    explicit ThrowingLibrary(std::function<void()> thrower) : thrower_(std::move(thrower)) {}
    std::optional<Asset> fetchAsset(const QString&) override {
        thrower_();
        return std::nullopt;
    }

private:
    std::function<void()> thrower_;
};

TEST(CleanCoordinatorRun, AnErrorWithoutADescriptionFailsTheFileOnly) {
    struct Case {
        std::function<void()> thrower;
        const char* reason;
    };
    const Case cases[] = {
        {[] { throw std::bad_alloc(); }, "Not enough memory to clean this file"},
        {[] { throw std::runtime_error("library fault"); }, "The file could not be rewritten: unknown reason"},
    };
    for (const Case& c : cases) {
        PhotoLibraryScope scope(std::make_shared<ThrowingLibrary>(c.thrower));
        Folder folder;
        const QList<std::shared_ptr<MediaItem>> items = {
            std::make_shared<MediaItem>(MediaSource::photoAsset("id", "IMG_2.JPG", false), "IMG_2.JPG"),
            folder.add("1.jpg")};
        CleanCoordinator coordinator;
        const std::shared_ptr<CleanRun> run = coordinator.start(items, keepEverything());
        waitUntilFinished(run);
        ASSERT_EQ(run->outcomes().size(), 2);
        EXPECT_EQ(run->outcomes()[0].status, Status::failed(c.reason));
        EXPECT_EQ(run->outcomes()[1].status, Status::nothingToRemove());
    }
}

TEST(CleanCoordinatorRun, CancellingDuringTheThirdOfFiveFilesFinishesThatFileOnly) {
    Folder folder;
    const QList<std::shared_ptr<MediaItem>> items = folder.add(5);
    CleanCoordinator coordinator;
    const std::shared_ptr<CleanRun> run = coordinator.start(items, keepEverything());
    QObject::connect(run.get(), &CleanRun::currentFileNameChanged, &coordinator, [&] {
        if (run->currentFileName() == "3.jpg")
            coordinator.cancel();
    });
    waitUntilFinished(run);

    EXPECT_EQ(run->outcomes().size(), 3);
    EXPECT_TRUE(run->wasCancelled());
    EXPECT_EQ(run->outcomes()[2].status, Status::nothingToRemove());
    EXPECT_TRUE(items[2]->outcome());
    EXPECT_FALSE(items[3]->outcome() || items[4]->outcome());
    // The files never reached are named for another clean.
    EXPECT_EQ(run->notReachedItemIDs(), (QList<QUuid>{items[3]->id(), items[4]->id()}));
    EXPECT_EQ(run->notReachedCount(), 2);
    EXPECT_EQ(run->currentFileName(), std::nullopt);
    EXPECT_EQ(coordinator.lastRun(), run);
    EXPECT_EQ(coordinator.activeRun(), nullptr);
}

TEST(CleanCoordinatorRun, CancellingDuringTheLastFileRecordsEveryOutcome) {
    Folder folder;
    const QList<std::shared_ptr<MediaItem>> items = folder.add(2);
    CleanCoordinator coordinator;
    const std::shared_ptr<CleanRun> run = coordinator.start(items, keepEverything());
    QSignalSpy cancelled(run.get(), &CleanRun::wasCancelledChanged);
    QObject::connect(run.get(), &CleanRun::currentFileNameChanged, &coordinator, [&] {
        if (run->currentFileName() == "2.jpg")
            coordinator.cancel();
    });
    waitUntilFinished(run);
    EXPECT_EQ(run->outcomes().size(), 2);
    EXPECT_TRUE(run->wasCancelled());
    EXPECT_EQ(cancelled.count(), 1);
    EXPECT_TRUE(run->notReachedItemIDs().isEmpty());
    EXPECT_EQ(run->notReachedCount(), 0);

    // With no active run, cancel flags nothing.
    QSignalSpy active(&coordinator, &CleanCoordinator::activeRunChanged);
    coordinator.cancel();
    EXPECT_EQ(active.count(), 0);
    EXPECT_EQ(coordinator.lastRun(), run);
}

// The earlier run finishes the file it is on before the newer one touches a file, and its end
// leaves the newer run active.
TEST(CleanCoordinatorRun, ANewRunWaitsForTheEarlierOneAndStaysActive) {
    Folder folder;
    const QList<std::shared_ptr<MediaItem>> first = folder.add(3);
    const QList<std::shared_ptr<MediaItem>> second = {folder.add("4.jpg"), folder.add("5.jpg")};
    CleanCoordinator coordinator;
    QStringList events;
    std::shared_ptr<CleanRun> newer;

    const std::shared_ptr<CleanRun> earlier = coordinator.start(first, keepEverything());
    QObject::connect(earlier.get(), &CleanRun::isFinishedChanged, &coordinator, [&] { events << "earlier ended"; });
    QObject::connect(earlier.get(), &CleanRun::currentFileNameChanged, &coordinator, [&] {
        if (earlier->currentFileName() != "2.jpg")
            return;
        newer = coordinator.start(second, keepEverything());
        EXPECT_EQ(coordinator.activeRun(), newer);
        QObject::connect(newer.get(), &CleanRun::currentFileNameChanged, &coordinator, [&] {
            if (newer->currentFileName()) {
                events << "newer on " + *newer->currentFileName();
                EXPECT_EQ(coordinator.activeRun(), newer);
                EXPECT_EQ(coordinator.lastRun(), nullptr);
            }
        });
    });
    waitUntilFinished(earlier);
    ASSERT_TRUE(newer);
    waitUntilFinished(newer);

    EXPECT_EQ(events, QStringList({"earlier ended", "newer on 4.jpg", "newer on 5.jpg"}));
    EXPECT_EQ(earlier->outcomes().size(), 2);
    EXPECT_TRUE(earlier->wasCancelled());
    EXPECT_EQ(newer->outcomes().size(), 2);
    EXPECT_FALSE(newer->wasCancelled());
    EXPECT_FALSE(first[2]->outcome());
    EXPECT_EQ(coordinator.lastRun(), newer);
    EXPECT_EQ(coordinator.activeRun(), nullptr);
}

// Running out of memory in the loop itself must still end the run: an unfinished run could never
// be stopped, and every later run would wait for it.
TEST(CleanCoordinatorRun, ARunWhoseLoopThrowsStillEndsAndWakesTheRunWaitingForIt) {
    Folder folder;
    QList<ErrorReport> reports;
    CleanCoordinator coordinator([&reports](const ErrorReport& report) { reports.append(report); });

    CleanCoordinatorTesting::throwAfterNextFile();
    const std::shared_ptr<CleanRun> lone = coordinator.start(folder.add(2), keepEverything());
    waitUntilFinished(lone);
    EXPECT_EQ(lone->outcomes().size(), 1);
    EXPECT_FALSE(lone->wasCancelled());
    EXPECT_EQ(lone->notReachedCount(), 1); // cut short: the second file was never reached
    EXPECT_EQ(lone->currentFileName(), std::nullopt);
    EXPECT_EQ(coordinator.lastRun(), lone);
    EXPECT_EQ(coordinator.activeRun(), nullptr);
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports[0].internal);

    // A newer run started during the failing run's file waits for that run's end, and gets it.
    const QList<std::shared_ptr<MediaItem>> first = {folder.add("a.jpg"), folder.add("b.jpg")};
    const QList<std::shared_ptr<MediaItem>> second = {folder.add("c.jpg")};
    CleanCoordinatorTesting::throwAfterNextFile();
    const std::shared_ptr<CleanRun> earlier = coordinator.start(first, keepEverything());
    std::shared_ptr<CleanRun> newer;
    QObject::connect(earlier.get(), &CleanRun::currentFileNameChanged, &coordinator, [&] {
        if (earlier->currentFileName() == "a.jpg")
            newer = coordinator.start(second, keepEverything());
    });
    waitUntilFinished(earlier);
    ASSERT_TRUE(newer);
    waitUntilFinished(newer);
    EXPECT_EQ(earlier->outcomes().size(), 1);
    ASSERT_EQ(newer->outcomes().size(), 1);
    EXPECT_EQ(newer->outcomes()[0].status, Status::nothingToRemove());
    EXPECT_EQ(coordinator.lastRun(), newer);
    EXPECT_EQ(coordinator.activeRun(), nullptr);
    EXPECT_EQ(reports.size(), 2);
}

TEST(CleanCoordinatorRun, ARunOutlivesItsCoordinator) {
    Folder folder;
    const QList<std::shared_ptr<MediaItem>> items = folder.add(2);
    auto coordinator = std::make_unique<CleanCoordinator>();
    const std::shared_ptr<CleanRun> run = coordinator->start(items, keepEverything());
    QObject::connect(run.get(), &CleanRun::currentFileNameChanged, run.get(), [&] { coordinator.reset(); });
    waitUntilFinished(run);
    EXPECT_FALSE(coordinator);
    EXPECT_EQ(run->outcomes().size(), 2);
    EXPECT_FALSE(run->wasCancelled());
}

// Photos from the library are read through it and come back as new assets; a picked copy has no
// original to replace. Items hear of their outcomes on the GUI thread only.
TEST(CleanCoordinatorRun, LibraryPhotosAndPickedCopiesAreSavedAsNewAssets) {
    auto library = std::make_shared<InMemoryPhotoLibrary>();
    PhotoLibraryScope scope(library);
    const QByteArray photo = readFixture("image/photo.jpg");
    const QByteArray movie = readFixture("quicktime/phone.mp4");
    library->addAsset("p", false, {{PhotoLibrary::ResourceType::photo, photo, {}}});
    library->addAsset("m", true, {{PhotoLibrary::ResourceType::video, movie, {}}});
    Folder folder;
    ASSERT_TRUE(writeFile(folder.filePath("picked"), photo));
    const QList<std::shared_ptr<MediaItem>> items = {
        std::make_shared<MediaItem>(MediaSource::photoAsset("p", "IMG_1.JPG", false), "IMG_1.JPG"),
        std::make_shared<MediaItem>(MediaSource::photoAsset("m", "IMG_2.MP4", true), "IMG_2.MP4"),
        std::make_shared<MediaItem>(
            MediaSource::temporaryCopy(QUrl::fromLocalFile(folder.filePath("picked")), "pick.jpg"), "pick.jpg"),
    };
    QThread* const gui = QThread::currentThread();
    int offThread = 0;
    for (const std::shared_ptr<MediaItem>& item : items)
        for (const auto changed : {&MediaItem::outcomeChanged, &MediaItem::snapshotChanged})
            QObject::connect(item.get(), changed, item.get(), [&] { offThread += QThread::currentThread() != gui; });

    CleanCoordinator coordinator;
    const Request replace{plan(KelvoPlan::Preset::everything), ExportDestination::replaceOriginal(), {}};
    const std::shared_ptr<CleanRun> run = coordinator.start(items, replace);
    waitUntilFinished(run);
    ASSERT_EQ(run->outcomes().size(), 3);
    for (int i = 0; i < 2; ++i) {
        const KelvoOutcome& outcome = run->outcomes()[i];
        EXPECT_EQ(outcome.status, Status::cleaned()) << outcome.status.reason.toStdString();
        EXPECT_FALSE(outcome.removedFields.isEmpty());
        EXPECT_FALSE(outcome.outputURL);
        ASSERT_TRUE(items[i]->snapshot() && outcome.after);
        EXPECT_EQ(items[i]->snapshot()->byteCount, outcome.after->byteCount);
    }
    const QList<InMemoryPhotoLibrary::Saved> saved = library->saved();
    ASSERT_EQ(saved.size(), 2);
    EXPECT_EQ(saved[0].fileName, "IMG_1 (cleaned).JPG");
    EXPECT_FALSE(saved[0].isVideo);
    EXPECT_EQ(saved[0].bytes.size(), run->outcomes()[0].after->byteCount);
    EXPECT_EQ(saved[1].fileName, "IMG_2 (cleaned).MP4");
    EXPECT_TRUE(saved[1].isVideo);
    EXPECT_EQ(PhotoLibraryAccess::originalData("p"), photo);
    EXPECT_EQ(PhotoLibraryAccess::originalData("m"), movie);
    using ExportError = ExportService::ExportError;
    EXPECT_EQ(
        run->outcomes()[2].status,
        Status::failed(ExportError::replaceRefused(ExportError::Detail::replaceNeedsFile).localizedDescription()));

    const std::shared_ptr<CleanRun> beside = coordinator.start(
        {items[2]}, {plan(KelvoPlan::Preset::everything), ExportDestination::alongsideOriginal(" (x)"), {}});
    waitUntilFinished(beside);
    ASSERT_EQ(beside->outcomes().size(), 1);
    EXPECT_EQ(beside->outcomes()[0].status, Status::cleaned());
    ASSERT_EQ(library->saved().size(), 3);
    EXPECT_EQ(library->saved()[2].fileName, "pick (cleaned).jpg");
    EXPECT_EQ(fileContents(folder.filePath("picked")), photo);
    EXPECT_EQ(folder.entries(), QStringList{"picked"});
    EXPECT_EQ(offThread, 0);
}
