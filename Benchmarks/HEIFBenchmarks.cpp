/*
 * Times metadata removal on HEIC files held in memory, with a plain byte copy as the yardstick.
 * One encoded picture serves both the copy and the removal of its EXIF item, while a gain-map
 * photo goes through the whole cleaning engine, once per way of verifying the result. Each input
 * is made on first use, before a timed loop begins, and kept for the run. A failed encode arrives
 * as an empty array, which the benchmarks report as a skip instead of timing nothing.
 */
#include "GainMapPhoto.h"
#include "Moltra/Containers/ISOBMFFDocument.h"
#include "Moltra/Model/DataHelpers.h"
#include "Moltra/Pipeline/KelvoEngine.h"
#include "Moltra/Pipeline/VerificationReportTesting.h"
#include "Moltra/Platform/ImageBackends.h"
#include "Moltra/Platform/ImageSource.h"

#include <QByteArray>
#include <benchmark/benchmark.h>
#include <libheif/heif.h>
#include <memory>

// A 12-megapixel HEIC made at run time through libheif's encoder, with a thumbnail item and an
// EXIF item, so the file has the item layout of a real encoder.

namespace {

// A small big-endian TIFF block: IFD0 holding Make and a long comment-like run.
QByteArray exifBlock() {
    // The length is given because the literal holds zero bytes, at which a C string would end. The
    // last four header bytes place IFD0 at offset 8, right behind the header.
    QByteArray tiff("MM\0\x2A\0\0\0\x08", 8);
    moltra::appendUInt16BE(tiff, 1);
    moltra::appendUInt16BE(tiff, 0x010F); // Make, ASCII
    moltra::appendUInt16BE(tiff, 2);
    moltra::appendUInt32BE(tiff, 2000);
    // Offset of the text from the start of the block: 8 bytes of header, 2 of entry count, 12 for
    // the single entry and 4 for the next-IFD field make 26. Adding an entry moves it by 12.
    moltra::appendUInt32BE(tiff, 26);
    moltra::appendUInt32BE(tiff, 0);
    // 1999 letters and the closing zero match the count of 2000 declared above.
    tiff += QByteArray(1999, 'M') + QByteArray(1, '\0');
    return tiff;
}

// Returns an empty array when a checked libheif step fails. The owners free what was made so far
// on each early return, in reverse order of declaration, so the context goes last.
QByteArray makeLargeHEIC() {
    const int width = 4032;
    const int height = 3024;
    std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(), heif_context_free);
    heif_encoder* rawEncoder = nullptr;
    if (heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder).code != heif_error_Ok)
        return {};
    std::unique_ptr<heif_encoder, void (*)(heif_encoder*)> encoder(rawEncoder, heif_encoder_release);
    heif_encoder_set_lossy_quality(encoder.get(), 80);

    heif_image* rawImage = nullptr;
    if (heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &rawImage).code
        != heif_error_Ok)
        return {};
    std::unique_ptr<heif_image, void (*)(const heif_image*)> image(rawImage, heif_image_release);
    if (heif_image_add_plane(image.get(), heif_channel_interleaved, width, height, 8).code != heif_error_Ok)
        return {};
    int stride = 0;
    // Rows are stepped by the stride libheif reports, which may be larger than the 3 * width bytes
    // of pixels in a row.
    uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    for (int y = 0; y < height; ++y) {
        uint8_t* line = plane + qsizetype(y) * stride;
        for (int x = 0; x < width; ++x) {
            line[3 * x] = uint8_t((x * 255) / width);
            line[3 * x + 1] = uint8_t((y * 255) / height);
            // Blue changes in 16-pixel squares and wraps at 256: at x = 4031, y = 0 it is 251 * 7
            // = 1757, stored as 221. Red and green are smooth ramps from 0 to 254.
            line[3 * x + 2] = uint8_t(((x / 16) ^ (y / 16)) * 7);
        }
    }

    heif_image_handle* primary = nullptr;
    if (heif_context_encode_image(context.get(), image.get(), encoder.get(), nullptr, &primary).code != heif_error_Ok)
        return {};
    std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> primaryOwner(primary,
                                                                                        heif_image_handle_release);
    // The thumbnail is fitted into a 320-pixel box, so 4032 x 3024 becomes 320 x 240. Its handle
    // can be released at once, since the item itself belongs to the context.
    heif_image_handle* thumbnail = nullptr;
    if (heif_context_encode_thumbnail(context.get(), image.get(), primary, encoder.get(), nullptr, 320, &thumbnail).code
        != heif_error_Ok)
        return {};
    heif_image_handle_release(thumbnail);
    const QByteArray exif = exifBlock();
    if (heif_context_add_exif_metadata(context.get(), primary, exif.constData(), int(exif.size())).code
        != heif_error_Ok)
        return {};

    return moltra::backends::heifFileBytes(context.get());
}

// The static also keeps an empty result, so a failed encode is not tried again and callers must
// check for it.
const QByteArray& largeHEIC() {
    static const QByteArray file = makeLargeHEIC();
    return file;
}

// Gives the id of the first EXIF item, or nothing when the file has none.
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
        state.SkipWithError("libheif could not encode the input");
        return;
    }
    for (auto _ : state) {
        // Built from pointer and size to force a real copy; copying the QByteArray itself would
        // just share its data.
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
        state.SkipWithError("libheif could not encode the input with an EXIF item");
        return;
    }
    for (auto _ : state) {
        QByteArray cleaned = moltra::ISOBMFFDocument::removingHEIFItems({*exif}, file);
        benchmark::DoNotOptimize(cleaned.data());
    }
    // Counted in input bytes, as in the plain copy, so the two rates compare directly.
    state.SetBytesProcessed(state.iterations() * file.size());
    state.SetLabel(std::to_string(file.size()) + " bytes");
}
BENCHMARK(BM_HEIFRemoveExifItem)->Unit(benchmark::kMicrosecond);

// A phone's 12-megapixel HDR photo (GainMapPhoto.h) cleaned under "Remove Everything", verified
// through the pixel proof (its coded image and gain map compared, nothing decoded) and, beside it,
// by decoding both files as when the proof does not hold. The counter "proven" is 1 when the proof
// holds for the output; goal: it does, and the proven clean costs a fraction of the decoded one.
void cleanGainMapPhoto(benchmark::State& state, bool proof) {
    static const QByteArray file = moltra::bench::makeGainMapPhoto();
    if (file.isEmpty()) {
        state.SkipWithError("libheif could not encode the input");
        return;
    }
    const moltra::KelvoPlan plan = moltra::plan(moltra::KelvoPlan::Preset::everything);
    QByteArray output;
    // This setting outlives the call, so it is switched on again after the loop; otherwise later
    // cleans in the process would run without the proof.
    moltra::VerificationReportTesting::setCodedImageProof(proof);
    for (auto _ : state) {
        const moltra::KelvoEngine::Product product =
            moltra::KelvoEngine::clean(file, moltra::ContainerKind::heif, plan, {});
        output = product.data;
        benchmark::DoNotOptimize(output.data());
    }
    moltra::VerificationReportTesting::setCodedImageProof(true);
    // Checked once, outside the timed loop, on the last output. It is computed in both modes, so
    // the decoded run also tells whether the proof would have held.
    state.counters["proven"] = moltra::sameCodedImage(file, output) ? 1 : 0;
    state.SetBytesProcessed(state.iterations() * file.size());
    state.SetLabel(std::to_string(file.size()) + " bytes");
}

void BM_HEIFGainMapPhotoCleanProven(benchmark::State& state) { cleanGainMapPhoto(state, true); }
BENCHMARK(BM_HEIFGainMapPhotoCleanProven)->Unit(benchmark::kMillisecond);

void BM_HEIFGainMapPhotoCleanDecoded(benchmark::State& state) { cleanGainMapPhoto(state, false); }
BENCHMARK(BM_HEIFGainMapPhotoCleanDecoded)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
