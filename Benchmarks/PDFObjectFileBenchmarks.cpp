/*
 * Times a parse-and-rewrite round trip over one in-memory PDF, then the work of reading the
 * streams inside it. All the benchmarks take their input from the same function-local static, so
 * whichever runs first builds the document, before its timing loop starts. The first two are a
 * pair: our parser and serializer against qpdf on identical bytes. The other three parse once
 * outside the loop, so their times cover only what is done with the parsed objects.
 */
#include "Moltra/PDF/PDFObjectFile.h"
#include "Moltra/Platform/Compression.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>

// qpdf is linked only as the peer these benchmarks are measured against.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

namespace {

// A 200-page single-revision document written by QPdfWriter: text on every page, a photo-like
// image on every fourth. Made once per run.
const QByteArray& twoHundredPages() {
    static const QByteArray bytes = [] {
        QImage photo(640, 480, QImage::Format_RGB32);
        // A fixed seed gives the photo the same pixels in every run, so results stay comparable.
        QRandomGenerator random(20);
        for (int y = 0; y < photo.height(); ++y)
            for (int x = 0; x < photo.width(); ++x) {
                const int grain = int(random.bounded(24));
                // Grain is 0 to 23. Green can reach 479 / 2 + 23 = 262, which the mask wraps to 6;
                // red peaks at 639 / 3 + 23 = 236 and blue at 223.
                photo.setPixel(x, y, qRgb((x / 3 + grain) & 0xFF, (y / 2 + grain) & 0xFF, ((x + y) / 5) & 0xFF));
            }
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        // At 72 dpi one painter unit is one point, so the last of the 40 lines has its baseline at
        // 40 + 18 * 39 = 742.
        writer.setResolution(72);
        QPainter painter(&writer);
        for (int page = 0; page < 200; ++page) {
            if (page > 0)
                writer.newPage();
            for (int line = 0; line < 40; ++line)
                painter.drawText(40, 40 + 18 * line,
                                 QStringLiteral("Page %1, line %2: the quick brown fox jumps over the lazy dog.")
                                     .arg(page + 1)
                                     .arg(line + 1));
            // Pages 0, 4, ... 196 get the photo, 50 in all, painted over the lines already drawn
            // there.
            if (page % 4 == 0)
                painter.drawImage(QRect(40, 500, 320, 240), photo);
        }
        // Ending the painter makes the writer finish the file with its cross-reference table and
        // trailer, so it has to come before the bytes are returned.
        painter.end();
        return out;
    }();
    return bytes;
}

} // namespace

static void BM_PDFObjectFileParseSerialize(benchmark::State& state) {
    const QByteArray& input = twoHundredPages();
    for (auto _ : state) {
        const QByteArray written = moltra::PDFObjectFile::parse(input).serialize();
        benchmark::DoNotOptimize(written.constData());
    }
    state.SetBytesProcessed(state.iterations() * input.size());
    state.counters["fileBytes"] = double(input.size());
}
BENCHMARK(BM_PDFObjectFileParseSerialize)->Unit(benchmark::kMillisecond);

static void BM_PDFQpdfPlainRewrite(benchmark::State& state) {
    const QByteArray& input = twoHundredPages();
    for (auto _ : state) {
        QPDF pdf;
        // qpdf reads from this memory without copying it, so the input must outlive the QPDF
        // object; the static document does.
        pdf.processMemoryFile("benchmark", input.constData(), size_t(input.size()));
        QPDFWriter writer(pdf);
        writer.setOutputMemory();
        writer.setObjectStreamMode(qpdf_o_disable);
        // Stream data is passed through as stored, which keeps inflating and recompressing out of
        // the measured time.
        writer.setStreamDataMode(qpdf_s_preserve);
        writer.write();
        // The output buffer exists only once write() has run.
        benchmark::DoNotOptimize(writer.getBufferSharedPointer()->getBuffer());
    }
    state.SetBytesProcessed(state.iterations() * input.size());
    state.counters["fileBytes"] = double(input.size());
}
BENCHMARK(BM_PDFQpdfPlainRewrite)->Unit(benchmark::kMillisecond);

// The walk over every object's stream that the inspector makes: content-stream discovery,
// decoding under one budget, and the inline-image scan of everything decoded.
static void BM_PDFContentStreamWalk(benchmark::State& state) {
    const moltra::PDFObjectFile file = moltra::PDFObjectFile::parse(twoHundredPages());
    qint64 decodedBytes = 0;
    for (auto _ : state) {
        const QSet<qint64> contents = file.contentStreamObjects();
        // A new budget for each pass, shared by all objects in it, so one iteration's decoding
        // cannot count against the next.
        moltra::PDFObjectFile::DecodeBudget budget;
        // Reset so that it ends up holding one pass; the byte rate below multiplies it by the
        // iterations.
        decodedBytes = 0;
        for (auto it = file.objects.constBegin(); it != file.objects.constEnd(); ++it) {
            const auto decoded = file.decodedContentStream(it.key(), contents, budget);
            if (decoded.kind != moltra::PDFObjectFile::DecodeResult::Kind::decoded)
                continue;
            decodedBytes += decoded.data.size();
            benchmark::DoNotOptimize(moltra::PDFObjectFile::inlineImages(decoded.data));
        }
    }
    state.SetBytesProcessed(state.iterations() * decodedBytes);
    state.counters["decodedBytes"] = double(decodedBytes);
}
BENCHMARK(BM_PDFContentStreamWalk)->Unit(benchmark::kMillisecond);

// What the inspector reads of every object on top of that walk: private data keys, image
// payloads and the photos inside them. Measured against the walk above (its floor).
static void BM_PDFObjectFileEmbeddedFindings(benchmark::State& state) {
    const moltra::PDFObjectFile file = moltra::PDFObjectFile::parse(twoHundredPages());
    for (auto _ : state) {
        const auto findings = file.embeddedFindings();
        benchmark::DoNotOptimize(findings.images);
    }
}
BENCHMARK(BM_PDFObjectFileEmbeddedFindings)->Unit(benchmark::kMillisecond);

// The floor under that walk: inflating the same streams' data and nothing else.
static void BM_PDFContentStreamInflateFloor(benchmark::State& state) {
    const moltra::PDFObjectFile file = moltra::PDFObjectFile::parse(twoHundredPages());
    const QSet<qint64> contents = file.contentStreamObjects();
    moltra::PDFObjectFile::DecodeBudget budget;
    QList<QByteArray> compressed;
    for (auto it = file.objects.constBegin(); it != file.objects.constEnd(); ++it) {
        // Decoding here, untimed, only selects the streams the walk would also decode.
        if (file.decodedContentStream(it.key(), contents, budget).kind
            != moltra::PDFObjectFile::DecodeResult::Kind::decoded)
            continue;
        const auto parts = file.streamParts(it.key());
        // An object without a Filter entry yields an empty value and is left out, as there is
        // nothing to inflate.
        if (parts && parts->entries.value(QStringLiteral("Filter")).contains(QLatin1StringView("Fl")))
            compressed.append(parts->data);
    }
    qint64 decodedBytes = 0;
    for (auto _ : state) {
        decodedBytes = 0;
        for (const QByteArray& data : std::as_const(compressed)) {
            // Skips the two-byte zlib header, since the raw format expects bare deflate data;
            // sliced(2) requires at least two bytes.
            const auto result = moltra::Compression::inflate(QByteArrayView(data).sliced(2),
                                                             moltra::Compression::Format::raw, 64 * 1024 * 1024);
            decodedBytes += result.data.size();
            benchmark::DoNotOptimize(result.data.constData());
        }
    }
    state.SetBytesProcessed(state.iterations() * decodedBytes);
    state.counters["streams"] = double(compressed.size());
}
BENCHMARK(BM_PDFContentStreamInflateFloor)->Unit(benchmark::kMillisecond);
