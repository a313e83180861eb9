/*
 * Checks how text is compared, decomposed and split into grapheme clusters, with short literals
 * for the edge cases and one run of 100,000 marks for the cost of reordering. The tests share no
 * state and can run in any order. Text goes in as UTF-16 and boundaries come back counted in
 * UTF-16 units, so a character outside the basic plane counts as two.
 */
#include "Moltra/Platform/Unicode.h"

#include <gtest/gtest.h>

using namespace moltra;

TEST(Unicode, CanonicalEquivalenceAndFirstScalar) {
    EXPECT_TRUE(Unicode::canonicallyEquivalent(u"e\u0301", u"\u00e9"));
    EXPECT_TRUE(Unicode::canonicallyEquivalent(u"\u212B", u"\u00C5")); // Angstrom sign, A with ring
    EXPECT_TRUE(Unicode::canonicallyEquivalent(u"\u037E", u";"));      // Greek question mark
    EXPECT_FALSE(Unicode::canonicallyEquivalent(u">\u0301", u">"));
    EXPECT_FALSE(Unicode::canonicallyEquivalent(u"\uFF1C", u"<")); // compatibility only
    EXPECT_FALSE(Unicode::canonicallyEquivalent(u"a", u"A"));
    EXPECT_TRUE(Unicode::canonicallyEquivalent(u"\uAC01", u"\u1100\u1161\u11A8")); // Hangul, algorithmic
    EXPECT_TRUE(Unicode::canonicallyEquivalent(u"\u1E69", u"s\u0307\u0323"));      // marks reordered by class
    EXPECT_TRUE(Unicode::canonicallyEquivalent(u"a\u0301\u0316", u"a\u0316\u0301"));
    EXPECT_FALSE(Unicode::canonicallyEquivalent(u"a\u0301\u0300", u"a\u0300\u0301")); // same class keeps order
    EXPECT_TRUE(Unicode::canonicallyEquivalent(u"\U0001D15E", u"\U0001D157\U0001D165"));
    // A lone surrogate does not compare equal to the replacement character, although firstScalar()
    // below reports a lone one as U+FFFD.
    EXPECT_FALSE(Unicode::canonicallyEquivalent(u"\xD800\u0301", u"\uFFFD\u0301"));
    EXPECT_EQ(Unicode::firstScalar(u"\U0001F600x"), U'\U0001F600');
    EXPECT_EQ(Unicode::firstScalar(u"\xDC00"), U'\uFFFD');
    EXPECT_EQ(Unicode::firstScalar(u""), U'\0');
}

TEST(Unicode, ClusterBoundariesAroundASCII) {
    // Each list runs from 0 to the length of the text. In the flags case the letter is one unit
    // and each regional indicator two, so the first pair ends at 1 + 4 = 5 and the unpaired third
    // at 7.
    const std::vector<std::pair<const char16_t*, QList<qsizetype>>> cases = {
        {u"ab", {0, 1, 2}},
        {u"a\u0301b", {0, 2, 3}},
        {u"x\r\ny\r", {0, 1, 3, 4, 5}},
        {u"\r\u0301", {0, 1, 2}},
        {u"<\u0338/", {0, 2, 3}},
        {u"a\U0001F1EB\U0001F1F7\U0001F1EAz", {0, 1, 5, 7, 8}}, // flags pair up from their start
        {u"1\U0001F469\u200D\U0001F4BB.", {0, 1, 6, 7}},
        {u"\u1100\u1161\u11A8!", {0, 3, 4}},
        {u"a\xD800"
         u"b",
         {0, 1, 2, 3}},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(Unicode::graphemeClusterBoundaries(QString::fromUtf16(text)), expected)
            << QString::fromUtf16(text).toStdString();
}

TEST(Unicode, CanonicalDecompositionOfLongRunsOfMarks) {
    // Marks of two classes interleaved: a reordering by insertion would move each of the 50,000
    // lower-class marks past all the others before it.
    const QString interleaved = u'a' + QString::fromUtf16(u"\u0301\u0316").repeated(50000);
    // U+0316 has the lower combining class, 220 against 230, so all 50,000 of it come first.
    const QString sorted = u'a' + QString(50000, QChar(0x0316)) + QString(50000, QChar(0x0301));
    EXPECT_EQ(Unicode::canonicalDecomposition(interleaved), sorted);
    EXPECT_TRUE(Unicode::canonicallyEquivalent(interleaved, sorted));
    EXPECT_EQ(Unicode::canonicalDecomposition(u"\u00e9t\u00e9 \U0001F600"),
              QString::fromUtf16(u"e\u0301te\u0301 \U0001F600"));
    EXPECT_EQ(Unicode::canonicalDecomposition(u"plain:ascii"), u"plain:ascii");
}
