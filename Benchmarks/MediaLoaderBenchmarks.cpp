#include "GeneratedPhoto.h"
#include "ItemLoads.h"
#include "Moltra/App/AppModel.h"
#include "Moltra/Model/ContainerKind.h"
#include "Moltra/Pipeline/KelvoEngine.h"
#include "Moltra/Pipeline/MediaLoader.h"
#include "Moltra/Platform/FileSystem.h"
#include "Moltra/Platform/ImageBackends.h"
#include "Moltra/Platform/InMemoryUserDefaults.h"
#include "PDFBenchmarkFiles.h"
#include "PeakMemory.h"
#include "SampleJPEG.h"
#include "SyntheticMovie.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>
#include <benchmark/benchmark.h>
#include <libheif/heif.h>
#include <sys/resource.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

using moltra::MediaLoader;
using moltra::MediaSource;

namespace {

// Beside the working directory rather than in /tmp, which may be a memory file system.
QTemporaryDir& folder() {
    static QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/moltra-bench-XXXXXX"));
    return dir;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Four copies of the 200 MB synthetic movie on disk, written once.
const QStringList& movieCopies() {
    static const QStringList paths = [] {
        QStringList out;
        for (int i = 0; i < 4; ++i) {
            out.append(folder().filePath(QStringLiteral("movie-%1.mov").arg(i)));
            writeFile(out.last(), moltra::bench::syntheticMovie());
        }
        return out;
    }();
    return paths;
}

// A 12-megapixel photo-like JPEG, its own for each seed.
QByteArray generatedPhoto(quint32 seed) { return qtPhotoJPEG(4000, 3000, seed, 16, 12, 30, int(seed)); }

// 100 JPEG files: every one of the corpus, then generated 12-megapixel photos (three distinct
// ones, repeated under new names).
const QStringList& hundredJPEGs() {
    static const QStringList paths = [] {
        QStringList out;
        QDirIterator corpus(QStringLiteral(MOLTRA_CORPUS_DIR "/jpeg"), {QStringLiteral("*.jpg")}, QDir::Files);
        while (corpus.hasNext() && out.size() < 100)
            out.append(corpus.next());
        const QList<QByteArray> photos{generatedPhoto(1), generatedPhoto(2), generatedPhoto(3)};
        for (int i = 0; out.size() < 100; ++i) {
            out.append(folder().filePath(QStringLiteral("photo-%1.jpg").arg(i)));
            writeFile(out.last(), photos[i % photos.size()]);
        }
        return out;
    }();
    return paths;
}

} // namespace

// Four loads of 200 MB movies started at once. A movie is mapped and its snapshot reads only its
// header, and its frame is read from the file afterwards, so the resident set rises by a small
// part of one movie. Goal: peakOverOneMovie at most 0.1.
static void BM_LoaderFourLargeMoviesAtOnce(benchmark::State& state) {
    const QStringList& paths = movieCopies();
    const double movieBytes = double(moltra::bench::syntheticMovie().size());
    qint64 peakKB = 0;
    for (auto _ : state) {
        PeakMemory peak;
        peak.start();
        MediaLoader loader;
        std::vector<QCoro::Task<bool>> loads;
        for (const QString& path : paths)
            loads.push_back(moltra::bench::loadWithThumbnail(&loader, MediaSource::file(QUrl::fromLocalFile(path))));
        for (QCoro::Task<bool>& load : loads)
            benchmark::DoNotOptimize(QCoro::waitFor(load));
        peakKB = std::max(peakKB, peak.riseKilobytes());
    }
    state.counters["peakOverOneMovie"] = double(peakKB) * 1024 / movieBytes;
    state.counters["movieMB"] = movieBytes / 1e6;
}
BENCHMARK(BM_LoaderFourLargeMoviesAtOnce)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// 100 JPEGs loaded as the window does: all started at once, admitted a worker each, each with its
// thumbnail after the snapshots. Goal: at most 1.5 times the floor below (one core), divided by the
// workers.
static void BM_LoaderHundredJPEGs(benchmark::State& state) {
    const QStringList& paths = hundredJPEGs();
    for (auto _ : state) {
        MediaLoader loader;
        std::vector<QCoro::Task<bool>> loads;
        for (const QString& path : paths)
            loads.push_back(moltra::bench::loadWithThumbnail(&loader, MediaSource::file(QUrl::fromLocalFile(path))));
        for (QCoro::Task<bool>& load : loads)
            benchmark::DoNotOptimize(QCoro::waitFor(load));
    }
    state.SetItemsProcessed(state.iterations() * paths.size());
}
BENCHMARK(BM_LoaderHundredJPEGs)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: for each file, the read, its snapshot, and TurboJPEG decoding it at the smallest
// scale whose longer side still reaches 512 pixels.
static void BM_LoaderHundredJPEGsFloor(benchmark::State& state) {
    const QStringList& paths = hundredJPEGs();
    tjhandle decoder = tjInitDecompress();
    int scaleCount = 0;
    const tjscalingfactor* scales = tjGetScalingFactors(&scaleCount);
    for (auto _ : state) {
        for (const QString& path : paths) {
            const QByteArray bytes = moltra::FileSystem::readWhole(path).bytes;
            benchmark::DoNotOptimize(moltra::KelvoEngine::snapshot(bytes, moltra::ContainerKind::jpeg).fields.size());
            const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
            int width = 0, height = 0, subsampling = 0, colorspace = 0;
            if (tjDecompressHeader3(decoder, data, (unsigned long)bytes.size(), &width, &height, &subsampling,
                                    &colorspace)
                != 0)
                continue;
            // Scales run from the largest down; keep the last that still reaches 512.
            tjscalingfactor chosen{1, 1};
            for (int i = 0; i < scaleCount; ++i) {
                const int side = TJSCALED(std::max(width, height), scales[i]);
                if (side >= 512 && side < TJSCALED(std::max(width, height), chosen))
                    chosen = scales[i];
            }
            const int w = TJSCALED(width, chosen), h = TJSCALED(height, chosen);
            QImage image(w, h, QImage::Format_RGBA8888);
            tjDecompress2(decoder, data, (unsigned long)bytes.size(), image.bits(), w, int(image.bytesPerLine()), h,
                          TJPF_RGBA, 0);
            benchmark::DoNotOptimize(image.constBits());
        }
    }
    tjDestroy(decoder);
    state.SetItemsProcessed(state.iterations() * paths.size());
}
BENCHMARK(BM_LoaderHundredJPEGsFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

namespace {

// A 12-megapixel HEIC as many phones write one: the primary image coded as 4:2:0 and no thumbnail
// item, so that its thumbnail is a decode of the whole picture.
QByteArray heicWithoutThumbnail(quint32 seed) {
    constexpr int width = 4032, height = 3024;
    const QImage pixels = moltra::bench::photoLikePixels(width, height, seed);
    std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(), heif_context_free);
    heif_encoder* rawEncoder = nullptr;
    if (heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder).code != heif_error_Ok)
        return {};
    std::unique_ptr<heif_encoder, void (*)(heif_encoder*)> encoder(rawEncoder, heif_encoder_release);
    heif_encoder_set_lossy_quality(encoder.get(), 80);
    heif_image* rawImage = nullptr;
    if (heif_image_create(width, height, heif_colorspace_YCbCr, heif_chroma_420, &rawImage).code != heif_error_Ok)
        return {};
    std::unique_ptr<heif_image, void (*)(const heif_image*)> image(rawImage, heif_image_release);
    heif_image_add_plane(image.get(), heif_channel_Y, width, height, 8);
    heif_image_add_plane(image.get(), heif_channel_Cb, width / 2, height / 2, 8);
    heif_image_add_plane(image.get(), heif_channel_Cr, width / 2, height / 2, 8);
    int yStride = 0, cbStride = 0, crStride = 0;
    uint8_t* luma = heif_image_get_plane(image.get(), heif_channel_Y, &yStride);
    uint8_t* cb = heif_image_get_plane(image.get(), heif_channel_Cb, &cbStride);
    uint8_t* cr = heif_image_get_plane(image.get(), heif_channel_Cr, &crStride);
    // Full-range BT.601, chroma from the top left pixel of each square of four.
    for (int y = 0; y < height; ++y) {
        const uchar* row = pixels.constScanLine(y);
        for (int x = 0; x < width; ++x) {
            const double r = row[4 * x], g = row[4 * x + 1], b = row[4 * x + 2];
            luma[qsizetype(y) * yStride + x] = uchar(std::clamp(0.299 * r + 0.587 * g + 0.114 * b, 0.0, 255.0));
            if (x % 2 == 0 && y % 2 == 0) {
                cb[qsizetype(y / 2) * cbStride + x / 2] =
                    uchar(std::clamp(128 - 0.168736 * r - 0.331264 * g + 0.5 * b, 0.0, 255.0));
                cr[qsizetype(y / 2) * crStride + x / 2] =
                    uchar(std::clamp(128 + 0.5 * r - 0.418688 * g - 0.081312 * b, 0.0, 255.0));
            }
        }
    }
    heif_image_handle* primary = nullptr;
    if (heif_context_encode_image(context.get(), image.get(), encoder.get(), nullptr, &primary).code != heif_error_Ok)
        return {};
    heif_image_handle_release(primary);
    return moltra::backends::heifFileBytes(context.get());
}

// A 12-megapixel DNG without a preview: one uncompressed strip of 16-bit RGGB samples (12 bits used)
// from a photo-like picture, so that its thumbnail is LibRaw's decode of the sensor data.
QByteArray dngWithoutPreview() {
    constexpr int width = 4000, height = 3000;
    const QImage pixels = moltra::bench::photoLikePixels(width, height, 99);
    QByteArray strip(qsizetype(width) * height * 2, Qt::Uninitialized);
    auto* samples = reinterpret_cast<quint16*>(strip.data());
    for (int y = 0; y < height; ++y) {
        const uchar* row = pixels.constScanLine(y);
        for (int x = 0; x < width; ++x) {
            const int channel = (y % 2 == 0) ? (x % 2 == 0 ? 0 : 1) : (x % 2 == 0 ? 1 : 2);
            samples[qsizetype(y) * width + x] = qToLittleEndian(quint16(row[4 * x + channel] * 16));
        }
    }
    struct Entry {
        quint16 tag, type;
        quint32 count;
        QByteArray value;
    };
    const auto shorts = [](std::initializer_list<quint16> values) {
        QByteArray out;
        for (quint16 v : values)
            out.append(reinterpret_cast<const char*>(&v), 2);
        return out;
    };
    const auto longs = [](std::initializer_list<quint32> values) {
        QByteArray out;
        for (quint32 v : values)
            out.append(reinterpret_cast<const char*>(&v), 4);
        return out;
    };
    const auto text = [](const char* value) { return QByteArray(value) + '\0'; };
    QList<Entry> entries = {
        {254, 4, 1, longs({0})},
        {256, 4, 1, longs({width})},
        {257, 4, 1, longs({height})},
        {258, 3, 1, shorts({16})},
        {259, 3, 1, shorts({1})},
        {262, 3, 1, shorts({32803})},
        {271, 2, 7, text("Moltra")},
        {272, 2, 10, text("Benchmark")},
        {273, 4, 1, longs({0})}, // the strip's offset, set below
        {277, 3, 1, shorts({1})},
        {278, 4, 1, longs({height})},
        {279, 4, 1, longs({quint32(strip.size())})},
        {284, 3, 1, shorts({1})},
        {33421, 3, 2, shorts({2, 2})},
        {33422, 1, 4, QByteArray("\x00\x01\x01\x02", 4)},
        {50706, 1, 4, QByteArray("\x01\x04\x00\x00", 4)},
        {50708, 2, 17, text("Moltra Benchmark")},
        {50717, 4, 1, longs({4095})},
        {50721, 10, 9, longs({1, 1, 0, 1, 0, 1, 0, 1, 1, 1, 0, 1, 0, 1, 0, 1, 1, 1})},
        {50728, 5, 3, longs({1, 1, 1, 1, 1, 1})},
        {50778, 3, 1, shorts({21})},
    };
    const quint32 directorySize = 2 + 12 * quint32(entries.size()) + 4;
    QByteArray outOfLine;
    const quint32 outOfLineAt = 8 + directorySize;
    QByteArray directory = shorts({quint16(entries.size())});
    QList<qsizetype> stripOffsetAt;
    for (Entry& entry : entries) {
        directory += shorts({entry.tag, entry.type}) + longs({entry.count});
        if (entry.tag == 273)
            stripOffsetAt.append(directory.size());
        if (entry.value.size() <= 4) {
            directory += entry.value.leftJustified(4, '\0');
        } else {
            directory += longs({outOfLineAt + quint32(outOfLine.size())});
            outOfLine += entry.value;
            if (outOfLine.size() % 2)
                outOfLine += '\0';
        }
    }
    directory += longs({0});
    const quint32 stripAt = outOfLineAt + quint32(outOfLine.size());
    directory.replace(stripOffsetAt.first(), 4, longs({stripAt}));
    return QByteArray("II*\0\x08\0\0\0", 8) + directory + outOfLine + strip;
}

// A mixed set of files as a person's folders hold them, written once: phone HEICs without a thumbnail
// item, DNGs without a preview, PDFs with earlier saves (and the corpus's, with comments, forms and
// earlier revisions), 12-megapixel JPEGs with EXIF, movies, and every other file of the corpus. Copies
// are hard links: the disk holds each once.
const QStringList& mixedSet() {
    static const QStringList paths = [] {
        QDir().mkpath(folder().filePath(QStringLiteral("mixed")));
        QStringList out;
        const auto copies = [&out](const QString& name, const QByteArray& bytes, int count) {
            const QString original = folder().filePath(QStringLiteral("mixed/") + name);
            if (bytes.isEmpty() || !writeFile(original, bytes))
                return;
            out.append(original);
            for (int i = 1; i < count; ++i) {
                const QString copy = folder().filePath(QStringLiteral("mixed/%1-%2").arg(i).arg(name));
                if (::link(QFile::encodeName(original).constData(), QFile::encodeName(copy).constData()) == 0)
                    out.append(copy);
            }
        };
        copies(QStringLiteral("phone-1.heic"), heicWithoutThumbnail(1), 15);
        copies(QStringLiteral("phone-2.heic"), heicWithoutThumbnail(2), 15);
        copies(QStringLiteral("camera.dng"), dngWithoutPreview(), 5);
        copies(QStringLiteral("photo-1.jpg"),
               moltra::bench::withFixtureEXIF(moltra::bench::turboJPEG(moltra::bench::photoLikePixels(4000, 3000, 5))),
               20);
        copies(QStringLiteral("photo-2.jpg"), qtPhotoJPEG(4000, 3000, 6, 16, 12, 30, 6), 20);
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        const QByteArray report = moltra::bench::writtenPDF(QStringLiteral("Report"), 12, 40,
                                                            QStringLiteral("Page %1, line %2 of the report"), picture,
                                                            QRect(400, 740, 128, 96));
        copies(QStringLiteral("report.pdf"), report, 5);
        QDirIterator corpus(QStringLiteral(MOLTRA_CORPUS_DIR), QDir::Files, QDirIterator::Subdirectories);
        while (corpus.hasNext()) {
            const QString path = corpus.next();
            if (QFileInfo(path).dir() == QDir(QStringLiteral(MOLTRA_CORPUS_DIR)))
                continue; // the manifest and the read-me
            const QString kind = QFileInfo(path).dir().dirName();
            // Movies and PDFs again under other names, as the set holds more of them.
            const int count = kind == QLatin1String("mov") || kind == QLatin1String("pdf") ? 3 : 1;
            for (int i = 0; i < count; ++i) {
                const QString name = QStringLiteral("mixed/corpus-%1-%2").arg(i).arg(QFileInfo(path).fileName());
                const QString copy = folder().filePath(name);
                if (QFile::copy(path, copy))
                    out.append(copy);
            }
        }
        return out;
    }();
    return paths;
}

double processorSeconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

// The mixed set above taken in as the window takes it (the model adds every file and the loader reads
// them, a worker a core, each thumbnail after the snapshots), beside one exiftool process reading every
// tag of the same files (`exiftool -a -G1`), taking turns at going first. Wall time from the add until
// every file is ready ("readyOverExiftool") and until every thumbnail is made ("overExiftool", the
// goal: at most 1.5), and processor time, the whole of exiftool's process against the loader's work in
// this process ("processorOverExiftool").
static void BM_LoaderOverExiftoolOnAMixedSet(benchmark::State& state) {
    const QStringList& paths = mixedSet();
    const QString exiftool = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
    if (paths.isEmpty() || exiftool.isEmpty()) {
        state.SkipWithError(paths.isEmpty() ? "the files could not be written" : "exiftool is not installed");
        return;
    }
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls.append(QUrl::fromLocalFile(path));
    struct Times {
        double ready = 0, all = 0, processor = 0;
    };
    const auto viaLoader = [&urls] {
        Times times;
        MediaLoader loader;
        auto defaults = std::make_shared<moltra::InMemoryUserDefaults>();
        moltra::AppModel model(
            std::make_unique<moltra::ReviewPrompter>(defaults, [] { return QDateTime::currentDateTimeUtc(); }),
            &loader);
        const double processorBefore = processorSeconds(RUSAGE_SELF);
        QElapsedTimer timer;
        timer.start();
        model.addFiles(urls);
        // Looked at every 10 ms from the event loop, which otherwise sleeps.
        const auto every = [&model](auto done) {
            QEventLoop loop;
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, [&] {
                if (std::all_of(model.items().begin(), model.items().end(), done))
                    loop.quit();
            });
            poll.start(10);
            loop.exec();
        };
        every([](const auto& item) { return item->loadState().kind != moltra::MediaItem::LoadState::Kind::loading; });
        times.ready = double(timer.nsecsElapsed()) / 1e9;
        every([](const auto& item) {
            return item->loadState().kind != moltra::MediaItem::LoadState::Kind::loading && !item->thumbnailPending();
        });
        times.all = double(timer.nsecsElapsed()) / 1e9;
        times.processor = processorSeconds(RUSAGE_SELF) - processorBefore;
        model.removeAll();
        return times;
    };
    const auto viaExiftool = [&paths, &exiftool] {
        Times times;
        const double processorBefore = processorSeconds(RUSAGE_CHILDREN);
        QElapsedTimer timer;
        timer.start();
        QProcess process;
        process.start(exiftool, QStringList{"-a", "-G1"} + paths);
        process.waitForFinished(-1);
        benchmark::DoNotOptimize(process.readAllStandardOutput().size());
        times.all = times.ready = double(timer.nsecsElapsed()) / 1e9;
        times.processor = processorSeconds(RUSAGE_CHILDREN) - processorBefore;
        return times;
    };
    Times loader, exif;
    bool loaderFirst = true;
    for (auto _ : state) {
        Times ours, theirs;
        if (loaderFirst) {
            ours = viaLoader();
            theirs = viaExiftool();
        } else {
            theirs = viaExiftool();
            ours = viaLoader();
        }
        loaderFirst = !loaderFirst;
        loader.ready += ours.ready;
        loader.all += ours.all;
        loader.processor += ours.processor;
        exif.all += theirs.all;
        exif.processor += theirs.processor;
        state.SetIterationTime(ours.all);
    }
    state.counters["files"] = double(paths.size());
    state.counters["workers"] = double(MediaLoader::shared().maximumConcurrent());
    state.counters["exiftoolMs"] = exif.all * 1000 / double(state.iterations());
    state.counters["readyOverExiftool"] = loader.ready / exif.all;
    state.counters["overExiftool"] = loader.all / exif.all;
    state.counters["processorOverExiftool"] = loader.processor / exif.processor;
}
BENCHMARK(BM_LoaderOverExiftoolOnAMixedSet)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(4);
