/*
 * Checks how PDFObjectFile tells annotations from other objects, reports their authors and dates,
 * and strips those entries again. Each test builds an object file in memory from pairs of object
 * number and body. The first two tests pin which dictionaries count and how their entries are
 * read; the report and strip tests rest on that same choice. Form widgets are a case of their own:
 * their dates are counted and stripped, but their /T and /NM are neither reported nor removed.
 */
#include "Moltra/PDF/PDFObjectFile.h"

#include "PDFTestSupport.h"

#include <gtest/gtest.h>

using namespace moltra;
using namespace moltra::test_support;

namespace {

using Authors = PDFObjectFile::AnnotationAuthors;

} // namespace

// An object counts when its own dictionary has /Rect together with a /Subtype or with /Type
// /Annot. A /Rect further down, inside /AP, does not help, and a dictionary that is never closed
// is refused although both keys are there.
TEST(PDFAnnotations, WhatCountsAsAnAnnotation) {
    struct Case {
        const char* name;
        QByteArray body;
        bool isAnnotation;
    };
    const Case cases[] = {
        {"/Rect and a subtype", "<< /Subtype /Link /Rect [0 0 1 1] >>", true},
        {"/Rect and /Type /Annot without a subtype", "<< /Type /Annot /Rect [0 0 1 1] >>", true},
        {"/Rect only", "<< /Rect [0 0 1 1] >>", false},
        {"/Rect and another /Type", "<< /Type /Annots /Rect [0 0 1 1] >>", false},
        {"/Rect only inside a nested dictionary", "<< /Subtype /Text /AP << /Rect [0 0 1 1] >> >>", false},
        {"a subtype without /Rect", "<< /Subtype /Text /T (Ann) >>", false},
        {"comment and white-space before the dictionary", "  % note\n<< /Subtype /Text /Rect [0 0 1 1] >>", true},
        {"a stream's dictionary", "<< /Subtype /Text /Rect [0 0 1 1] /Length 2 >>\nstream\nab\nendstream", true},
        {"an unclosed dictionary", "<< /Subtype /Text /Rect [0 0 1 1]", false},
        {"an array", "[ /Rect /Subtype ]", false},
    };
    for (const Case& c : cases) {
        const PDFObjectFile file = objectFile({{7, c.body}});
        EXPECT_EQ(file.annotationDictionary(7).has_value(), c.isAnnotation) << c.name;
    }
    // An object number the file does not hold gives no dictionary, not an empty one.
    EXPECT_FALSE(objectFile({}).annotationDictionary(7));
}

TEST(PDFAnnotations, EntriesAreTheValuesAsWrittenAndTheLastOfARepeatedKeyWins) {
    const PDFObjectFile file = objectFile(
        {{7, "<< /Subtype  /Text /Rect [ 0 0\n1 1 ] /T <FEFF004A> /T (Second) /Contents (\xFF ok) /NM (a1) >>"}});
    const auto entries = file.annotationDictionary(7);
    ASSERT_TRUE(entries);
    EXPECT_EQ(entries->value(QStringLiteral("Subtype")), QStringLiteral("/Text"));
    EXPECT_EQ(entries->value(QStringLiteral("Rect")), QStringLiteral("[ 0 0\n1 1 ]"));
    EXPECT_EQ(entries->value(QStringLiteral("T")), QStringLiteral("(Second)"));
    // The lone byte 0xFF is not valid UTF-8, so it reads back as U+FFFD. The parentheses stay
    // because entries hold the value as written, not the decoded string.
    EXPECT_EQ(entries->value(QStringLiteral("Contents")), QStringLiteral("(\uFFFD ok)"));
    // Six entries are written, but the two /T share one key, so five remain.
    EXPECT_EQ(entries->size(), 5);
}

TEST(PDFAnnotations, AuthorsInObjectOrderWithoutRepeatsAndDatedCount) {
    const PDFObjectFile file = objectFile({
        {40, "<< /Subtype /Text /Rect [0 0 1 1] /T (Reviewer) /M (D:2024) >>"},
        {12, "<< /Subtype /Text /Rect [0 0 1 1] /T (Reviewer) /CreationDate (D:2023) /M (D:2024) >>"},
        {30, "<< /Subtype /Highlight /Rect [0 0 1 1] /T (Editor) >>"},
        {31, "<< /Subtype /Text /Rect [0 0 1 1] /T (Reviewer ) /CreationDate () >>"},
        {32, "<< /Subtype /Text /Rect [0 0 1 1] /T ( \t) >>"},
        {33, "<< /Subtype /Text /Rect [0 0 1 1] /T <FEFF00C9006D0069006C0065> >>"},
        {34, "<< /Subtype /Text /Rect [0 0 1 1] /T <FEFF00C900> >>"}, // odd UTF-16: cannot be decoded
        {35, "<< /Subtype /Text /Rect [0 0 1 1] /T 42 >>"},           // not a string
        {36, "<< /Subtype /Widget /Rect [0 0 1 1] /T (name.field) /M (D:2024) >>"},
        {37, "<< /Rect [0 0 1 1] /T (Not an annotation) /M (D:2024) >>"},
    });
    const Authors report = file.annotationAuthors();
    // Objects are read by number, not in the order listed above, so 12 comes before 30 and 40
    // repeats a name already taken. Names compare exactly: "Reviewer " with its trailing space is
    // a second author. The blank name in 32, the undecodable one in 34, the number in 35, the
    // field name in 36 and the non-annotation 37 add nobody.
    EXPECT_EQ(report.authors, (QStringList{QStringLiteral("Reviewer"), QStringLiteral("Editor"),
                                           QStringLiteral("Reviewer "), QStringLiteral("\u00C9mile")}));
    // 12 (both keys, counted once), 31 (an empty date counts), 36 (a widget), 40.
    EXPECT_EQ(report.datedCount, 4);
    EXPECT_EQ(objectFile({{1, "<< /Type /Catalog >>"}}).annotationAuthors(), Authors{});
}

TEST(PDFAnnotations, StripSelectsWhatTheReportReads) {
    const PDFObjectFile original = objectFile({
        {1, "<< /Type /Catalog /T (catalog) /M (D:1) >>"},
        {5, "<< /Subtype /Text /Rect [0 0 1 1] /T (Ann) /NM (n1) /M (D:2) /CreationDate (D:3) /Contents (hi) >>"},
        {6, "<< /Type /Annot /Rect [0 0 1 1] /T (Ann) /NM (n2) /M (D:2) >>"},
        {7, "<< /Subtype /Widget /Rect [0 0 1 1] /T (field) /NM (w) /M (D:2) /CreationDate (D:3) >>"},
        {8, "<< /Subtype /Text /Rect [0 0 1 1] /T (first) /T (second) >>"},
    });
    // The keys each object keeps, read back from its edited body.
    const auto keysOf = [](const PDFObjectFile& file) {
        // A repeated key is appended once per occurrence, so object 8 starts as Subtype, Rect, T,
        // T and a case can tell one removal from two.
        QMap<qint64, QStringList> keys;
        for (auto object = file.objects.constBegin(); object != file.objects.constEnd(); ++object) {
            PDFObjectFile::forEachDictionaryEntry(
                0, object->body.size(),
                [&](const QString& key, qint64, qint64, qint64) { keys[object.key()].append(key); }, object->body);
        }
        return keys;
    };
    // Serves as the expected value wherever a case leaves an object alone, as with catalog 1,
    // which has /T and /M but is no annotation.
    const QMap<qint64, QStringList> before = keysOf(original);
    const QStringList annotationKeys{QStringLiteral("Subtype"), QStringLiteral("Rect")};
    struct Case {
        const char* name;
        bool authors;
        bool dates;
        QMap<qint64, QStringList> keys;
    };
    // Authors take /T and /NM from 5 and 6 but not from widget 7, whose /T names a form field.
    // Dates take /M and /CreationDate from 5, 6 and 7 alike. Object 8 loses one of its two /T in a
    // pass.
    const Case cases[] = {
        {"nothing", false, false, before},
        {"authors and dates",
         true,
         true,
         {{1, before.value(1)},
          {5, annotationKeys + QStringList{QStringLiteral("Contents")}},
          {6, {QStringLiteral("Type"), QStringLiteral("Rect")}},
          {7, annotationKeys + QStringList{QStringLiteral("T"), QStringLiteral("NM")}},
          {8, annotationKeys + QStringList{QStringLiteral("T")}}}},
        {"dates only",
         false,
         true,
         {{1, before.value(1)},
          {5, annotationKeys + QStringList{QStringLiteral("T"), QStringLiteral("NM"), QStringLiteral("Contents")}},
          {6, {QStringLiteral("Type"), QStringLiteral("Rect"), QStringLiteral("T"), QStringLiteral("NM")}},
          {7, annotationKeys + QStringList{QStringLiteral("T"), QStringLiteral("NM")}},
          {8, before.value(8)}}},
        {"authors only",
         true,
         false,
         {{1, before.value(1)},
          {5, annotationKeys
                  + QStringList{QStringLiteral("M"), QStringLiteral("CreationDate"), QStringLiteral("Contents")}},
          {6, {QStringLiteral("Type"), QStringLiteral("Rect"), QStringLiteral("M")}},
          {7, before.value(7)},
          {8, annotationKeys + QStringList{QStringLiteral("T")}}}},
    };
    for (const Case& c : cases) {
        // Stripping edits the object bodies in place, so each case starts from a fresh copy.
        PDFObjectFile file = original;
        file.stripAnnotationFields(c.authors, c.dates);
        EXPECT_EQ(keysOf(file), c.keys) << c.name;
    }

    // A key written twice keeps its second occurrence, which the next reading reports.
    PDFObjectFile file = original;
    file.stripAnnotationFields(true, true);
    // Objects 5 and 6 have lost their names and widget 7 is not reported, which leaves object 8 as
    // the one source of an author.
    EXPECT_EQ(file.annotationAuthors(), (Authors{{QStringLiteral("second")}, 0}));
    // Compares the stored object itself, which is stricter than the key lists above.
    EXPECT_EQ(file.objects.value(1), original.objects.value(1));
}
