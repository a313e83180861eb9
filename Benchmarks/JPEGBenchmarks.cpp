#include "Moltra/Containers/JPEGDocument.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>

#include <cstring>

namespace {

// A 24-megapixel photo-like JPEG (smooth gradients with grain), made once per run.
const QByteArray& largeJPEG() {
    static const QByteArray bytes = [] {
        QImage image(6000, 4000, QImage::Format_RGB32);
        QRandomGenerator random(7);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const int grain = int(random.bounded(24));
                line[x] = qRgb((x / 24 + grain) & 0xFF, (y / 16 + grain) & 0xFF, ((x + y) / 40 + grain) & 0xFF);
            }
        }
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(90);
        writer.write(image);
        return out;
    }();
    return bytes;
}

} // namespace

static void BM_JPEGCopyBaseline(benchmark::State& state) {
    const QByteArray& input = largeJPEG();
    for (auto _ : state) {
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
