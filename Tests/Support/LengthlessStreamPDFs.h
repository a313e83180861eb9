#pragma once

// PDFs of many streams whose /Length is missing, the shapes that once made a clean take minutes to
// hours: qpdf looks for the end of each such stream when it reads it, past all the objects after it
// where they share one "endstream", and runs over its whole table once more for each. Made in memory
// (at 100,000 objects a file is some 4 MB); each opens in poppler as a one-page document (or, for
// `unreached`, one without pages) with an author in its information dictionary.

#include "PDF/PDFBuilder.h"

#include <QByteArray>

namespace moltra::test_support {

// How the streams are written and whether the document reaches them.
enum class LengthlessStreams {
    // "N 0 obj << >> stream" for every object from 2, nothing after it, and one "endstream endobj"
    // after the last: every stream runs to the end of the file. Nothing refers to them, and the
    // catalog doubles as the information dictionary, as ../shared/repro/gen-pdf-shared-endstream.py
    // makes it.
    unreached,
    // The same streams, named by an array of the catalog: each stream's data, as qpdf finds it,
    // holds all the streams after it.
    reachedSharingOneEnd,
    // Each stream with one byte of data and an "endstream endobj" of its own, named by an array of
    // the catalog: qpdf finds each end at once, but reads its whole table again for every stream.
    reachedEachEnded,
};

inline QByteArray lengthlessStreams(LengthlessStreams shape, int objects) {
    PDFBuilder builder;
    const int first = shape == LengthlessStreams::unreached ? 2 : 6;
    if (shape == LengthlessStreams::unreached) {
        builder.object(1, "<< /Type /Catalog /Author (Someone Private) >>");
    } else {
        QByteArray named;
        for (int number = first; number < objects; ++number)
            named += QByteArray::number(number) + " 0 R ";
        builder.object(1, "<< /Type /Catalog /Pages 2 0 R /Streams [" + named + "] >>")
            .object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
            .object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>")
            .object(4, "<< /Author (Someone Private) >>");
    }
    const bool ended = shape == LengthlessStreams::reachedEachEnded;
    for (int number = first; number < objects; ++number)
        builder.raw(QByteArray::number(number) + " 0 obj << >> stream\n" + (ended ? "x\nendstream endobj\n" : ""),
                    number);
    builder.raw(QByteArray::number(objects) + " 0 obj << >> stream\nendstream endobj\n", objects);
    const QByteArray size = QByteArray::number(objects + 1);
    return shape == LengthlessStreams::unreached ? builder.build("<< /Size " + size + " /Root 1 0 R /Info 1 0 R >>")
                                                 : builder.build("<< /Size " + size + " /Root 1 0 R /Info 4 0 R >>");
}

} // namespace moltra::test_support
