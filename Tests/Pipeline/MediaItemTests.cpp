#include "Moltra/Pipeline/MediaItem.h"

#include "Moltra/Pipeline/MediaLoader.h"
#include "Moltra/Platform/FileSystem.h"
#include "Support/FileTestSupport.h"
#include "Support/Gate.h"
#include "Support/Support.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

using namespace moltra;
using namespace moltra::test_support;

namespace {

using State = MediaItem::LoadState;

// One spy per change signal of an item.
struct Spies {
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
    std::atomic<int> reads = 0;
    MediaLoader loader;
};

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

    item.setDisplayName("a.jpg");
    item.setKind(ContainerKind::unknown);
    item.setByteCount(0);
    item.setThumbnail(std::nullopt);
    item.setLoadState(State::idle());
    EXPECT_EQ(spies.total(), 0);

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

    QCoro::Task<void> first = item.load();
    QCoro::Task<void> second = item.load(); // returns at once: the first is loading
    EXPECT_TRUE(second.isReady());
    EXPECT_EQ(item.loadState(), State::loading());
    QCoro::waitFor(first);

    EXPECT_EQ(counting.reads.load(), 1);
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

    ASSERT_TRUE(writeFile(path, readFixture(QStringLiteral("image/photo.png"))));
    QCoro::waitFor(item.load());
    EXPECT_EQ(item.loadState(), State::ready());
    EXPECT_EQ(item.kind(), ContainerKind::png);
    EXPECT_EQ(counting.reads.load(), 2);
}

// A run may clean the file while its load is still reading it: the load must not put back the
// metadata the clean removed.
TEST(MediaItemLoad, ASnapshotStoredWhileTheLoadWaitedIsKept) {
    Gate gate;
    MediaLoader loader([&gate](const QString& path) {
        gate.pass();
        return FileSystem::readWhole(path).bytes;
    });
    OpenGateOnExit openAtEnd(gate);
    const QString path = QStringLiteral(MOLTRA_FIXTURES_DIR "/exif/camera.jpg");
    MediaItem item(MediaSource::file(QUrl::fromLocalFile(path)), "camera.jpg");
    item.setLoader(&loader);

    QCoro::Task<void> loading = item.load();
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
    EXPECT_EQ(item.byteCount(), QFileInfo(path).size());
    EXPECT_TRUE(item.thumbnail());
}
