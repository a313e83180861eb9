#include "Moltra/PDF/PDFObjectFile.h"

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
        QRandomGenerator random(20);
        for (int y = 0; y < photo.height(); ++y)
            for (int x = 0; x < photo.width(); ++x) {
                const int grain = int(random.bounded(24));
                photo.setPixel(x, y, qRgb((x / 3 + grain) & 0xFF, (y / 2 + grain) & 0xFF, ((x + y) / 5) & 0xFF));
            }
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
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
            if (page % 4 == 0)
                painter.drawImage(QRect(40, 500, 320, 240), photo);
        }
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
        pdf.processMemoryFile("benchmark", input.constData(), size_t(input.size()));
        QPDFWriter writer(pdf);
        writer.setOutputMemory();
        writer.setObjectStreamMode(qpdf_o_disable);
        writer.setStreamDataMode(qpdf_s_preserve);
        writer.write();
        benchmark::DoNotOptimize(writer.getBufferSharedPointer()->getBuffer());
    }
    state.SetBytesProcessed(state.iterations() * input.size());
    state.counters["fileBytes"] = double(input.size());
}
BENCHMARK(BM_PDFQpdfPlainRewrite)->Unit(benchmark::kMillisecond);
