#include "Moltra/PDF/PDFInspection.h"
#include "Moltra/Platform/PDFObjectReader.h"
#include "PDFBenchmarkFiles.h"

#include <benchmark/benchmark.h>
#include <poppler/qt6/poppler-qt6.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <QSet>
#include <algorithm>
#include <cmath>

// The PDF platform layer against the libraries it wraps, on the same bytes in the same run: page
// drawing through renderPage (size from the crop box, deadline, RGBA conversion) against poppler
// drawing the same slice directly, and capped stream decoding against qpdf's uncapped decoding.
namespace {

using moltra::PDFObjectReader;

constexpr int kPages = 60;

void BM_PDFRenderPage60AtMost600(benchmark::State& state) {
    const QByteArray& bytes = moltra::bench::writer200Pages();
    for (auto _ : state) {
        const auto document = moltra::PDFDocument::open(bytes);
        for (int i = 0; i < kPages; ++i) {
            const QImage image = moltra::PDFInspection::renderPage(*document->page(i), 600, true);
            benchmark::DoNotOptimize(image.constBits());
        }
    }
}
BENCHMARK(BM_PDFRenderPage60AtMost600)->Unit(benchmark::kMillisecond);

void BM_PDFRenderPage60PopplerDirect(benchmark::State& state) {
    const QByteArray& bytes = moltra::bench::writer200Pages();
    Poppler::setDebugErrorFunction([](const QString&, const QVariant&) {}, QVariant());
    for (auto _ : state) {
        const std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(bytes);
        document->setRenderBackend(Poppler::Document::SplashBackend);
        document->setRenderHint(Poppler::Document::Antialiasing, true);
        document->setRenderHint(Poppler::Document::TextAntialiasing, true);
        document->setPaperColor(Qt::white);
        for (int i = 0; i < kPages; ++i) {
            const std::unique_ptr<Poppler::Page> page = document->page(i);
            const QSizeF size = page->pageSizeF();
            const double scale = std::min(600.0 / std::max(size.width(), size.height()), 4.0);
            const QImage image =
                page->renderToImage(72 * scale, 72 * scale, 0, 0, int(std::lround(size.width() * scale)),
                                    int(std::lround(size.height() * scale)));
            benchmark::DoNotOptimize(image.constBits());
        }
    }
}
BENCHMARK(BM_PDFRenderPage60PopplerDirect)->Unit(benchmark::kMillisecond);

// Every stream the pages reach: contents, pictures and their masks, fonts and their programs.
void collectStreams(const PDFObjectReader::Object& object, int depth, QSet<PDFObjectReader::Identity>& seen,
                    QList<PDFObjectReader::Object>& streams) {
    if (depth > 32)
        return;
    // Pages share their resources: each indirect object is followed once.
    if (const auto id = object.identity()) {
        if (seen.contains(*id))
            return;
        seen.insert(*id);
    }
    if (object.type() == PDFObjectReader::Object::Type::stream)
        streams.append(object);
    if (object.type() == PDFObjectReader::Object::Type::array) {
        for (qsizetype i = 0; i < object.count(); ++i)
            collectStreams(*object.at(i), depth + 1, seen, streams);
        return;
    }
    for (const auto& [key, value] : object.entries())
        if (key != QLatin1String("Parent"))
            collectStreams(value, depth + 1, seen, streams);
}

// Both sides open the file and find its streams before the clock starts: what is timed is
// decoding every stream once.
void BM_PDFStreamDataAllCapped(benchmark::State& state) {
    const PDFObjectReader reader(moltra::bench::writer200Pages());
    QSet<PDFObjectReader::Identity> seen;
    QList<PDFObjectReader::Object> streams;
    collectStreams(*reader.catalog(), 0, seen, streams);
    qint64 decoded = 0;
    for (auto _ : state) {
        decoded = 0;
        for (const PDFObjectReader::Object& stream : streams)
            if (const auto data = stream.streamData())
                decoded += data->bytes.size();
        benchmark::DoNotOptimize(decoded);
    }
    state.counters["streams"] = double(streams.size());
    state.counters["bytes"] = double(decoded);
}
BENCHMARK(BM_PDFStreamDataAllCapped)->Unit(benchmark::kMillisecond);

void BM_PDFStreamDataAllQpdfUncapped(benchmark::State& state) {
    const QByteArray& bytes = moltra::bench::writer200Pages();
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processMemoryFile("benchmark", bytes.constData(), size_t(bytes.size()));
    std::vector<QPDFObjectHandle> streams;
    for (QPDFObjectHandle& object : pdf.getAllObjects())
        if (object.isStream())
            streams.push_back(object);
    qint64 decoded = 0;
    for (auto _ : state) {
        decoded = 0;
        for (QPDFObjectHandle& stream : streams) {
            // The level the reader decodes at; an image encoding comes raw, as from the reader.
            try {
                decoded += qint64(stream.getStreamData(qpdf_dl_specialized)->getSize());
            } catch (const std::exception&) {
                decoded += qint64(stream.getRawStreamData()->getSize());
            }
        }
        benchmark::DoNotOptimize(decoded);
    }
    state.counters["streams"] = double(streams.size());
    state.counters["bytes"] = double(decoded);
}
BENCHMARK(BM_PDFStreamDataAllQpdfUncapped)->Unit(benchmark::kMillisecond);

// Earlier revisions: open every earlier version and the current one and read the text of each
// page (the floor), here with the current document opened as the snapshot opens it.
void BM_PDFEarlierRevisions200PagesTwoSaves(benchmark::State& state) {
    const QByteArray& bytes = moltra::bench::writer200PagesTwoSaves();
    qsizetype found = 0;
    for (auto _ : state) {
        const auto current = moltra::PDFDocument::open(bytes);
        found = moltra::PDFInspection::earlierRevisions(bytes, &*current).size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["revisions"] = double(found);
}
BENCHMARK(BM_PDFEarlierRevisions200PagesTwoSaves)->Unit(benchmark::kMillisecond);

// The floor the issue names: poppler's plain page text, which nothing can stop.
void BM_PDFEarlierRevisionsFloorPlainText(benchmark::State& state) {
    moltra::bench::readEveryVersionEveryPage(state, moltra::bench::writer200PagesTwoSaves(),
                                             moltra::bench::pageTextSize, [] {});
}
BENCHMARK(BM_PDFEarlierRevisionsFloorPlainText)->Unit(benchmark::kMillisecond);

// The same with poppler's word list and an abort callback, the text call that a deadline can stop.
void BM_PDFEarlierRevisionsFloorWordList(benchmark::State& state) {
    moltra::bench::readEveryVersionEveryPage(state, moltra::bench::writer200PagesTwoSaves(),
                                             moltra::bench::pageWordCount, [] {});
}
BENCHMARK(BM_PDFEarlierRevisionsFloorWordList)->Unit(benchmark::kMillisecond);

} // namespace
