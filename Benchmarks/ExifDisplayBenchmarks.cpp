#include "Moltra/Model/TIFFStructure.h"

#include <QFile>
#include <benchmark/benchmark.h>

using moltra::TIFFStructure;

namespace {

QByteArray cameraExifStream() {
    QFile file(QStringLiteral(MOLTRA_FIXTURES_DIR "/exif/camera.jpg"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray jpeg = file.readAll();
    const qsizetype at = jpeg.indexOf(QByteArray("Exif\0\0", 6));
    if (at < 2)
        return {};
    const qsizetype length = (quint8(jpeg[at - 2]) << 8) | quint8(jpeg[at - 1]);
    return jpeg.mid(at + 6, length - 2 - 6);
}

} // namespace

// Everything a snapshot takes from one camera EXIF block: fields, capture date, position.
static void BM_ExifDisplayCameraBlock(benchmark::State& state) {
    const TIFFStructure exif = TIFFStructure::parse(cameraExifStream());
    for (auto _ : state) {
        benchmark::DoNotOptimize(exif.fields());
        benchmark::DoNotOptimize(exif.captureDate());
        benchmark::DoNotOptimize(TIFFStructure::gpsCoordinate(*exif.gps, exif.isBigEndian));
    }
}
BENCHMARK(BM_ExifDisplayCameraBlock);

// The display text of a LONG entry of n values: the time must not grow with n (up to the
// largest value a parse accepts, 128 MiB).
static void BM_ExifDisplayHugeList(benchmark::State& state) {
    const TIFFStructure::Entry entry{0x0111, TIFFStructure::FieldType::long_, quint32(state.range(0)),
                                     QByteArray(qsizetype(state.range(0)) * 4, '\x01')};
    const TIFFStructure exif;
    for (auto _ : state)
        benchmark::DoNotOptimize(exif.formatValue(entry, TIFFStructure::DirectoryKind::ifd0));
}
BENCHMARK(BM_ExifDisplayHugeList)->Arg(100)->Arg(1'000'000)->Arg(33'554'431);

// The display text of an ASCII entry of n bytes: decoding stops at the display limit.
static void BM_ExifDisplayLongText(benchmark::State& state) {
    const TIFFStructure::Entry entry{0x010E, TIFFStructure::FieldType::ascii, quint32(state.range(0)),
                                     QByteArray(qsizetype(state.range(0)), 'a')};
    const TIFFStructure exif;
    for (auto _ : state)
        benchmark::DoNotOptimize(exif.formatValue(entry, TIFFStructure::DirectoryKind::ifd0));
}
BENCHMARK(BM_ExifDisplayLongText)->Arg(1'000)->Arg(1'000'000)->Arg(134'217'727);
