#pragma once

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <cstdio> // jpeglib.h needs FILE
#include <cstdlib>
#include <jpeglib.h>
#include <turbojpeg.h>

// Photo-like pictures the image, verification and engine benchmarks share, made in memory rather
// than kept in the repository: gradients with grain, so that a decode costs what a photo's does.
namespace moltra::bench {

// `seed` starts the grain and `redShift` moves the red gradient, so that pictures of one size can differ.
inline QImage photoLikePixels(int width, int height, quint32 seed = 12345, int redShift = 0) {
    QImage image(width, height, QImage::Format_RGBA8888);
    quint32 noise = seed;
    for (int y = 0; y < height; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const int grain = int(noise >> 28);
            row[4 * x + 0] = uchar((x * 255 / width + grain + redShift) & 0xFF);
            row[4 * x + 1] = uchar((y * 255 / height + grain) & 0xFF);
            row[4 * x + 2] = uchar(((x ^ y) >> 3) & 0xFF);
            row[4 * x + 3] = 0xFF;
        }
    }
    return image;
}

// RGBA pixels as TurboJPEG writes them at quality 90 with 4:2:0 chroma.
inline QByteArray turboJPEG(const QImage& rgba) {
    tjhandle handle = tjInitCompress();
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    tjCompress2(handle, rgba.constBits(), rgba.width(), int(rgba.bytesPerLine()), rgba.height(), TJPF_RGBA, &buffer,
                &size, TJSAMP_420, 90, 0);
    QByteArray out(reinterpret_cast<const char*>(buffer), qsizetype(size));
    tjFree(buffer);
    tjDestroy(handle);
    return out;
}

// A 24-megapixel photo-like JPEG, made once per run.
inline const QByteArray& photoLikeJPEG24MP() {
    static const QByteArray bytes = turboJPEG(photoLikePixels(6000, 4000));
    return bytes;
}

// RGBA pixels as libjpeg writes them at quality 90 with a restart marker every `interval` blocks,
// as some cameras do: scan data with a marker every few hundred bytes.
inline QByteArray libjpegWithRestarts(const QImage& rgba, unsigned interval) {
    jpeg_compress_struct compress{};
    jpeg_error_mgr errors{};
    compress.err = jpeg_std_error(&errors);
    jpeg_create_compress(&compress);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&compress, &buffer, &size);
    compress.image_width = JDIMENSION(rgba.width());
    compress.image_height = JDIMENSION(rgba.height());
    compress.input_components = 4;
    compress.in_color_space = JCS_EXT_RGBA;
    jpeg_set_defaults(&compress);
    jpeg_set_quality(&compress, 90, TRUE);
    compress.restart_interval = interval;
    jpeg_start_compress(&compress, TRUE);
    while (compress.next_scanline < compress.image_height) {
        auto* row = const_cast<JSAMPLE*>(rgba.constScanLine(int(compress.next_scanline)));
        jpeg_write_scanlines(&compress, &row, 1);
    }
    jpeg_finish_compress(&compress);
    jpeg_destroy_compress(&compress);
    QByteArray out(reinterpret_cast<const char*>(buffer), qsizetype(size));
    std::free(buffer);
    return out;
}

// A JPEG with the fixture photo's EXIF block (camera, author, GPS) after its SOI: an original to
// clean, whose cleaned copy is the JPEG itself.
inline QByteArray withFixtureEXIF(const QByteArray& jpeg) {
    QFile file(QStringLiteral(MOLTRA_FIXTURES_DIR "/image/photo.jpg"));
    file.open(QIODevice::ReadOnly);
    const QByteArray photo = file.readAll();
    const qsizetype at = photo.indexOf("\xFF\xE1"); // the EXIF segment, after the JFIF header
    const qsizetype length = (quint8(photo[at + 2]) << 8) | quint8(photo[at + 3]);
    return jpeg.left(2) + photo.mid(at, 2 + length) + jpeg.mid(2);
}

// The 24-megapixel photo with the fixture photo's EXIF block.
inline const QByteArray& photoLikeJPEG24MPWithEXIF() {
    static const QByteArray bytes = withFixtureEXIF(photoLikeJPEG24MP());
    return bytes;
}

// The same pixels with a restart marker after every block, and the fixture photo's EXIF block.
inline const QByteArray& photoLikeJPEG24MPWithRestartsAndEXIF() {
    static const QByteArray bytes = withFixtureEXIF(libjpegWithRestarts(photoLikePixels(6000, 4000), 1));
    return bytes;
}

} // namespace moltra::bench
