#pragma once

// PDFs the PDF benchmarks share, made once per run in memory: a 200-page document written by
// Qt's own PDF writer, each page with fifty lines of text and a small picture; and the floor of
// reading every version of a file with poppler.

#include "Moltra/PDF/PDFInspection.h"
#include "Tests/Support/PDFFileBuilder.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <benchmark/benchmark.h>
#include <memory>
#include <poppler/qt6/poppler-qt6.h>

namespace moltra::bench {

// A document as Qt's own PDF writer makes it: A4 pages at 72 dpi with a creator and `title`, each
// page with `lines` lines of `text` (%1 the page number, %2 the line number) and `picture` drawn
// into `place`.
inline QByteArray writtenPDF(const QString& title, int pages, int lines, const QString& text, const QImage& picture,
                             const QRect& place) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(72);
    writer.setCreator(QStringLiteral("Moltra benchmark"));
    writer.setTitle(title);
    QPainter painter(&writer);
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    for (int page = 0; page < pages; ++page) {
        if (page > 0)
            writer.newPage();
        for (int line = 0; line < lines; ++line)
            painter.drawText(40, 40 + line * 14, text.arg(page + 1).arg(line + 1));
        painter.drawImage(place, picture);
    }
    painter.end();
    return buffer.data();
}

inline const QByteArray& writer200Pages() {
    static const QByteArray bytes = [] {
        QImage picture(64, 48, QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, qRgb(x * 4, y * 5, (x * y) & 0xFF));
        return writtenPDF(QStringLiteral("Two hundred pages"), 200, 50,
                          QStringLiteral("Page %1, line %2: the quick brown fox jumps over the lazy dog"), picture,
                          QRect(400, 740, 128, 96));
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

// The floor of reading earlier revisions: every version of `bytes` opened with poppler and each
// page read by `readPage` (pageTextSize or pageWordCount), then `alsoEachTime()`.
template <typename ReadPage, typename Also>
void readEveryVersionEveryPage(benchmark::State& state, const QByteArray& bytes, ReadPage readPage, Also alsoEachTime) {
    const QList<qint64> ends = PDFInspection::revisionEnds(bytes);
    for (auto _ : state) {
        qint64 characters = 0;
        for (const qint64 end : ends) {
            const std::unique_ptr<Poppler::Document> document =
                Poppler::Document::loadFromData(QByteArray::fromRawData(bytes.constData(), qsizetype(end)));
            for (int i = 0; i < document->numPages(); ++i)
                characters += readPage(*document->page(i));
        }
        benchmark::DoNotOptimize(characters);
        alsoEachTime();
    }
}

// Poppler's plain page text, which nothing can stop.
inline qsizetype pageTextSize(const Poppler::Page& page) { return page.text(QRectF()).size(); }

// Poppler's word list with an abort callback, the text call a deadline can stop.
inline qsizetype pageWordCount(const Poppler::Page& page) {
    return qsizetype(page.textList(
                             Poppler::Page::Rotate0, [](const QVariant&) { return false; }, QVariant())
                         .size());
}

} // namespace moltra::bench
