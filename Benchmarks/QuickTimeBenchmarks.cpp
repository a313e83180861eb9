#include "Moltra/Containers/ISOBMFFDocument.h"
#include "Moltra/Model/DataHelpers.h"
#include "SyntheticMovie.h"

#include <QFile>
#include <benchmark/benchmark.h>

using moltra::ISOBMFFDocument;

namespace {

using moltra::bench::box;
using moltra::bench::measureMovie;

} // namespace

static void BM_QuickTimeRemoval(benchmark::State& state) {
    measureMovie(state, [](const QByteArray& movie) {
        return ISOBMFFDocument::removingMovieMetadata(true, true, true, true, movie);
    });
}
BENCHMARK(BM_QuickTimeRemoval)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: one plain copy of the same bytes into a new buffer.
static void BM_QuickTimePlainCopy(benchmark::State& state) {
    measureMovie(state, [](const QByteArray& movie) { return QByteArray(movie.constData(), movie.size()); });
}
BENCHMARK(BM_QuickTimePlainCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

// A hostile layout: many empty top-level boxes after the media data and as many chunk offsets,
// so a lookup that scanned the boxes would make the removal quadratic. Time should grow linearly
// with the argument, up to as many boxes as a tree may hold (limits::maxBoxesInTree and one per
// limits::fileBytesPerFurtherBox of the file).
static void BM_QuickTimeRemovalManyTopLevelBoxes(benchmark::State& state) {
    const auto count = quint32(state.range(0));
    const QByteArray ftyp = box("ftyp", QByteArray("qt  \0\0\0\0qt  ", 12));
    QByteArray table;
    moltra::appendUInt32BE(table, 0);
    moltra::appendUInt32BE(table, count);
    const quint32 mediaStart = quint32(ftyp.size() + 8 + 8 + 8 + 8 + table.size() + 4 * count + 8);
    for (quint32 i = 0; i < count; ++i)
        moltra::appendUInt32BE(table, mediaStart + i % 16);
    QByteArray movie =
        ftyp + box("moov", box("udta", QByteArray(8, '\0')) + box("stco", table)) + box("mdat", QByteArray(16, 'm'));
    movie.append(box("free", QByteArray()).repeated(count));
    for (auto _ : state) {
        const QByteArray out = ISOBMFFDocument::removingMovieMetadata(true, true, true, true, movie);
        benchmark::DoNotOptimize(out.constData());
    }
    state.counters["movieMB"] = double(movie.size()) / 1e6;
}
BENCHMARK(BM_QuickTimeRemovalManyTopLevelBoxes)
    ->Arg(16 * 1000)
    ->Arg(64 * 1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
