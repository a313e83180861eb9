#include "Moltra/PDF/PDFInspection.h"
#include "PDFBenchmarkFiles.h"
#include "Tests/Support/ManyReferencesPDFs.h"

#include <benchmark/benchmark.h>
#include <poppler/qt6/poppler-qt6.h>
#include <qpdf/Pl_Discard.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

// The PDF snapshot against floors measured in the same run on the same bytes: for one save, qpdf
// reading every object and inflating every stream (an uncompressing rewrite into nothing); for
// three saves, opening every version with poppler and taking each page's text, plus the snapshot
// of the single save.
namespace {

void BM_PDFSnapshot200Pages(benchmark::State& state) {
    const QByteArray& bytes = moltra::bench::writer200Pages();
    for (auto _ : state) {
        const moltra::MetadataSnapshot snapshot = moltra::PDFInspection::snapshot(bytes);
        benchmark::DoNotOptimize(snapshot.fields.size());
    }
}
BENCHMARK(BM_PDFSnapshot200Pages)->Unit(benchmark::kMillisecond);

void BM_PDFSnapshotFloorQpdfUncompressingRewrite(benchmark::State& state) {
    const QByteArray& bytes = moltra::bench::writer200Pages();
    for (auto _ : state) {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processMemoryFile("benchmark", bytes.constData(), size_t(bytes.size()));
        Pl_Discard discard;
        QPDFWriter writer(pdf);
        writer.setOutputPipeline(&discard);
        writer.setObjectStreamMode(qpdf_o_disable);
        writer.setStreamDataMode(qpdf_s_uncompress);
        writer.write();
    }
}
BENCHMARK(BM_PDFSnapshotFloorQpdfUncompressingRewrite)->Unit(benchmark::kMillisecond);

void BM_PDFSnapshot200PagesTwoSaves(benchmark::State& state) {
    const QByteArray& bytes = moltra::bench::writer200PagesTwoSaves();
    qsizetype revisions = 0;
    for (auto _ : state) {
        const moltra::MetadataSnapshot snapshot = moltra::PDFInspection::snapshot(bytes);
        revisions = snapshot.pdfRevisions.size();
        benchmark::DoNotOptimize(snapshot.fields.size());
    }
    state.counters["revisions"] = double(revisions);
}
BENCHMARK(BM_PDFSnapshot200PagesTwoSaves)->Unit(benchmark::kMillisecond);

// Every version of the two-save file opened with poppler and each page's text taken (the
// earlier-revisions floor), then the snapshot of the single save. The floor takes the plain
// text; the word list is the text call a deadline can stop, which the snapshot uses.
void twoSavesFloor(benchmark::State& state, qsizetype (*readPage)(const Poppler::Page&)) {
    Poppler::setDebugErrorFunction([](const QString&, const QVariant&) {}, QVariant());
    moltra::bench::readEveryVersionEveryPage(state, moltra::bench::writer200PagesTwoSaves(), readPage, [] {
        const moltra::MetadataSnapshot snapshot = moltra::PDFInspection::snapshot(moltra::bench::writer200Pages());
        benchmark::DoNotOptimize(snapshot.fields.size());
    });
}

void BM_PDFSnapshotTwoSavesFloor(benchmark::State& state) { twoSavesFloor(state, moltra::bench::pageTextSize); }
BENCHMARK(BM_PDFSnapshotTwoSavesFloor)->Unit(benchmark::kMillisecond);

void BM_PDFSnapshotTwoSavesFloorWordList(benchmark::State& state) {
    twoSavesFloor(state, moltra::bench::pageWordCount);
}
BENCHMARK(BM_PDFSnapshotTwoSavesFloorWordList)->Unit(benchmark::kMillisecond);

} // namespace

// The snapshot of a PDF that names one large object from many places, at 10 and 100 times the
// references: its time per reference must not grow (at most 1.5 times), since each named object is
// read once however often it is named. `per_reference` is the time of one snapshot over the references.
namespace {

template <typename Make>
void snapshotPerReference(benchmark::State& state, Make make) {
    const QByteArray bytes = make(int(state.range(0)));
    for (auto _ : state) {
        const moltra::MetadataSnapshot snapshot = moltra::PDFInspection::snapshot(bytes);
        benchmark::DoNotOptimize(snapshot.fields.size());
    }
    state.counters["per_reference"] = benchmark::Counter(
        double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// One annotation whose appearance dictionary names a 1 MB object 600, 6,000 and 60,000 times.
void BM_PDFSnapshotAppearanceReferences(benchmark::State& state) {
    snapshotPerReference(state,
                         [](int references) { return moltra::test_support::appearanceNamingOneObject(references); });
}
BENCHMARK(BM_PDFSnapshotAppearanceReferences)->Arg(600)->Arg(6000)->Arg(60000)->Unit(benchmark::kMillisecond);

// 200, 2,000 and 20,000 unreferenced objects whose /Subtype names one 1 MB string.
void BM_PDFSnapshotSubtypeReferences(benchmark::State& state) {
    snapshotPerReference(state, [](int objects) { return moltra::test_support::subtypesNamingOneString(objects); });
}
BENCHMARK(BM_PDFSnapshotSubtypeReferences)->Arg(200)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

} // namespace
