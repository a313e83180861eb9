#include "Moltra/Model/ContainerKind.h"
#include "Moltra/Pipeline/KelvoEngine.h"
#include "Moltra/Pipeline/MediaLoader.h"
#include "Moltra/Platform/FileSystem.h"
#include "PeakMemory.h"
#include "SampleJPEG.h"
#include "SyntheticMovie.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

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
        for (int i = 0; i < MediaLoader::maximumConcurrent; ++i) {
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
        std::vector<QCoro::Task<MediaLoader::Loaded>> loads;
        for (const QString& path : paths)
            loads.push_back(loader.load(MediaSource::file(QUrl::fromLocalFile(path))));
        for (QCoro::Task<MediaLoader::Loaded>& load : loads)
            benchmark::DoNotOptimize(QCoro::waitFor(load).snapshot.byteCount);
        peakKB = std::max(peakKB, peak.riseKilobytes());
    }
    state.counters["peakOverOneMovie"] = double(peakKB) * 1024 / movieBytes;
    state.counters["movieMB"] = movieBytes / 1e6;
}
BENCHMARK(BM_LoaderFourLargeMoviesAtOnce)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// 100 JPEGs loaded as the window does: all started at once, admitted four at a time.
// Goal: at most 1.5 times the floor below.
static void BM_LoaderHundredJPEGs(benchmark::State& state) {
    const QStringList& paths = hundredJPEGs();
    for (auto _ : state) {
        MediaLoader loader;
        std::vector<QCoro::Task<MediaLoader::Loaded>> loads;
        for (const QString& path : paths)
            loads.push_back(loader.load(MediaSource::file(QUrl::fromLocalFile(path))));
        for (QCoro::Task<MediaLoader::Loaded>& load : loads)
            benchmark::DoNotOptimize(QCoro::waitFor(load).thumbnail.has_value());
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
