#include "Moltra/Platform/ImageBackends.h"
#include "Moltra/Platform/ImageSource.h"

#include <benchmark/benchmark.h>
#include <libheif/heif.h>
#include <turbojpeg.h>

#include <QImage>
#include <memory>

// Large photos are made once per run, in memory, rather than kept in the repository: a
// 24-megapixel JPEG and a 12-megapixel HEIC with enough texture to cost a real decode.
namespace {

QImage photoLikePixels(int width, int height) {
    QImage image(width, height, QImage::Format_RGBA8888);
    quint32 noise = 12345;
    for (int y = 0; y < height; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const int grain = int(noise >> 28);
            row[4 * x + 0] = uchar((x * 255 / width + grain) & 0xFF);
            row[4 * x + 1] = uchar((y * 255 / height + grain) & 0xFF);
            row[4 * x + 2] = uchar(((x ^ y) >> 3) & 0xFF);
            row[4 * x + 3] = 0xFF;
        }
    }
    return image;
}

const QByteArray& largeJPEG() {
    static const QByteArray bytes = [] {
        const QImage pixels = photoLikePixels(6000, 4000);
        tjhandle handle = tjInitCompress();
        unsigned char* buffer = nullptr;
        unsigned long size = 0;
        tjCompress2(handle, pixels.constBits(), pixels.width(), int(pixels.bytesPerLine()), pixels.height(), TJPF_RGBA,
                    &buffer, &size, TJSAMP_420, 90, 0);
        QByteArray out(reinterpret_cast<const char*>(buffer), qsizetype(size));
        tjFree(buffer);
        tjDestroy(handle);
        return out;
    }();
    return bytes;
}

const QByteArray& largeHEIC() {
    static const QByteArray bytes = moltra::backends::encodeHEIF(
        photoLikePixels(4032, 3024).convertToFormat(QImage::Format_RGB888), moltra::ImageType::heic, 0.8, 1);
    return bytes;
}

} // namespace

// The bare library decode the image reader is measured against.
static void BM_ImageJPEG24MPTurboJPEGDecode(benchmark::State& state) {
    const QByteArray& jpeg = largeJPEG();
    tjhandle handle = tjInitDecompress();
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    tjDecompressHeader3(handle, reinterpret_cast<const unsigned char*>(jpeg.constData()), (unsigned long)jpeg.size(),
                        &width, &height, &subsampling, &colorspace);
    for (auto _ : state) {
        std::unique_ptr<unsigned char[]> pixels(new unsigned char[size_t(width) * height * 4]);
        tjDecompress2(handle, reinterpret_cast<const unsigned char*>(jpeg.constData()), (unsigned long)jpeg.size(),
                      pixels.get(), width, width * 4, height, TJPF_RGBA, 0);
        benchmark::DoNotOptimize(pixels.get());
    }
    tjDestroy(handle);
}
BENCHMARK(BM_ImageJPEG24MPTurboJPEGDecode)->Unit(benchmark::kMillisecond);

static void BM_ImageJPEG24MPDecodeAndPixelHash(benchmark::State& state) {
    const QByteArray& jpeg = largeJPEG();
    for (auto _ : state)
        benchmark::DoNotOptimize(moltra::pixelHash(moltra::ImageSource(jpeg).image()));
}
BENCHMARK(BM_ImageJPEG24MPDecodeAndPixelHash)->Unit(benchmark::kMillisecond);

static void BM_ImageJPEG24MPThumbnail512(benchmark::State& state) {
    const QByteArray& jpeg = largeJPEG();
    for (auto _ : state)
        benchmark::DoNotOptimize(moltra::ImageSource(jpeg).thumbnail(512));
}
BENCHMARK(BM_ImageJPEG24MPThumbnail512)->Unit(benchmark::kMillisecond);

static void BM_ImageHEIC12MPLibheifDecode(benchmark::State& state) {
    const QByteArray& heic = largeHEIC();
    for (auto _ : state) {
        heif_context* context = heif_context_alloc();
        heif_context_read_from_memory_without_copy(context, heic.constData(), size_t(heic.size()), nullptr);
        heif_image_handle* handle = nullptr;
        heif_context_get_primary_image_handle(context, &handle);
        heif_image* image = nullptr;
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
