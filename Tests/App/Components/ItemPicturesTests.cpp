#include "Moltra/App/Components/ItemPictures.h"

#include "App/AppTestSupport.h"
#include "Support/FileTestSupport.h"
#include "Support/Gate.h"

#include <QBuffer>
#include <QMutex>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <vector>

using namespace moltra;
using namespace moltra::test_support;

namespace {

int shorterSide(const QImage& image) { return std::min(image.width(), image.height()); }

QByteArray photo(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

} // namespace

// An item keeps a small thumbnail; a view drawing it larger gets the item's thumbnail at once and a
// picture of its size once made from the file, then that picture until it needs a larger one. A
// picture no larger than asked is the whole picture and is never asked for again, and neither is one
// whose file could not be read.
TEST(ItemPictures, LargerPicturesAreMadeFromTheFileOnceAndKept) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("photo.jpg"));
    ASSERT_TRUE(writeFile(path, photo({320, 240})));
    ModelHarness h(MediaLoader::FileReader{});
    const std::shared_ptr<MediaItem> item = h.add({MediaSource::file(QUrl::fromLocalFile(path))}).value(0);
    ASSERT_TRUE(h.settle());
    ASSERT_TRUE(item->thumbnail());
    EXPECT_EQ(shorterSide(*item->thumbnail()), MediaLoader::itemThumbnailSide);

    ItemPictures& pictures = ItemPictures::shared();
    QSignalSpy made(&pictures, &ItemPictures::pictureMade);
    EXPECT_EQ(pictures.picture(item, 24).cacheKey(), item->thumbnail()->cacheKey()); // small enough
    EXPECT_FALSE(pictures.isBusy());
    EXPECT_EQ(pictures.picture(item, 100).cacheKey(), item->thumbnail()->cacheKey()); // meanwhile
    ASSERT_TRUE(made.wait(20000));
    EXPECT_EQ(made.last().at(0).toUuid(), item->id());
    const QImage hundred = pictures.picture(item, 100);
    EXPECT_EQ(hundred.height(), 100);
    EXPECT_NEAR(hundred.width(), 133, 1); // the shape kept to a pixel
    EXPECT_EQ(pictures.picture(item, 80).cacheKey(), hundred.cacheKey());
    EXPECT_FALSE(pictures.isBusy());

    pictures.picture(item, 500);
    ASSERT_TRUE(made.wait(20000));
    EXPECT_EQ(pictures.picture(item, 500).size(), QSize(320, 240)); // the whole picture
    EXPECT_EQ(pictures.picture(item, 900).size(), QSize(320, 240));
    EXPECT_FALSE(pictures.isBusy());

    // A file gone since it was read: asked for once, then the item's own thumbnail stands.
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("gone.jpg")), photo({320, 240})));
    const std::shared_ptr<MediaItem> gone =
        h.add({MediaSource::file(QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone.jpg"))))}).value(0);
    ASSERT_TRUE(h.settle());
    ASSERT_TRUE(gone->thumbnail());
    ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("gone.jpg"))));
    EXPECT_EQ(pictures.picture(gone, 100).cacheKey(), gone->thumbnail()->cacheKey());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pictures.isBusy(); }, 20000));
    EXPECT_EQ(pictures.picture(gone, 100).cacheKey(), gone->thumbnail()->cacheKey());
    EXPECT_FALSE(pictures.isBusy());
    EXPECT_EQ(made.count(), 2);
}

// Pictures are kept within the budget whatever is drawn: past it the least recently drawn goes, and
// is made again when drawn again.
TEST(ItemPictures, KeptPicturesStayWithinTheBudgetTheLeastRecentlyDrawnGoingFirst) {
    QTemporaryDir dir;
    ModelHarness h(MediaLoader::FileReader{});
    QList<MediaSource> sources;
    for (int i = 0; i < 5; ++i) {
        const QString path = dir.filePath(QStringLiteral("photo-%1.jpg").arg(i));
        ASSERT_TRUE(writeFile(path, photo({320, 240})));
        sources.append(MediaSource::file(QUrl::fromLocalFile(path)));
    }
    const QList<std::shared_ptr<MediaItem>> items = h.add(sources);
    ASSERT_TRUE(h.settle());

    ItemPictures& pictures = ItemPictures::shared();
    const qint64 oneBytes = [&] {
        QSignalSpy made(&pictures, &ItemPictures::pictureMade);
        pictures.picture(items[0], 100);
        return made.wait(20000) ? pictures.picture(items[0], 100).sizeInBytes() : 0;
    }();
    ASSERT_GT(oneBytes, 0);
    const qint64 budget = 3 * oneBytes + oneBytes / 2;
    pictures.setBudget(budget);
    const auto restore = qScopeGuard([&] { pictures.setBudget(ItemPictures::budgetBytes); });

    for (const std::shared_ptr<MediaItem>& item : items.mid(1)) {
        QSignalSpy made(&pictures, &ItemPictures::pictureMade);
        pictures.picture(item, 100);
        ASSERT_TRUE(made.wait(20000));
        EXPECT_LE(pictures.keptBytes(), budget);
    }
    EXPECT_EQ(pictures.keptBytes(), 3 * oneBytes);
    // The first two drawn went; the last three are kept, and drawing one of them again asks nothing.
    for (const std::shared_ptr<MediaItem>& item : items.mid(2)) {
        EXPECT_EQ(pictures.picture(item, 100).height(), 100);
        EXPECT_FALSE(pictures.isBusy());
    }
    EXPECT_EQ(pictures.picture(items[0], 100).cacheKey(), items[0]->thumbnail()->cacheKey());
    EXPECT_TRUE(pictures.isBusy());
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(pictures.picture(items[0], 100).height(), 100);
    EXPECT_LE(pictures.keptBytes(), budget);
}

// Items are ready once read, their thumbnails made afterwards; drawing one whose thumbnail is not made
// yet (a row or tile in sight) has it made before those of items not drawn. One worker, and the first
// thumbnail held at its read, so that the order is the loader's alone.
TEST(ItemPictures, AnItemDrawnBeforeItsThumbnailIsMadeHasItMadeFirst) {
    QTemporaryDir dir;
    Gate gate;
    QMutex mutex;
    QStringList reads;
    const QString held = dir.filePath(QStringLiteral("held.jpg"));
    MediaLoader loader(
        [&](const QString& path) {
            bool hold = false;
            {
                const QMutexLocker lock(&mutex);
                reads.append(QFileInfo(path).fileName());
                hold = path == held && reads.count(QStringLiteral("held.jpg")) == 2;
            }
            if (hold)
                gate.pass();
            return FileSystem::readWhole(path).bytes;
        },
        MediaLoader::Options{1});
    OpenGateOnExit openAtEnd(gate);
    QList<std::shared_ptr<MediaItem>> items;
    std::vector<QCoro::Task<void>> loads;
    for (const char* name : {"held.jpg", "a.jpg", "b.jpg", "c.jpg"}) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        ASSERT_TRUE(writeFile(path, photo({320, 240})));
        items.append(
            std::make_shared<MediaItem>(MediaSource::file(QUrl::fromLocalFile(path)), QString::fromLatin1(name)));
        items.last()->setLoader(&loader);
        loads.push_back(items.last()->load());
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.arrived() == 1; }, 20000));
    for (const std::shared_ptr<MediaItem>& item : items.mid(1)) {
        EXPECT_EQ(item->loadState(), MediaItem::LoadState::ready());
        EXPECT_TRUE(item->snapshot());
        EXPECT_TRUE(item->thumbnailPending());
        EXPECT_FALSE(item->thumbnail());
    }
    EXPECT_TRUE(ItemPictures::shared().picture(items[3], MediaLoader::itemThumbnailSide).isNull());

    gate.open();
    for (QCoro::Task<void>& load : loads)
        QCoro::waitFor(load);
    EXPECT_EQ(reads, QStringList({"held.jpg", "a.jpg", "b.jpg", "c.jpg", "held.jpg", "c.jpg", "a.jpg", "b.jpg"}));
    for (const std::shared_ptr<MediaItem>& item : items) {
        EXPECT_FALSE(item->thumbnailPending());
        ASSERT_TRUE(item->thumbnail());
        EXPECT_EQ(shorterSide(*item->thumbnail()), MediaLoader::itemThumbnailSide);
    }
}
