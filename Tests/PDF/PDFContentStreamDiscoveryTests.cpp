/*
 * Checks how PDFObjectFile finds the streams that hold drawing operators. Some are found through
 * the keys that lead to them, /Contents, /CharProcs and /AP, and others by what their own
 * dictionary says, as with form XObjects and tiling patterns. One table covers each kind next to a
 * near miss that must not be found. The other tests cover the helpers contentsObjects and
 * isStream, and the cost of naming one large object many times.
 */
#include "Moltra/PDF/PDFObjectFile.h"

#include "PDFTestSupport.h"

#include <gtest/gtest.h>

using namespace moltra;
using namespace moltra::test_support;

namespace {

// Its dictionary has no telling key, so this stream is found when something refers to it from the
// right place and not otherwise.
const QByteArray content = streamBody("", "0 0 m 1 1 l S");

// A QSet iterates in no fixed order, so the numbers are sorted before they are compared with the
// expected lists.
QList<qint64> sorted(const QSet<qint64>& set) {
    QList<qint64> list(set.cbegin(), set.cend());
    std::sort(list.begin(), list.end());
    return list;
}

} // namespace

TEST(PDFContentStreamDiscovery, FindsEachKindOfContent) {
    struct Case {
        const char* name;
        PDFObjectFile file;
        QList<qint64> expected;
    };
    // A named object must exist and be a stream: in the first case 6 is a string and 99 is
    // missing, which leaves 4 and 5. Text inside a string is no reference, so (4 0 R) leads
    // nowhere.
    const Case cases[] = {
        {"page with an array of contents",
         objectFile(
             {{3, "<< /Type /Page /Contents [4 0 R 5 0 R 6 0 R 99 0 R] >>"}, {4, content}, {5, content}, {6, "(x)"}}),
         {4, 5}},
        {"contents through a reference to an array",
         objectFile({{3, "<< /Contents 12 0 R >>"}, {12, "[13 0 R 14 0 R]"}, {13, content}, {14, content}}),
         {13, 14}},
        {"contents naming a missing object", objectFile({{3, "<< /Contents 12 0 R >>"}}), {}},
        {"contents over lines", objectFile({{3, "<< /Contents 4\n0\nR >>"}, {4, content}}), {4}},
        {"annotation text contents",
         objectFile({{3, "<< /Contents (4 0 R) >>"}, {5, "<< /Contents <34> /P 4 0 R >>"}, {4, content}}),
         {}},
        {"contents as a dictionary",
         objectFile({{3, "<< /Contents << /A 4 0 R /B 5 0 R >> >>"}, {4, content}, {5, "1"}}),
         {4}},
        {"form XObject nobody names", objectFile({{7, streamBody("/Type /XObject /Subtype /Form", "")}}), {7}},
        {"image XObject", objectFile({{7, streamBody("/Subtype /Image /Width 1 /Height 1", "x")}}), {}},
        {"tiling pattern", objectFile({{8, streamBody("/PatternType 1 /PaintType 1", "")}}), {8}},
        {"shading pattern", objectFile({{8, "<< /PatternType 2 /Shading 9 0 R >>"}, {9, content}}), {}},
        {"Type 3 glyph procedures",
         objectFile({{10, "<< /Type /Font /Subtype /Type3 /CharProcs << /a 11 0 R /b 12 0 R /c 13 0 R >> >>"},
                     {11, content},
                     {12, content},
                     {13, "<< >>"}}),
         {11, 12}},
        {"glyph procedures through a reference",
         objectFile({{10, "<< /Subtype /Type3 /CharProcs 14 0 R >>"}, {14, "<< /a 11 0 R >>"}, {11, content}}),
         {11}},
        {"glyph procedures of another font",
         objectFile({{10, "<< /Subtype /TrueType /CharProcs << /a 11 0 R >> >>"}, {11, content}}),
         {}},
        {"appearance with one stream", objectFile({{30, "<< /AP << /N 20 0 R >> >>"}, {20, content}}), {20}},
        {"appearance states",
         objectFile({{30, "<< /AP << /N << /On 21 0 R /Off 22 0 R >> /D 23 0 R >> >>"},
                     {21, content},
                     {22, content},
                     {23, content}}),
         {21, 22, 23}},
        {"appearance through a reference",
         objectFile({{31, "<< /AP 30 0 R >>"}, {30, "<< /N 20 0 R >>"}, {20, content}}),
         {20}},
        {"subtype through a reference", objectFile({{7, streamBody("/Subtype 9 0 R", "")}, {9, "/Form"}}), {7}},
        {"no such keys", objectFile({{1, "<< /Type /Catalog >>"}, {4, content}}), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sorted(c.file.contentStreamObjects()), c.expected) << c.name;
}

TEST(PDFContentStreamDiscovery, ContentsObjectsAndIsStream) {
    const PDFObjectFile file = objectFile({{4, content}, {5, "[4 0 R 6 0 R 4 0 R]"}, {6, "(endstream)"}, {7, "12"}});
    EXPECT_EQ(file.contentsObjects(u"4 0 R"), (QList<qint64>{4}));
    // An array keeps its order and its repeats, so 4 is listed twice; dropping repeats is left to
    // the set that contentStreamObjects returns.
    EXPECT_EQ(file.contentsObjects(u"5 0 R"), (QList<qint64>{4, 6, 4})) << "\"endstream\" alone counts as a stream";
    // Object 7 exists but is neither a stream nor an array, and gives the same empty list as the
    // missing object 9.
    EXPECT_EQ(file.contentsObjects(u"7 0 R"), (QList<qint64>{}));
    EXPECT_EQ(file.contentsObjects(u"9 0 R"), (QList<qint64>{}));
    EXPECT_EQ(file.contentsObjects(u"[4 0 R 9 0 R]"), (QList<qint64>{4}));
    EXPECT_TRUE(file.isStream(4));
    EXPECT_FALSE(file.isStream(7));
    EXPECT_FALSE(file.isStream(8));
}

TEST(PDFContentStreamDiscovery, RepeatedReferencesToALargeObjectAreCheap) {
    // 100,000 references to one 4 MiB non-stream object: each answer would search its whole body.
    QByteArray contents = "<< /Contents [";
    for (int i = 0; i < 100000; ++i)
        contents += "2 0 R ";
    contents += "] >>";
    // Object 2 does not contain "endstream", so a search for it runs to the end of the body.
    // Asking afresh for each reference would read about 390 GiB; no time limit is asserted, so
    // that would show as a very long run.
    const PDFObjectFile file = objectFile({{1, contents}, {2, "(" + QByteArray(4 * 1024 * 1024, 'x') + ")"}});
    EXPECT_TRUE(file.contentStreamObjects().isEmpty());
}
