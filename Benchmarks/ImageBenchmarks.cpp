/*
 * Times the image reader on a large JPEG and a large HEIC, each in three ways: the codec library
 * alone, a full decode followed by a pixel hash, and a 512-pixel thumbnail. The encoded inputs are
 * fetched before the timed loops and shared between the benchmarks, so encoding stays out of the
 * figures. The gap between the library run and the hash run holds the cost of the hash as well as
 * that of the reader.
 */
#include "GeneratedPhoto.h"

#include "Moltra/Platform/ImageBackends.h"
#include "Moltra/Platform/ImageSource.h"

#include <benchmark/benchmark.h>
#include <libheif/heif.h>
#include <turbojpeg.h>

#include <QImage>
#include <memory>

// Large photos are made once per run, in memory, rather than kept in the repository: the
// 24-megapixel JPEG of GeneratedPhoto.h and a 12-megapixel HEIC of the same kind of picture.
namespace {

// Encoded on the first call and kept for the run, which also keeps the bytes alive for the decoder
// that reads them in place. The unnamed namespace lets another benchmark source have its own
// function of this name.
const QByteArray& largeHEIC() {
    static const QByteArray bytes =
        moltra::backends::encodeHEIF(moltra::bench::photoLikePixels(4032, 3024).convertToFormat(QImage::Format_RGB888),
                                     moltra::ImageType::heic, 0.8, 1);
    return bytes;
}

} // namespace

// The bare library decode the image reader is measured against.
static void BM_ImageJPEG24MPTurboJPEGDecode(benchmark::State& state) {
    const QByteArray& jpeg = moltra::bench::photoLikeJPEG24MP();
    tjhandle handle = tjInitDecompress();
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    // The header is read once, ahead of the loop, because the output buffer and row pitch depend
    // on its width and height.
    tjDecompressHeader3(handle, reinterpret_cast<const unsigned char*>(jpeg.constData()), (unsigned long)jpeg.size(),
                        &width, &height, &subsampling, &colorspace);
    for (auto _ : state) {
        // Allocated anew in each round, so the timing includes getting the memory, at 4 bytes a
        // pixel about 96 MB for 24 megapixels. The cast makes the product size_t from the start.
        std::unique_ptr<unsigned char[]> pixels(new unsigned char[size_t(width) * height * 4]);
        tjDecompress2(handle, reinterpret_cast<const unsigned char*>(jpeg.constData()), (unsigned long)jpeg.size(),
                      pixels.get(), width, width * 4, height, TJPF_RGBA, 0);
        benchmark::DoNotOptimize(pixels.get());
    }
    tjDestroy(handle);
}
BENCHMARK(BM_ImageJPEG24MPTurboJPEGDecode)->Unit(benchmark::kMillisecond);

static void BM_ImageJPEG24MPDecodeAndPixelHash(benchmark::State& state) {
    const QByteArray& jpeg = moltra::bench::photoLikeJPEG24MP();
    // A new ImageSource per round keeps a decoded image held by the object from serving the next
    // one.
    for (auto _ : state)
        benchmark::DoNotOptimize(moltra::pixelHash(moltra::ImageSource(jpeg).image()));
}
BENCHMARK(BM_ImageJPEG24MPDecodeAndPixelHash)->Unit(benchmark::kMillisecond);

static void BM_ImageJPEG24MPThumbnail512(benchmark::State& state) {
    const QByteArray& jpeg = moltra::bench::photoLikeJPEG24MP();
    for (auto _ : state)
        benchmark::DoNotOptimize(moltra::ImageSource(jpeg).thumbnail(512));
}
BENCHMARK(BM_ImageJPEG24MPThumbnail512)->Unit(benchmark::kMillisecond);

static void BM_ImageHEIC12MPLibheifDecode(benchmark::State& state) {
    const QByteArray& heic = largeHEIC();
    for (auto _ : state) {
        heif_context* context = heif_context_alloc();
        // The context refers to the caller's bytes instead of copying them, so they must outlive
        // it.
        heif_context_read_from_memory_without_copy(context, heic.constData(), size_t(heic.size()), nullptr);
        heif_image_handle* handle = nullptr;
        heif_context_get_primary_image_handle(context, &handle);
        heif_image* image = nullptr;
        // Asking for interleaved RGB puts the colour conversion inside the measured time, along
        // with parsing and decoding.
        heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr);
        benchmark::DoNotOptimize(image);
        heif_image_release(image);
        heif_image_handle_release(handle);
        heif_context_free(context);
    }
}
BENCHMARK(BM_ImageHEIC12MPLibheifDecode)->Unit(benchmark::kMillisecond);

static void BM_ImageHEIC12MPDecodeAndPixelHash(benchmark::State& state) {
    const QByteArray& heic = largeHEIC();
    for (auto _ : state)
        benchmark::DoNotOptimize(moltra::pixelHash(moltra::ImageSource(heic).image()));
}
BENCHMARK(BM_ImageHEIC12MPDecodeAndPixelHash)->Unit(benchmark::kMillisecond);

static void BM_ImageHEIC12MPThumbnail512(benchmark::State& state) {
    const QByteArray& heic = largeHEIC();
    for (auto _ : state)
        benchmark::DoNotOptimize(moltra::ImageSource(heic).thumbnail(512));
}
BENCHMARK(BM_ImageHEIC12MPThumbnail512)->Unit(benchmark::kMillisecond);
