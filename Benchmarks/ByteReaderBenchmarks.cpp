#include "Moltra/Model/ByteReader.h"

#include <benchmark/benchmark.h>

// Walking a buffer of big-endian words: the inner loop of every container parser.
static void BM_ByteReaderWords(benchmark::State& state) {
    const QByteArray bytes(qsizetype(state.range(0)), '\x5A');
    for (auto _ : state) {
        moltra::ByteReader reader(bytes);
        quint64 sum = 0;
        while (reader.remaining() >= 4)
            sum += reader.readUInt32();
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ByteReaderWords)->Arg(1 << 20);
