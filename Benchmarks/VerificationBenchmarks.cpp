#include "GeneratedPhoto.h"
#include "PeakMemory.h"

#include "Moltra/Model/ContainerKind.h"
#include "Moltra/Pipeline/VerificationReport.h"
#include "Moltra/Pipeline/VerificationReportTesting.h"
#include "Moltra/Platform/Hashing.h"

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <memory>

// The image checks of a cleaned 24-megapixel photo against its original. The rewrite left the
// coded image as it was, so the checks compare it without decoding: goal, no decoded picture held
// (a resident-set rise far below the 96 MB of one). Beside them the same checks made to decode
// both files, as for a rewrite that touched the image, and the floor that path cannot beat:
// decoding both files with TurboJPEG and hashing both bitmaps (goal: within 1.2 times the floor).
namespace {

// The cleaned file and its original with the fixture photo's EXIF block (camera, author, GPS).
const QByteArray& cleanedJPEG() { return moltra::bench::photoLikeJPEG24MP(); }
const QByteArray& originalJPEG() { return moltra::bench::photoLikeJPEG24MPWithEXIF(); }

void measureImageChecks(benchmark::State& state) {
    PeakMemory memory;
    memory.start();
    for (auto _ : state) {
        const auto checks = moltra::VerificationReport::imageChecks(originalJPEG(), cleanedJPEG(), true);
        if (checks.size() != 3 || !checks[2].passed)
            state.SkipWithError("the pair does not verify");
        benchmark::DoNotOptimize(checks.constData());
    }
    state.counters["peakRiseMB"] = double(memory.riseKilobytes()) / 1024.0;
}

} // namespace

static void BM_VerificationFloorTurboJPEGAndSHA256(benchmark::State& state) {
    tjhandle handle = tjInitDecompress();
    for (auto _ : state) {
        for (const QByteArray* jpeg : {&originalJPEG(), &cleanedJPEG()}) {
            int width = 0, height = 0, subsampling = 0, colorspace = 0;
            const auto* data = reinterpret_cast<const unsigned char*>(jpeg->constData());
            tjDecompressHeader3(handle, data, (unsigned long)jpeg->size(), &width, &height, &subsampling, &colorspace);
            const size_t bytes = size_t(width) * size_t(height) * 4;
            std::unique_ptr<unsigned char[]> pixels(new unsigned char[bytes]);
            tjDecompress2(handle, data, (unsigned long)jpeg->size(), pixels.get(), width, width * 4, height, TJPF_RGBA,
                          0);
            benchmark::DoNotOptimize(moltra::Hashing::sha256Hex(
                QByteArrayView(reinterpret_cast<const char*>(pixels.get()), qsizetype(bytes))));
        }
    }
    tjDestroy(handle);
}
BENCHMARK(BM_VerificationFloorTurboJPEGAndSHA256)->Unit(benchmark::kMillisecond);

static void BM_VerificationImageChecks24MP(benchmark::State& state) { measureImageChecks(state); }
BENCHMARK(BM_VerificationImageChecks24MP)->Unit(benchmark::kMillisecond);

static void BM_VerificationImageChecksDecoding24MP(benchmark::State& state) {
    moltra::VerificationReportTesting::setCodedImageProof(false);
    measureImageChecks(state);
    moltra::VerificationReportTesting::setCodedImageProof(true);
}
BENCHMARK(BM_VerificationImageChecksDecoding24MP)->Unit(benchmark::kMillisecond);

// The whole verification: the checks above, the read-back snapshot and the cross-check.
static void BM_VerificationVerify24MP(benchmark::State& state) {
    const QSet<QString> targets{QStringLiteral("exif.gps.0002"), QStringLiteral("exif.ifd0.013B")};
    for (auto _ : state) {
        const auto result = moltra::VerificationReport::verify(originalJPEG(), cleanedJPEG(),
                                                               moltra::ContainerKind::jpeg, targets, true, true);
        if (!result.first.passed())
            state.SkipWithError("the pair does not verify");
        benchmark::DoNotOptimize(result.first.checks.constData());
    }
}
BENCHMARK(BM_VerificationVerify24MP)->Unit(benchmark::kMillisecond);
