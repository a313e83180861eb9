#pragma once

// PDFs the PDF benchmarks share, made once per run in memory: a 200-page document written by
// Qt's own PDF writer, each page with fifty lines of text and a small picture.

#include "Tests/Support/PDFFileBuilder.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace moltra::bench {

inline const QByteArray& writer200Pages() {
    static const QByteArray bytes = [] {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setResolution(72);
        writer.setCreator(QStringLiteral("Moltra benchmark"));
        writer.setTitle(QStringLiteral("Two hundred pages"));
        QImage picture(64, 48, QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, qRgb(x * 4, y * 5, (x * y) & 0xFF));
        QPainter painter(&writer);
        painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
        for (int page = 0; page < 200; ++page) {
            if (page > 0)
                writer.newPage();
            for (int line = 0; line < 50; ++line)
                painter.drawText(40, 40 + line * 14,
                                 QStringLiteral("Page %1, line %2: the quick brown fox jumps over the lazy dog")
                                     .arg(page + 1)
                                     .arg(line + 1));
            painter.drawImage(QRect(400, 740, 128, 96), picture);
        }
        painter.end();
        return buffer.data();
    }();
    return bytes;
}

// The same file saved twice more as editors do, each save an incremental update that rewrites
// the information dictionary: three versions in one file.
inline const QByteArray& writer200PagesTwoSaves() {
    static const QByteArray bytes = [] {
        const QByteArray& base = writer200Pages();
        auto reference = [&](const QByteArray& key) {
            const qsizetype at = base.lastIndexOf(key);
            return base.mid(at + key.size(), 12).trimmed().split(' ').value(0).toInt();
        };
        const int root = reference("/Root");
        const int info = reference("/Info");
        using test_support::PDFFileBuilder;
        const QByteArray once = PDFFileBuilder::appendUpdate(
            base, {{info, "<< /Title (Two hundred pages) /Author (First editor) /ModDate (D:20240101000000Z) >>"}},
            root, info);
        return PDFFileBuilder::appendUpdate(
            once, {{info, "<< /Title (Two hundred pages) /Author (Second editor) /ModDate (D:20240202000000Z) >>"}},
            root, info);
    }();
    return bytes;
}

} // namespace moltra::bench
