#include "Moltra/Platform/FileSystem.h"
#include "PlainWrite.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <unistd.h>

using moltra::FileSystem;

namespace {

constexpr qint64 kFileBytes = 200 * 1000 * 1000;

const QByteArray& payload() {
    static const QByteArray bytes(kFileBytes, '\x5A');
    return bytes;
}

// Beside the working directory rather than in /tmp, which may be a memory file system where
// flushing to disk costs nothing.
QTemporaryDir& folder() {
    static QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/moltra-bench-XXXXXX"));
    return dir;
}

} // namespace

// The goal: at most 1.1 times the plain write below, for staging, flushing and the no-replace rename.
static void BM_CreateNew200MB(benchmark::State& state) {
    payload();
    int n = 0;
    for (auto _ : state) {
        const QString name = QStringLiteral("created-%1.bin").arg(n++);
        FileSystem::createNew(folder().path(), name, payload(), 0644);
        state.PauseTiming();
        QFile::remove(folder().filePath(name));
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}
BENCHMARK(BM_CreateNew200MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The floor: one write of the same bytes to a new file and fsync, in the same folder.
static void BM_PlainWriteAndFsync200MB(benchmark::State& state) {
    payload();
    int n = 0;
    for (auto _ : state) {
        const QByteArray path = QFile::encodeName(folder().filePath(QStringLiteral("plain-%1.bin").arg(n++)));
        moltra::bench::writeNewFileAndFsync(path, payload());
        state.PauseTiming();
        ::unlink(path.constData());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}
BENCHMARK(BM_PlainWriteAndFsync200MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
