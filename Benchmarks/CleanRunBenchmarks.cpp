#include "Moltra/Pipeline/CleanCoordinator.h"
#include "PeakMemory.h"
#include "PlainWrite.h"
#include "SyntheticMovie.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace moltra;

namespace {

// Beside the working directory rather than in /tmp, which may be a memory file system where
// flushing to disk costs nothing.
QTemporaryDir& folder() {
    static QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/moltra-bench-XXXXXX"));
    return dir;
}

// The synthetic movie as a file, written once.
const QString& movieFile() {
    static const QString path = [] {
        const QString p = folder().filePath(QStringLiteral("movie.mov"));
        QFile file(p);
        if (file.open(QIODevice::WriteOnly))
            file.write(bench::syntheticMovie());
        return p;
    }();
    return path;
}

template <typename Work>
void measure(benchmark::State& state, Work work) {
    movieFile();
    const qint64 peakExtraKB = largestRiseKilobytes(state, work, [](const QString& output) { QFile::remove(output); });
    state.SetBytesProcessed(state.iterations() * QFile(movieFile()).size());
    state.counters["peakExtraMB"] = double(peakExtraKB) * 1024 / 1e6;
    state.counters["movieMB"] = double(QFile(movieFile()).size()) / 1e6;
}

} // namespace

// The goal: at most 1.3 times the plain copy below, with the resident set rising by at most 64 MB
// plus twice the movie box: the movie mapped, cleaned, verified and written beside the original
// through a staging file, its media copied file to file (MovieStreamingBenchmarks: other sizes).
static void BM_CleanRunMovieBeside200MB(benchmark::State& state) {
    measure(state, [] { return bench::cleanMovieBeside(movieFile()); });
}
BENCHMARK(BM_CleanRunMovieBeside200MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The floor: read the same file whole, write it to a new file and flush it to disk.
static void BM_PlainCopyMovie200MB(benchmark::State& state) {
    measure(state, [] {
        QFile in(movieFile());
        in.open(QIODevice::ReadOnly);
        const QByteArray bytes = in.readAll();
        const QString output = folder().filePath(QStringLiteral("copy.mov"));
        bench::writeNewFileAndFsync(QFile::encodeName(output), bytes);
        return output;
    });
}
BENCHMARK(BM_PlainCopyMovie200MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
