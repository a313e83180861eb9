// Thousands of files taken in at once, as the window takes them: the real model, loader and main
// window (offscreen), and the loader beside exiftool reading the same files.

#include "GeneratedPhoto.h"
#include "ItemLoads.h"
#include "Moltra/App/AppModel.h"
#include "Moltra/App/RootView.h"
#include "Moltra/CleanFlow/CleanResultsView.h"
#include "Moltra/Pipeline/MediaLoader.h"
#include "Moltra/Platform/ImageBackends.h"
#include "Moltra/Platform/InMemoryUserDefaults.h"
#include "PeakMemory.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <libheif/heif.h>
#include <malloc.h>
#include <unistd.h>

#include <memory>
#include <vector>

using namespace moltra;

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

// A 12-megapixel HEIC as a phone writes one: the primary image and a 320-pixel thumbnail item.
QByteArray phoneHEIC() {
    const QImage pixels = bench::photoLikePixels(4032, 3024, 7).convertToFormat(QImage::Format_RGB888);
    std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(), heif_context_free);
    heif_encoder* rawEncoder = nullptr;
    if (heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder).code != heif_error_Ok)
        return {};
    std::unique_ptr<heif_encoder, void (*)(heif_encoder*)> encoder(rawEncoder, heif_encoder_release);
    heif_encoder_set_lossy_quality(encoder.get(), 80);
    heif_image* rawImage = nullptr;
    if (heif_image_create(pixels.width(), pixels.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &rawImage)
            .code
        != heif_error_Ok)
        return {};
    std::unique_ptr<heif_image, void (*)(const heif_image*)> image(rawImage, heif_image_release);
    heif_image_add_plane(image.get(), heif_channel_interleaved, pixels.width(), pixels.height(), 8);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    for (int y = 0; y < pixels.height(); ++y)
        memcpy(plane + qsizetype(y) * stride, pixels.constScanLine(y), size_t(pixels.width()) * 3);
    heif_image_handle* primary = nullptr;
    if (heif_context_encode_image(context.get(), image.get(), encoder.get(), nullptr, &primary).code != heif_error_Ok)
        return {};
    heif_image_handle* thumbnail = nullptr;
    heif_context_encode_thumbnail(context.get(), image.get(), primary, encoder.get(), nullptr, 320, &thumbnail);
    heif_image_handle_release(thumbnail);
    heif_image_handle_release(primary);
    return moltra::backends::heifFileBytes(context.get());
}

// The photos of the shared corpus (JPEG, HEIF, PNG, GIF, WebP, TIFF, camera files), a 12-megapixel
// JPEG without a preview and a 12-megapixel HEIC with its thumbnail item, taken in turn under 10,000
// distinct names (hard links, so the disk holds each once).
const QStringList& tenThousandPhotos() {
    static const QStringList paths = [] {
        QStringList originals;
        for (const char* format : {"jpeg", "heic", "png", "gif", "webp", "tiff", "raw"}) {
            QDirIterator it(QStringLiteral(MOLTRA_CORPUS_DIR "/") + QLatin1String(format), QDir::Files);
            while (it.hasNext())
                originals.append(it.next());
        }
        originals.sort();
        const QString jpeg = folder().filePath(QStringLiteral("photo-12mp.jpg"));
        const QString heic = folder().filePath(QStringLiteral("photo-12mp.heic"));
        if (writeFile(jpeg, bench::turboJPEG(bench::photoLikePixels(4000, 3000, 3))))
            originals << jpeg;
        if (writeFile(heic, phoneHEIC()))
            originals << heic;
        QStringList out;
        QDir().mkpath(folder().filePath(QStringLiteral("many")));
        for (int i = 0; i < 10000; ++i) {
            const QString& original = originals[i % originals.size()];
            const QString name =
                QStringLiteral("many/%1-%2").arg(i, 5, 10, QLatin1Char('0')).arg(QFileInfo(original).fileName());
            const QString path = folder().filePath(name);
            if (::link(QFile::encodeName(original).constData(), QFile::encodeName(path).constData()) == 0)
                out.append(path);
        }
        // What encoding the two large photos left in the heaps of the encoder's threads goes back:
        // the window's resident set is measured, not the making of its files.
        malloc_trim(0);
        return out;
    }();
    return paths;
}

// Whether an item of the window's is still being read or its thumbnail still being made.
bool stillReading(const AppModel& model) {
    return std::any_of(model.items().begin(), model.items().end(), [](const auto& item) {
        return item->loadState().kind == MediaItem::LoadState::Kind::loading || item->thumbnailPending();
    });
}

// How late a timer meant to fire every 5 ms comes at worst: the longest the GUI thread was busy.
class StallWatch {
public:
    StallWatch() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(kInterval);
        QObject::connect(&timer_, &QTimer::timeout,
                         [this] { longest_ = std::max(longest_, clock_.restart() - kInterval); });
        clock_.start();
        timer_.start();
    }
    qint64 longestMilliseconds() const { return longest_; }

private:
    static constexpr int kInterval = 5;
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
};

} // namespace

// 10,000 photos dropped on the main window at once and read: the longest the window stalls (goal:
// under 100 ms), how long the reading takes, and the resident set once all are read (goal: under
// 250 MB; "grewMB" is its rise over the empty window). Run it alone: what earlier benchmarks left
// allocated counts in the resident set.
static void BM_WindowTakesTenThousandPhotos(benchmark::State& state) {
    const QStringList paths = tenThousandPhotos().mid(0, state.range(0));
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls.append(QUrl::fromLocalFile(path));
    for (auto _ : state) {
        MediaLoader loader;
        auto defaults = std::make_shared<InMemoryUserDefaults>();
        AppModel model(std::make_unique<ReviewPrompter>(defaults, [] { return QDateTime::currentDateTimeUtc(); }),
                       &loader);
        RootView window(model, defaults);
        window.resize(1180, 760);
        window.show();
        QCoreApplication::processEvents();
        const qint64 emptyKB = statusKilobytes("VmRSS:");

        QEventLoop loop;
        QTimer done;
        QObject::connect(&done, &QTimer::timeout, [&] {
            // Read, and every thumbnail made.
            if (!stillReading(model))
                loop.quit();
        });
        done.start(100);
        QElapsedTimer reading;
        reading.start();
        const StallWatch watch;
        QElapsedTimer adding;
        adding.start();
        model.addFiles(urls);
        const qint64 addMs = adding.elapsed();
        loop.exec();
        const double seconds = double(reading.nsecsElapsed()) / 1e9;
        // Half a second for the window to settle: once no load runs the loader gives back what its
        // loads freed, on its own thread.
        QTimer::singleShot(500, &loop, &QEventLoop::quit);
        loop.exec();
        const qint64 readKB = statusKilobytes("VmRSS:");
        const struct mallinfo2 heap = mallinfo2();

        state.SetIterationTime(seconds);
        state.counters["longestStallMs"] = double(watch.longestMilliseconds());
        state.counters["addFilesMs"] = double(addMs);
        state.counters["residentMB"] = double(readKB) * 1024 / 1e6;
        state.counters["grewMB"] = double(readKB - emptyKB) * 1024 / 1e6;
        // What the allocator has handed out and not had back, of all that is resident.
        state.counters["heapInUseMB"] = double(heap.uordblks + heap.hblkhd) / 1e6;
        state.counters["files"] = double(model.items().size());
        model.removeAll();
    }
}
BENCHMARK(BM_WindowTakesTenThousandPhotos)
    ->Arg(1000)
    ->Arg(3000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

// 10,000 small photos with the fixture photo's EXIF (camera, author, GPS), 16 distinct ones taken
// in turn under distinct names (hard links).
const QStringList& tenThousandSmallPhotos() {
    static const QStringList paths = [] {
        QStringList originals;
        for (quint32 seed = 1; seed <= 16; ++seed) {
            const QString path = folder().filePath(QStringLiteral("small-%1.jpg").arg(seed));
            if (writeFile(path, bench::withFixtureEXIF(bench::turboJPEG(bench::photoLikePixels(160, 120, seed)))))
                originals << path;
        }
        QStringList out;
        QDir().mkpath(folder().filePath(QStringLiteral("small")));
        for (int i = 0; i < 10000 && !originals.isEmpty(); ++i) {
            const QString path = folder().filePath(QStringLiteral("small/IMG_%1.jpg").arg(i, 5, 10, QLatin1Char('0')));
            if (::link(QFile::encodeName(originals[i % originals.size()]).constData(),
                       QFile::encodeName(path).constData())
                == 0)
                out.append(path);
        }
        return out;
    }();
    return paths;
}

// Notes when a widget of the run's results is first drawn.
class ResultsPainted : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !painted)
            for (QObject* at = watched; at; at = at->parent())
                if (qobject_cast<CleanResultsView*>(at)) {
                    painted = true;
                    break;
                }
        return QObject::eventFilter(watched, event);
    }
};

// 10,000 small photos read by the main window (offscreen), then cleaned into a folder as the window
// cleans them, the run's window shown: the resident set once the results are drawn, after the
// allocator gave back what it could (goal: under 300 MB; "readMB" the same once the files were read,
// before the clean), the time from the last outcome to the results drawn (goal: under a second),
// and the longest stall of the window during the run. Run it alone, as the one above.
static void BM_WindowCleansTenThousandPhotos(benchmark::State& state) {
    const QStringList paths = tenThousandSmallPhotos().mid(0, state.range(0));
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls.append(QUrl::fromLocalFile(path));
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir out(QDir::currentPath() + QStringLiteral("/moltra-bench-out-XXXXXX"));
        MediaLoader loader;
        auto defaults = std::make_shared<InMemoryUserDefaults>();
        AppModel model(std::make_unique<ReviewPrompter>(defaults, [] { return QDateTime::currentDateTimeUtc(); }),
                       &loader);
        RootView window(model, defaults);
        window.resize(1180, 760);
        window.show();
        QCoreApplication::processEvents();
        model.addFiles(urls);
        while (stillReading(model))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QEventLoop loop;
        QTimer::singleShot(500, &loop, &QEventLoop::quit);
        loop.exec();
        malloc_trim(0);
        const qint64 readKB = statusKilobytes("VmRSS:");

        model.setDestination(ExportDestination::folder(QUrl::fromLocalFile(out.path()), QString()));
        ResultsPainted painted;
        qApp->installEventFilter(&painted);
        QElapsedTimer sinceLastOutcome;
        QElapsedTimer running;
        state.ResumeTiming();
        running.start();
        const StallWatch watch;
        model.beginClean();
        const std::shared_ptr<CleanRun> run = model.coordinator().activeRun();
        QObject::connect(run.get(), &CleanRun::outcomesChanged, [&] { sinceLastOutcome.start(); });
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (painted.painted || running.elapsed() > 20 * 60 * 1000)
                loop.quit();
        });
        poll.start(1);
        loop.exec();
        const double resultsMs = sinceLastOutcome.isValid() ? double(sinceLastOutcome.nsecsElapsed()) / 1e6 : -1;
        const double seconds = double(running.nsecsElapsed()) / 1e9;
        state.PauseTiming();
        qApp->removeEventFilter(&painted);
        // What the run's threads freed goes back once they idle; then what the allocator holds free.
        QTimer::singleShot(500, &loop, &QEventLoop::quit);
        loop.exec();
        malloc_trim(0);
        const qint64 doneKB = statusKilobytes("VmRSS:");
        const struct mallinfo2 heap = mallinfo2();

        state.SetIterationTime(seconds);
        state.counters["files"] = double(run->outcomes().size());
        state.counters["cleaned"] = double(run->cleanedCount());
        state.counters["resultsMs"] = resultsMs;
        state.counters["longestStallMs"] = double(watch.longestMilliseconds());
        state.counters["readMB"] = double(readKB) * 1024 / 1e6;
        state.counters["residentMB"] = double(doneKB) * 1024 / 1e6;
        state.counters["heapInUseMB"] = double(heap.uordblks + heap.hblkhd) / 1e6;
        model.removeAll();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WindowCleansTenThousandPhotos)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

// Only the taking in: 10,000 files dropped on the main window, as one call that lists them all and
// starts reading the first; the call is the longest the window waits while files are added.
static void BM_WindowListsTenThousandFiles(benchmark::State& state) {
    QList<QUrl> urls;
    for (int i = 0; i < 10000; ++i)
        urls.append(QUrl::fromLocalFile(QStringLiteral("/nowhere/IMG_%1.JPG").arg(i, 5, 10, QLatin1Char('0'))));
    double firstMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            MediaLoader loader;
            auto defaults = std::make_shared<InMemoryUserDefaults>();
            AppModel model(std::make_unique<ReviewPrompter>(defaults, [] { return QDateTime::currentDateTimeUtc(); }),
                           &loader);
            RootView window(model, defaults);
            window.resize(1180, 760);
            window.show();
            QCoreApplication::processEvents();
            const qint64 beforeKB = statusKilobytes("VmRSS:");
            QElapsedTimer timer;
            timer.start();
            state.ResumeTiming();
            model.addFiles(urls);
            state.PauseTiming();
            if (firstMs == 0) {
                firstMs = double(timer.nsecsElapsed()) / 1e6;
                state.counters["firstGrewMB"] = double(statusKilobytes("VmRSS:") - beforeKB) * 1024 / 1e6;
            }
            while (std::any_of(model.items().begin(), model.items().end(), [](const auto& item) {
                return item->loadState().kind == MediaItem::LoadState::Kind::loading;
            }))
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        state.ResumeTiming();
    }
    // The first call meets memory the process never had: the pages it takes cost most there.
    state.counters["firstMs"] = firstMs;
}
BENCHMARK(BM_WindowListsTenThousandFiles)->Unit(benchmark::kMillisecond)->Iterations(5);

// Every file of the shared corpus inspected through the loader as the window does (all started at
// once, admitted a worker each: read, kind, snapshot, pixel size; then each thumbnail, a movie's frame),
// beside one exiftool process reading every tag of the same files (`exiftool -a -G1`, wall time),
// taking turns at going first. Goal: "loaderOverExiftool" at most 1.5.
static void BM_LoaderOverExiftoolOnTheCorpus(benchmark::State& state) {
    QStringList paths;
    QDirIterator it(QStringLiteral(MOLTRA_CORPUS_DIR), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).dir() != QDir(QStringLiteral(MOLTRA_CORPUS_DIR)))
            paths.append(path);
    }
    const QString exiftool = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
    if (paths.isEmpty() || exiftool.isEmpty()) {
        state.SkipWithError(paths.isEmpty() ? "the corpus is not there" : "exiftool is not installed");
        return;
    }
    const auto viaLoader = [&paths] {
        QElapsedTimer timer;
        timer.start();
        MediaLoader loader;
        std::vector<QCoro::Task<bool>> loads;
        for (const QString& path : paths)
            loads.push_back(bench::loadWithThumbnail(&loader, MediaSource::file(QUrl::fromLocalFile(path))));
        for (QCoro::Task<bool>& load : loads)
            benchmark::DoNotOptimize(QCoro::waitFor(load));
        return double(timer.nsecsElapsed()) / 1e9;
    };
    const auto viaExiftool = [&paths, &exiftool] {
        QElapsedTimer timer;
        timer.start();
        QProcess process;
        process.start(exiftool, QStringList{"-a", "-G1"} + paths);
        process.waitForFinished(-1);
        benchmark::DoNotOptimize(process.readAllStandardOutput().size());
        return double(timer.nsecsElapsed()) / 1e9;
    };
    double loaderSeconds = 0, exiftoolSeconds = 0;
    bool loaderFirst = true;
    for (auto _ : state) {
        double loaderTime = 0, exiftoolTime = 0;
        if (loaderFirst) {
            loaderTime = viaLoader();
            exiftoolTime = viaExiftool();
        } else {
            exiftoolTime = viaExiftool();
            loaderTime = viaLoader();
        }
        loaderFirst = !loaderFirst;
        loaderSeconds += loaderTime;
        exiftoolSeconds += exiftoolTime;
        state.SetIterationTime(loaderTime);
    }
    state.counters["files"] = double(paths.size());
    state.counters["exiftoolMs"] = exiftoolSeconds * 1000 / double(state.iterations());
    state.counters["loaderOverExiftool"] = loaderSeconds / exiftoolSeconds;
}
BENCHMARK(BM_LoaderOverExiftoolOnTheCorpus)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);
