#include "ItemLoads.h"
#include "Moltra/Containers/ISOBMFFDocument.h"
#include "Moltra/Model/DataHelpers.h"
#include "Moltra/Model/MetadataSnapshot.h"
#include "Moltra/Pipeline/CleanCoordinator.h"
#include "Moltra/Pipeline/MediaLoader.h"
#include "PeakMemory.h"
#include "SyntheticMovie.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

using namespace moltra;

namespace {

// Beside the working directory (a build folder) rather than in /tmp, which may be a memory file
// system where flushing to disk costs nothing.
QTemporaryDir& folder() {
    static QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/moltra-bench-XXXXXX"));
    return dir;
}

// The floor: the file read and written to a new file through a buffer of 1 MiB, then flushed.
void plainCopy(const QString& from, const QString& to) {
    const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    ssize_t got = 0;
    while ((got = ::read(in, buffer.data(), size_t(buffer.size()))) > 0) {
        if (::write(out, buffer.constData(), size_t(got)) != got)
            break;
    }
    ::fsync(out);
    ::close(out);
    ::close(in);
}

} // namespace

// A movie of the argument's megabytes of media (with a position and user data), generated once to a
// file, cleaned under Everything to beside itself in the same iteration as a plain copy of it.
// Goal: `ratio` (clean over copy) at most 1.3, and `peakRiseMB` at most `allowedMB` (64 MB plus
// twice the movie box) at every size: the media is never held in memory, only copied file to file.
static void BM_MovieCleanBesideAgainstPlainCopy(benchmark::State& state) {
    const qint64 mediaBytes = state.range(0) * 1000 * 1000;
    // The movie, the copy and the cleaned file exist at once.
    if (QStorageInfo(QDir::currentPath()).bytesAvailable() < 3 * mediaBytes + qint64(2) * 1000 * 1000 * 1000) {
        state.SkipWithError("not enough free disk for this size");
        return;
    }
    const QString movie = folder().filePath(QStringLiteral("movie-%1.mov").arg(state.range(0)));
    const qint64 moovBytes = bench::writeSyntheticMovieFile(movie, mediaBytes);
    if (moovBytes == 0) {
        state.SkipWithError("the movie could not be written");
        return;
    }
    double copySeconds = 0;
    double cleanSeconds = 0;
    qint64 peakKB = 0;
    for (auto _ : state) {
        const QString copy = folder().filePath(QStringLiteral("copy.mov"));
        QElapsedTimer timer;
        timer.start();
        plainCopy(movie, copy);
        copySeconds += double(timer.nsecsElapsed()) / 1e9;
        QFile::remove(copy);

        PeakMemory peak;
        peak.start();
        timer.restart();
        const QString output = bench::cleanMovieBeside(movie);
        cleanSeconds += double(timer.nsecsElapsed()) / 1e9;
        peakKB = std::max(peakKB, peak.riseKilobytes());
        QFile::remove(output);
    }
    QFile::remove(movie);
    state.counters["copySeconds"] = copySeconds / double(state.iterations());
    state.counters["cleanSeconds"] = cleanSeconds / double(state.iterations());
    state.counters["ratio"] = cleanSeconds / copySeconds;
    state.counters["peakRiseMB"] = double(peakKB) * 1024 / 1e6;
    state.counters["allowedMB"] = 64 * 1.048576 + 2 * double(moovBytes) / 1e6;
    state.counters["movieMB"] = double(mediaBytes) / 1e6;
}
BENCHMARK(BM_MovieCleanBesideAgainstPlainCopy)
    ->Arg(200)
    ->Arg(1000)
    ->Arg(4000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// 12 MB of empty 8-byte boxes: the snapshot refuses the tree once it holds more boxes than the file
// pays for. Goal: `peakRiseMB` under 64 (it was 505 MB, 42 times the file).
static void BM_SnapshotOfEmptyBoxes12MB(benchmark::State& state) {
    const QByteArray empty = bench::box("free", QByteArray()).repeated(12 * 1000 * 1000 / 8);
    const qint64 peakKB = largestRiseKilobytes(
        state, [&] { return MetadataSnapshot::fromQuickTime(empty).warnings.size(); }, [](qsizetype) {});
    state.counters["peakRiseMB"] = double(peakKB) * 1024 / 1e6;
    state.counters["fileMB"] = double(empty.size()) / 1e6;
}
BENCHMARK(BM_SnapshotOfEmptyBoxes12MB)->Unit(benchmark::kMillisecond)->UseRealTime();

namespace {

// A movie of a few kilobytes whose 16 video tracks each declare 5,000,000 samples of one size in
// one chunk: the demuxer would build an index of 24 bytes a sample for every track.
QByteArray sixteenTrackMovie() {
    const auto fullBox = [](const char* type, const QByteArray& body) {
        return bench::box(type, QByteArray(4, '\0') + body);
    };
    const auto u32 = [](quint32 value) {
        QByteArray out;
        appendUInt32BE(out, value);
        return out;
    };
    QByteArray tracks;
    for (quint32 id = 1; id <= 16; ++id) {
        QByteArray sampleEntry = QByteArray(6, '\0') + QByteArray("\0\1", 2) + QByteArray(16, '\0');
        sampleEntry += QByteArray("\0\x40\0\x40", 4) + QByteArray("\0\x48\0\0\0\x48\0\0", 8) + QByteArray(4, '\0');
        sampleEntry += QByteArray("\0\1", 2) + QByteArray(32, '\0') + QByteArray("\0\x18\xff\xff", 4);
        const QByteArray stbl =
            bench::box("stbl", fullBox("stsd", u32(1) + bench::box("avc1", sampleEntry))
                                   + fullBox("stts", u32(1) + u32(5'000'000) + u32(1))
                                   + fullBox("stsc", u32(1) + u32(1) + u32(5'000'000) + u32(1))
                                   + fullBox("stsz", u32(16) + u32(5'000'000)) + fullBox("stco", u32(1) + u32(28)));
        const QByteArray handler = fullBox("hdlr", u32(0) + QByteArray("vide") + QByteArray(13, '\0'));
        const QByteArray mdhd = fullBox("mdhd", u32(0) + u32(0) + u32(600) + u32(5'000'000) + u32(0));
        const QByteArray tkhd =
            fullBox("tkhd", u32(0) + u32(0) + u32(id) + u32(0) + u32(5'000'000) + QByteArray(60, '\0'));
        tracks += bench::box("trak", tkhd + bench::box("mdia", mdhd + handler + bench::box("minf", stbl)));
    }
    const QByteArray mvhd = fullBox("mvhd", u32(0) + u32(0) + u32(600) + u32(5'000'000) + QByteArray(80, '\0'));
    return bench::box("ftyp", QByteArray("isom\0\0\0\0isom", 12)) + bench::box("mdat", QByteArray(16, '\0'))
           + bench::box("moov", mvhd + tracks);
}

} // namespace

// The 16-track movie loaded as the window loads it, frame included. Goal: `peakRiseMB` under 256
// (its frame cost 1.88 GB); the loader refuses the frame before the demuxer sees the movie.
static void BM_LoaderSixteenTrackMovie(benchmark::State& state) {
    const QString path = folder().filePath(QStringLiteral("sixteen-tracks.mp4"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(sixteenTrackMovie()) < 0) {
        state.SkipWithError("the movie could not be written");
        return;
    }
    file.close();
    bool thumbnail = false;
    const qint64 peakKB = largestRiseKilobytes(
        state,
        [&] {
            MediaLoader loader;
            QCoro::Task<bool> load = bench::loadWithThumbnail(&loader, MediaSource::file(QUrl::fromLocalFile(path)));
            thumbnail = QCoro::waitFor(load);
            return thumbnail;
        },
        [](bool) {});
    state.counters["peakRiseMB"] = double(peakKB) * 1024 / 1e6;
    state.counters["thumbnail"] = thumbnail ? 1 : 0;
}
BENCHMARK(BM_LoaderSixteenTrackMovie)->Unit(benchmark::kMillisecond)->UseRealTime();
