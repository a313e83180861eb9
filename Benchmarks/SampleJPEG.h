#pragma once

#include "Moltra/Containers/JPEGDocument.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QRandomGenerator>

// The photos the JPEG benchmarks share, each made once per run.

// A 24-megapixel photo-like JPEG (smooth gradients with grain).
inline const QByteArray& largeJPEG() {
    static const QByteArray bytes = [] {
        QImage image(6000, 4000, QImage::Format_RGB32);
        QRandomGenerator random(7);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const int grain = int(random.bounded(24));
                line[x] = qRgb((x / 24 + grain) & 0xFF, (y / 16 + grain) & 0xFF, ((x + y) / 40 + grain) & 0xFF);
            }
        }
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(90);
        writer.write(image);
        return out;
    }();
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
