#include "Moltra/PDF/PDFInspection.h"
#include "Moltra/Pipeline/KelvoEngine.h"
#include "Moltra/Pipeline/KelvoPlan.h"
#include "Moltra/Pipeline/VerificationReport.h"
#include "PDFBenchmarkFiles.h"

#include <benchmark/benchmark.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <QBuffer>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

// The PDF clean of a 60-page document with a photo on every page (rebuild, then verification)
// against its floor in the same run: the libraries' own re-save of it and the 120 page drawings a
// verification that draws every page makes. Goal: at most 1.3 times the floor. A clean that left
// the pages' drawing inputs equal in value draws none of them, so it takes a small part of it.
namespace {

constexpr int kPages = 60;

const QByteArray& sixtyPagesWithPhotos() {
    static const QByteArray bytes = [] {
        QImage photo(320, 240, QImage::Format_RGB32);
        for (int y = 0; y < photo.height(); ++y)
            for (int x = 0; x < photo.width(); ++x)
                photo.setPixel(x, y, qRgb((x * 7) & 0xFF, (y * 3) & 0xFF, (x ^ y) & 0xFF));
        return moltra::bench::writtenPDF(QStringLiteral("Sixty pages"), kPages, 40,
                                         QStringLiteral("Page %1, line %2: notes from the site visit"), photo,
                                         QRect(300, 600, 240, 180));
    }();
    return bytes;
}

void BM_PDFCleanRebuildAndVerify60(benchmark::State& state) {
    using namespace moltra;
    const QByteArray& original = sixtyPagesWithPhotos();
    const KelvoPlan everything = plan(KelvoPlan::Preset::everything);
    const MetadataSnapshot before = KelvoEngine::snapshot(original, ContainerKind::pdf);
    const QSet<QString> targets = everything.fieldsToRemove(before);
    for (auto _ : state) {
        const KelvoEngine::RebuiltPDF rebuilt =
            KelvoEngine::rebuildPDF(original, before, targets, everything.categories, everything.fieldOverrides);
        const auto [report, after] =
            VerificationReport::verify(original, rebuilt.data, ContainerKind::pdf, targets, true, false);
        if (!report.passed())
            state.SkipWithError("verification failed");
        benchmark::DoNotOptimize(after.byteCount);
    }
}
BENCHMARK(BM_PDFCleanRebuildAndVerify60)->Unit(benchmark::kMillisecond);

void BM_PDFCleanFloor60(benchmark::State& state) {
    const QByteArray& original = sixtyPagesWithPhotos();
    for (auto _ : state) {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processMemoryFile("floor", original.constData(), size_t(original.size()));
        QPDFWriter writer(pdf);
        writer.setOutputMemory();
        writer.setObjectStreamMode(qpdf_o_disable);
        writer.setStreamDataMode(qpdf_s_preserve);
        writer.write();
        const auto buffer = writer.getBufferSharedPointer();
        const QByteArray output(reinterpret_cast<const char*>(buffer->getBuffer()), qsizetype(buffer->getSize()));
        const auto before = moltra::PDFDocument::open(original);
        const auto after = moltra::PDFDocument::open(output);
        for (int i = 0; i < kPages; ++i) {
            benchmark::DoNotOptimize(moltra::PDFInspection::renderPage(*before->page(i), 600, true).constBits());
            benchmark::DoNotOptimize(moltra::PDFInspection::renderPage(*after->page(i), 600, true).constBits());
        }
    }
}
BENCHMARK(BM_PDFCleanFloor60)->Unit(benchmark::kMillisecond);

} // namespace

// The whole clean of a 100-page document as users run it ("Remove Everything", snapshot, rebuild
// and verification), for the figure a long document costs from end to end: about 550 ms when the
// verification drew 60 pages of both files, about 45 ms since it draws only pages whose inputs
// differ (none here).
namespace {

void BM_PDFClean100Pages(benchmark::State& state) {
    using namespace moltra;
    static const QByteArray original = [] {
        QImage picture(160, 120, QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, qRgb((x * 5) & 0xFF, (y * 9) & 0xFF, (x + y) & 0xFF));
        return bench::writtenPDF(QStringLiteral("A hundred pages"), 100, 45,
                                 QStringLiteral("Page %1, line %2: minutes of the meeting and what was agreed"),
                                 picture, QRect(360, 700, 160, 120));
    }();
    const KelvoPlan everything = plan(KelvoPlan::Preset::everything);
    for (auto _ : state) {
        const KelvoEngine::Product product = KelvoEngine::clean(original, ContainerKind::pdf, everything, {});
        if (!product.verification.passed())
            state.SkipWithError("verification failed");
        benchmark::DoNotOptimize(product.data.size());
    }
}
BENCHMARK(BM_PDFClean100Pages)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
