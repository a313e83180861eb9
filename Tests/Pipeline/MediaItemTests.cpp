/*
 * Exercises a media item from its setters, through loading, to the outcome it keeps after a clean.
 * Loads go through a MediaLoader whose read function the tests supply, so they can count reads,
 * hold one at a gate or make it throw. They attach the loader before calling load(), wait for the
 * coroutine, then compare the item's state, values and signal counts. The thread-limit test runs
 * its load in a child process, whose body is registered under a name during static initialisation
 * and whose printed line the parent compares.
 */
#include "Moltra/Pipeline/MediaItem.h"

#include "Moltra/Pipeline/KelvoEngine.h"
#include "Moltra/Pipeline/KelvoPlan.h"
#include "Moltra/Pipeline/MediaLoader.h"
#include "Moltra/Platform/FileSystem.h"
#include "Support/ChildProcess.h"
#include "Support/FileTestSupport.h"
#include "Support/Gate.h"
#include "Support/Support.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <new>
#include <stdexcept>
#include <sys/resource.h>
#include <system_error>
#include <unistd.h>
#include <vector>

using namespace moltra;
using namespace moltra::test_support;

namespace {

using State = MediaItem::LoadState;

// One spy per change signal of an item.
struct Spies {
    // A QSignalSpy counts from its construction, so values a test sets before creating the Spies
    // are not counted.
    explicit Spies(MediaItem& item)
        : displayName(&item, &MediaItem::displayNameChanged), kind(&item, &MediaItem::kindChanged),
          byteCount(&item, &MediaItem::byteCountChanged), thumbnail(&item, &MediaItem::thumbnailChanged),
          snapshot(&item, &MediaItem::snapshotChanged), outcome(&item, &MediaItem::outcomeChanged),
          loadState(&item, &MediaItem::loadStateChanged) {}
    qsizetype total() const {
        return displayName.count() + kind.count() + byteCount.count() + thumbnail.count() + snapshot.count()
               + outcome.count() + loadState.count();
    }

    QSignalSpy displayName, kind, byteCount, thumbnail, snapshot, outcome, loadState;
};

// QImage compares by content, so two calls with the same colour give equal images that share no
// pixels.
QImage filled(QRgb colour) {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// A loader over real files that counts its reads.
class CountingLoader {
public:
    CountingLoader()
        : loader([this](const QString& path) {
              ++reads;
              return FileSystem::readWhole(path).bytes;
          }) {}
    // Declared before the loader, so it is initialised first and destroyed last: the loader's read
    // function increments it through the captured `this`. It is atomic because reads happen away
    // from the test's own thread.
    std::atomic<int> reads = 0;
    MediaLoader loader;
};

// In a process of its own: loads a HEIC file with at most `extra threads` more threads allowed for
// the whole process than it has, under a user of its own so that no other process counts. Prints
// the state the load ended in; a load that never ends is killed by the parent.
const bool heicUnderThreadLimit = registerChild("heicLoadUnderThreadLimit", [](const QStringList& arguments) {
    // The file is read before the limit is set, and the loader's read function then returns these
    // bytes whatever the path. The two paths used below therefore need not exist.
    const QByteArray heic = readFile(arguments.value(0));
    const int extraThreads = arguments.value(1).toInt();
    // One worker: no thread of the loader's own takes the one to spare.
    MediaLoader loader([heic](const QString&) { return heic; }, MediaLoader::Options{1});
    // The loader's thread starts before the limit, as in a process that has been running a while.
    MediaItem warmUp(MediaSource::file(QUrl::fromLocalFile("/warm-up.heic")), "warm-up.heic");
    warmUp.setLoader(&loader);
    QCoro::waitFor(warmUp.load());

    // The limit is relative to the threads already running: with 5 running and 1 extra, it is 6.
    // It has to come after the warm-up load, or the loader's worker would use up the allowance. A
    // non-zero result ends the child early with that code, where the parent expects 0.
    if (const int failed = limitThreadsAsOwnUser(currentThreadCount() + rlim_t(extraThreads)))
        return failed;

    MediaItem item(MediaSource::file(QUrl::fromLocalFile("/photo.heic")), "photo.heic");
    item.setLoader(&loader);
    QCoro::waitFor(item.load());
    // Indexed by the number of the state's kind, so the order of these texts must follow the order
    // of the enum.
    const char* const states[] = {"idle", "loading", "ready", "failed"};
    std::printf("%s %s\n", states[int(item.loadState().kind)], item.thumbnail() ? "thumbnail" : "none");
    return 0;
});

} // namespace

TEST(MediaItemLoadState, FailedStatesAreEqualOnlyWithTheSameText) {
    EXPECT_EQ(State::idle(), State::idle());
    EXPECT_EQ(State::failed("disk gone"), State::failed("disk gone"));
    EXPECT_NE(State::failed("disk gone"), State::failed("no access"));
    EXPECT_NE(State::idle(), State::loading());
    EXPECT_NE(State::ready(), State::failed(""));
}

TEST(MediaItemSignals, EqualValuesPublishNothingWhileSnapshotsAndOutcomesPublishEveryTime) {
    MediaItem item(MediaSource::file(QUrl::fromLocalFile("/photos/a.jpg")), "a.jpg");
    Spies spies(item);

    // These are the values a new item already has, so no setter may signal. They also fix the
    // starting state: unknown kind, zero bytes, no thumbnail, idle.
    item.setDisplayName("a.jpg");
    item.setKind(ContainerKind::unknown);
    item.setByteCount(0);
    item.setThumbnail(std::nullopt);
    item.setLoadState(State::idle());
    EXPECT_EQ(spies.total(), 0);

    // The second pass repeats the values of the first, so two rounds leave each of the four counts
    // at 1. A failed state with another message is a different state, which is why the call after
    // the loop raises its count to 2.
    for (int i = 0; i < 2; ++i) {
        item.setDisplayName("b.jpg");
        item.setKind(ContainerKind::jpeg);
        item.setByteCount(1200);
        item.setLoadState(State::failed("disk gone"));
    }
    EXPECT_EQ(spies.displayName.count(), 1);
    EXPECT_EQ(spies.kind.count(), 1);
    EXPECT_EQ(spies.byteCount.count(), 1);
    EXPECT_EQ(spies.loadState.count(), 1);
    item.setLoadState(State::failed("no access"));
    EXPECT_EQ(spies.loadState.count(), 2);

    const QImage red = filled(qRgb(255, 0, 0));
    item.setThumbnail(red);
    item.setThumbnail(red);
    EXPECT_EQ(spies.thumbnail.count(), 1);
    // Blue replaces red and then nothing replaces blue: two more signals after the first make 3.
    // Clearing a thumbnail counts as a change.
    item.setThumbnail(filled(qRgb(0, 0, 255)));
    item.setThumbnail(std::nullopt);
    EXPECT_EQ(spies.thumbnail.count(), 3);
    EXPECT_FALSE(item.thumbnail().has_value());

    MetadataSnapshot snapshot;
    snapshot.byteCount = 1200;
    const KelvoOutcome outcome;
    for (int i = 0; i < 2; ++i) {
        item.setSnapshot(snapshot);
        item.setOutcome(outcome);
    }
    EXPECT_EQ(spies.snapshot.count(), 2);
    EXPECT_EQ(spies.outcome.count(), 2);
}

TEST(MediaItemLoad, TwoCallsAtOnceStartOneLoadThatPublishesEverything) {
    CountingLoader counting;
    const QString path = QStringLiteral(MOLTRA_FIXTURES_DIR "/image/photo.png");
    MediaItem item(MediaSource::file(QUrl::fromLocalFile(path)), "photo.png");
    item.setLoader(&counting.loader);
    Spies spies(item);

    // The task runs as soon as load() is called, up to its first suspension, so the state is
    // already loading when the second call looks at it. Without that, both calls would read the
    // file.
    QCoro::Task<void> first = item.load();
    QCoro::Task<void> second = item.load(); // returns at once: the first is loading
    EXPECT_TRUE(second.isReady());
    EXPECT_EQ(item.loadState(), State::loading());
    QCoro::waitFor(first);

    EXPECT_EQ(counting.reads.load(), 2); // the snapshot's read, and the thumbnail's after it
    EXPECT_EQ(item.loadState(), State::ready());
    EXPECT_EQ(spies.loadState.count(), 2); // loading, ready
    EXPECT_EQ(item.kind(), ContainerKind::png);
    ASSERT_TRUE(item.snapshot().has_value());
    EXPECT_EQ(item.byteCount(), QFileInfo(path).size());
    EXPECT_EQ(item.byteCount(), item.snapshot()->byteCount);
    EXPECT_TRUE(item.thumbnail().has_value());
    EXPECT_EQ(spies.kind.count(), 1);
    EXPECT_EQ(spies.byteCount.count(), 1);
    EXPECT_EQ(spies.snapshot.count(), 1);
    EXPECT_EQ(spies.thumbnail.count(), 1);
}

TEST(MediaItemLoad, AnItemWithASnapshotIsNeverLoadedAgain) {
    CountingLoader counting;
    const QUrl url = QUrl::fromLocalFile(QStringLiteral(MOLTRA_FIXTURES_DIR "/image/photo.png"));
    // Having a snapshot is what stops the load, whatever the state says: even an item marked
    // failed does no read, sends no signal and keeps its state and message.
    for (const State& state : {State::idle(), State::ready(), State::failed("was cleaned meanwhile")}) {
        MediaItem item(MediaSource::file(url), "photo.png");
        item.setLoader(&counting.loader);
        item.setSnapshot(MetadataSnapshot{});
        item.setLoadState(state);
        Spies spies(item);
        QCoro::waitFor(item.load());
        EXPECT_EQ(spies.total(), 0);
        EXPECT_EQ(item.loadState(), state);
    }
    EXPECT_EQ(counting.reads.load(), 0);
}

TEST(MediaItemLoad, AFailedLoadKeepsWhatTheItemHadAndALaterCallLoadsAgain) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("photo.png"));
    CountingLoader counting;
    MediaItem item(MediaSource::file(QUrl::fromLocalFile(path)), "photo.png");
    item.setLoader(&counting.loader);
    // A PNG load would not produce this kind or size, so finding them unchanged shows that the
    // failed load published neither.
    item.setKind(ContainerKind::gif);
    item.setByteCount(7);
    item.setThumbnail(filled(qRgb(0, 255, 0)));

    QCoro::waitFor(item.load());
    ASSERT_EQ(item.loadState().kind, State::Kind::failed);
    EXPECT_FALSE(item.loadState().message.isEmpty());
    EXPECT_EQ(item.kind(), ContainerKind::gif);
    EXPECT_EQ(item.byteCount(), 7);
    EXPECT_EQ(item.thumbnail(), filled(qRgb(0, 255, 0)));
    EXPECT_FALSE(item.snapshot().has_value());

    // The file did not exist until now, which is why the first load failed. The failure left no
    // snapshot behind, so the next load() is free to start.
    ASSERT_TRUE(writeFile(path, readFixture(QStringLiteral("image/photo.png"))));
    QCoro::waitFor(item.load());
    EXPECT_EQ(item.loadState(), State::ready());
    EXPECT_EQ(item.kind(), ContainerKind::png);
    EXPECT_EQ(counting.reads.load(), 3); // the failed read, then the snapshot's and the thumbnail's
}

// A run may clean the file while its load is still reading it: the load must not put back the
// metadata the clean removed.
TEST(MediaItemLoad, ASnapshotStoredWhileTheLoadWaitedIsKept) {
    Gate gate;
    MediaLoader loader([&gate](const QString& path) {
        gate.pass();
        return FileSystem::readWhole(path).bytes;
    });
    // Declared after the gate and the loader, so it is destroyed before them. If an ASSERT leaves
    // the test early, the gate still opens before the loader goes, and a read waiting in pass() is
    // not left blocked.
    OpenGateOnExit openAtEnd(gate);
    const QString path = QStringLiteral(MOLTRA_FIXTURES_DIR "/exif/camera.jpg");
    MediaItem item(MediaSource::file(QUrl::fromLocalFile(path)), "camera.jpg");
    item.setLoader(&loader);

    QCoro::Task<void> loading = item.load();
    // Waits until the read has reached the gate, so that the snapshot below is stored in the
    // middle of the load and not before it. An item that already held one would not load at all.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.arrived() == 1; }));
    MetadataSnapshot cleaned;
    cleaned.kind = ContainerKind::jpeg;
    cleaned.byteCount = 7;
    item.setSnapshot(cleaned);
    gate.open();
    QCoro::waitFor(loading);

    EXPECT_EQ(item.loadState(), State::ready());
    ASSERT_TRUE(item.snapshot());
    EXPECT_EQ(item.snapshot()->byteCount, 7);
    EXPECT_TRUE(item.snapshot()->fields.isEmpty());
    EXPECT_EQ(item.kind(), ContainerKind::jpeg);
    // Only the snapshot is protected from the load. The item's byte count comes from the file that
    // was read, while the stored snapshot still says 7, and the thumbnail is published as usual.
    EXPECT_EQ(item.byteCount(), QFileInfo(path).size());
    EXPECT_TRUE(item.thumbnail());
}

TEST(MediaItemLoad, WhateverTheLoadThrowsEndsItFailed) {
    // The int is not derived from std::exception, so only a catch-all handler can stop it. All
    // three must end in the same general message, without the text of the exception.
    const std::function<void()> throwers[] = {
        [] { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)); },
        [] { throw std::bad_alloc(); },
        [] { throw 42; },
    };
    for (const auto& thrower : throwers) {
        MediaLoader loader([&](const QString&) -> QByteArray {
            thrower();
            return {};
        });
        MediaItem item(MediaSource::file(QUrl::fromLocalFile("/photo.jpg")), "photo.jpg");
        item.setLoader(&loader);
        QCoro::waitFor(item.load());
        EXPECT_EQ(item.loadState(), State::failed("Moltra ran into an internal error."));
    }
}

// libheif's threads, and the one thread of its HEVC decoder, failing to start under a process
// limit: the load must still end, and with one thread to spare it decodes.
// What a run keeps of a file is the outcome its clean made, with what the item already holds lent
// to it rather than copied again: the item's snapshot as the one before when it is the same, and
// that snapshot's fields as the fields removed and kept.
TEST(MediaItemKeptOutcome, EqualsTheOutcomeMadeAndSharesWhatTheItemHolds) {
    const QByteArray photo = readFixture(QStringLiteral("exif/camera.jpg"));
    // Each call makes snapshots and fields of its own, as a load and a clean do.
    const auto clean = [&photo] {
        return KelvoEngine::clean(photo, ContainerKind::jpeg, plan(KelvoPlan::Preset::everything), {});
    };
    // Runs a new clean on each call, so an outcome made here shares no buffers with a snapshot
    // from another call. If it did, the pointer checks below would pass even when keptOutcome()
    // lent nothing.
    const auto cleanedOutcome = [&clean] {
        KelvoEngine::Product product = clean();
        KelvoOutcome outcome;
        outcome.sourceName = QStringLiteral("camera.jpg");
        outcome.status = KelvoOutcome::Status::cleaned();
        outcome.before = product.before;
        outcome.after = product.after;
        outcome.removedFields = product.removedFields;
        outcome.removedAlongside = product.removedAlongside;
        outcome.retainedFields = product.retainedFields;
        outcome.removalReasons = product.removalReasons;
        outcome.strategy = product.strategy;
        outcome.verification = product.verification;
        outcome.outputURL = QUrl::fromLocalFile(QStringLiteral("/out/camera (cleaned).jpg"));
        return outcome;
    };
    // Takes its `after` from the `before` of another clean, which has equal content in separate
    // memory, so sharing between the two can only come from keptOutcome().
    KelvoOutcome alreadyClean = cleanedOutcome();
    alreadyClean.status = KelvoOutcome::Status::nothingToRemove();
    alreadyClean.after = clean().before;
    alreadyClean.removedFields.clear();
    KelvoOutcome failed;
    failed.sourceName = QStringLiteral("camera.jpg");
    failed.status = KelvoOutcome::Status::failed(QStringLiteral("The file changed while it was cleaned."));
    // Guards the checks below: with no removed fields, or with nothing retained and nothing left
    // after the clean, their loop would have too little to compare and could pass without testing
    // the lending.
    ASSERT_FALSE(cleanedOutcome().removedFields.isEmpty());
    ASSERT_FALSE(cleanedOutcome().retainedFields.isEmpty() && cleanedOutcome().after->fields.isEmpty());

    struct Case {
        const char* name;
        std::optional<MetadataSnapshot> held; // the item's snapshot
        KelvoOutcome made;
        bool sharesHeld;
    };
    // The item's snapshot can be lent only if it equals the outcome's own `before`. One taken
    // after the clean does not, an item never loaded has none, and the failed outcome has no
    // `before` to replace.
    const Case cases[] = {
        {"loaded, cleaned", clean().before, cleanedOutcome(), true},
        {"loaded, already clean", clean().before, alreadyClean, true},
        {"holding another snapshot", clean().after, cleanedOutcome(), false},
        {"never loaded", std::nullopt, cleanedOutcome(), false},
        {"failed", clean().before, failed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MediaItem item(MediaSource::file(QUrl::fromLocalFile("/photos/camera.jpg")), "camera.jpg");
        item.setSnapshot(c.held);
        const KelvoOutcome kept = item.keptOutcome(c.made);
        // Sharing must not be visible in the values: the kept outcome equals the one made, whether
        // or not anything was lent.
        EXPECT_EQ(kept, c.made);
        if (c.sharesHeld) {
            // Implicitly shared lists return the same constData() while they use one buffer, so
            // equal pointers prove that no copy was made. constData() does not detach, so the
            // check itself leaves the sharing intact.
            EXPECT_EQ(kept.before->fields.constData(), item.snapshot()->fields.constData());
        }
        if (!kept.before)
            continue;
        // A field equal to one before holds that field's very texts.
        const auto sharesBefore = [&kept](const MetadataField& field) {
            return std::any_of(kept.before->fields.cbegin(), kept.before->fields.cend(), [&](const MetadataField& of) {
                return of.displayValue.constData() == field.displayValue.constData();
            });
        };
        QList<MetadataField> lent = kept.removedFields + kept.removedAlongside;
        for (const RetainedField& retained : kept.retainedFields)
            lent.append(retained.field);
        if (kept.after)
            lent += kept.after->fields;
        // A field is held to this only if an equal one exists in `before`; one that the clean
        // rewrote has nothing to borrow. Empty texts are skipped because their pointers say
        // nothing about sharing. The check also runs when the item lent no snapshot, as the fields
        // must then share with the outcome's own `before`.
        for (const MetadataField& field : lent)
            if (!field.displayValue.isEmpty() && kept.before->fields.contains(field)) {
                EXPECT_TRUE(sharesBefore(field)) << field.identifier.toStdString();
            }
    }
}

TEST(MediaItemUnderThreadLimit, AHEICLoadEndsAndDecodesWithOneThreadToSpare) {
    if (!isRoot())
        GTEST_SKIP() << "only root can give the test process a user of its own, whose threads alone are counted";
    const QString heic = QStringLiteral(MOLTRA_FIXTURES_DIR "/image/photo.heic");
    struct Case {
        const char* extraThreads;
        const char* expected;
    };
    // With no thread to spare the load still ends ready, only without a thumbnail; with one it
    // decodes the image too. The texts must match the child's printf exactly, including the
    // newline.
    const Case cases[] = {{"0", "ready none\n"}, {"1", "ready thumbnail\n"}};
    for (const Case& c : cases) {
        // Running the load in a child keeps the thread limit and the change of user away from the
        // other tests, and lets a load that hangs be reported as a failure instead of blocking the
        // run.
        const ChildRun run = runChild("heicLoadUnderThreadLimit", {heic, c.extraThreads}, 60000);
        ASSERT_TRUE(run.finished) << "the load did not end with " << c.extraThreads << " threads to spare";
        EXPECT_EQ(run.exitCode, 0) << c.extraThreads;
        EXPECT_EQ(run.output, c.expected) << c.extraThreads;
    }
}
