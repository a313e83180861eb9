#include "Moltra/PDF/PDFObjectFile.h"

#include "PDFTestSupport.h"

#include <gtest/gtest.h>

using namespace moltra;
using namespace moltra::test_support;

namespace {

using DecodeResult = PDFObjectFile::DecodeResult;
using DecodeBudget = PDFObjectFile::DecodeBudget;

constexpr qint64 MiB = 1024 * 1024;

QByteArray ascii85(const QByteArray& plain) {
    QByteArray out;
    for (qsizetype i = 0; i < plain.size(); i += 4) {
        const qsizetype count = std::min<qsizetype>(4, plain.size() - i);
        quint64 value = 0;
        for (int k = 0; k < 4; ++k)
            value = value * 256 + (k < count ? quint8(plain[i + k]) : 0);
        char digits[5];
        for (int k = 4; k >= 0; --k, value /= 85)
            digits[k] = char('!' + value % 85);
        out.append(digits, count + 1);
    }
    return "<~" + out + "~>";
}

const QByteArray plain = "q 1 0 0 1 0 0 cm BT /F1 12 Tf (Hello) Tj ET Q";

struct Decoded {
    DecodeResult result;
    qint64 remaining;
};

// Decodes object 5 holding `body`, with objects 7 (/Metadata) and 8 (/FlateDecode) to refer to.
Decoded decode(const QByteArray& body, bool isContent = false, qint64 remaining = 10 * MiB) {
    const PDFObjectFile file = objectFile({{5, body}, {7, "/Metadata"}, {8, "/FlateDecode"}});
    DecodeBudget budget(remaining);
    QSet<qint64> contents;
    if (isContent)
        contents.insert(5);
    DecodeResult result = file.decodedContentStream(5, contents, budget);
    return {std::move(result), budget.remaining};
}

} // namespace

TEST(PDFStreamDecoding, FiltersAndTheirCharges) {
    const QByteArray z = zlibCompress(plain);
    const qint64 full = 10 * MiB;
    struct Case {
        const char* name;
        QByteArray body;
        qint64 remaining;
        DecodeResult expected;
        qint64 remainingAfter;
    };
    const Case cases[] = {
        {"no filter: the data, charged its length", streamBody("", plain), full, DecodeResult::decoded(plain),
         full - plain.size()},
        {"no filter with /DecodeParms", streamBody("/DecodeParms << /K 1 >>", plain), full,
         DecodeResult::decoded(plain), full - plain.size()},
        {"/FlateDecode", streamBody("/Filter /FlateDecode", z), full, DecodeResult::decoded(plain),
         full - plain.size()},
        {"/Fl", streamBody("/Filter /Fl", z), full, DecodeResult::decoded(plain), full - plain.size()},
        {"filter through a reference", streamBody("/Filter 8 0 R", z), full, DecodeResult::decoded(plain),
         full - plain.size()},
        {"filter array through references", streamBody("/Filter [8 0 R]", z), full, DecodeResult::decoded(plain),
         full - plain.size()},
        {"Flate before ASCII85", streamBody("/Filter [/FlateDecode /ASCII85Decode]", zlibCompress(ascii85(plain))),
         full, DecodeResult::decoded(plain), full - ascii85(plain).size() - plain.size()},
        {"/AHx", streamBody("/Filter /AHx", plain.toHex(' ') + ">"), full, DecodeResult::decoded(plain),
         full - plain.size()},
        {"/A85", streamBody("/Filter /A85", ascii85(plain)), full, DecodeResult::decoded(plain), full - plain.size()},
        {"two Flate layers are each charged", streamBody("/Filter [/Fl /Fl]", zlibCompress(z)), full,
         DecodeResult::decoded(plain), full - z.size() - plain.size()},
        {"Flate with /DecodeParms null", streamBody("/Filter /FlateDecode /DecodeParms null", z), full,
         DecodeResult::undecodable(), full},
        {"/LZWDecode", streamBody("/Filter /LZWDecode", plain), full, DecodeResult::undecodable(), full},
        {"filter is a number", streamBody("/Filter 3", plain), full, DecodeResult::undecodable(), full},
        {"ASCII hex with a G", streamBody("/Filter /ASCIIHexDecode", "41G2>"), full, DecodeResult::undecodable(), full},
        {"corrupt Flate charges its cap", streamBody("/Filter /FlateDecode", z.left(10)), full,
         DecodeResult::undecodable(), 0},
        {"corrupt Flate charges at most 64 MiB", streamBody("/Filter /FlateDecode", z.left(10)), 100 * MiB,
         DecodeResult::undecodable(), 36 * MiB},
        {"decoded size exactly what remains", streamBody("", plain), plain.size(), DecodeResult::decoded(plain), 0},
        {"decoded size one more than remains", streamBody("", plain), plain.size() - 1, DecodeResult::undecodable(),
         plain.size() - 1},
        {"spent budget: Flate with output", streamBody("/Filter /FlateDecode", z), 0, DecodeResult::undecodable(), 0},
        {"spent budget: empty unfiltered stream", streamBody("", ""), 0, DecodeResult::decoded(""), 0},
        {"length past the data", "<< /Length 99 >>\nstream\nabc\nendstream", full, DecodeResult::undecodable(), full},
    };
    for (const Case& c : cases) {
        const Decoded decoded = decode(c.body, false, c.remaining);
        EXPECT_EQ(decoded.result, c.expected) << c.name;
        EXPECT_EQ(decoded.remaining, c.remainingAfter) << c.name;
    }
}

TEST(PDFStreamDecoding, StreamsThatAreNeverContentUnlessNamedAsContent) {
    const struct {
        const char* entries;
        bool excluded;
    } cases[] = {
        {"/Type /Metadata", true},
        {"/Type 7 0 R", true},
        {"/Type (Metadata)", false},
        {"/Type /XRef", true},
        {"/Type /ObjStm", true},
        {"/Type /EmbeddedFile", true},
        {"/Type /Sig", true},
        {"/Subtype /Image", true},
        {"/Subtype /XML", true},
        {"/Subtype /Type1C", true},
        {"/Subtype /CIDFontType0C", true},
        {"/Subtype /OpenType", true},
        {"/Subtype /Form", false},
        {"/Length1 900", true},
        {"/Length2 9 /Length3 0", true},
        {"/N 3", true},
        {"/FunctionType 4", true},
        {"/Width 8", false},
        {"/Width 8 /Height 8", true},
        {"/Type /XObject /Subtype /Form /BBox [0 0 1 1]", false},
    };
    for (const auto& c : cases) {
        const QByteArray body = streamBody(c.entries, plain);
        EXPECT_EQ(decode(body).result, c.excluded ? DecodeResult::none() : DecodeResult::decoded(plain)) << c.entries;
        EXPECT_EQ(decode(body, true).result, DecodeResult::decoded(plain)) << "named as content: " << c.entries;
    }
}

TEST(PDFStreamDecoding, WhatIsNoStream) {
    const QByteArray unmeasurable = "<< /Length 3 /A (open >>\nstream\nabc\nendstream";
    EXPECT_EQ(decode(unmeasurable, true).result, DecodeResult::undecodable());
    EXPECT_EQ(decode(unmeasurable, false).result, DecodeResult::none());
    EXPECT_EQ(decode("<< /Length 3 >>").result, DecodeResult::none());
    EXPECT_EQ(decode("[1 2] stream\nabc\nendstream", true).result, DecodeResult::none());
    const PDFObjectFile empty;
    DecodeBudget budget;
    EXPECT_EQ(empty.decodedContentStream(5, {5}, budget), DecodeResult::none());
    EXPECT_EQ(budget.remaining, 160 * MiB);
}

TEST(PDFStreamDecoding, ABombIsStoppedAtTheStepCap) {
    const QByteArray bomb = flateBomb();
    ASSERT_GT(bomb.size(), 1000000);
    const QByteArray body = streamBody("/Filter /FlateDecode", bomb);
    EXPECT_EQ(decode(body, true, 160 * MiB).result, DecodeResult::undecodable());
    EXPECT_EQ(decode(body, true, 160 * MiB).remaining, 96 * MiB);
    EXPECT_EQ(decode(body, true, 10 * MiB).remaining, 0) << "a smaller rest is charged whole";
}

TEST(PDFStreamDecoding, ASCIIHexDecode) {
    const struct {
        QByteArray input;
        std::optional<QByteArray> expected;
    } cases[] = {
        {"48656c6C6F>", "Hello"},
        {"48 65\n6c\t6C 6F", "Hello"},
        {QByteArray("4\0"
                    "8\f65>",
                    7),
         "He"},
        {"7", QByteArray("\x70")},
        {"487>ignored G", QByteArray("H\x70")},
        {"", ""},
        {">", ""},
        {"4G", std::nullopt},
        {"41\v42", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PDFObjectFile::asciiHexDecode(c.input), c.expected) << c.input.toStdString();
}

TEST(PDFStreamDecoding, ASCII85Decode) {
    const struct {
        QByteArray input;
        std::optional<QByteArray> expected;
    } cases[] = {
        {ascii85(plain), plain},
        {"<~z~>", QByteArray(4, '\0')},
        {"z z", QByteArray(8, '\0')},
        {"87cURDZ", "Hello"},
        {"87c UR\nDZ~> rest", "Hello"},
        {"87", "H"}, // two digits give one byte
        {"", ""},
        {"87cURz", QByteArray("Hell\0\0\0\0", 8)},
        {"87z", std::nullopt},    // z inside a group
        {"87cURD", std::nullopt}, // one digit left over
        {"s8W-\"", std::nullopt}, // above 2^32 - 1
        {"87cU{", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PDFObjectFile::ascii85Decode(c.input), c.expected) << c.input.toStdString();
}
