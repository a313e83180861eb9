#include "Moltra/Pipeline/CleanCoordinator.h"

#include "Moltra/Pipeline/CleanCoordinatorTesting.h"
#include "Moltra/Pipeline/ExportService.h"
#include "Moltra/Pipeline/PhotoLibraryAccess.h"
#include "Moltra/Platform/FileSystem.h"
#include "Moltra/Platform/FileSystemTesting.h"
#include "Moltra/Platform/InMemoryPhotoLibrary.h"
#include "Moltra/Platform/Limits.h"
#include "Moltra/Platform/TerminationSignals.h"
#include "Support/ChildProcess.h"
#include "Support/FileTestSupport.h"
#include "Support/Gate.h"
#include "Support/ReproducerFiles.h"
#include "Support/Support.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <sys/resource.h>
#include <unistd.h>

using namespace moltra;
using namespace moltra::test_support;

namespace moltra {
void PrintTo(const KelvoOutcome::Status& status, std::ostream* out) {
    *out << title(status).toStdString() << ": " << status.reason.toStdString();
}
void PrintTo(const MetadataField& field, std::ostream* out) { *out << field.identifier.toStdString(); }
void PrintTo(const KelvoOutcome& outcome, std::ostream* out) {
    *out << outcome.sourceName.toStdString() << " (";
    PrintTo(outcome.status, out);
    *out << ")";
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

// A camera file no reader can open is not a RAW negative left alone: its clean fails, at once, with
// the reason, and the run goes on. The CR3 is one whose boxes LibRaw's reader would go round in for
// ever (and the reproducer, where it is there).
TEST(CleanCoordinatorRun, ACameraFileNoReaderCanOpenFailsWithItsReasonAndTheRunGoesOn) {
    Folder folder;
    ASSERT_TRUE(writeFile(folder.filePath("empty-box.cr3"), cr3WithAnEmptyBox()));
    QList<std::shared_ptr<MediaItem>> items{std::make_shared<MediaItem>(
        MediaSource::file(QUrl::fromLocalFile(folder.filePath("empty-box.cr3"))), "empty-box.cr3")};
    const QString reproducer = QStringLiteral(MOLTRA_DEFAULT_CORPUS_DIR "/../repro/cr3-libraw-hang.cr3");
    if (QFileInfo::exists(reproducer))
        items.append(std::make_shared<MediaItem>(MediaSource::file(QUrl::fromLocalFile(reproducer)), "hang.cr3"));
    items.append(folder.add("plain.jpg"));
    const QStringList before = folder.entries();

    CleanCoordinator coordinator;
    const std::shared_ptr<CleanRun> run = coordinator.start(items, keepEverything());
    waitUntilFinished(run);

    ASSERT_EQ(run->outcomes().size(), items.size());
    for (qsizetype i = 0; i + 1 < items.size(); ++i) {
        const KelvoOutcome& camera = run->outcomes()[i];
        EXPECT_EQ(camera.status, Status::failed("This camera file could not be read: its structure is damaged or of "
                                                "a kind Moltra does not know."))
            << camera.sourceName.toStdString();
        EXPECT_FALSE(camera.before || camera.after || camera.outputURL);
    }
    EXPECT_EQ(run->outcomes().last().status, Status::nothingToRemove());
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

namespace {

// Restores the default number of files worked on ahead when the scope ends.
class FilesAheadScope {
public:
    explicit FilesAheadScope(int files) { CleanCoordinatorTesting::setFilesAhead(files); }
    ~FilesAheadScope() { CleanCoordinatorTesting::setFilesAhead(-1); }
    FilesAheadScope(const FilesAheadScope&) = delete;
    FilesAheadScope& operator=(const FilesAheadScope&) = delete;
};

// Work ahead of a stopped run ends on its own; this waits for it, so that nothing it could still
// do goes unseen.
void waitForWorkAhead() {
    const QDeadlineTimer deadline(60000);
    while (CleanCoordinatorTesting::reservedBytes() != 0 && !deadline.hasExpired())
        QTest::qWait(20);
    EXPECT_EQ(CleanCoordinatorTesting::reservedBytes(), 0);
}

// A mixed list: files cleaned, already clean, skipped and failing in several ways, names that
// collide in the output folder, a movie, and enough files for work to run ahead of the loop.
QList<std::shared_ptr<MediaItem>> mixedList(Folder& folder) {
    QDir(folder.path()).mkpath("x");
    QDir(folder.path()).mkpath("y");
    const std::pair<const char*, const char*> files[] = {
        {"x/photo.jpg", "image/photo.jpg"},
        {"gone.jpg", "image/photo.jpg"},
        {"photo.dng", "image/photo.dng"},
        {"y/photo.jpg", "image/photo-changed.jpg"},
        {"white.png", "verification/white.png"},
        {"gain-map.heic", "heif/gain-map.heic"},
        {"thumb.heic", "heif/exif-gps-xmp-thumb.heic"},
        {"junk.jpg", "verification/white.png"},
        {"photo.png", "image/photo.png"},
        {"photo.webp", "image/photo.webp"},
        {"phone.mp4", "quicktime/phone.mp4"},
        {"photo.tif", "image/photo.tif"},
        {"photo.gif", "image/photo.gif"},
        {"x/photo.heic", "image/photo.heic"},
        {"y/photo.heic", "image/photo-changed.heic"},
        {"camera.jpg", "exif/camera.jpg"},
        {"gps-left.jpg", "verification/gps-left.jpg"},
        {"artist-left.jpg", "verification/artist-left.jpg"},
        {"3gpp.3gp", "quicktime/3gpp.3gp"},
        {"x/photo (cleaned).jpg", "image/photo.jpg"},
        {"camera-identity.jpg", "identity/camera-identity.jpg"},
    };
    QList<std::shared_ptr<MediaItem>> items;
    for (const auto& [name, fixture] : files)
        items.append(folder.add(name, fixture));
    EXPECT_TRUE(QFile::remove(folder.filePath("gone.jpg")));
    EXPECT_TRUE(writeFile(folder.filePath("junk.jpg"), "not a picture at all"));
    return items;
}

} // namespace

// The outcomes of a run do not depend on how much was done ahead: the same outcomes, member for
// member but for their identifiers and the folder of their output, in the same order, and the
// same bytes written. Under Share Safely a maker note goes for the owner's name it holds.
TEST(CleanCoordinatorWorkAhead, OutcomesOfAParallelRunEqualAOneWorkerRunsInOrder) {
    Folder folder;
    const QList<std::shared_ptr<MediaItem>> items = mixedList(folder);
    bool removedAlongside = false;
    bool removalReasons = false;
    for (const KelvoPlan::Preset preset : {KelvoPlan::Preset::everything, KelvoPlan::Preset::shareSafely}) {
        SCOPED_TRACE(rawValue(preset).toStdString());
        const auto runInto = [&](int filesAhead, const QString& output) {
            EXPECT_TRUE(QDir(folder.path()).mkpath(output));
            const FilesAheadScope scope(filesAhead);
            CleanCoordinator coordinator;
            const Request request{plan(preset),
                                  ExportDestination::folder(QUrl::fromLocalFile(folder.filePath(output)), " (cleaned)"),
                                  {}};
            const std::shared_ptr<CleanRun> run = coordinator.start(items, request);
            waitUntilFinished(run);
            return run->outcomes();
        };
        const QString prefix = rawValue(preset);
        const QList<KelvoOutcome> one = runInto(0, prefix + "-one");
        const QList<KelvoOutcome> ahead = runInto(-1, prefix + "-ahead");

        ASSERT_EQ(one.size(), items.size());
        ASSERT_EQ(ahead.size(), items.size());
        QSet<Status::Kind> kinds;
        for (qsizetype i = 0; i < items.size(); ++i) {
            SCOPED_TRACE(items[i]->displayName().toStdString());
            const KelvoOutcome& expected = one[i];
            KelvoOutcome actual = ahead[i];
            kinds.insert(actual.status.kind);
            removedAlongside |= !actual.removedAlongside.isEmpty();
            removalReasons |= !actual.removalReasons.isEmpty();
            // The output names are compared within their folders, the bytes as written.
            ASSERT_EQ(expected.outputURL.has_value(), actual.outputURL.has_value());
            if (expected.outputURL) {
                const QString a = expected.outputURL->toLocalFile();
                const QString b = actual.outputURL->toLocalFile();
                EXPECT_EQ(a.section('/', -1), b.section('/', -1));
                EXPECT_EQ(fileContents(a), fileContents(b));
                actual.outputURL = expected.outputURL;
            }
            actual.id = expected.id;
            EXPECT_EQ(actual, expected);
            // What differs is easier to see member by member.
            EXPECT_EQ(actual.status, expected.status);
            EXPECT_EQ(actual.removedFields, expected.removedFields);
            EXPECT_EQ(actual.removedAlongside, expected.removedAlongside);
            EXPECT_EQ(actual.removalReasons, expected.removalReasons);
            EXPECT_EQ(actual.retainedFields, expected.retainedFields);
        }
        EXPECT_EQ(kinds, QSet<Status::Kind>({Status::Kind::cleaned, Status::Kind::nothingToRemove,
                                             Status::Kind::skipped, Status::Kind::failed}));
        EXPECT_EQ(QDir(folder.filePath(prefix + "-one")).entryList(QDir::Files | QDir::Hidden),
                  QDir(folder.filePath(prefix + "-ahead")).entryList(QDir::Files | QDir::Hidden));
    }
    EXPECT_TRUE(removedAlongside) << "some file should lose fields the plan did not name";
    EXPECT_TRUE(removalReasons) << "some file should lose a maker note for what it held";
    waitForWorkAhead();
}

// A file the run replaced under another name is read again when its own turn comes, as it would
// have been with nothing done ahead: it is already clean then.
TEST(CleanCoordinatorWorkAhead, AFileReplacedEarlierInTheRunIsReadAgainWhenItsTurnComes) {
    Folder folder;
    const std::shared_ptr<MediaItem> real = folder.add("photo.jpg");
    ASSERT_TRUE(QFile::link(folder.filePath("photo.jpg"), folder.filePath("link.jpg")));
    const auto link =
        std::make_shared<MediaItem>(MediaSource::file(QUrl::fromLocalFile(folder.filePath("link.jpg"))), "link.jpg");
    const QList<std::shared_ptr<MediaItem>> items = {link, folder.add("2.jpg"), real};
    CleanCoordinator coordinator;
    const std::shared_ptr<CleanRun> run =
        coordinator.start(items, {plan(KelvoPlan::Preset::everything), ExportDestination::replaceOriginal(), {}});
    waitUntilFinished(run);
    ASSERT_EQ(run->outcomes().size(), 3);
    EXPECT_EQ(run->outcomes()[0].status, Status::cleaned());
    EXPECT_EQ(run->outcomes()[1].status, Status::cleaned());
    EXPECT_EQ(run->outcomes()[2].status, Status::nothingToRemove());
    waitForWorkAhead();
}

// Files worked on ahead of a stopped run are never named, and their staged copies go: the folder
// holds the outputs of the recorded outcomes and nothing else, also once the work ahead has ended.
// Files named one after another share a flush of the folder before their outcomes are recorded,
// so Stop is asked at the third file's turn, while the first two wait for that flush.
TEST(CleanCoordinatorWorkAhead, StopInTheMiddleLeavesNoFileWrittenBeyondTheLastOutcome) {
    Folder folder;
    QList<std::shared_ptr<MediaItem>> items = folder.add(12);
    ASSERT_TRUE(QDir(folder.path()).mkdir("out"));
    // The placing thread waits a while, so that the files after the first are done ahead.
    Gate gate;
    const OpenGateOnExit opener(gate);
    CleanCoordinator::worker().start([&gate] { gate.pass(); });

    CleanCoordinator coordinator;
    const std::shared_ptr<CleanRun> run =
        coordinator.start(items, {plan(KelvoPlan::Preset::everything),
                                  ExportDestination::folder(QUrl::fromLocalFile(folder.filePath("out")), " (cleaned)"),
                                  {}});
    qsizetype stagedAtStop = 0; // copies written ahead under hidden names
    QObject::connect(run.get(), &CleanRun::currentFileNameChanged, &coordinator, [&] {
        if (run->currentFileName() != items[2]->displayName())
            return;
        stagedAtStop = QDir(folder.filePath("out")).entryList({".moltra-*"}, QDir::Files | QDir::Hidden).size();
        coordinator.cancel();
    });
    QTest::qWait(1000);
    gate.open();
    waitUntilFinished(run);
    waitForWorkAhead();

    ASSERT_EQ(run->outcomes().size(), 3);
    QStringList written;
    for (const KelvoOutcome& outcome : run->outcomes()) {
        EXPECT_EQ(outcome.status, Status::cleaned());
        ASSERT_TRUE(outcome.outputURL);
        written.append(outcome.outputURL->toLocalFile().section('/', -1));
    }
    EXPECT_EQ(QDir(folder.filePath("out")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), written);
    for (qsizetype i = 3; i < items.size(); ++i)
        EXPECT_FALSE(items[i]->outcome()) << i;
    EXPECT_GT(stagedAtStop, 0);
}

namespace {

// Waits until `done` answers true, for a minute at most.
bool waitFor(const std::function<bool()>& done) {
    const QDeadlineTimer deadline(60000);
    while (!done() && !deadline.hasExpired())
        QTest::qWait(5);
    return done();
}

// Holds the pipeline's thread, which places files, until the gate opens: every file is then
// worked on ahead of its turn.
void holdPlacing(Gate& gate) {
    CleanCoordinator::worker().start([&gate] { gate.pass(); });
}

} // namespace

// Stop while the files after the current one are done ahead and wait to replace their originals:
// no original changes after the press but the one whose turn it is, and those after it keep
// their bytes and get no outcome.
TEST(CleanCoordinatorWorkAhead, StopWhileFilesDoneAheadWaitReplacesNoOriginalButTheCurrentOne) {
    Folder folder;
    const QList<std::shared_ptr<MediaItem>> items = folder.add(12);
    const auto identities = [&] {
        QList<std::optional<FileIdentity>> list;
        for (const std::shared_ptr<MediaItem>& item : items)
            list.append(FileSystem::identity(folder.filePath(item->displayName())));
        return list;
    };
    const QList<std::optional<FileIdentity>> initial = identities();
    Gate gate;
    const OpenGateOnExit opener(gate);
    holdPlacing(gate);

    CleanCoordinator coordinator;
    const std::shared_ptr<CleanRun> run =
        coordinator.start(items, {plan(KelvoPlan::Preset::everything), ExportDestination::replaceOriginal(), {}});
    QList<std::optional<FileIdentity>> atStop;
    QObject::connect(run.get(), &CleanRun::currentFileNameChanged, &coordinator, [&] {
        if (run->currentFileName() != items[3]->displayName())
            return;
        atStop = identities();
        coordinator.cancel();
    });
    ASSERT_TRUE(waitFor([&] { return CleanCoordinatorTesting::filesDoneAhead() == items.size(); }));
    gate.open();
    waitUntilFinished(run);
    waitForWorkAhead();

    ASSERT_EQ(atStop.size(), items.size());
    const QList<std::optional<FileIdentity>> after = identities();
    qsizetype changedAfterStop = 0;
    for (qsizetype i = 0; i < items.size(); ++i)
        changedAfterStop += after[i] != atStop[i];
    EXPECT_EQ(changedAfterStop, 1);
    EXPECT_NE(after[3], atStop[3]) << "the file whose turn it was is finished";
    ASSERT_EQ(run->outcomes().size(), 4);
    for (const KelvoOutcome& outcome : run->outcomes())
        EXPECT_EQ(outcome.status, Status::cleaned());
    for (qsizetype i = 4; i < items.size(); ++i) {
        EXPECT_EQ(after[i], initial[i]) << i;
        EXPECT_FALSE(items[i]->outcome()) << i;
    }
}

// Where the file system can neither rename without replacing nor link, a copy made ahead is
// written only when it is named, and waits in memory until then: that memory is the run's.
TEST(CleanCoordinatorWorkAhead, CopiesWaitingInMemoryToBeNamedCountAgainstTheBudget) {
    FileSystemTesting::setNoReplaceSupport(FileSystemTesting::NoReplaceSupport::withoutHardLinks);
    const auto restore =
        qScopeGuard([] { FileSystemTesting::setNoReplaceSupport(FileSystemTesting::NoReplaceSupport::full); });
    Folder folder;
    const QList<std::shared_ptr<MediaItem>> items = {folder.add("1.jpg"), folder.add("2.jpg", "exif/camera.jpg"),
                                                     folder.add("3.jpg", "identity/camera-identity.jpg")};
    ASSERT_TRUE(QDir(folder.path()).mkdir("out"));
    Gate gate;
    const OpenGateOnExit opener(gate);
    holdPlacing(gate);

    CleanCoordinator coordinator;
    const std::shared_ptr<CleanRun> run =
        coordinator.start(items, {plan(KelvoPlan::Preset::everything),
                                  ExportDestination::folder(QUrl::fromLocalFile(folder.filePath("out")), " (cleaned)"),
                                  {}});
    ASSERT_TRUE(waitFor([&] { return CleanCoordinatorTesting::filesDoneAhead() == items.size(); }));
    const qint64 reserved = CleanCoordinatorTesting::reservedBytes();
    EXPECT_EQ(stagingFiles(folder.filePath("out")), QStringList()) << "nothing is written before it is named";
    gate.open();
    waitUntilFinished(run);
    waitForWorkAhead();

    qint64 written = 0;
    for (const KelvoOutcome& outcome : run->outcomes()) {
        ASSERT_EQ(outcome.status, Status::cleaned());
        written += QFileInfo(outcome.outputURL->toLocalFile()).size();
    }
    EXPECT_GE(reserved, written);
}

// Copies written ahead are flushed together before they are named: a disk that fails its
// write-back fails each file whose copy it did not keep, and no name appears for it.
TEST(CleanCoordinatorWorkAhead, AFailedFlushOfCopiesWrittenAheadFailsTheirFilesAndNamesNone) {
    Folder folder;
    const QList<std::shared_ptr<MediaItem>> items = folder.add(6);
    ASSERT_TRUE(QDir(folder.path()).mkdir("out"));
    FileSystemTesting::setFlushFailure(EIO);
    const auto restore = qScopeGuard([] { FileSystemTesting::setFlushFailure(0); });
    CleanCoordinator coordinator;
    const std::shared_ptr<CleanRun> run =
        coordinator.start(items, {plan(KelvoPlan::Preset::everything),
                                  ExportDestination::folder(QUrl::fromLocalFile(folder.filePath("out")), " (cleaned)"),
                                  {}});
    waitUntilFinished(run);
    waitForWorkAhead();
    ASSERT_EQ(run->outcomes().size(), items.size());
    const QString reason =
        ExportService::ExportError::writeFailed(
            FileSystem::Failure(FileSystem::Failure::System{folder.filePath("out"), EIO}).localizedDescription())
            .localizedDescription();
    for (const KelvoOutcome& outcome : run->outcomes())
        EXPECT_EQ(outcome.status, Status::failed(reason));
    EXPECT_EQ(QDir(folder.filePath("out")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList());
}

// A file is reserved an estimate of what its clean holds, from what its load found: PDFs and movies
// of usual sizes are worked on as many at a time as there are cores, a photo by several; a file
// too large for the budget waits until it is alone, and one whose load found nothing is reserved
// the decode budget of one image.
TEST(CleanCoordinatorWorkAhead, UsualPDFsMoviesAndPhotosAreWorkedOnSideBySide) {
    const auto loaded = [](ContainerKind kind, qint64 bytes, std::optional<qint64> pages, std::optional<QSize> pixels) {
        auto item = std::make_shared<MediaItem>(MediaSource::file(QUrl::fromLocalFile("/photos/a")), "a");
        MetadataSnapshot snapshot;
        snapshot.kind = kind;
        snapshot.byteCount = bytes;
        snapshot.pageCount = pages;
        if (pixels) {
            snapshot.pixelWidth = pixels->width();
            snapshot.pixelHeight = pixels->height();
        }
        item->setKind(kind);
        item->setByteCount(bytes);
        item->setSnapshot(snapshot);
        return item;
    };
    using limits::MiB;
    struct Case {
        const char* name;
        std::shared_ptr<MediaItem> item;
        qint64 sideBySide;
    };
    const Case cases[] = {
        {"a 5 MB PDF of 40 pages", loaded(ContainerKind::pdf, 5 * MiB, 40, std::nullopt), 8},
        {"a 40 MB PDF of 600 pages", loaded(ContainerKind::pdf, 40 * MiB, 600, std::nullopt), 4},
        {"a 2 GB movie", loaded(ContainerKind::quickTime, 2048 * MiB, std::nullopt, std::nullopt), 8},
        {"a 3 MB photo of 12 megapixels", loaded(ContainerKind::jpeg, 3 * MiB, std::nullopt, QSize(4032, 3024)), 4},
    };
    for (const Case& c : cases) {
        const qint64 reserved = CleanCoordinatorTesting::reservation(*c.item);
        EXPECT_GE(limits::maxCleanAheadBytes / reserved, c.sideBySide) << c.name;
    }
    EXPECT_EQ(CleanCoordinatorTesting::reservation(*loaded(ContainerKind::pdf, 1024 * MiB, 10, std::nullopt)),
              limits::maxCleanAheadBytes);
    const auto unread = std::make_shared<MediaItem>(MediaSource::file(QUrl::fromLocalFile("/photos/b.pdf")), "b.pdf");
    EXPECT_GE(CleanCoordinatorTesting::reservation(*unread), limits::maxDecodedImageBytes);
}

namespace {

// Cleans the files of a folder beside them while the pipeline's thread is held, so that copies
// wait staged, then ends as the application would: by SIGTERM or SIGINT, which end the event loop
// (the argument "loop"), or by returning from main while the run is suspended ("return"). Prints
// the number of outcomes.
const bool cleanEndedFromOutside = registerChild("cleanEndedFromOutside", [](const QStringList& arguments) {
    const QString how = arguments.value(0);
    const QDir dir(arguments.value(1));
    QList<std::shared_ptr<MediaItem>> items;
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name))
        items.append(std::make_shared<MediaItem>(MediaSource::file(QUrl::fromLocalFile(dir.filePath(name))), name));
    CleanCoordinator::endEveryRunOnQuit();
    TerminationSignals::quitOnTermination();
    // Never destroyed: the held thread may outlive this body.
    auto* gate = new Gate;
    holdPlacing(*gate);
    auto* coordinator = new CleanCoordinator;
    const std::shared_ptr<CleanRun> run = coordinator->start(
        items, {plan(KelvoPlan::Preset::everything), ExportDestination::alongsideOriginal(" (cleaned)"), {}});
    // Copies wait staged in the run's hands, not only in messages on their way to it.
    if (!waitFor([&] { return CleanCoordinatorTesting::filesDoneAhead() >= 8 && !stagingFiles(dir.path()).isEmpty(); }))
        return 1;
    std::printf("staged\n");
    std::fflush(stdout);
    if (how == "loop")
        QApplication::exec();
    std::printf("%lld\n", qint64(run->outcomes().size()));
    return 0;
});

} // namespace

// However the process ends while a run has copies staged beside the originals, it removes them:
// by a signal that ends the event loop, and by returning from main with the run suspended.
TEST(CleanCoordinatorEnd, AProcessEndedMidRunLeavesNoStagedCopy) {
    struct Case {
        const char* how;
        int signal;
    };
    const Case cases[] = {{"loop", SIGTERM}, {"loop", SIGINT}, {"return", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.how) + " " + std::to_string(c.signal));
        Folder folder;
        for (int i = 1; i <= 60; ++i)
            folder.add(QString::number(i) + ".jpg", "exif/camera.jpg");
        const std::unique_ptr<QProcess> child =
            startChild("cleanEndedFromOutside", {QString::fromLatin1(c.how), folder.path()});
        ASSERT_TRUE(child);
        ASSERT_TRUE(waitFor([&] { return child->canReadLine() || child->state() == QProcess::NotRunning; }));
        EXPECT_EQ(child->readLine(), "staged\n");
        if (c.signal != 0)
            ::kill(pid_t(child->processId()), c.signal);
        ASSERT_TRUE(child->waitForFinished(60000)) << "the process did not end";
        EXPECT_EQ(child->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child->exitCode(), 0);
        EXPECT_EQ(child->readAll().trimmed(), "0") << "nothing was placed while the thread was held";
        EXPECT_EQ(stagingFiles(folder.path()), QStringList());
        EXPECT_EQ(folder.entries().size(), 60);
    }
}

namespace {

// In a process of its own, under a user of its own: cleans three files with at most `extra
// threads` more threads allowed than the process has, and prints each outcome's status. A run
// that never ends is killed by the parent.
const bool cleanUnderThreadLimit = registerChild("cleanUnderThreadLimit", [](const QStringList& arguments) {
    const int extraThreads = arguments.value(0).toInt();
    QTemporaryDir dir;
    QList<std::shared_ptr<MediaItem>> items;
    for (const char* fixture : {"image/photo.jpg", "image/photo.heic", "image/photo.png"}) {
        const QString path = dir.filePath(QString::fromLatin1(fixture).section('/', -1));
        if (!writeFile(path, readFixture(fixture)) || ::chmod(QFile::encodeName(path).constData(), 0666) != 0)
            return 1;
        items.append(std::make_shared<MediaItem>(MediaSource::file(QUrl::fromLocalFile(path)), path.section('/', -1)));
    }
    // The folder becomes the user's, so that it can write there and remove the folder at the end.
    if (::chown(QFile::encodeName(dir.path()).constData(), childUser(), childUser()) != 0)
        return 1;
    if (const int failed = limitThreadsAsOwnUser(currentThreadCount() + rlim_t(extraThreads)))
        return failed;

    CleanCoordinator coordinator;
    const std::shared_ptr<CleanRun> run = coordinator.start(
        items, {plan(KelvoPlan::Preset::everything), ExportDestination::alongsideOriginal(" (x)"), {}});
    QSignalSpy finished(run.get(), &CleanRun::isFinishedChanged);
    if (!finished.wait(50000))
        return 4;
    for (const KelvoOutcome& outcome : run->outcomes())
        std::printf("%s;", qPrintable(outcome.status.reason.isEmpty() ? title(outcome.status) : outcome.status.reason));
    return 0;
});

} // namespace

// A thread that cannot start never holds a run: with none to spare each file fails with a
// message, with one the pipeline's thread does all the work, with a few some of it runs ahead.
TEST(CleanCoordinatorUnderThreadLimit, ARunEndsWhateverThreadsCanStart) {
    if (!isRoot())
        GTEST_SKIP() << "only root can give the test process a user of its own, whose threads alone are counted";
    const QByteArray unavailable = "Moltra could not start a worker thread;";
    struct Case {
        const char* extraThreads;
        QByteArray expected;
    };
    const Case cases[] = {
        {"0", unavailable + unavailable + unavailable},
        {"1", "Cleaned;Cleaned;Cleaned;"},
        {"3", "Cleaned;Cleaned;Cleaned;"},
    };
    for (const Case& c : cases) {
        const ChildRun run = runChild("cleanUnderThreadLimit", {c.extraThreads}, 60000);
        ASSERT_TRUE(run.finished) << "the run did not end with " << c.extraThreads << " threads to spare";
        EXPECT_EQ(run.exitCode, 0) << c.extraThreads;
        EXPECT_EQ(run.output, c.expected) << c.extraThreads;
    }
}
