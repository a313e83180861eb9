#pragma once

#include "Moltra/Containers/JPEGDocument.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QRandomGenerator>

// The photos the JPEG benchmarks share, each made once per run.

// A photo-like JPEG as Qt writes it at quality 90: smooth gradients (one level every `xStep`
// pixels across, `yStep` down and `diagonalStep` along the diagonal) with grain from `seed`;
// `redShift` moves the red gradient.
inline QByteArray qtPhotoJPEG(int width, int height, quint32 seed, int xStep, int yStep, int diagonalStep,
                              int redShift = 0) {
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int grain = int(random.bounded(24));
            line[x] = qRgb((x / xStep + grain + redShift) & 0xFF, (y / yStep + grain) & 0xFF,
                           ((x + y) / diagonalStep + grain) & 0xFF);
        }
    }
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    writer.write(image);
    return out;
}

// A 24-megapixel photo-like JPEG.
inline const QByteArray& largeJPEG() {
    static const QByteArray bytes = qtPhotoJPEG(6000, 4000, 7, 24, 16, 40);
    return bytes;
}

// A photo carrying EXIF with GPS and a thumbnail, XMP, IPTC, an ICC profile and a comment: the
// small fixture itself (0), or its metadata segments put into the 24-megapixel JPEG (1).
inline const QByteArray& taggedJPEG(int which) {
    static const QByteArray fixture = [] {
        QFile file(QStringLiteral(MOLTRA_FIXTURES_DIR "/jpeg/tagged.jpg"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    static const QByteArray large = [] {
        using moltra::JPEGDocument;
        JPEGDocument photo = JPEGDocument::parse(largeJPEG());
        qsizetype at = 1;
        for (const JPEGDocument::Element& element : JPEGDocument::parse(fixture).elements) {
            if (element.kind == JPEGDocument::Element::Kind::segment
                && (element.marker >= 0xE0 || element.marker == 0xFE))
                photo.elements.insert(at++, element);
        }
        return JPEGDocument::serialize(photo);
    }();
    return which == 0 ? fixture : large;
}
