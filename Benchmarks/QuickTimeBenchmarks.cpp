#include "PeakMemory.h"
#include "Moltra/Containers/ISOBMFFDocument.h"
#include "Moltra/Model/DataHelpers.h"

#include <QFile>
#include <benchmark/benchmark.h>

using moltra::ISOBMFFDocument;

namespace {

constexpr qint64 kMediaBytes = 200 * 1000 * 1000;
constexpr qint64 kChunkBytes = 64 * 1024;

QByteArray box(const char* type, const QByteArray& body) {
    QByteArray out;
    moltra::appendUInt32BE(out, quint32(8 + body.size()));
    out.append(type, 4);
    out.append(body);
    return out;
}

// A fast-start movie of 200 MB: a movie box with a chunk table (one chunk per 64 KB), user data
// and a key table, then the media data. Built once, in memory.
const QByteArray& syntheticMovie() {
    static const QByteArray movie = [] {
        const qint64 chunkCount = kMediaBytes / kChunkBytes;
        const auto moovWith = [&](qint64 mediaStart) {
            QByteArray table;
            moltra::appendUInt32BE(table, 0);
            moltra::appendUInt32BE(table, quint32(chunkCount));
            for (qint64 i = 0; i < chunkCount; ++i)
                moltra::appendUInt32BE(table, quint32(mediaStart + i * kChunkBytes));
            const QByteArray udta = box("udta", box("\xA9xyz", QByteArray("\0\x12\0\0+37.3349-122.0090/", 22)) +
                                                    box("\xA9mak", QByteArray("\0\x04\0\0Acme", 8)));
            const QByteArray meta = box("meta", box("hdlr", QByteArray(24, '\0')) + box("keys", QByteArray(8, '\0')) +
                                                    box("ilst", QByteArray()));
            return box("moov", box("mvhd", QByteArray(100, '\0')) +
                                   box("trak", box("mdia", box("minf", box("stbl", box("stco", table))))) + udta + meta);
        };
        const QByteArray ftyp = box("ftyp", QByteArray("qt  \0\0\0\0qt  ", 12));
        const qint64 mediaStart = ftyp.size() + moovWith(0).size() + 8;
        QByteArray file = ftyp + moovWith(mediaStart);
        moltra::appendUInt32BE(file, quint32(8 + kMediaBytes));
        file.append("mdat", 4);
        file.append(QByteArray(kMediaBytes, '\x5A'));
        return file;
    }();
    return movie;
}

// Runs `work` once per iteration and reports the largest rise of the resident set above where it
// stood before (Linux only).
template <typename Work>
void measure(benchmark::State& state, Work work) {
    const QByteArray& movie = syntheticMovie();
    qint64 peakExtraKB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        PeakMemory peak;
        peak.start();
        state.ResumeTiming();
        {
            const QByteArray out = work(movie);
            benchmark::DoNotOptimize(out.constData());
            state.PauseTiming();
            peakExtraKB = std::max(peakExtraKB, peak.riseKilobytes());
        }
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * movie.size());
    state.counters["peakExtraMB"] = double(peakExtraKB) * 1024 / 1e6;
    state.counters["movieMB"] = double(movie.size()) / 1e6;
}

} // namespace

static void BM_QuickTimeRemoval(benchmark::State& state) {
    measure(state, [](const QByteArray& movie) { return ISOBMFFDocument::removingMovieMetadata(true, true, true, true, movie); });
}
BENCHMARK(BM_QuickTimeRemoval)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: one plain copy of the same bytes into a new buffer.
static void BM_QuickTimePlainCopy(benchmark::State& state) {
    measure(state, [](const QByteArray& movie) { return QByteArray(movie.constData(), movie.size()); });
}
BENCHMARK(BM_QuickTimePlainCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

// A hostile layout: many empty top-level boxes after the media data and as many chunk offsets,
// so a lookup that scanned the boxes would make the removal quadratic. Time should grow linearly
// with the argument.
static void BM_QuickTimeRemovalManyTopLevelBoxes(benchmark::State& state) {
    const auto count = quint32(state.range(0));
    const QByteArray ftyp = box("ftyp", QByteArray("qt  \0\0\0\0qt  ", 12));
    QByteArray table;
    moltra::appendUInt32BE(table, 0);
    moltra::appendUInt32BE(table, count);
    const quint32 mediaStart = quint32(ftyp.size() + 8 + 8 + 8 + 8 + table.size() + 4 * count + 8);
    for (quint32 i = 0; i < count; ++i)
        moltra::appendUInt32BE(table, mediaStart + i % 16);
    QByteArray movie = ftyp + box("moov", box("udta", QByteArray(8, '\0')) + box("stco", table)) +
                       box("mdat", QByteArray(16, 'm'));
    movie.append(box("free", QByteArray()).repeated(count));
    for (auto _ : state) {
        const QByteArray out = ISOBMFFDocument::removingMovieMetadata(true, true, true, true, movie);
        benchmark::DoNotOptimize(out.constData());
    }
    state.counters["movieMB"] = double(movie.size()) / 1e6;
}
BENCHMARK(BM_QuickTimeRemovalManyTopLevelBoxes)->Arg(250 * 1000)->Arg(1000 * 1000)->Unit(benchmark::kMillisecond)->UseRealTime();
