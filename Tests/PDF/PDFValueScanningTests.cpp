/*
 * Pins down the low-level scanners of PDFObjectFile, which work on byte offsets into a buffer:
 * passing white-space, reading tokens and integers, finding keywords, skipping whole values,
 * walking dictionary entries and normalizing text. Ends are exclusive throughout, so an end can
 * serve as the next start. Input that cannot be read gives an empty result. Most tests are tables
 * of small inputs whose expected offsets can be counted by hand.
 */
#include "Moltra/PDF/PDFObjectFile.h"

#include <QMap>
#include <gtest/gtest.h>

using namespace moltra;

namespace {

using Range = PDFObjectFile::Range;

// One visit of the dictionary walk. The key is stored without its slash, but keyStart points at
// the slash; valueEnd is one past the value's last byte.
struct Entry {
    QString key;
    qint64 keyStart;
    qint64 valueStart;
    qint64 valueEnd;
    bool operator==(const Entry&) const = default;
};

// Collects the visits in order, so repeated keys stay visible. A negative endLimit stands for the
// end of the bytes, which leaves 0 usable as a real limit.
QList<Entry> entriesOf(QByteArrayView bytes, qint64 start = 0, qint64 endLimit = -1) {
    QList<Entry> entries;
    PDFObjectFile::forEachDictionaryEntry(
        start, endLimit < 0 ? bytes.size() : endLimit,
        [&](const QString& key, qint64 keyStart, qint64 valueStart, qint64 valueEnd) {
            entries.append({key, keyStart, valueStart, valueEnd});
        },
        bytes);
    return entries;
}

// Builds balanced arrays: nested(2, "1") is "[[1]]", and with nothing inside the length is twice
// the depth.
QByteArray nested(int depth, const QByteArray& innermost) {
    return QByteArray(depth, '[') + innermost + QByteArray(depth, ']');
}

} // namespace

TEST(PDFValueScanning, SkipWhitespacePassesBlanksAndComments) {
    struct Case {
        const char* name;
        // A QByteArray with an explicit length can hold the NUL case, which a plain C string would
        // cut short.
        QByteArray bytes;
        qint64 start;
        qint64 expected;
    };
    const Case cases[] = {
        {"blanks, comment and CR LF before a name", " \t% note\r\n/Name", 0, 10},
        {"comment to the end", "  % no line break", 0, 17},
        {"NUL and form feed are white-space", QByteArray("\0\f/A", 4), 0, 2},
        {"vertical tab is not", "\v/A", 0, 0},
        {"negative start counts as 0", "  x", -5, 2},
        {"start past the end comes back unchanged", "ab", 7, 7},
        {"start on a token", "ab", 1, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PDFObjectFile::skipWhitespace(c.start, c.bytes), c.expected) << c.name;
}

TEST(PDFValueScanning, NextTokenStopsAtWhiteSpaceAndDelimiters) {
    // The token "obj" fills bytes 4 to 6 and "<<" starts at 7. The accented word starts at 12 and
    // takes five bytes for its three characters, so its end is 17: offsets count bytes, not
    // characters.
    const QByteArray bytes = "1 0 obj<</A \xC3\xA9t\xC3\xA9>>";
    EXPECT_EQ(PDFObjectFile::nextToken(4, bytes), (PDFObjectFile::Token{"obj", 7}));
    EXPECT_EQ(PDFObjectFile::nextToken(12, bytes), (PDFObjectFile::Token{QString::fromUtf8("été"), 17}));
    EXPECT_FALSE(PDFObjectFile::nextToken(7, bytes)) << "a delimiter starts no token";
    EXPECT_FALSE(PDFObjectFile::nextToken(1, bytes)) << "white-space starts no token";
    EXPECT_FALSE(PDFObjectFile::nextToken(-1, bytes));
    EXPECT_FALSE(PDFObjectFile::nextToken(bytes.size(), bytes));
}

// The two limits are accepted and the numbers one step beyond them are refused, not clamped.
// Surrounding blanks are not trimmed, so callers must pass the bare token.
TEST(PDFValueScanning, IntegerAcceptsOnlySignedASCIIDigitsWithin64Bits) {
    const struct {
        const char16_t* text;
        std::optional<qint64> expected;
    } cases[] = {
        {u"0", 0},
        {u"+12", 12},
        {u"-7", -7},
        {u"007", 7},
        {u"9223372036854775807", std::numeric_limits<qint64>::max()},
        {u"-9223372036854775808", std::numeric_limits<qint64>::min()},
        {u"9223372036854775808", std::nullopt},
        {u"-9223372036854775809", std::nullopt},
        {u"", std::nullopt},
        {u"-", std::nullopt},
        {u"1.0", std::nullopt},
        {u" 1", std::nullopt},
        {u"1 ", std::nullopt},
        {u"+-1", std::nullopt},
        {u"\u0661", std::nullopt}, // an Arabic-Indic one
    };
    for (const auto& c : cases)
        EXPECT_EQ(PDFObjectFile::integer(QStringView(c.text)), c.expected) << QString::fromUtf16(c.text).toStdString();
}

TEST(PDFValueScanning, KeywordSearches) {
    // The two startxref keywords begin at 5 and 18, and the cut-off word begins at 31 of 39 bytes.
    const QByteArray bytes = "xref startxref 10 startxref 20 endstrea";
    EXPECT_TRUE(PDFObjectFile::hasKeyword("stream", 0, "streamX")) << "the byte after the keyword is not looked at";
    EXPECT_FALSE(PDFObjectFile::hasKeyword("endstream", 31, bytes)) << "only eight bytes remain";
    EXPECT_FALSE(PDFObjectFile::hasKeyword("xref", -1, bytes));
    EXPECT_EQ(PDFObjectFile::lastOccurrence("startxref", bytes), 18);
    // The match at 23 is the tail of the second startxref (18 + 5): the search ignores word
    // boundaries, so a caller looking for a lone xref must check what stands before it.
    EXPECT_EQ(PDFObjectFile::lastOccurrence("xref", bytes), 23);
    EXPECT_FALSE(PDFObjectFile::lastOccurrence("trailer", bytes));
    EXPECT_FALSE(PDFObjectFile::lastOccurrence("longer than the bytes", "short"));
    EXPECT_EQ(PDFObjectFile::firstOccurrence("startxref", -4, bytes), 5);
    EXPECT_EQ(PDFObjectFile::firstOccurrence("startxref", 6, bytes), 18);
    EXPECT_FALSE(PDFObjectFile::firstOccurrence("startxref", 19, bytes));
    // Four bytes fit at 35 at the latest, since 39 - 4 = 35.
    EXPECT_FALSE(PDFObjectFile::firstOccurrence("xref", 36, bytes)) << "start beyond the last place it could fit";
}

TEST(PDFValueScanning, SkipValueFindsTheEndOfEachKindOfValue) {
    struct Case {
        const char* name;
        QByteArray bytes;
        // One past the value's last byte, or nothing when the value is incomplete, starts with a
        // stray closer or nests too deeply. In the first case the parenthesis at 8 is escaped, so
        // the one at 11 closes the literal and the end is 12.
        std::optional<qint64> end;
    };
    const Case cases[] = {
        {"literal with nested and escaped parentheses", "(a (b) \\) c) tail", 12},
        {"literal without its closing parenthesis", "(abc", std::nullopt},
        {"literal whose last byte is a backslash", "(abc\\", std::nullopt},
        {"reference", "12 0 R /Next", 6},
        {"reference with signs", "+12 -0 R", 8},
        {"reference over lines and comments", "1 % c\n 0 %d\n R]", 14},
        {"number pair before obj", "1 0 obj", 1},
        {"R followed by letters", "1 0 Rx", 1},
        {"real number", "3.14 0 R", 4},
        {"hexadecimal string ends at its >", "<41 zz>>", 7},
        {"hexadecimal string never closed", "<41 42", std::nullopt},
        {"dictionary holding an array holding a dictionary", "<< /A [ << /B 1 >> ] >> x", 23},
        {"dictionary closed by a single >", "<< /A 1 >", std::nullopt},
        {"empty dictionary", "<<>>", 4},
        {"name before a name", "/A/B", 2},
        {"slash as the last byte", "/", 1},
        {"empty name", "/(x)", 1},
        {"keyword", " true ", 5},
        {"array never closed", "[1 2", std::nullopt},
        {"starts with }", "}", std::nullopt},
        {"starts with )", ")", std::nullopt},
        {"only white-space", "  % c", std::nullopt},
        {"128 nested arrays, innermost empty", nested(128, ""), 256},
        {"128 nested arrays, innermost holding a value", nested(128, "1"), std::nullopt},
        {"129 nested arrays", nested(129, ""), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PDFObjectFile::skipValue(0, 0, c.bytes), c.end) << c.name;
    // The second argument is the depth already reached. In 128 nested arrays the innermost opens
    // at depth 127, which is allowed, but a value inside it would be at 128 and is refused.
    EXPECT_FALSE(PDFObjectFile::skipValue(0, 128, "1")) << "the depth limit holds for any value";
    EXPECT_EQ(PDFObjectFile::skipValue(0, 127, "[]"), 2);
}

TEST(PDFValueScanning, DictionaryEntriesInFileOrder) {
    const QByteArray twice = "<< /A 1 /B (x) /A [2] >>";
    EXPECT_EQ(entriesOf(twice), (QList<Entry>{{"A", 3, 6, 7}, {"B", 8, 11, 14}, {"A", 15, 18, 21}}));
    QMap<QString, Range> map;
    for (const Entry& e : entriesOf(twice))
        map.insert(e.key, {e.valueStart, e.valueEnd});
    EXPECT_EQ(map.value("A"), (Range{18, 21})) << "collected into a map, the last value wins";
    // Unlike the walk's value offsets, this range starts at the key: 3 is the slash of the first
    // /A and 7 is the end of its value. For a repeated key it therefore disagrees with the map
    // above, which keeps the last.
    EXPECT_EQ(PDFObjectFile::valueRange(0, twice.size(), twice, u"A"), (Range{3, 7}))
        << "the first entry, slash included";
    EXPECT_FALSE(PDFObjectFile::valueRange(0, twice.size(), twice, u"C"));

    // After the value 1 the walk expects a key and meets 2, so it stops. Entries already visited
    // stand, but /B is never reported.
    EXPECT_EQ(entriesOf("<< /A 1 2 /B 3 >>"), (QList<Entry>{{"A", 3, 6, 7}})) << "a stray number ends the walk";
    EXPECT_TRUE(entriesOf("[ /A 1 ]").isEmpty());
    EXPECT_TRUE(entriesOf("<< /A >>").isEmpty()) << "a value that cannot be read ends the walk";
    // The comment before the dictionary is passed over, and #20 is not decoded. The value 1 ends
    // at 13, exactly where /B begins, so the limit of 13 admits the first entry and shuts out the
    // second.
    EXPECT_EQ(entriesOf("%c\n<</N#20x 1/B 2>>", 0, 13), (QList<Entry>{{"N#20x", 5, 12, 13}}))
        << "keys are as written; a key at the end limit is not visited";
}

TEST(PDFValueScanning, NormalizedTextJoinsPiecesWithSingleSpaces) {
    // Unicode spaces count as white-space here, while NUL is kept as a character although
    // skipWhitespace passes it. Some literals are split because a hexadecimal escape would
    // otherwise swallow the letter after it.
    const struct {
        QByteArray bytes;
        QString expected;
    } cases[] = {
        {"12\r\n0\n\n  R", "12 0 R"},
        {"  [ /A   /B ]\t", "[ /A /B ]"},
        {"\xC2\xA0"
         "a\xC2\xA0\xC2\xA0"
         "b\xE2\x80\x83",
         "a b"}, // NBSP and EM SPACE
        {QByteArray("a\0b", 3), QString::fromUtf16(u"a\u0000b", 3)},
        {"a\xFF"
         "b",
         QString::fromUtf16(u"a\uFFFDb")},
        {" \n ", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PDFObjectFile::normalizedText(c.bytes), c.expected) << c.bytes.toStdString();
    // The final byte opens a two-byte sequence that never completes, so it becomes one replacement
    // character and the text before it is kept.
    EXPECT_EQ(PDFObjectFile::text("caf\xC3\xA9\xC3"), QString::fromUtf16(u"café\uFFFD"));
}
