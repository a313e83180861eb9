#pragma once

#include <QByteArray>
#include <QFile>
#include <QImage>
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

// The 24-megapixel photo with the fixture photo's EXIF block (camera, author, GPS) after its SOI:
// an original to clean, whose cleaned copy is the photo itself.
inline const QByteArray& photoLikeJPEG24MPWithEXIF() {
    static const QByteArray bytes = [] {
        QFile file(QStringLiteral(MOLTRA_FIXTURES_DIR "/image/photo.jpg"));
        file.open(QIODevice::ReadOnly);
        const QByteArray photo = file.readAll();
        const qsizetype at = photo.indexOf("\xFF\xE1"); // the EXIF segment, after the JFIF header
        const qsizetype length = (quint8(photo[at + 2]) << 8) | quint8(photo[at + 3]);
        return photoLikeJPEG24MP().left(2) + photo.mid(at, 2 + length) + photoLikeJPEG24MP().mid(2);
    }();
    return bytes;
}

} // namespace moltra::bench
