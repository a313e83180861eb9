#include "Moltra/Model/TIFFStructure.h"

#include <QFile>
#include <benchmark/benchmark.h>
#include <exiv2/exiv2.hpp>

// Parse and rewrite of a full camera EXIF block (IFD0, Exif, GPS, Interoperability and a
// thumbnail), beside the same work done by exiv2 on the same bytes.

namespace {

QByteArray cameraExif() {
    QFile file(QStringLiteral(MOLTRA_FIXTURES_DIR "/tiff/camera-le.exif"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const Exiv2::byte* bytesOf(const QByteArray& data) { return reinterpret_cast<const Exiv2::byte*>(data.constData()); }

// exiv2's reading of a stream, as key and value texts, to check our rewrite loses nothing.
QStringList exiv2Reading(const QByteArray& stream) {
    Exiv2::ExifData data;
    Exiv2::ExifParser::decode(data, bytesOf(stream), uint32_t(stream.size()));
    QStringList out;
    for (const Exiv2::Exifdatum& datum : data) {
        // Offsets move in a rewrite; what they point to is compared through the other keys.
        const std::string key = datum.key();
        if (key == "Exif.Thumbnail.JPEGInterchangeFormat" || key == "Exif.Image.ExifTag" || key == "Exif.Image.GPSTag"
            || key == "Exif.Photo.InteroperabilityTag")
            continue;
        out.append(QString::fromStdString(datum.key() + "=" + datum.toString()));
    }
    return out;
}

} // namespace

static void BM_TIFFStructureParseSerialize(benchmark::State& state) {
    const QByteArray stream = cameraExif();
    if (stream.isEmpty()) {
        state.SkipWithError("fixture missing");
        return;
    }
    const QStringList original = exiv2Reading(stream);
    if (original.size() < 60
        || exiv2Reading(moltra::TIFFStructure::serialize(moltra::TIFFStructure::parse(stream))) != original) {
        state.SkipWithError("exiv2 reads the rewrite differently");
        return;
    }
    for (auto _ : state) {
        const QByteArray out = moltra::TIFFStructure::serialize(moltra::TIFFStructure::parse(stream));
        benchmark::DoNotOptimize(out.constData());
    }
    state.SetBytesProcessed(state.iterations() * stream.size());
}
BENCHMARK(BM_TIFFStructureParseSerialize);

static void BM_TIFFStructureExiv2DecodeEncode(benchmark::State& state) {
    const QByteArray stream = cameraExif();
    if (stream.isEmpty()) {
        state.SkipWithError("fixture missing");
        return;
    }
    for (auto _ : state) {
        Exiv2::ExifData data;
        const Exiv2::ByteOrder order = Exiv2::ExifParser::decode(data, bytesOf(stream), uint32_t(stream.size()));
        Exiv2::Blob blob;
        Exiv2::ExifParser::encode(blob, order, data);
        benchmark::DoNotOptimize(blob.data());
    }
    state.SetBytesProcessed(state.iterations() * stream.size());
}
BENCHMARK(BM_TIFFStructureExiv2DecodeEncode);
