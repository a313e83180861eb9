#include "Moltra/Pipeline/MediaLoader.h"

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

#include <array>
#include <cerrno>
#include <vector>

using namespace moltra;
using namespace moltra::test_support;

namespace {

QString fixturePath(const QString& relative) { return QStringLiteral(MOLTRA_FIXTURES_DIR "/") + relative; }

// What one load ended with.
struct LoadResult {
    bool done = false;
    std::optional<MediaLoader::Loaded> loaded;
    std::optional<FileSystem::Failure> fileError;
    std::optional<PhotoLibraryAccess::AccessError> libraryError;
};

QCoro::Task<void> runLoad(MediaLoader* loader, MediaSource source, LoadResult* result) {
    try {
        result->loaded = co_await loader->load(std::move(source));
    } catch (const FileSystem::Failure& error) {
        result->fileError = error;
    } catch (const PhotoLibraryAccess::AccessError& error) {
        result->libraryError = error;
    }
    result->done = true;
}

LoadResult loadNow(MediaLoader& loader, MediaSource source) {
    LoadResult result;
    QCoro::waitFor(runLoad(&loader, std::move(source), &result));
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

void expectUprightRotatedMovie(const std::optional<QImage>& thumbnail) {
    ASSERT_TRUE(thumbnail.has_value());
    EXPECT_EQ(thumbnail->size(), QSize(256, 512));
    EXPECT_GT(qBlue(thumbnail->pixel(128, 20)), 200); // the right half, turned to the top
    EXPECT_GT(qRed(thumbnail->pixel(128, 490)), 200);
}

} // namespace

TEST(MediaLoaderAdmission, SixLoadsTakeFourSlotsAndTheOthersFollowInArrivalOrder) {
    Gates gates;
    const QString failing = QStringLiteral("/two.png");
    MediaLoader loader([&gates, failing](const QString& path) {
        gates.wait(path);
        if (path == failing)
            throw FileSystem::Failure(FileSystem::FailureCase::System{path, EIO});
        return readFixture(QStringLiteral("image/photo.png"));
    });
    const OpenAllOnExit guard{gates};
    const QStringList paths{"/one.png", "/two.png", "/three.png", "/four.png", "/five.png", "/six.png"};
    std::array<LoadResult, 6> results;
    std::vector<QCoro::Task<void>> tasks;
    for (int i = 0; i < 6; ++i)
        tasks.push_back(runLoad(&loader, MediaSource::file(QUrl::fromLocalFile(paths[i])), &results[i]));
    EXPECT_EQ(loader.active(), 4);
    EXPECT_EQ(loader.waitingCount(), 2);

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
    // Reads run one at a time in the order loads were admitted: the fifth before the sixth.
    EXPECT_EQ(gates.started().join(u' ').toStdString(), paths.join(u' ').toStdString());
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
        EXPECT_EQ(loaded.thumbnail.has_value(), c.thumbnail);
        if (loaded.thumbnail) {
            EXPECT_FALSE(loaded.thumbnail->isNull());
            EXPECT_LE(std::max(loaded.thumbnail->width(), loaded.thumbnail->height()), 512);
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
        {fixturePath(QStringLiteral("image/cut.rw2")), QSize(64, 48)},
    };
    const QString corpusFile = corpusDirectory() + QStringLiteral("/raw/exiftool__Panasonic.rw2");
    if (QFile::exists(corpusFile))
        cases.append({corpusFile, QSize(8, 8)}); // its preview is that small
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const QByteArray rw2 = fileContents(c.path);
        ASSERT_FALSE(rw2.isEmpty());
        ASSERT_FALSE(ImageSource(heic).image().isNull());
        const MediaLoader::Loaded first = MediaLoader::inspect(rw2, QStringLiteral("rw2"));
        ASSERT_FALSE(ImageSource(heic).image().isNull());
        const MediaLoader::Loaded second = MediaLoader::inspect(rw2, QStringLiteral("rw2"));
        EXPECT_EQ(first.kind, ContainerKind::raw);
        ASSERT_TRUE(first.thumbnail && second.thumbnail);
        EXPECT_EQ(first.thumbnail->size(), c.size);
        EXPECT_EQ(*first.thumbnail, *second.thumbnail);
    }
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
        EXPECT_EQ(result.loaded->thumbnail.has_value(), c.frame);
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
    expectUprightRotatedMovie(file.loaded->thumbnail);

    const LoadResult copy =
        loadNow(loader, MediaSource::temporaryCopy(QUrl::fromLocalFile(fixturePath("movieframe/audio-only.mov")),
                                                   QStringLiteral("Sound.mov")));
    ASSERT_TRUE(copy.loaded.has_value());
    EXPECT_EQ(copy.loaded->kind, ContainerKind::quickTime);
    EXPECT_FALSE(copy.loaded->thumbnail.has_value());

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
        expectUprightRotatedMovie(asset.loaded->thumbnail);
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
        expectUprightRotatedMovie(asset.loaded->thumbnail);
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
        if (!loaded.thumbnail && loaded.kind == ContainerKind::quickTime) {
            EXPECT_NE(ffmpegDecodesAFrame(path), std::optional<bool>(true));
        } else if (!loaded.thumbnail && loaded.kind != ContainerKind::pdf) {
            EXPECT_TRUE(ImageSource(bytes).image().isNull());
        }
        if (loaded.thumbnail) {
            EXPECT_LE(std::max(loaded.thumbnail->width(), loaded.thumbnail->height()), 512);
        }
    }
    EXPECT_GE(files, 60);
}
