#pragma once

// Two small, valid PDFs (qpdf --check accepts both) that name one large object from many places,
// made in memory because at full size each is nearly 2 MB. A reader that measures and normalises
// the named object anew for every reference to it does work that grows with the product of the
// two: at full size, minutes; one that remembers what it read does it once.

#include "Tests/Support/PDFFileBuilder.h"

#include <QByteArray>

namespace moltra::test_support {

// A page with one square annotation whose appearance dictionary has `references` entries, each
// naming object 7: a dictionary of about `paddingBytes` (one appearance state, /On, naming the
// appearance stream 8, and a long string). At 60,000 references and 1 MB: 1.8 MB.
inline QByteArray appearanceNamingOneObject(int references, int paddingBytes = 1 << 20) {
    QByteArray appearance = "<<";
    for (int i = 0; i < references; ++i)
        appearance += " /a" + QByteArray::number(i) + " 7 0 R";
    appearance += " >>";
    return PDFFileBuilder::withPages({"One annotation"})
        .object(6, "<< /Type /Annot /Subtype /Square /Rect [100 100 300 300] /AP " + appearance + " >>")
        .object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1000 1000] /Contents 4 0 R /Annots [6 0 R] "
                   "/Resources << /Font << /F1 5 0 R >> >> >>")
        .object(7, "<< /On 8 0 R /Padding (" + QByteArray(paddingBytes, 'x') + ") >>")
        .stream(8, "0 0 1 rg 0 0 200 200 re f", "/Type /XObject /Subtype /Form /BBox [0 0 200 200]")
        .build();
}

// A one-page document with `objects` dictionaries that nothing references, each << /Subtype 9 0 R >>,
// where object 9 is a string of `stringBytes` bytes. At 2,000 objects and 1 MB: 1.1 MB.
inline QByteArray subtypesNamingOneString(int objects, int stringBytes = 1 << 20) {
    PDFFileBuilder builder = PDFFileBuilder::withPages({"Unreferenced objects"});
    builder.object(9, "(" + QByteArray(stringBytes, 's') + ")");
    for (int i = 0; i < objects; ++i)
        builder.object(10 + i, "<< /Subtype 9 0 R >>");
    return builder.build();
}

// A page whose resources (object 6) name one form (object 7) `references` times, the form sharing
// those resources, as writers that give every form the page's resources do: the form is read
// below an object it returns to, so what it holds is not remembered between references. It holds
// about `paddingBytes` in its data, or in a string of its dictionary. At 60,000 references and
// 1 MB: 1.8 MB.
inline QByteArray resourcesNamingOneForm(int references, bool paddingInDictionary, int paddingBytes = 1 << 20) {
    QByteArray resources = "<< /Font << /F1 5 0 R >> /XObject <<";
    for (int i = 0; i < references; ++i)
        resources += " /x" + QByteArray::number(i) + " 7 0 R";
    resources += " >> >>";
    const QByteArray padding(paddingBytes, 'x');
    return PDFFileBuilder::withPages({"One form named from its own resources"})
        .object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1000 1000] /Contents 4 0 R /Resources 6 0 R >>")
        .object(6, resources)
        .stream(7,
                paddingInDictionary ? QByteArray("0 0 1 rg 0 0 10 10 re f")
                                    : "% " + padding + "\n0 0 1 rg 0 0 10 10 re f",
                "/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources 6 0 R"
                    + (paddingInDictionary ? " /Padding (" + padding + ")" : QByteArray()))
        .build();
}

} // namespace moltra::test_support
