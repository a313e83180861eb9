#pragma once

// A document shaped like the PDFs people pass around after a review: written once by an
// application (Qt's own PDF writer, as PDF/A with an output intent and embedded fonts), then saved
// three more times by a reader as incremental updates: comments (sticky notes with pop-ups, and
// typed notes, whose appearances draw in an ICC colour space), a filled-in form on the first page,
// and one page edited so that the earlier saves hold text the current version no longer has.

#include "Moltra/Platform/Compression.h"
#include "Tests/Support/PDFFileBuilder.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>

namespace moltra::test_support {

namespace reviewed_pdf {

// The application's save: `pages` A4 pages of 45 lines of text, a photo-like picture on every third.
inline QByteArray writtenReport(int pages) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPdfVersion(QPagedPaintDevice::PdfVersion_A1b);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(72);
    writer.setCreator(QStringLiteral("Moltra test report"));
    writer.setTitle(QStringLiteral("Quarterly site report"));
    QImage picture(160, 120, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb((x * 5 + y) & 0xFF, (y * 7) & 0xFF, (x * y) & 0xFF));
    QPainter painter(&writer);
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    for (int page = 0; page < pages; ++page) {
        if (page > 0)
            writer.newPage();
        for (int line = 0; line < 45; ++line)
            painter.drawText(50, 60 + line * 15,
                             QStringLiteral("Page %1, item %2: findings of the inspection and what was agreed on site")
                                 .arg(page + 1)
                                 .arg(line + 1));
        if (page % 3 == 0)
            painter.drawImage(QRect(380, 720, 160, 120), picture);
    }
    painter.end();
    return buffer.data();
}

// The body of object `number` in a file written in one piece (Qt writes "N 0 obj" bodies in order).
inline QByteArray objectBody(const QByteArray& file, int number) {
    const QByteArray header = QByteArray::number(number) + " 0 obj";
    qsizetype at = file.indexOf("\n" + header);
    if (at < 0)
        return {};
    at += header.size() + 1;
    const qsizetype end = file.indexOf("endobj", at);
    return file.mid(at, end - at).trimmed();
}

inline int referenceAfter(const QByteArray& text, const QByteArray& key) {
    const QRegularExpression pattern(QRegularExpression::escape(QString::fromLatin1(key))
                                     + QStringLiteral("\\s+(\\d+)\\s+0\\s+R"));
    return pattern.match(QString::fromLatin1(text)).captured(1).toInt();
}

// The page objects in document order (Qt writes one page tree node holding every page).
inline QList<int> pageNumbers(const QByteArray& file, int pagesNode) {
    const QByteArray node = objectBody(file, pagesNode);
    const qsizetype kids = node.indexOf("/Kids");
    const QByteArray list = node.mid(kids, node.indexOf(']', kids) - kids);
    QList<int> pages;
    const QRegularExpression reference(QStringLiteral("(\\d+)\\s+0\\s+R"));
    for (auto it = reference.globalMatch(QString::fromLatin1(list)); it.hasNext();)
        pages.append(it.next().captured(1).toInt());
    return pages;
}

// `dictionary` with `entries` added before its closing ">>".
inline QByteArray adding(const QByteArray& dictionary, const QByteArray& entries) {
    const qsizetype end = dictionary.lastIndexOf(">>");
    return dictionary.left(end) + entries + "\n" + dictionary.mid(end);
}

inline QByteArray ref(int number) { return QByteArray::number(number) + " 0 R"; }

} // namespace reviewed_pdf

// The reviewed document of `pages` pages (at least 6), 3 earlier saves inside it.
inline QByteArray reviewedPDF(int pages) {
    using namespace reviewed_pdf;
    const QByteArray base = writtenReport(pages);
    const int root = [&] {
        const qsizetype trailer = base.lastIndexOf("trailer");
        return referenceAfter(base.mid(trailer), "/Root");
    }();
    const int size =
        base.mid(base.lastIndexOf("/Size") + 5, 12).trimmed().split('\n').value(0).split(' ').value(0).toInt();
    const QByteArray catalog = objectBody(base, root);
    const QList<int> pageList = pageNumbers(base, referenceAfter(catalog, "/Pages"));
    int next = size;
    const auto take = [&] { return next++; };

    // The reader's first save: comments on every fourth page, drawn in an ICC colour space.
    QMap<int, QByteArray> update;
    const int profile = take();
    update[profile] =
        PDFFileBuilder::streamBody(QColorSpace(QColorSpace::SRgb).iccProfile(), "/N 3 /Alternate /DeviceRGB");
    const int colourSpace = take();
    update[colourSpace] = "[/ICCBased " + ref(profile) + "]";
    const int helvetica = take();
    update[helvetica] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
    const QByteArray resources =
        "<< /ColorSpace << /CS0 " + ref(colourSpace) + " >> /Font << /Helv " + ref(helvetica) + " >> >>";
    QMap<int, QList<int>> annotations;
    for (int index = 1; index < pageList.size(); index += 4) {
        const int page = pageList[index];
        const int note = take();
        const int noteLook = take();
        const int popup = take();
        update[noteLook] =
            PDFFileBuilder::streamBody("/CS0 cs 1 0.85 0.2 scn 0 0 20 20 re f /CS0 CS 0.4 0.3 0 SCN 1 w 2 2 16 16 re S",
                                       "/Type /XObject /Subtype /Form /BBox [0 0 20 20] /Resources " + resources);
        update[note] = "<< /Type /Annot /Subtype /Text /Rect [540 760 560 780] /Contents (Please check the figures "
                       "on this page) /T (Ann Reviewer) /M (D:20240305101500+01'00') /CreationDate "
                       "(D:20240305101500+01'00') /NM (note-"
                       + QByteArray::number(page) + ") /Name /Comment /F 4 /C [1 0.85 0.2] /Popup " + ref(popup)
                       + " /P " + ref(page) + " /AP << /N " + ref(noteLook) + " >> >>";
        update[popup] = "<< /Type /Annot /Subtype /Popup /Rect [560 660 760 780] /Parent " + ref(note) + " /P "
                        + ref(page) + " /Open false >>";
        const int typed = take();
        const int typedLook = take();
        const QByteArray words = "Agreed with the site manager on " + QByteArray::number(index + 1) + " March";
        update[typedLook] = PDFFileBuilder::streamBody(
            "/CS0 cs 0.9 0.95 1 scn 0 0 260 24 re f BT /Helv 10 Tf /CS0 cs 0.1 0.1 0.5 scn 4 8 Td (" + words
                + ") Tj ET",
            "/Type /XObject /Subtype /Form /BBox [0 0 260 24] /Resources " + resources);
        update[typed] = "<< /Type /Annot /Subtype /FreeText /Rect [300 30 560 54] /Contents (" + words
                        + ") /T (Ann Reviewer) /M (D:20240305102000+01'00') /DA (/Helv 10 Tf 0.1 0.1 0.5 rg) /F 4 /P "
                        + ref(page) + " /AP << /N " + ref(typedLook) + " >> >>";
        annotations[page] = {note, popup, typed};
    }
    const auto pageWithAnnotations = [&](int page) {
        QByteArray list;
        for (const int annotation : annotations.value(page))
            list += ref(annotation) + " ";
        // Qt names an empty list of its own; the new one takes its place.
        QString body = QString::fromLatin1(objectBody(base, page));
        body.remove(QRegularExpression(QStringLiteral("/Annots\\s+\\d+\\s+0\\s+R")));
        return adding(body.toLatin1(), "/Annots [" + list.trimmed() + "]");
    };
    for (auto it = annotations.cbegin(); it != annotations.cend(); ++it)
        update[it.key()] = pageWithAnnotations(it.key());
    const int info = take();
    update[info] = "<< /Title (Quarterly site report) /Author (Ann Reviewer) /Creator (Moltra test report) "
                   "/ModDate (D:20240305102500+01'00') >>";
    QByteArray file = PDFFileBuilder::appendUpdate(base, update, root, info);

    // The second save: a form filled in on the first page.
    update.clear();
    const int first = pageList.first();
    QByteArray fields;
    QList<int> widgets;
    const QList<QByteArray> values = {"Ann Reviewer", "Riverside depot", "5 March 2024"};
    for (int i = 0; i < values.size(); ++i) {
        const int widget = take();
        const int look = take();
        const QByteArray top = QByteArray::number(800 - 30 * i);
        update[look] =
            PDFFileBuilder::streamBody("/Tx BMC q BT /Helv 11 Tf 0 g 2 6 Td (" + values[i] + ") Tj ET Q EMC",
                                       "/Type /XObject /Subtype /Form /BBox [0 0 200 22] /Resources " + resources);
        update[widget] = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (field" + QByteArray::number(i) + ") /V ("
                         + values[i] + ") /DA (/Helv 11 Tf 0 g) /F 4 /Rect [340 " + top + " 540 "
                         + QByteArray::number(800 - 30 * i + 22) + "] /P " + ref(first) + " /AP << /N " + ref(look)
                         + " >> >>";
        widgets.append(widget);
        fields += ref(widget) + " ";
    }
    annotations[first] += widgets;
    update[first] = pageWithAnnotations(first);
    update[root] = adding(catalog, "/AcroForm << /Fields [" + fields.trimmed()
                                       + "] /DA (/Helv 0 Tf 0 g) /DR << "
                                         "/Font << /Helv "
                                       + ref(helvetica) + " >> >> >>");
    update[info] = "<< /Title (Quarterly site report) /Author (Ann Reviewer) /Creator (Moltra test report) "
                   "/ModDate (D:20240306090000+01'00') >>";
    file = PDFFileBuilder::appendUpdate(file, update, root, info);

    // The third save: items 10 to 19 of the third page taken out (one drawn line a text object).
    update.clear();
    const int edited = pageList[2];
    const QByteArray pageBody = objectBody(base, edited);
    const int contents = referenceAfter(pageBody, "/Contents");
    const QByteArray stream = objectBody(base, contents);
    const qsizetype dataStart = stream.indexOf("stream") + 7;
    const qsizetype dataEnd = stream.lastIndexOf("endstream");
    const QByteArray data = Compression::inflate(QByteArrayView(stream).sliced(dataStart, dataEnd - dataStart),
                                                 Compression::Format::zlib, 64 << 20)
                                .data;
    QByteArray kept;
    qsizetype at = 0;
    for (int block = 0;; ++block) {
        const qsizetype begin = data.indexOf("BT", at);
        if (begin < 0)
            break;
        const qsizetype end = data.indexOf("ET", begin) + 2;
        kept += data.mid(at, begin - at);
        if (block < 9 || block > 18)
            kept += data.mid(begin, end - begin);
        at = end;
    }
    kept += data.mid(at);
    const int newContents = take();
    update[newContents] = PDFFileBuilder::streamBody(kept);
    update[edited] = adding(QByteArray(pageBody).replace(ref(contents), ref(newContents)), "");
    update[info] = "<< /Title (Quarterly site report) /Author (Ann Reviewer) /Creator (Moltra test report) "
                   "/ModDate (D:20240307141000+01'00') >>";
    return PDFFileBuilder::appendUpdate(file, update, root, info);
}

} // namespace moltra::test_support
