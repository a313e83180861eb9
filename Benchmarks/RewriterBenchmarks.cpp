#include "SampleJPEG.h"

#include "Moltra/Model/MetadataSnapshot.h"
#include "Moltra/Pipeline/KelvoEngine.h"
#include "Moltra/Pipeline/KelvoPlan.h"

#include <benchmark/benchmark.h>

// Cleaning the 24-megapixel photo with full metadata under "Remove Everything". Its floor is
// BM_JPEGReadEveryByteBaseline/1 (JPEGBenchmarks.cpp), reading every byte of the same file once;
// the goal is at most twice that. A rewrite that returns a new buffer also writes every byte
// once, which no rewrite avoids: BM_JPEGCopyBaseline times that part alone.
static void BM_CleanJPEG(benchmark::State& state) {
    const QByteArray& input = taggedJPEG(int(state.range(0)));
    const QSet<QString> targets =
        plan(moltra::KelvoPlan::Preset::everything).fieldsToRemove(moltra::MetadataSnapshot::fromJPEG(input));
    if (targets.size() < 10)
        state.SkipWithError("the tagged fixture is missing");
    qint64 written = 0;
    for (auto _ : state) {
        QList<moltra::RetainedField> retained;
        const QByteArray cleaned = moltra::KelvoEngine::cleanJPEG(input, targets, retained);
        written = cleaned.size();
        benchmark::DoNotOptimize(cleaned.constData());
    }
    state.SetBytesProcessed(state.iterations() * input.size());
    state.counters["fileBytes"] = double(input.size());
    state.counters["removedBytes"] = double(input.size() - written);
}
BENCHMARK(BM_CleanJPEG)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
