#include "GeneratedPhoto.h"
#include "SyntheticMovie.h"

#include "Moltra/Model/ContainerKind.h"
#include "Moltra/Model/TIFFStructure.h"
#include "Moltra/Pipeline/KelvoEngine.h"
#include "Moltra/Platform/Hashing.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <memory>

// The whole clean of one file: a batch of photos under "Share Safely" beside exiftool writing the
// same batch without metadata (goals: the clean, verification included, at most 1.0 times
// exiftool's wall time, and the rewrite with its re-inspection at most 0.2 times) and beside the
// floor verification once had, one decode and hash of each file (it now compares the coded images
// without decoding them); and the 200 MB movie cleaned and verified beside one copy of its bytes
// (goal: a small part of the copy, with a resident-set rise of at most 64 MB plus twice the movie
// box: the output is the new header and the media as ranges of the input, compared as ranges).
namespace {

using moltra::ContainerKind;
using moltra::KelvoEngine;
using moltra::TIFFStructure;

QByteArray segment(quint8 marker, const QByteArray& payload) {
    QByteArray out("\xFF", 1);
    out.append(char(marker));
    out.append(char((payload.size() + 2) >> 8));
    out.append(char((payload.size() + 2) & 0xFF));
    return out + payload;
}

TIFFStructure::Entry ascii(quint16 tag, const QByteArray& text) {
    return {tag, TIFFStructure::FieldType::ascii, quint32(text.size() + 1), text + '\0'};
}

TIFFStructure::Entry rationals(quint16 tag, std::initializer_list<quint32> values) {
    QByteArray bytes;
    for (quint32 value : values) {
        moltra::appendUInt32BE(bytes, value);
        moltra::appendUInt32BE(bytes, 1);
    }
    return {tag, TIFFStructure::FieldType::rational, quint32(values.size()), bytes};
}

// A 12-megapixel photo (gradients with grain, its own seed) with Make, Artist and a position in
// EXIF and a creator in XMP.
QByteArray generatedPhoto(quint32 seed) {
    const QByteArray jpeg =
        moltra::bench::turboJPEG(moltra::bench::photoLikePixels(4000, 3000, seed * 2654435761u + 1, int(seed)));

    TIFFStructure exif;
    exif.isBigEndian = true;
    exif.ifd0.entries = {ascii(0x010F, "Benchmark Optics"), ascii(0x013B, "Jane Example")};
    exif.gps = TIFFStructure::Directory{
        {ascii(0x0001, "N"), rationals(0x0002, {38, 42, 59}), ascii(0x0003, "W"), rationals(0x0004, {9, 8, 21})}};
    const QByteArray xmp = QByteArray("http://ns.adobe.com/xap/1.0/\0", 29)
                           + "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                             "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
                             "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:creator><rdf:Seq><rdf:li>Jane "
                             "Example</rdf:li></rdf:Seq></dc:creator></rdf:Description></rdf:RDF></x:xmpmeta>";
    return jpeg.left(2) + segment(0xE1, QByteArray("Exif\0\0", 6) + TIFFStructure::serialize(exif)) + segment(0xE1, xmp)
           + jpeg.mid(2);
}

// The corpus JPEGs (when the corpus is there) and 20 generated photos, each with its name.
const QList<std::pair<QString, QByteArray>>& batch() {
    static const QList<std::pair<QString, QByteArray>> files = [] {
        QList<std::pair<QString, QByteArray>> out;
        const QDir corpus(QStringLiteral(MOLTRA_CORPUS_DIR "/jpeg"));
        for (const QFileInfo& info : corpus.entryInfoList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name)) {
            QFile file(info.filePath());
            if (file.open(QIODevice::ReadOnly))
                out.append({info.fileName(), file.readAll()});
        }
        for (quint32 i = 0; i < 20; ++i)
            out.append({QStringLiteral("photo-%1.jpg").arg(i), generatedPhoto(i)});
        return out;
    }();
    return files;
}

void reportBatch(benchmark::State& state) {
    qint64 bytes = 0;
    for (const auto& [name, data] : batch())
        bytes += data.size();
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["files"] = double(batch().size());
}

} // namespace

static void BM_EngineCleanJPEGBatch(benchmark::State& state) {
    const moltra::KelvoPlan plan = moltra::plan(moltra::KelvoPlan::Preset::shareSafely);
    batch(); // made before the timing starts, as for the benchmarks beside this one
    for (auto _ : state) {
        for (const auto& [name, data] : batch()) {
            try {
                benchmark::DoNotOptimize(KelvoEngine::clean(data, ContainerKind::jpeg, plan, {}).data.constData());
            } catch (const KelvoEngine::EngineError&) {
            }
        }
    }
    reportBatch(state);
}
BENCHMARK(BM_EngineCleanJPEGBatch)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: every file of the batch decoded by TurboJPEG and its pixels hashed, once.
static void BM_EngineJPEGBatchDecodeFloor(benchmark::State& state) {
    tjhandle handle = tjInitDecompress();
    for (auto _ : state) {
        for (const auto& [name, data] : batch()) {
            int width = 0, height = 0, subsampling = 0, colorspace = 0;
            const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
            if (tjDecompressHeader3(handle, bytes, (unsigned long)data.size(), &width, &height, &subsampling,
                                    &colorspace)
                != 0)
                continue;
            const size_t size = size_t(width) * size_t(height) * 4;
            std::unique_ptr<unsigned char[]> pixels(new unsigned char[size]);
            tjDecompress2(handle, bytes, (unsigned long)data.size(), pixels.get(), width, width * 4, height, TJPF_RGBA,
                          0);
            benchmark::DoNotOptimize(moltra::Hashing::sha256Hex(
                QByteArrayView(reinterpret_cast<const char*>(pixels.get()), qsizetype(size))));
        }
    }
    tjDestroy(handle);
    reportBatch(state);
}
BENCHMARK(BM_EngineJPEGBatchDecodeFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

// The rewrite of every file of the batch and the inspection of what it wrote, without decoding.
static void BM_EngineJPEGBatchSurgeryAndReinspection(benchmark::State& state) {
    const moltra::KelvoPlan plan = moltra::plan(moltra::KelvoPlan::Preset::shareSafely);
    QList<QSet<QString>> targets;
    for (const auto& [name, data] : batch())
        targets.append(plan.fieldsToRemove(moltra::MetadataSnapshot::fromJPEG(data)));
    for (auto _ : state) {
        for (qsizetype i = 0; i < batch().size(); ++i) {
            QList<moltra::RetainedField> retained;
            try {
                const QByteArray out = KelvoEngine::cleanJPEG(batch()[i].second, targets[i], retained);
                benchmark::DoNotOptimize(moltra::MetadataSnapshot::fromJPEG(out).fields.size());
            } catch (const KelvoEngine::EngineError&) {
            }
        }
    }
    reportBatch(state);
}
BENCHMARK(BM_EngineJPEGBatchSurgeryAndReinspection)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference tool: one exiftool process writes the whole batch without metadata (wall time).
static void BM_EngineJPEGBatchExiftool(benchmark::State& state) {
    const QString exiftool = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
    if (exiftool.isEmpty()) {
        state.SkipWithError("exiftool is not installed");
        return;
    }
    QTemporaryDir inputs;
    QStringList files;
    for (const auto& [name, data] : batch()) {
        QFile file(inputs.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(data);
        files.append(file.fileName());
    }
    for (auto _ : state) {
        QTemporaryDir outputs;
        QElapsedTimer timer;
        timer.start();
        QProcess process;
        process.start(exiftool, QStringList{"-q", "-q", "-all=", "-o", outputs.path() + u'/'} + files);
        process.waitForFinished(-1);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    reportBatch(state);
}
BENCHMARK(BM_EngineJPEGBatchExiftool)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

static void BM_EngineCleanMovie(benchmark::State& state) {
    const moltra::KelvoPlan plan = moltra::plan(moltra::KelvoPlan::Preset::everything);
    moltra::bench::measureMovie(state, [&](const QByteArray& movie) {
        return KelvoEngine::clean(movie, ContainerKind::quickTime, plan, {}).contents().pieces().first().bytes;
    });
}
BENCHMARK(BM_EngineCleanMovie)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: one plain copy of the movie into a new buffer.
static void BM_EngineMovieCopyFloor(benchmark::State& state) {
    moltra::bench::measureMovie(state,
                                [](const QByteArray& movie) { return QByteArray(movie.constData(), movie.size()); });
}
BENCHMARK(BM_EngineMovieCopyFloor)->Unit(benchmark::kMillisecond)->UseRealTime();
