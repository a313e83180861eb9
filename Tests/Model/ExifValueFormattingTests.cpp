/*
 * Pins the exact text that TIFFStructure gives for EXIF and GPS values. Entries are built in
 * memory, and display() wraps each in a structure that carries only the byte order and asks it for
 * the text. The main table runs once per byte order, so value bytes and isBigEndian have to be
 * built from the same flag. A LocaleScope has to be alive before formatting, because digits and
 * the decimal separator follow the locale. Later tests check very long values, and call the static
 * number, list and comment helpers directly.
 */
#include "ExifTestSupport.h"

#include "Moltra/Model/TIFFStructure.h"
#include "Support/Support.h"

#include <QLocale>
#include <bit>
#include <gtest/gtest.h>

using namespace moltra;
using test_support::LocaleScope;
using namespace moltra::exiftest;
using Kind = TIFFStructure::DirectoryKind;

namespace {

// The directory belongs to the case because the same tag and bytes can read differently: three
// rationals under tag 0x0002 are a coordinate in Kind::gps but a plain list in Kind::ifd0.
struct Case {
    const char* name;
    TIFFStructure::Entry entry;
    Kind directory;
    QString expected;
};

// bigEndian must match the order the entry's bytes were built in; otherwise a 16-bit 1 would be
// read as 256.
QString display(const TIFFStructure::Entry& e, Kind directory, bool bigEndian) {
    TIFFStructure s;
    s.isBigEndian = bigEndian;
    return s.formatValue(e, directory);
}

// The unit ends at its first NUL, so it cannot contain a zero byte.
QByteArray repeated(const char* unit, int times) { return QByteArray(unit).repeated(times); }

} // namespace

TEST(ExifValueFormatting, DisplayTextsInEnglish) {
    LocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
    for (bool be : {false, true}) {
        const auto rational = [&](qint64 n, qint64 d) {
            return entry(0x829A, FieldType::rational, rationals({{n, d}}, be));
        };
        // rationals() stores a negative number as its 32-bit pattern, so -1 becomes 0xFFFFFFFF and
        // only the srational type lets it be read back as -1.
        const auto srational = [&](qint64 n, qint64 d) {
            return entry(0x9204, FieldType::srational, rationals({{n, d}}, be));
        };
        // 3012/100 gives 30.12 seconds, and 37 + 46/60 + 30.12/3600 = 37.775033, the decimal part
        // of the expected text.
        const auto latitude = [&](quint16 tag) {
            return entry(tag, FieldType::rational, rationals({{37, 1}, {46, 1}, {3012, 100}}, be));
        };
        // A count of 0 leaves the value empty, which is expected to read "(empty)", while an empty
        // value of type byte reads "0 bytes".
        const auto shorts = [&](int count) {
            QByteArray v;
            for (int i = 1; i <= count; ++i)
                v += unsignedBytes(quint64(i), 2, be);
            return entry(0x0102, FieldType::short_, v);
        };
        // Eight 0xFF bytes are the same in both byte orders; they read as -1 when signed and as
        // 2^64 - 1 when unsigned.
        const QByteArray allOnes8(8, '\xFF');
        // Rows sit in pairs on either side of a rule. A positive fraction below one stays as
        // written (5/10 is not reduced), while 28/10 becomes 2.8 and a zero denominator keeps 5/0.
        // Four undefined bytes are listed as numbers, but five can be text. Text also needs enough
        // visible characters: "abcd" plus a soft hyphen is 4 of 5, exactly 0.8, and falls back to
        // a byte count, while 5 of 6 is shown. Twelve values are listed in full; a thirteenth
        // brings the ellipsis and total.
        const Case cases[] = {
            {"exposure time", rational(1, 250), Kind::exif, "1/250"},
            {"f-number", rational(28, 10), Kind::exif, "2.8"},
            {"whole", rational(72, 1), Kind::exif, "72"},
            {"zero", rational(0, 1), Kind::exif, "0"},
            {"zero denominator", rational(5, 0), Kind::exif, "5/0"},
            {"quotient", rational(10, 5), Kind::exif, "2"},
            {"one", rational(1, 1), Kind::exif, "1"},
            {"unreduced", rational(5, 10), Kind::exif, "5/10"},
            {"large quotient", rational(4294967295, 1), Kind::exif, "4294967295"},
            {"negative fraction", srational(-1, 3), Kind::exif, "-1/3"},
            {"negative denominator", srational(1, -3), Kind::exif, "-0.333333"},
            {"negative quotient", srational(-5, 2), Kind::exif, "-2.5"},
            {"negative zero", srational(0, -3), Kind::exif, "0"},
            {"GPS latitude", latitude(0x0002), Kind::gps, "37° 46′ 30.12″  (37.775033)"},
            {"GPS destination longitude", latitude(0x0016), Kind::gps, "37° 46′ 30.12″  (37.775033)"},
            {"GPS-like outside GPS", latitude(0x0002), Kind::ifd0, "37, 46, 30.12"},
            {"GPS tag that is no coordinate", latitude(0x0006), Kind::gps, "37, 46, 30.12"},
            {"GPS latitude of two pairs", entry(2, FieldType::rational, rationals({{37, 1}, {46, 1}}, be)), Kind::gps,
             "37, 46"},
            {"GPS seconds over zero", entry(4, FieldType::rational, rationals({{10, 1}, {30, 1}, {7, 0}}, be)),
             Kind::gps, "10° 30′ 0.00″  (10.500000)"},
            {"GPS bytes read as rationals", entry(4, FieldType::undefined, rationals({{1, 1}, {0, 1}, {0, 1}}, be)),
             Kind::gps, "1° 0′ 0.00″  (1.000000)"},
            {"GPS version", entry(0, FieldType::byte, QByteArray("\x02\x02\x00\x00", 4)), Kind::gps, "2, 2, 0, 0"},
            {"EXIF version", entry(0x9000, FieldType::undefined, "0230"), Kind::exif, "48, 50, 51, 48"},
            {"sbyte", entry(0x0001, FieldType::sbyte, "\xFF"), Kind::ifd0, "-1"},
            {"byte", entry(0x0001, FieldType::byte, "\xFF"), Kind::ifd0, "255"},
            {"comment with ASCII prefix", entry(0x9286, FieldType::undefined, QByteArray("ASCII\0\0\0Hello", 13)),
             Kind::exif, "Hello"},
            {"comment with UNICODE prefix", entry(0x9286, FieldType::undefined, QByteArray("UNICODE\0Hi", 10)),
             Kind::exif, "Hi"},
            {"prefix alone is text", entry(0x9286, FieldType::undefined, QByteArray("ASCII\0\0\0", 8)), Kind::exif,
             "ASCII"},
            {"blank comment", entry(0x9286, FieldType::undefined, QByteArray(8, '\0') + QByteArray(256, ' ')),
             Kind::exif, "264 bytes"},
            {"five letters", entry(0xA000, FieldType::undefined, "Hello"), Kind::exif, "Hello"},
            {"five invalid bytes", entry(0xA000, FieldType::undefined, "\xFF\xFE\xFD\xFC\xFB"), Kind::exif,
             QString(5, QChar(0xFFFD))},
            {"soft hyphens", entry(0xA000, FieldType::undefined, repeated("\xC2\xAD", 6)), Kind::exif, "12 bytes"},
            {"ignorable share of exactly 0.8", entry(0xA000, FieldType::undefined, "abcd\xC2\xAD"), Kind::exif,
             "6 bytes"},
            {"ignorable share above 0.8", entry(0xA000, FieldType::undefined, "abcde\xC2\xAD"), Kind::exif,
             "abcde\u00AD"},
            {"no bytes", entry(0xA000, FieldType::byte, QByteArray()), Kind::exif, "0 bytes"},
            {"maker note", entry(0x927C, FieldType::undefined, QByteArray(1024, 'x')), Kind::exif,
             "1024 bytes of vendor-private data"},
            {"maker note anywhere", entry(0x927C, FieldType::ascii, QByteArray(1024, 'x')), Kind::gps,
             "1024 bytes of vendor-private data"},
            {"NULs", ascii(0x010F, QByteArray(3, '\0')), Kind::ifd0, "(empty)"},
            {"blanks", ascii(0x010F, "  \n\t"), Kind::ifd0, "(empty)"},
            {"inner NUL", ascii(0x010F, QByteArray("\0A\0B\0", 5)), Kind::ifd0, QStringLiteral("A") + QChar(0) + u'B'},
            {"trimmed text", ascii(0x010F, QByteArray(" Canon\r\n\0", 9)), Kind::ifd0, "Canon"},
            {"twelve values", shorts(12), Kind::ifd0, "1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12"},
            {"thirteen values", shorts(13), Kind::ifd0, "1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, … (13 values)"},
            {"partial unit ignored", TIFFStructure::Entry{0x0102, FieldType::short_, 1, unsignedBytes(7, 2, be) + "x"},
             Kind::ifd0, "7"},
            {"no shorts", shorts(0), Kind::ifd0, "(empty)"},
            {"long", entry(0x0100, FieldType::long_, u32s({0xFFFFFFFF}, be)), Kind::ifd0, "4294967295"},
            {"slong", entry(0x0100, FieldType::slong, u32s({0xFFFFFFFF}, be)), Kind::ifd0, "-1"},
            {"sshort", entry(0x0100, FieldType::sshort, u16s({0x8000}, be)), Kind::ifd0, "-32768"},
            {"slong8", entry(0x0100, FieldType::slong8, allOnes8), Kind::ifd0, "-1"},
            {"long8", entry(0x0100, FieldType::long8, allOnes8), Kind::ifd0, "18446744073709551615"},
            {"double 1e15", entry(0x0100, FieldType::double_, unsignedBytes(std::bit_cast<quint64>(1e15), 8, be)),
             Kind::ifd0, "1000000000000000"},
            {"double 3", entry(0x0100, FieldType::double_, unsignedBytes(std::bit_cast<quint64>(3.0), 8, be)),
             Kind::ifd0, "3"},
            {"float 0.1", entry(0x0100, FieldType::float_, unsignedBytes(std::bit_cast<quint32>(0.1f), 4, be)),
             Kind::ifd0, "0.1"},
            {"double -2.5e-7", entry(0x0100, FieldType::double_, unsignedBytes(std::bit_cast<quint64>(-2.5e-7), 8, be)),
             Kind::ifd0, "-0.00000025"},
        };
        // Each row runs twice, so the failure message needs both its name and the byte order.
        for (const Case& c : cases)
            EXPECT_EQ(display(c.entry, c.directory, be), c.expected) << c.name << (be ? " (big-endian)" : "");
    }
}

TEST(ExifValueFormatting, NumbersFollowTheLocale) {
    {
        LocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
        EXPECT_EQ(TIFFStructure::formatNumber(2.5), QStringLiteral("2.5"));
    }
    {
        // The digits themselves change here, not just the separator.
        LocaleScope arabic(QLocale(QLocale::Arabic, QLocale::Egypt));
        EXPECT_EQ(TIFFStructure::formatNumber(12), QStringLiteral("١٢"));
    }
    LocaleScope german(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(TIFFStructure::formatNumber(2.5), QStringLiteral("2,5"));
    // The list separator stays a comma and a space even where the comma is also the decimal mark,
    // and the large whole number gets no digit grouping.
    EXPECT_EQ(display(entry(0x829D, FieldType::rational, rationals({{28, 10}, {123456789, 1}})), Kind::exif, false),
              QStringLiteral("2,8, 123456789"));
    EXPECT_EQ(display(entry(2, FieldType::rational, rationals({{37, 1}, {46, 1}, {3012, 100}})), Kind::gps, false),
              QStringLiteral("37° 46′ 30,12″  (37,775033)"));
}

TEST(ExifValueFormatting, FormatNumber) {
    LocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
    struct NumberCase {
        double x;
        const char* text;
    };
    // Whole numbers keep all their digits, while others are rounded to six significant digits
    // without an exponent: 1234567.5 becomes 1234570.
    for (const NumberCase& c : {NumberCase{999999999999999.0, "999999999999999"}, NumberCase{-42, "-42"},
                                NumberCase{2.5, "2.5"}, NumberCase{1234567.0 + 0.5, "1234570"},
                                NumberCase{1.0 / 3, "0.333333"}, NumberCase{-1e15, "-1000000000000000"}})
        EXPECT_EQ(TIFFStructure::formatNumber(c.x), QString::fromLatin1(c.text)) << c.x;
}

TEST(ExifValueFormatting, HugeValuesShowTheirStartAndCount) {
    LocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
    // Only the shown values are ever turned into text.
    QByteArray longs;
    for (quint32 i = 0; i < 1'000'000; ++i)
        longs += unsignedBytes(i, 4, false);
    EXPECT_EQ(display(entry(0x0111, FieldType::long_, longs), Kind::ifd0, false),
              QStringLiteral("0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, … (1000000 values)"));
    // With every byte 1, numerator and denominator are both 0x01010101, so each quotient is 1.
    EXPECT_EQ(display(entry(0x0111, FieldType::rational, QByteArray(8 * 500'000, '\1')), Kind::ifd0, false),
              QStringLiteral("1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, … (500000 values)"));
    EXPECT_EQ(display(entry(0x0111, FieldType::float_, QByteArray(4 * 500'000, '\0')), Kind::ifd0, false),
              QStringLiteral("0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, … (500000 values)"));

    // A long text is cut at 64 KiB, at a character boundary, and marked as cut.
    const QByteArray text = QByteArray(" ") + repeated("\xC3\xA9", 100'000); // é
    // The 64 KiB limit holds 32 * 1024 copies of the two-byte é. The text starts with a blank: if
    // that counted, the limit would fall inside a character and one é fewer would fit, so this
    // also proves that trimming comes before the cut.
    const QString shown = QString(32 * 1024, QChar(0xE9)) + QStringLiteral("…");
    EXPECT_EQ(display(ascii(0x010E, text), Kind::ifd0, false), shown);
    // The eight-byte comment prefix does not use up any of the limit either.
    EXPECT_EQ(display(entry(0x9286, FieldType::undefined, QByteArray("ASCII\0\0\0", 8) + text), Kind::exif, false),
              shown);
    // Padding does not count toward the limit, whether ASCII or not (U+3000, U+00A0, U+2028).
    EXPECT_EQ(display(ascii(0x010E, "Title" + QByteArray(1024 * 1024, '\0')), Kind::ifd0, false),
              QStringLiteral("Title"));
    // One unit is 3 + 2 + 3 = 8 bytes, so each side has 160,000 bytes of padding, well over 64
    // KiB. Cutting before trimming would lose the word in the middle.
    const QByteArray wideSpaces = repeated("\xE3\x80\x80\xC2\xA0\xE2\x80\xA8", 20'000);
    EXPECT_EQ(display(ascii(0x010E, wideSpaces + "Title" + wideSpaces), Kind::ifd0, false), QStringLiteral("Title"));
    EXPECT_EQ(
        display(entry(0x9286, FieldType::undefined, QByteArray("ASCII\0\0\0", 8) + wideSpaces + "Hi" + wideSpaces),
                Kind::exif, false),
        QStringLiteral("Hi"));
}

TEST(ExifValueFormatting, ListsAndComments) {
    LocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(TIFFStructure::formatList({}), QStringLiteral("(empty)"));
    EXPECT_EQ(TIFFStructure::formatList({QStringLiteral("a")}), QStringLiteral("a"));
    // The prefix is "JIS" filled with NULs to eight bytes; the three bytes after it are trimmed to
    // "x". The explicit length of 11 keeps QByteArray from stopping at the first NUL.
    EXPECT_EQ(TIFFStructure::decodeCommentText(QByteArray("JIS\0\0\0\0\0 x ", 11)), QStringLiteral("x"));
    // Having no text is nullopt, not an empty string, so a caller can tell it apart and show
    // something else, as the blank comment row above does with "264 bytes".
    EXPECT_EQ(TIFFStructure::decodeCommentText(QByteArray(20, '\0')), std::nullopt);
    // The soft hyphen and the zero-width space are dropped without leaving a gap.
    EXPECT_EQ(TIFFStructure::removingIgnorableScalars(QStringLiteral("a\u00ADb\u200Bc")), QStringLiteral("abc"));
    EXPECT_EQ(TIFFStructure::opaqueBytesText(264), QStringLiteral("264 bytes"));
}
