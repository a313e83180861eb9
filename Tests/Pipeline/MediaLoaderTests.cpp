#include "Moltra/Pipeline/MediaLoader.h"

#include "Moltra/Containers/JPEGDocument.h"
#include "Moltra/Model/TIFFStructure.h"
#include "Moltra/Pipeline/PhotoLibraryAccess.h"
#include "Moltra/Platform/FileSystem.h"
#include "Moltra/Platform/FolderPhotoLibrary.h"
#include "Moltra/Platform/ImageBackends.h"
#include "Moltra/Platform/ImageSource.h"
#include "Moltra/Platform/InMemoryPhotoLibrary.h"
#include "Moltra/Platform/Limits.h"
#include "Support/FileTestSupport.h"
#include "Support/PhotoJPEGMovie.h"
#include "Support/ReproducerFiles.h"
#include "Support/Support.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWaitCondition>
#include <gtest/gtest.h>
#include <libheif/heif.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <vector>

using namespace moltra;
using namespace moltra::test_support;

namespace {

QString fixturePath(const QString& relative) { return QStringLiteral(MOLTRA_FIXTURES_DIR "/") + relative; }

// What one load ended with, and the item thumbnail made after it when asked for.
struct LoadResult {
    bool done = false;
    std::optional<MediaLoader::Loaded> loaded;
    std::optional<FileSystem::Failure> fileError;
    std::optional<PhotoLibraryAccess::AccessError> libraryError;
    std::optional<QString> otherError; // the description of any other moltra::Error
    std::optional<QImage> thumbnail;
};

QCoro::Task<void> runLoad(MediaLoader* loader, MediaSource source, LoadResult* result, bool withThumbnail = false) {
    try {
        result->loaded = co_await loader->load(source);
    } catch (const FileSystem::Failure& error) {
        result->fileError = error;
    } catch (const PhotoLibraryAccess::AccessError& error) {
        result->libraryError = error;
    } catch (const Error& error) {
        result->otherError = error.localizedDescription();
    }
    if (withThumbnail && result->loaded) {
        const MetadataSnapshot& snapshot = result->loaded->snapshot;
        std::optional<QSize> size;
        if (snapshot.pixelWidth && snapshot.pixelHeight)
            size = QSize(int(*snapshot.pixelWidth), int(*snapshot.pixelHeight));
        result->thumbnail = co_await loader->itemThumbnail(
            source, QUuid::createUuid(), MediaLoader::decodeEstimate(result->loaded->kind, snapshot.byteCount, size));
    }
    result->done = true;
}

// The load and then the item thumbnail, as an item has them made.
LoadResult loadNow(MediaLoader& loader, MediaSource source) {
    LoadResult result;
    QCoro::waitFor(runLoad(&loader, std::move(source), &result, true));
    return result;
}

bool waitUntil(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 20000); }

// Holds each read until the test opens its gate; records the order in which reads began.
class Gates {
public:
    void wait(const QString& name) {
        QMutexLocker lock(&mutex_);
        started_.append(name);
        changed_.wakeAll();
        while (!open_.contains(name) && !allOpen_)
            changed_.wait(&mutex_);
    }
    void open(const QString& name) {
        QMutexLocker lock(&mutex_);
        open_.insert(name);
        changed_.wakeAll();
    }
    void openAll() {
        QMutexLocker lock(&mutex_);
        allOpen_ = true;
        changed_.wakeAll();
    }
    QStringList started() const {
        QMutexLocker lock(&mutex_);
        return started_;
    }

private:
    mutable QMutex mutex_;
    QWaitCondition changed_;
    QSet<QString> open_;
    bool allOpen_ = false;
    QStringList started_;
};

// Opens every gate before the loader it guards waits for its threads.
struct OpenAllOnExit {
    Gates& gates;
    ~OpenAllOnExit() { gates.openAll(); }
};

class GatedPhotoLibrary : public InMemoryPhotoLibrary {
public:
    explicit GatedPhotoLibrary(Gates& gates) : gates_(gates) {}
    QByteArray readData(const Resource& resource) override {
        gates_.wait(resource.handle);
        return InMemoryPhotoLibrary::readData(resource);
    }

private:
    Gates& gates_;
};

// The fixture's frame, 256 by 512 once turned, at the size of an item's thumbnail or at `side`.
void expectUprightRotatedMovie(const std::optional<QImage>& thumbnail, int side = MediaLoader::itemThumbnailSide) {
    ASSERT_TRUE(thumbnail.has_value());
    EXPECT_EQ(thumbnail->size(), QSize(side, 2 * side));
    EXPECT_GT(qBlue(thumbnail->pixel(side / 2, side / 8)), 200); // the right half, turned to the top
    EXPECT_GT(qRed(thumbnail->pixel(side / 2, 2 * side - 1 - side / 8)), 200);
}

} // namespace

// Four workers: four loads read at once, the others wait and follow in arrival order.
TEST(MediaLoaderAdmission, SixLoadsTakeFourSlotsAndTheOthersFollowInArrivalOrder) {
    Gates gates;
    const QString failing = QStringLiteral("/two.png");
    MediaLoader loader(
        [&gates, failing](const QString& path) {
            gates.wait(path);
            if (path == failing)
                throw FileSystem::Failure(FileSystem::FailureCase::System{path, EIO});
            return readFixture(QStringLiteral("image/photo.png"));
        },
        MediaLoader::Options{4});
    const OpenAllOnExit guard{gates};
    const QStringList paths{"/one.png", "/two.png", "/three.png", "/four.png", "/five.png", "/six.png"};
    std::array<LoadResult, 6> results;
    std::vector<QCoro::Task<void>> tasks;
    for (int i = 0; i < 6; ++i)
        tasks.push_back(runLoad(&loader, MediaSource::file(QUrl::fromLocalFile(paths[i])), &results[i]));
    EXPECT_EQ(loader.maximumConcurrent(), 4);
    EXPECT_EQ(loader.active(), 4);
    EXPECT_EQ(loader.waitingCount(), 2);
    // The four admitted read at the same time, each on a worker of its own.
    ASSERT_TRUE(waitUntil([&] { return gates.started().size() == 4; }));

    // A finished load hands its slot to the fifth, the oldest waiter; active stays at 4.
    gates.open(paths[0]);
    ASSERT_TRUE(waitUntil([&] { return results[0].done; }));
    EXPECT_TRUE(results[0].loaded.has_value());
    EXPECT_EQ(loader.active(), 4);
    EXPECT_EQ(loader.waitingCount(), 1);

    // A read that fails gives its slot up too, and its error reaches the caller unchanged.
    gates.open(paths[1]);
    ASSERT_TRUE(waitUntil([&] { return results[1].done; }));
    ASSERT_TRUE(results[1].fileError.has_value());
    EXPECT_EQ(*results[1].fileError, FileSystem::Failure(FileSystem::FailureCase::System{failing, EIO}));
    EXPECT_EQ(loader.active(), 4);
    EXPECT_EQ(loader.waitingCount(), 0);

    gates.open(paths[2]);
    ASSERT_TRUE(waitUntil([&] { return results[2].done; }));
    EXPECT_EQ(loader.active(), 3);
    for (int i = 3; i < 6; ++i)
        gates.open(paths[i]);
    ASSERT_TRUE(waitUntil([&] { return results[5].done && results[4].done && results[3].done; }));
    EXPECT_EQ(loader.active(), 0);
    // The first four began together; the fifth was admitted before the sixth, and read first.
    QStringList started = gates.started();
    std::sort(started.begin(), started.begin() + 4);
    QStringList firstFour = paths.mid(0, 4);
    std::sort(firstFour.begin(), firstFour.end());
    EXPECT_EQ(started.mid(0, 4), firstFour);
    EXPECT_EQ(started.mid(4), paths.mid(4));
    for (int i : {0, 2, 3, 4, 5})
        EXPECT_EQ(results[i].loaded->kind, ContainerKind::png) << i;
}

TEST(MediaLoaderAdmission, APhotoLibraryReadHoldsItsSlotWhileAnotherLoadInspects) {
    Gates gates;
    auto library = std::make_shared<GatedPhotoLibrary>(gates);
    library->addAsset(QStringLiteral("asset-1"), false,
                      {{PhotoLibrary::ResourceType::photo, readFixture(QStringLiteral("image/photo.jpg")), {}}});
    const PhotoLibraryScope scope(library);
    MediaLoader loader;
    const OpenAllOnExit guard{gates};

    LoadResult asset;
    auto assetTask = runLoad(
        &loader, MediaSource::photoAsset(QStringLiteral("asset-1"), QStringLiteral("IMG_1.JPG"), false), &asset);
    ASSERT_TRUE(waitUntil([&] { return !gates.started().isEmpty(); }));
    const QString handle = gates.started().first();

    const LoadResult file = loadNow(loader, MediaSource::file(QUrl::fromLocalFile(fixturePath("image/photo.png"))));
    EXPECT_EQ(file.loaded->kind, ContainerKind::png);
    EXPECT_FALSE(asset.done);
    EXPECT_EQ(loader.active(), 1);

    gates.open(handle);
    ASSERT_TRUE(waitUntil([&] { return asset.done; }));
    ASSERT_TRUE(asset.loaded.has_value());
    EXPECT_EQ(asset.loaded->kind, ContainerKind::jpeg);
    EXPECT_EQ(loader.active(), 0);
}

TEST(MediaLoaderAdmission, AMissingAssetFailsWithTheLibrarysErrorAndFreesItsSlot) {
    const PhotoLibraryScope scope(std::make_shared<InMemoryPhotoLibrary>());
    MediaLoader loader;
    const LoadResult result =
        loadNow(loader, MediaSource::photoAsset(QStringLiteral("gone"), QStringLiteral("a.jpg"), false));
    ASSERT_TRUE(result.libraryError.has_value());
    EXPECT_EQ(*result.libraryError, PhotoLibraryAccess::AccessError::assetNotFound());
    EXPECT_EQ(loader.active(), 0);
}

// A read that never ends (a reader going round in a file) holds its thread for good: past the
// deadline its load fails with a reason, and with one worker the next file is still read, on a
// thread of its own. The given-up work counts as such until it returns.
TEST(MediaLoaderDeadline, WorkPastTheDeadlineFailsItsLoadAndTheNextFileIsReadBesideIt) {
    Gates gates;
    MediaLoader loader(
        [&gates](const QString& path) {
            if (path == QStringLiteral("/stuck.png"))
                gates.wait(path);
            return readFixture(QStringLiteral("image/photo.png"));
        },
        MediaLoader::Options{1, 200});
    const OpenAllOnExit guard{gates};
    LoadResult stuck, next;
    QCoro::Task<void> stuckTask = runLoad(&loader, MediaSource::file(QUrl::fromLocalFile("/stuck.png")), &stuck);
    QCoro::Task<void> nextTask = runLoad(&loader, MediaSource::file(QUrl::fromLocalFile("/next.png")), &next);
    EXPECT_EQ(loader.waitingCount(), 1);

    ASSERT_TRUE(waitUntil([&] { return next.done; }));
    ASSERT_TRUE(stuck.done);
    EXPECT_FALSE(stuck.loaded.has_value());
    EXPECT_EQ(stuck.otherError, QStringLiteral("Reading this file took too long, so Moltra gave up on it."));
    ASSERT_TRUE(next.loaded.has_value());
    EXPECT_EQ(next.loaded->kind, ContainerKind::png);
    EXPECT_EQ(loader.active(), 0);
    EXPECT_EQ(loader.givenUpCount(), 1);

    // The given-up read ends at last; what it made is dropped.
    gates.open(QStringLiteral("/stuck.png"));
    ASSERT_TRUE(waitUntil([&] { return loader.givenUpCount() == 0; }));
    EXPECT_EQ(loader.heldBytes(), 0);
}

// One worker, so that the order is the loader's alone: a thumbnail waits for every load still
// waiting for a worker; among thumbnails, one whose item was drawn goes first, the others in the
// order asked; one whose item went is not made.
TEST(MediaLoaderThumbnails, ThumbnailsComeAfterWaitingLoadsThoseInSightFirst) {
    Gates gates;
    QMutex mutex;
    QStringList reads;
    MediaLoader loader(
        [&](const QString& path) {
            {
                const QMutexLocker lock(&mutex);
                reads.append(path);
            }
            if (path == QStringLiteral("/first.png"))
                gates.wait(path);
            return readFixture(QStringLiteral("image/photo.png"));
        },
        MediaLoader::Options{1});
    const OpenAllOnExit guard{gates};
    const auto source = [](const char* path) {
        return MediaSource::file(QUrl::fromLocalFile(QString::fromLatin1(path)));
    };

    LoadResult first, second;
    QCoro::Task<void> firstTask = runLoad(&loader, source("/first.png"), &first);
    ASSERT_TRUE(waitUntil([&] { return gates.started().size() == 1; }));
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid(), gone = QUuid::createUuid();
    std::map<QString, std::optional<QImage>> made;
    int ended = 0;
    const auto thumbnail = [&](const char* path, QUuid key) -> QCoro::Task<void> {
        made[QString::fromLatin1(path)] = co_await loader.itemThumbnail(source(path), key, 1000);
        ++ended;
    };
    std::vector<QCoro::Task<void>> tasks;
    tasks.push_back(thumbnail("/a.png", a));
    tasks.push_back(thumbnail("/gone.png", gone));
    tasks.push_back(thumbnail("/b.png", b));
    tasks.push_back(thumbnail("/c.png", c));
    QCoro::Task<void> secondTask = runLoad(&loader, source("/second.png"), &second);
    EXPECT_EQ(loader.waitingThumbnailCount(), 4);
    EXPECT_EQ(loader.waitingCount(), 1);
    loader.inSight(c);
    loader.inSight(QUuid::createUuid()); // asked for by nothing: changes nothing
    loader.forget(gone);
    EXPECT_EQ(loader.waitingThumbnailCount(), 3);

    gates.open(QStringLiteral("/first.png"));
    ASSERT_TRUE(waitUntil([&] { return ended == 4 && second.done; }));
    EXPECT_EQ(reads, QStringList({"/first.png", "/second.png", "/c.png", "/a.png", "/b.png"}));
    EXPECT_FALSE(made[QStringLiteral("/gone.png")].has_value());
    for (const char* path : {"/a.png", "/b.png", "/c.png"}) {
        const std::optional<QImage>& picture = made[QString::fromLatin1(path)];
        ASSERT_TRUE(picture.has_value()) << path;
        EXPECT_LE(std::min(picture->width(), picture->height()), MediaLoader::itemThumbnailSide) << path;
    }
    EXPECT_EQ(loader.active(), 0);
}

// Each thumbnail reserves what its decode may hold before it reads: one that does not fit beside
// those running waits, and one larger than the whole budget goes once it is alone.
TEST(MediaLoaderThumbnails, AThumbnailWaitsUntilItsDecodeFitsBesideThoseRunning) {
    Gates gates;
    MediaLoader loader(
        [&gates](const QString& path) {
            gates.wait(path);
            return readFixture(QStringLiteral("image/photo.png"));
        },
        MediaLoader::Options{3, limits::maxLoadMilliseconds, 1000});
    const OpenAllOnExit guard{gates};
    std::optional<QImage> small, large, huge;
    int ended = 0;
    const auto thumbnail = [&](const char* path, qint64 estimate, std::optional<QImage>* into) -> QCoro::Task<void> {
        *into = co_await loader.itemThumbnail(MediaSource::file(QUrl::fromLocalFile(QString::fromLatin1(path))),
                                              QUuid::createUuid(), estimate);
        ++ended;
    };
    std::vector<QCoro::Task<void>> tasks;
    tasks.push_back(thumbnail("/small.png", 300, &small));
    ASSERT_TRUE(waitUntil([&] { return gates.started().size() == 1; }));
    tasks.push_back(thumbnail("/large.png", 800, &large));
    tasks.push_back(thumbnail("/huge.png", 5000, &huge));
    EXPECT_EQ(loader.active(), 3);
    EXPECT_EQ(loader.heldBytes(), 300);
    QTest::qWait(100);
    EXPECT_EQ(gates.started(), QStringList{"/small.png"}); // 300 + 800 is more than 1000

    gates.open(QStringLiteral("/small.png"));
    ASSERT_TRUE(waitUntil([&] { return gates.started().size() == 2; }));
    EXPECT_EQ(gates.started().last(), QStringLiteral("/large.png"));
    EXPECT_EQ(loader.heldBytes(), 800);
    gates.open(QStringLiteral("/large.png"));
    ASSERT_TRUE(waitUntil([&] { return gates.started().size() == 3; }));
    EXPECT_EQ(loader.heldBytes(), 5000);
    gates.open(QStringLiteral("/huge.png"));
    ASSERT_TRUE(waitUntil([&] { return ended == 3; }));
    EXPECT_TRUE(small && large && huge);
    EXPECT_EQ(loader.heldBytes(), 0);
}

// A CR3 whose boxes LibRaw's reader would go round in for ever: our walker refuses it before LibRaw
// sees it, its load fails at once with the reason, and a file added after it is read. The reproducer
// (a real file's mutation) fails the same way where it is there.
TEST(MediaLoaderCameraFiles, ACR3ItsBoxesCannotBeWalkedFailsItsLoadWithAReason) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList cameraFiles{dir.filePath(QStringLiteral("empty-box.cr3"))};
    ASSERT_TRUE(writeFile(cameraFiles[0], cr3WithAnEmptyBox()));
    const QString reproducer = QStringLiteral(MOLTRA_DEFAULT_CORPUS_DIR "/../repro/cr3-libraw-hang.cr3");
    if (QFileInfo::exists(reproducer))
        cameraFiles.append(reproducer);
    const QString png = fixturePath(QStringLiteral("image/photo.png"));
    MediaLoader loader(nullptr, MediaLoader::Options{1});
    for (const QString& path : cameraFiles) {
        SCOPED_TRACE(path.toStdString());
        LoadResult camera, after;
        QCoro::Task<void> cameraTask = runLoad(&loader, MediaSource::file(QUrl::fromLocalFile(path)), &camera);
        QCoro::Task<void> afterTask = runLoad(&loader, MediaSource::file(QUrl::fromLocalFile(png)), &after);
        ASSERT_TRUE(waitUntil([&] { return camera.done && after.done; }));
        EXPECT_FALSE(camera.loaded.has_value());
        EXPECT_EQ(camera.otherError, QStringLiteral("This camera file could not be read: its structure is damaged or "
                                                    "of a kind Moltra does not know."));
        ASSERT_TRUE(after.loaded.has_value());
        EXPECT_EQ(after.loaded->kind, ContainerKind::png);
    }
    EXPECT_EQ(loader.givenUpCount(), 0);
}

TEST(MediaLoaderInspection, EachKindGetsItsPixelSizeAndThumbnail) {
    const struct {
        const char* fixture;
        const char* hint;
        ContainerKind kind;
        bool pixelSize;
        bool thumbnail;
    } cases[] = {
        {"image/photo.jpg", "jpg", ContainerKind::jpeg, true, true},
        {"image/photo.png", "png", ContainerKind::png, true, true},
        {"image/photo.heic", "heic", ContainerKind::heif, true, true},
        {"pdf/render-pages.pdf", "pdf", ContainerKind::pdf, false, true},
        {"pdf/render-locked.pdf", "pdf", ContainerKind::pdf, false, false},
        {"quicktime/faststart.mov", "mov", ContainerKind::quickTime, false, false}, // its frame comes later
        {"image/make-fixtures.sh", "", ContainerKind::unknown, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        const QByteArray bytes = readFixture(QString::fromLatin1(c.fixture));
        ASSERT_FALSE(bytes.isEmpty());
        const MediaLoader::Loaded loaded = MediaLoader::inspect(bytes, QString::fromLatin1(c.hint));
        EXPECT_EQ(loaded.kind, c.kind);
        EXPECT_EQ(loaded.snapshot.kind, c.kind);
        EXPECT_EQ(loaded.snapshot.byteCount, bytes.size());
        EXPECT_EQ(loaded.snapshot.pixelWidth.has_value(), c.pixelSize);
        EXPECT_EQ(loaded.snapshot.pixelHeight.has_value(), c.pixelSize);
        const QImage thumbnail = MediaLoader::pictureOf(bytes, loaded.kind, MediaLoader::itemThumbnailSide);
        EXPECT_EQ(!thumbnail.isNull(), c.thumbnail);
        if (!thumbnail.isNull()) {
            EXPECT_LE(std::min(thumbnail.width(), thumbnail.height()), MediaLoader::itemThumbnailSide);
        }
    }
}

// A camera file's thumbnail is the camera's own preview, or without one its sensor data at half size;
// either way the same picture whatever the process decoded before. The fixtures end inside their
// sensor data, where LibRaw's decoder reads on into a buffer of its own that nothing clears; a HEIC
// decode before leaves that memory dirty (the fixture photos are too small to).
TEST(MediaLoaderInspection, ACameraFileGetsItsPreviewAndTheSameThumbnailWhateverWasDecodedBefore) {
    QImage picture(480, 480, QImage::Format_RGBA8888);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x * 7 % 256, y * 13 % 256, (x ^ y) % 256));
    const QByteArray heic = backends::encodeHEIF(picture, ImageType::heic, 0.5, 1);
    struct Case {
        QString path;
        QSize size;
    };
    QList<Case> cases = {
        {fixturePath(QStringLiteral("image/cut-preview.rw2")), QSize(32, 24)}, // its preview
        {fixturePath(QStringLiteral("image/cut.rw2")), QSize(35, 26)},         // its sensor data at half size, 64 by 48
    };
    const QString corpusFile = corpusDirectory() + QStringLiteral("/raw/exiftool__Panasonic.rw2");
    if (QFile::exists(corpusFile))
        cases.append({corpusFile, QSize(8, 8)}); // its preview is that small
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const QByteArray rw2 = fileContents(c.path);
        ASSERT_FALSE(rw2.isEmpty());
        EXPECT_EQ(MediaLoader::inspect(rw2, QStringLiteral("rw2")).kind, ContainerKind::raw);
        ASSERT_FALSE(ImageSource(heic).image().isNull());
        const QImage first = MediaLoader::pictureOf(rw2, ContainerKind::raw, MediaLoader::itemThumbnailSide);
        ASSERT_FALSE(ImageSource(heic).image().isNull());
        const QImage second = MediaLoader::pictureOf(rw2, ContainerKind::raw, MediaLoader::itemThumbnailSide);
        ASSERT_FALSE(first.isNull() || second.isNull());
        EXPECT_EQ(first.size(), c.size);
        EXPECT_EQ(first, second);
    }
}

namespace {

QImage filled(QSize size, Qt::GlobalColor color) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

QByteArray jpegOf(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

// An EXIF block (a TIFF stream) holding an orientation and `thumbnail` as IFD1's JPEG.
QByteArray exifWithThumbnail(const QByteArray& thumbnail, quint16 orientation = 1) {
    using Type = TIFFStructure::FieldType;
    TIFFStructure exif;
    exif.ifd0.entries = {{274, Type::short_, 1, QByteArray(1, char(orientation)) + QByteArray(1, '\0')}};
    exif.thumbnail = TIFFStructure::Thumbnail{{{0x0103, Type::short_, 1, QByteArray("\x06\x00", 2)}}, thumbnail};
    return TIFFStructure::serialize(exif);
}

// `primary` with an EXIF block holding its orientation and `thumbnail` as IFD1's JPEG.
QByteArray withEXIFThumbnail(const QByteArray& primary, const QByteArray& thumbnail, quint16 orientation = 1) {
    JPEGDocument document = JPEGDocument::parse(primary);
    document.elements.insert(
        1, JPEGDocument::Element::segment(0xE1, QByteArray("Exif\0\0", 6) + exifWithThumbnail(thumbnail, orientation)));
    return JPEGDocument::serialize(document);
}

// `primary` with a multi-picture index right after SOI whose second entry, of MP type `type`, addresses
// `second` appended after the primary image, as a camera writes one.
QByteArray withMultiPicture(const QByteArray& primary, const QByteArray& second, quint32 type) {
    const auto payload = [&](quint32 primarySize, quint32 secondOffset) {
        QByteArray index("MM\0\x2A\0\0\0\x08", 8);
        const auto put = [&index](std::initializer_list<std::pair<quint32, int>> values) {
            for (const auto& [value, bytes] : values)
                for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
                    index += char(value >> shift);
        };
        put({{3, 2}});                                                // three entries
        put({{0xB000, 2}, {7, 2}, {4, 4}, {0x30313030, 4}});          // version "0100"
        put({{0xB001, 2}, {4, 2}, {1, 4}, {2, 4}});                   // two images
        put({{0xB002, 2}, {7, 2}, {32, 4}, {8 + 2 + 12 * 3 + 4, 4}}); // the MP Entry array, after the IFD
        put({{0, 4}});
        put({{0x20030000, 4}, {primarySize, 4}, {0, 4}, {0, 2}, {0, 2}});
        put({{type, 4}, {quint32(second.size()), 4}, {secondOffset, 4}, {0, 2}, {0, 2}});
        return QByteArray("MPF\0", 4) + index;
    };
    const qsizetype segment = 4 + payload(0, 0).size();
    const auto primarySize = quint32(primary.size() + segment);
    const quint32 indexStart = 2 + 4 + 4; // SOI, the segment's marker and length, "MPF\0"
    const QByteArray index = payload(primarySize, primarySize - indexStart);
    QByteArray marker("\xFF\xE2", 2);
    marker += char((index.size() + 2) >> 8);
    marker += char(index.size() + 2);
    return primary.left(2) + marker + index + primary.mid(2) + second;
}

// An HEIC of `primary` with a thumbnail item the encoder makes from `thumbnail`, fitting `thumbnailSide`;
// without one when `thumbnailSide` is 0, and with `exif` as its primary image's EXIF block when given.
QByteArray heicWithThumbnail(const QImage& primary, const QImage& thumbnail, int thumbnailSide,
                             const QByteArray& exif = {}) {
    std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(), heif_context_free);
    heif_encoder* encoder = nullptr;
    if (heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &encoder).code != heif_error_Ok)
        return {};
    std::unique_ptr<heif_encoder, void (*)(heif_encoder*)> encoderOwner(encoder, heif_encoder_release);
    heif_encoder_set_lossy_quality(encoder, 90);
    const auto heifImage = [](const QImage& source) {
        const QImage rgb = source.convertToFormat(QImage::Format_RGB888);
        heif_image* image = nullptr;
        heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
        heif_image_add_plane(image, heif_channel_interleaved, rgb.width(), rgb.height(), 8);
        int stride = 0;
        uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        for (int y = 0; y < rgb.height(); ++y)
            memcpy(plane + qsizetype(y) * stride, rgb.constScanLine(y), size_t(rgb.width()) * 3);
        return std::unique_ptr<heif_image, void (*)(const heif_image*)>(image, heif_image_release);
    };
    const auto main = heifImage(primary);
    const auto small = heifImage(thumbnailSide > 0 ? thumbnail : primary);
    heif_image_handle* handle = nullptr;
    if (heif_context_encode_image(context.get(), main.get(), encoder, nullptr, &handle).code != heif_error_Ok)
        return {};
    if (thumbnailSide > 0) {
        heif_image_handle* thumb = nullptr;
        heif_context_encode_thumbnail(context.get(), small.get(), handle, encoder, nullptr, thumbnailSide, &thumb);
        heif_image_handle_release(thumb);
    }
    if (!exif.isEmpty())
        heif_context_add_exif_metadata(context.get(), handle, exif.constData(), int(exif.size()));
    heif_image_handle_release(handle);
    return moltra::backends::heifFileBytes(context.get());
}

bool isBlue(QRgb pixel) { return qBlue(pixel) > 150 && qRed(pixel) < 100; }

} // namespace

// A red 320 by 240 picture whose previews are blue: a picture is made from a preview where that is at
// least the size asked and of the picture's own shape, and from the picture itself otherwise.
TEST(MediaLoaderPictures, PreviewsStandInOnlyWhereLargeEnoughAndOfThePicturesShape) {
    const QImage red = filled({320, 240}, Qt::red);
    const QByteArray redJPEG = jpegOf(red);
    const QByteArray exifThumbnail = withEXIFThumbnail(redJPEG, jpegOf(filled({80, 60}, Qt::blue)));
    const QByteArray heic = heicWithThumbnail(red, filled({320, 240}, Qt::blue), 80);
    const QByteArray heicEXIF = heicWithThumbnail(red, {}, 0, exifWithThumbnail(jpegOf(filled({80, 60}, Qt::blue))));
    const struct {
        const char* name;
        QByteArray bytes;
        ContainerKind kind;
        int side;
        bool fromPreview;
        QSize size;
    } cases[] = {
        {"EXIF thumbnail large enough", exifThumbnail, ContainerKind::jpeg, 30, true, {40, 30}},
        {"EXIF thumbnail too small", exifThumbnail, ContainerKind::jpeg, 90, false, {120, 90}},
        {"EXIF thumbnail letterboxed",
         withEXIFThumbnail(redJPEG, jpegOf(filled({80, 45}, Qt::blue))),
         ContainerKind::jpeg,
         30,
         false,
         {40, 30}},
        {"EXIF thumbnail turned as the picture",
         withEXIFThumbnail(redJPEG, jpegOf(filled({80, 60}, Qt::blue)), 6),
         ContainerKind::jpeg,
         30,
         true,
         {30, 40}},
        {"multi-picture large thumbnail",
         withMultiPicture(redJPEG, jpegOf(filled({160, 120}, Qt::blue)), 0x010001),
         ContainerKind::jpeg,
         60,
         true,
         {80, 60}},
        {"multi-picture gain map",
         withMultiPicture(redJPEG, jpegOf(filled({160, 120}, Qt::blue)), 0),
         ContainerKind::jpeg,
         60,
         false,
         {80, 60}},
        {"HEIF thumbnail item", heic, ContainerKind::heif, 30, true, {40, 30}},
        {"HEIF thumbnail item too small", heic, ContainerKind::heif, 90, false, {120, 90}},
        {"HEIF thumbnail item of another shape",
         heicWithThumbnail(red, filled({320, 180}, Qt::blue), 80),
         ContainerKind::heif,
         30,
         false,
         {40, 30}},
        {"HEIF without a thumbnail item, with an EXIF thumbnail", heicEXIF, ContainerKind::heif, 30, true, {40, 30}},
        {"HEIF EXIF thumbnail too small", heicEXIF, ContainerKind::heif, 90, false, {120, 90}},
        {"HEIF EXIF thumbnail letterboxed",
         heicWithThumbnail(red, {}, 0, exifWithThumbnail(jpegOf(filled({80, 45}, Qt::blue)))),
         ContainerKind::heif,
         30,
         false,
         {40, 30}},
        {"HEIF EXIF thumbnail with an orientation of its own",
         heicWithThumbnail(red, {}, 0, exifWithThumbnail(jpegOf(filled({80, 60}, Qt::blue)), 6)),
         ContainerKind::heif,
         30,
         false,
         {40, 30}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.isEmpty());
        const QImage picture = MediaLoader::pictureOf(c.bytes, c.kind, c.side);
        ASSERT_FALSE(picture.isNull());
        EXPECT_EQ(picture.size(), c.size);
        EXPECT_EQ(isBlue(picture.pixel(picture.width() / 2, picture.height() / 2)), c.fromPreview);
    }
}

// A view asks for a larger picture than an item keeps: the source is read again, the preview used where
// it is large enough; a movie gives its frame, and a file gone since gives none.
TEST(MediaLoaderPictures, ALargerPictureIsReadFromTheSourceAgain) {
    QTemporaryDir dir;
    const QString heic = dir.filePath(QStringLiteral("photo.heic"));
    ASSERT_TRUE(writeFile(heic, heicWithThumbnail(filled({320, 240}, Qt::red), filled({320, 240}, Qt::blue), 80)));
    MediaLoader loader;
    const auto pictureOf = [&loader](const QString& path, int side) {
        return QCoro::waitFor(loader.thumbnail(MediaSource::file(QUrl::fromLocalFile(path)), side));
    };
    const std::optional<QImage> small = pictureOf(heic, 30);
    ASSERT_TRUE(small.has_value());
    EXPECT_EQ(small->size(), QSize(40, 30));
    EXPECT_TRUE(isBlue(small->pixel(20, 15)));
    const std::optional<QImage> large = pictureOf(heic, 90);
    ASSERT_TRUE(large.has_value());
    EXPECT_EQ(large->size(), QSize(120, 90));
    EXPECT_FALSE(isBlue(large->pixel(60, 45)));

    expectUprightRotatedMovie(pictureOf(fixturePath("movieframe/rotated.mov"), 100), 100);
    EXPECT_FALSE(pictureOf(dir.filePath(QStringLiteral("missing.jpg")), 100).has_value());
}

// A movie of a few kilobytes whose tracks declare millions of samples would make the demuxer build
// gigabytes of index for its frame: past the bound on all tracks together the load ends without one,
// and so does a movie whose boxes cannot be read, as what it declares cannot be counted.
TEST(MediaLoaderMovies, TracksThatDeclareTooManySamplesTogetherGetNoFrame) {
    const QByteArray jpeg = readFixture(QStringLiteral("image/photo.jpg"));
    const auto bound = quint32(limits::maxMovieFrameDeclaredSamples);
    const struct {
        const char* name;
        QByteArray movie;
        bool frame;
    } cases[] = {
        {"sixteen tracks of five million samples", photoJPEGMovie(jpeg, 5'000'000, 16), false},
        {"two tracks just past the bound together", photoJPEGMovie(jpeg, bound / 2 + 1, 2), false},
        {"one track at the bound", photoJPEGMovie(jpeg, bound, 1), true},
        {"sound tracks declaring samples through their chunks", chunkTableSoundMovie(16), false},
        {"one sound track's chunks just past the bound", chunkTableSoundMovie(1, bound / 2 + 1), false},
        {"a box running past the end", cutShortManySampleMovie(jpeg), false},
        {"one sample and a box running past the end",
         photoJPEGMovie(jpeg, 1, 1) + QByteArray::fromHex("00001000667265650000"), false},
    };
    QTemporaryDir dir;
    MediaLoader loader;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".mov"));
        ASSERT_TRUE(writeFile(path, c.movie));
        const LoadResult result = loadNow(loader, MediaSource::file(QUrl::fromLocalFile(path)));
        ASSERT_TRUE(result.loaded.has_value());
        EXPECT_EQ(result.loaded->kind, ContainerKind::quickTime);
        EXPECT_EQ(result.thumbnail.has_value(), c.frame);
    }
}

TEST(MediaLoaderMovies, FramesComeUprightFromFilesAndAssetsAndNothingIsWrittenToTheTemporaryFolder) {
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString temporary = scratch.filePath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(temporary));
    const EnvironmentScope tmpdir("TMPDIR", QFile::encodeName(temporary));
    const QByteArray rotated = readFixture(QStringLiteral("movieframe/rotated.mov"));
    MediaLoader loader;

    const LoadResult file =
        loadNow(loader, MediaSource::file(QUrl::fromLocalFile(fixturePath("movieframe/rotated.mov"))));
    ASSERT_TRUE(file.loaded.has_value());
    EXPECT_EQ(file.loaded->kind, ContainerKind::quickTime);
    EXPECT_EQ(file.loaded->snapshot.byteCount, rotated.size());
    EXPECT_FALSE(file.loaded->snapshot.pixelWidth.has_value());
    expectUprightRotatedMovie(file.thumbnail);

    const LoadResult copy =
        loadNow(loader, MediaSource::temporaryCopy(QUrl::fromLocalFile(fixturePath("movieframe/audio-only.mov")),
                                                   QStringLiteral("Sound.mov")));
    ASSERT_TRUE(copy.loaded.has_value());
    EXPECT_EQ(copy.loaded->kind, ContainerKind::quickTime);
    EXPECT_FALSE(copy.thumbnail.has_value());

    // An asset the library holds only in memory is framed from its bytes; one in the Videos
    // folder from its file.
    auto memory = std::make_shared<InMemoryPhotoLibrary>();
    memory->addAsset(QStringLiteral("clip"), true, {{PhotoLibrary::ResourceType::video, rotated, {}}});
    {
        const PhotoLibraryScope scope(memory);
        EXPECT_FALSE(PhotoLibraryAccess::originalFilePath(QStringLiteral("clip")).has_value());
        const LoadResult asset =
            loadNow(loader, MediaSource::photoAsset(QStringLiteral("clip"), QStringLiteral("clip.mov"), true));
        ASSERT_TRUE(asset.loaded.has_value());
        expectUprightRotatedMovie(asset.thumbnail);
    }
    const QString videos = scratch.filePath(QStringLiteral("Videos"));
    ASSERT_TRUE(QDir().mkpath(videos));
    ASSERT_TRUE(writeFile(videos + QStringLiteral("/clip.mov"), rotated));
    {
        const PhotoLibraryScope scope(
            std::make_shared<FolderPhotoLibrary>(scratch.filePath(QStringLiteral("Pictures")), videos));
        const QString identifier = videos + QStringLiteral("/clip.mov");
        EXPECT_EQ(PhotoLibraryAccess::originalFilePath(identifier), QFileInfo(identifier).canonicalFilePath());
        const LoadResult asset = loadNow(loader, MediaSource::photoAsset(identifier, QStringLiteral("clip.mov"), true));
        ASSERT_TRUE(asset.loaded.has_value());
        expectUprightRotatedMovie(asset.thumbnail);
    }
    EXPECT_EQ(QDir(temporary).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList());
}

namespace {

// Whether the ffmpeg command-line tool decodes a picture of the movie's first video track.
std::optional<bool> ffmpegDecodesAFrame(const QString& path) {
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty())
        return std::nullopt;
    QProcess process;
    process.start(ffmpeg, {"-v", "quiet", "-i", path, "-map", "0:v:0", "-frames:v", "1", "-f", "rawvideo", "-pix_fmt",
                           "rgba", "-"});
    if (!process.waitForFinished(60000))
        return std::nullopt;
    return process.exitCode() == 0 && !process.readAllStandardOutput().isEmpty();
}

} // namespace

TEST(MediaLoaderCorpus, EveryFileLoadsWithItsSnapshotAndEveryPictureTheReadersDecodeGetsAThumbnail) {
    MOLTRA_SKIP_WITHOUT_CORPUS();
    MediaLoader loader;
    int files = 0;
    QDirIterator it(corpusDirectory(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).dir() == QDir(corpusDirectory()))
            continue; // the manifest and the read-me
        SCOPED_TRACE(path.toStdString());
        ++files;
        const QByteArray bytes = fileContents(path);
        const LoadResult result = loadNow(loader, MediaSource::file(QUrl::fromLocalFile(path)));
        ASSERT_TRUE(result.loaded.has_value());
        const MediaLoader::Loaded& loaded = *result.loaded;
        EXPECT_EQ(loaded.snapshot.kind, loaded.kind);
        EXPECT_EQ(loaded.snapshot.byteCount, bytes.size());
        // Checked from the other side, so that only files without a thumbnail are decoded again.
        const std::optional<QImage>& thumbnail = result.thumbnail;
        if (!thumbnail && loaded.kind == ContainerKind::quickTime) {
            EXPECT_NE(ffmpegDecodesAFrame(path), std::optional<bool>(true));
        } else if (!thumbnail && loaded.kind != ContainerKind::pdf) {
            EXPECT_TRUE(ImageSource(bytes).image().isNull());
        }
        if (thumbnail) {
            EXPECT_LE(std::min(thumbnail->width(), thumbnail->height()), MediaLoader::itemThumbnailSide);
        }
    }
    EXPECT_GE(files, 60);
}
