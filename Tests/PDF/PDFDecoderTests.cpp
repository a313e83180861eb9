/*
 * Checks the decoders of PDFObjectFile for names, strings, references, object numbers and DEFLATE
 * data. Most tests are tables of input and expected value, where no value means that the input is
 * of another kind or cannot be decoded. The reference scanner is also compared with a regular
 * expression, on the table and on random texts. Two limits on cost are tested as well: a long run
 * of digits must not slow the scanner down, and inflating stops at an output cap.
 */
#include "Moltra/PDF/PDFObjectFile.h"

#include "PDFTestSupport.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace moltra;
using namespace moltra::test_support;

namespace {

// The references as the pattern they are defined by finds them: the scanner's oracle.
QList<qint64> referencesByPattern(const QString& text) {
    // The lookahead refuses an R followed by an ASCII letter or digit, so "R_" passes and "Rx"
    // does not. The Unicode option lets the digit and white-space classes match characters such as
    // U+0660 and U+00A0 too.
    static const QRegularExpression pattern(QStringLiteral("(\\d+)\\s+\\d+\\s+R(?![A-Za-z0-9])"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    QList<qint64> found;
    // A match whose number does not convert, such as one of twenty digits, is skipped and the
    // search goes on after it.
    for (auto it = pattern.globalMatch(text); it.hasNext();)
        if (const auto number = PDFObjectFile::integer(it.next().capturedView(1)))
            found.append(*number);
    return found;
}

} // namespace

TEST(PDFDecoders, NameValue) {
    // A # with two hex digits is one byte, and the bytes are then read as UTF-8: #C3#A9 becomes é,
    // and a lone #FF becomes U+FFFD. An incomplete or non-hex escape stays as written. White-space
    // around the name is trimmed, but kept inside it. A slash alone is an empty name, while text
    // without a slash is no name.
    const struct {
        const char16_t* text;
        std::optional<QString> expected;
    } cases[] = {
        {u"/FlateDecode", QStringLiteral("FlateDecode")},
        {u"/A#42C", QStringLiteral("ABC")},
        {u"/a#4a#4A", QStringLiteral("aJJ")},
        {u"/A#G1", QStringLiteral("A#G1")},
        {u"/A#4", QStringLiteral("A#4")},
        {u"/#", QStringLiteral("#")},
        {u"/caf#C3#A9", QStringLiteral("café")},
        {u"/#FF", QStringLiteral("\uFFFD")},
        {u"/", QString()},
        {u"  /Name \n", QStringLiteral("Name")},
        {u"\u00A0/Name\u2028", QStringLiteral("Name")},
        {u"/Two Words", QStringLiteral("Two Words")},
        {u"Name", std::nullopt},
        {u"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PDFObjectFile::nameValue(QStringView(c.text)), c.expected)
            << QString::fromUtf16(c.text).toStdString();
}

TEST(PDFDecoders, DecodeString) {
    // A missing last hex digit counts as 0, so <414> is the bytes 41 40, "A@", and characters that
    // are not hex are skipped. Octal escapes take at most three digits: \0053 is byte 5 followed
    // by "3". The FE FF mark is looked for after escapes are resolved, so \376\377 selects UTF-16
    // as well. Broken UTF-16 fails the whole string instead of giving a replacement character.
    const struct {
        const char16_t* text;
        std::optional<QString> expected;
    } cases[] = {
        {u"<48 65 6C\n6c 6F>", QStringLiteral("Hello")},
        {u"<FEFF00410042>", QStringLiteral("AB")},
        {u"<FEFFD83DDE00>", QStringLiteral("\U0001F600")},
        {u"<>", QString()},
        {u"<414>", QStringLiteral("A@")},
        {u"<4x1>", QStringLiteral("A")},
        {u"(a\\(b\\)c\\\\d\\ne\\101)", QStringLiteral("a(b)c\\d\neA")},
        {u"(\\376\\377\\000A\\000B)", QStringLiteral("AB")},
        {u"(line\\\nnext\\\r\nlast)", QStringLiteral("linenextlast")},
        {u"(\\q)", QStringLiteral("q")},
        {u"(\\0053)", QStringLiteral("\u00053")},
        {u"(\\501)", QStringLiteral("A")}, // 0o501 is 0x141; the ninth bit is dropped
        {u"(tab\\tbs\\b)", QStringLiteral("tab\tbs\b")},
        {u"(a\r\nb)", QStringLiteral("a\r\nb")},
        {u"(a\\)", QStringLiteral("a\\")},
        {u"()", QString()},
        {u"(\u00E9)", QStringLiteral("é")},
        {u"abc", std::nullopt},
        {u"", std::nullopt},
        {u"(\\376\\377\\000)", std::nullopt}, // odd UTF-16 byte count
        {u"<FEFFD800>", std::nullopt},        // unpaired high surrogate
        {u"<FEFFDC000041>", std::nullopt},    // unpaired low surrogate
    };
    for (const auto& c : cases)
        EXPECT_EQ(PDFObjectFile::decodeString(QStringView(c.text)), c.expected)
            << QString::fromUtf16(c.text).toStdString();
}

TEST(PDFDecoders, ReferencedObjectsFollowThePattern) {
    // A sign is not part of the number, so "-5 0 R" gives 5, while "-0" cannot be a generation. In
    // "1 0 R2 0 R" the first R is refused because of the 2 after it, and the scan must still start
    // again at that 2.
    const struct {
        const char16_t* text;
        QList<qint64> expected;
    } cases[] = {
        {u"<< /A 2 0 R /B [3 0 R 3 0 R] >>", {2, 3, 3}},
        {u"<</P 1 0 R>>", {1}},
        {u"[1 0 R]", {1}},
        {u"1 0 Rx 2 0 R7 3 0 R_", {3}},
        {u"+1 -0 R", {}},
        {u"-5 0 R", {5}},
        {u"1 2 3 R", {2}},
        {u"1 0 R 2 0 R", {1, 2}},
        {u"1 0 R2 0 R", {2}},
        {u"1\u00A00\u2003R", {1}},
        {u"1\n\n0\r\nR", {1}},
        {u"\u0661 0 R 4 0 R", {4}},               // an Arabic-Indic number matches but is no integer
        {u"4 \u0660 R", {4}},                     // any decimal digits in the generation
        {u"12345678901234567890 0 R 5 0 R", {5}}, // too long for 64 bits
        {u"1 0 R\U0001D7CE", {1}},                // a digit beyond ASCII after R does not stop the match
        {u"10R 0 R", {}},
        {u"", {}},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(PDFObjectFile::referencedObjects(text), c.expected) << text.toStdString();
        EXPECT_EQ(referencesByPattern(text), c.expected) << "oracle: " << text.toStdString();
    }

    // The pieces are chosen so that short texts often come close to a reference. The seed is
    // fixed, so a failing text turns up again on the next run.
    static const QStringList pieces = {"0", "1", "7", "\u0663", " ", "\n", "\u00A0", "R", "x", "<<", "]"};
    QRandomGenerator random(18);
    for (int round = 0; round < 4000; ++round) {
        QString text;
        // The upper bound is exclusive, so a text has 1 to 15 pieces.
        const int length = int(random.bounded(1, 16));
        for (int i = 0; i < length; ++i)
            text += pieces[int(random.bounded(qsizetype(pieces.size())))];
        ASSERT_EQ(PDFObjectFile::referencedObjects(text), referencesByPattern(text)) << text.toStdString();
    }
}

TEST(PDFDecoders, ReferencedObjectsIsLinearInARunOfDigits) {
    // The text is a reference up to the x at its end. A scanner that tried again from each
    // following digit would reread the rest of the run every time, which is quadratic in its
    // length.
    const QString text = QString(4 * 1024 * 1024, u'7') + QStringLiteral(" 0 Rx");
    EXPECT_TRUE(PDFObjectFile::referencedObjects(text).isEmpty());
}

TEST(PDFDecoders, ObjectNumber) {
    EXPECT_EQ(PDFObjectFile::objectNumber(u"12 0 R"), 12);
    EXPECT_EQ(PDFObjectFile::objectNumber(u"  7"), 7);
    // Up to the first U+0020 the text is "5", a line break and "0", which together are no number.
    EXPECT_EQ(PDFObjectFile::objectNumber(u"5\n0 R"), std::nullopt) << "only U+0020 separates";
    EXPECT_EQ(PDFObjectFile::objectNumber(u"R 1"), std::nullopt);
    EXPECT_EQ(PDFObjectFile::objectNumber(u""), std::nullopt);
}

TEST(PDFDecoders, InflateIgnoresHeaderCheckAndTrailerButNotTheMethod) {
    const QByteArray plain = QByteArray("Page content, ").repeated(200);
    const QByteArray stream = zlibCompress(plain);

    // A zlib stream is two header bytes, the DEFLATE data and a four-byte Adler-32, so changing
    // the last byte spoils the checksum alone.
    QByteArray badAdler = stream;
    badAdler[badAdler.size() - 1] = char(badAdler.back() ^ 0x5A);
    QByteArray badCheckBits = stream;
    // The low five bits of the second header byte are check bits; flipping one spoils the header's
    // check but not the data.
    badCheckBits[1] = char(badCheckBits[1] ^ 0x01);
    QByteArray method7 = stream;
    // The low four bits of the first byte name the compression method, which is 8 for DEFLATE.
    method7[0] = char((method7[0] & 0xF0) | 0x07);
    QByteArray corrupt = stream;
    corrupt[2] = char(0xFF); // reserved block type

    struct Case {
        const char* name;
        QByteArray data;
        qint64 cap;
        std::optional<QByteArray> expected;
    };
    // The cap limits the output, here 14 × 200 = 2,800 bytes: a cap of 2,800 passes and 2,799
    // fails. Going over the cap or running out of input gives no value, not the part decoded so
    // far.
    const Case cases[] = {
        {"well formed", stream, 1 << 20, plain},
        {"Adler-32 altered", badAdler, 1 << 20, plain},
        {"header check bits wrong", badCheckBits, 1 << 20, plain},
        {"trailing bytes after the end", stream + "garbage after", 1 << 20, plain},
        {"exactly the cap", stream, plain.size(), plain},
        {"one byte over the cap", stream, plain.size() - 1, std::nullopt},
        {"compression method 7", method7, 1 << 20, std::nullopt},
        {"cut short", stream.left(stream.size() / 2), 1 << 20, std::nullopt},
        {"not DEFLATE", corrupt, 1 << 20, std::nullopt},
        {"one byte", stream.left(1), 1 << 20, std::nullopt},
        {"empty output at a cap of 0", bytes({0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}), 0, QByteArray()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PDFObjectFile::inflate(c.data, c.cap), c.expected) << c.name;
}
