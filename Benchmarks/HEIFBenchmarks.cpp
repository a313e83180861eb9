#include "Moltra/Containers/ISOBMFFDocument.h"
#include "Moltra/Model/DataHelpers.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

// A 12-megapixel HEIC made at run time by the heif-enc tool from a JPEG carrying EXIF, so the
// file has the item layout of a real encoder. Without the tool the benchmarks are skipped.

namespace {

// APP1 with a small big-endian TIFF block: IFD0 holding Make and a long comment-like run.
QByteArray exifSegment() {
    QByteArray tiff("MM\0\x2A\0\0\0\x08", 8);
    moltra::appendUInt16BE(tiff, 1);
    moltra::appendUInt16BE(tiff, 0x010F);  // Make, ASCII
    moltra::appendUInt16BE(tiff, 2);
    moltra::appendUInt32BE(tiff, 2000);
    moltra::appendUInt32BE(tiff, 26);
    moltra::appendUInt32BE(tiff, 0);
    tiff += QByteArray(1999, 'M') + QByteArray(1, '\0');
    const QByteArray body = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xFF\xE1", 2);
    moltra::appendUInt16BE(segment, quint16(body.size() + 2));
    return segment + body;
}

QByteArray makeLargeHEIC() {
    const QString encoder = QStandardPaths::findExecutable(QStringLiteral("heif-enc"));
    if (encoder.isEmpty())
        return {};
    QImage image(4032, 3024, QImage::Format_RGB888);
    for (int y = 0; y < image.height(); ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            line[3 * x] = uchar((x * 255) / image.width());
            line[3 * x + 1] = uchar((y * 255) / image.height());
            line[3 * x + 2] = uchar(((x / 16) ^ (y / 16)) * 7);
        }
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    if (!writer.write(image))
        return {};
    jpeg.insert(2, exifSegment());

    QTemporaryDir dir;
    QFile source(dir.filePath(QStringLiteral("source.jpg")));
    if (!source.open(QIODevice::WriteOnly) || source.write(jpeg) != jpeg.size())
        return {};
    source.close();
    const QString output = dir.filePath(QStringLiteral("large.heic"));
    QProcess process;
    process.start(encoder, {QStringLiteral("-q"), QStringLiteral("80"), QStringLiteral("-t"), QStringLiteral("320"),
                            QStringLiteral("-o"), output, source.fileName()});
    if (!process.waitForFinished(300000) || process.exitCode() != 0)
        return {};
    QFile result(output);
    if (!result.open(QIODevice::ReadOnly))
        return {};
    return result.readAll();
}

const QByteArray& largeHEIC() {
    static const QByteArray file = makeLargeHEIC();
    return file;
}

std::optional<quint32> exifItem(const QByteArray& file) {
    const moltra::ISOBMFFDocument document(file);
    for (const auto& item : document.heifItems()) {
        if (item.type == u"Exif")
            return item.id;
    }
    return std::nullopt;
}

void BM_HEIFPlainCopy(benchmark::State& state) {
    const QByteArray& file = largeHEIC();
    if (file.isEmpty()) {
        state.SkipWithError("heif-enc is not available");
        return;
    }
    for (auto _ : state) {
        QByteArray copy(file.constData(), file.size());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(state.iterations() * file.size());
}
BENCHMARK(BM_HEIFPlainCopy)->Unit(benchmark::kMicrosecond);

// Goal: within 3x of the plain copy.
void BM_HEIFRemoveExifItem(benchmark::State& state) {
    const QByteArray& file = largeHEIC();
    const auto exif = file.isEmpty() ? std::nullopt : exifItem(file);
    if (!exif) {
        state.SkipWithError("heif-enc is not available or wrote no EXIF item");
        return;
    }
    for (auto _ : state) {
        QByteArray cleaned = moltra::ISOBMFFDocument::removingHEIFItems({*exif}, file);
        benchmark::DoNotOptimize(cleaned.data());
    }
    state.SetBytesProcessed(state.iterations() * file.size());
    state.SetLabel(std::to_string(file.size()) + " bytes");
}
BENCHMARK(BM_HEIFRemoveExifItem)->Unit(benchmark::kMicrosecond);

} // namespace
