/*
 * Times JPEG handling at several depths: parsing and writing back a large file, building a
 * metadata snapshot, and reading the metadata with Exiv2. Two baselines give these a floor, a
 * memory copy for the rewrite and a bare pass over the bytes for the snapshot. The snapshot, Exiv2
 * and bare-pass runs take the same pair of tagged inputs, chosen by argument 0 or 1, so their rows
 * can be compared for each input.
 */
#include "Moltra/Containers/JPEGDocument.h"
#include "Moltra/Model/MetadataSnapshot.h"
#include "Moltra/Platform/Exiv2Metadata.h"
#include "SampleJPEG.h"

#include <benchmark/benchmark.h>

#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

static void BM_JPEGCopyBaseline(benchmark::State& state) {
    const QByteArray& input = largeJPEG();
    for (auto _ : state) {
        // Left uninitialized so that the bytes are written once, by memcpy, and not filled
        // beforehand.
        QByteArray copy(input.size(), Qt::Uninitialized);
        std::memcpy(copy.data(), input.constData(), size_t(input.size()));
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(state.iterations() * input.size());
    state.counters["fileBytes"] = double(input.size());
}
BENCHMARK(BM_JPEGCopyBaseline)->Unit(benchmark::kMillisecond);

static void BM_JPEGParseSerialize(benchmark::State& state) {
    const QByteArray& input = largeJPEG();
    for (auto _ : state) {
        const QByteArray written = moltra::JPEGDocument::serialize(moltra::JPEGDocument::parse(input));
        benchmark::DoNotOptimize(written.constData());
    }
    state.SetBytesProcessed(state.iterations() * input.size());
}
BENCHMARK(BM_JPEGParseSerialize)->Unit(benchmark::kMillisecond);

static void BM_JPEGSnapshot(benchmark::State& state) {
    const QByteArray& input = taggedJPEG(int(state.range(0)));
    // Guards against timing a file with hardly any metadata. No return is needed, as the loop runs
    // no rounds after SkipWithError.
    if (moltra::MetadataSnapshot::fromJPEG(input).fields.size() < 20)
        state.SkipWithError("the tagged fixture is missing");
    for (auto _ : state) {
        const moltra::MetadataSnapshot snapshot = moltra::MetadataSnapshot::fromJPEG(input);
        benchmark::DoNotOptimize(snapshot.fields.data());
    }
    state.counters["fileBytes"] = double(input.size());
}
BENCHMARK(BM_JPEGSnapshot)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

static void BM_JPEGExiv2ReadMetadata(benchmark::State& state) {
    const QByteArray& input = taggedJPEG(int(state.range(0)));
    // The loop dereferences the result unchecked and relies on this trial read: if it fails, the
    // loop body does not run.
    if (!moltra::Exiv2Metadata::read(input))
        state.SkipWithError("exiv2 cannot read the input");
    for (auto _ : state) {
        const std::optional<moltra::Exiv2Metadata> metadata = moltra::Exiv2Metadata::read(input);
        benchmark::DoNotOptimize(metadata->exifKeys.data());
    }
    state.counters["fileBytes"] = double(input.size());
}
BENCHMARK(BM_JPEGExiv2ReadMetadata)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The floor under any snapshot that looks at every byte of the file (trailing data and segments
// between scans are only found that way): reading the bytes once, as wide as the processor
// allows, doing nothing with them.
namespace {

#if defined(__x86_64__) && defined(__GNUC__)
// The target attribute allows AVX2 in this function alone, so a caller must first check that the
// processor has it.
__attribute__((target("avx2"))) quint64 foldEveryByteAVX2(const QByteArray& input) {
    const char* bytes = input.constData();
    __m256i folded = _mm256_setzero_si256();
    qsizetype i = 0;
    // Unaligned loads are used because a QByteArray does not promise 32-byte alignment.
    for (; i + 32 <= input.size(); i += 32)
        folded = _mm256_or_si256(folded, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i)));
    // The number has no meaning of its own; it depends on the folded data so that the loads cannot
    // be optimized away.
    return quint64(_mm256_movemask_epi8(folded)) + quint64(i);
}
#endif

quint64 foldEveryByte(const QByteArray& input) {
#if defined(__x86_64__) && defined(__GNUC__)
    // Decided at run time, since an AVX2 instruction would crash on a processor without it.
    if (__builtin_cpu_supports("avx2"))
        return foldEveryByteAVX2(input);
#endif
    // The quint8 cast stops sign extension where char is signed: 0x80 would otherwise set all the
    // upper bits too. The result differs from the AVX2 one, which is harmless as it is just a
    // sink.
    quint64 folded = 0;
    for (const char byte : input)
        folded |= quint8(byte);
    return folded;
}

} // namespace

static void BM_JPEGReadEveryByteBaseline(benchmark::State& state) {
    const QByteArray& input = taggedJPEG(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(foldEveryByte(input));
    state.counters["fileBytes"] = double(input.size());
}
BENCHMARK(BM_JPEGReadEveryByteBaseline)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
