/*
 * Checks how a PDF stream is turned into content bytes and what that costs. The first tests wrap a
 * body as object 5 of a small object file, run decodedContentStream on it with a budget, and
 * compare both the result and what is left of the budget. A result is decoded data, undecodable,
 * or none for something that is not taken as content. The later tests call the hex, ASCII85,
 * run-length, LZW and predictor functions directly, where nullopt stands for bad data or output
 * beyond the cap.
 */
#include "Moltra/PDF/PDFObjectFile.h"

#include "PDFTestSupport.h"

#include <gtest/gtest.h>

using namespace moltra;
using namespace moltra::test_support;

namespace {

using DecodeResult = PDFObjectFile::DecodeResult;
using DecodeBudget = PDFObjectFile::DecodeBudget;

constexpr qint64 MiB = 1024 * 1024;

// The encoder for the round trips. It writes four zero bytes as five digits and not as the short
// form z, so z needs cases of its own.
QByteArray ascii85(const QByteArray& plain) {
    QByteArray out;
    for (qsizetype i = 0; i < plain.size(); i += 4) {
        const qsizetype count = std::min<qsizetype>(4, plain.size() - i);
        quint64 value = 0;
        // Bytes missing from the last group count as zeros.
        for (int k = 0; k < 4; ++k)
            value = value * 256 + (k < count ? quint8(plain[i + k]) : 0);
        char digits[5];
        // The remainder gives the lowest digit first, so the group is filled from its end.
        for (int k = 4; k >= 0; --k, value /= 85)
            digits[k] = char('!' + value % 85);
        // A short group writes one digit more than it has bytes: the single byte H gives the two
        // digits "8,".
        out.append(digits, count + 1);
    }
    return "<~" + out + "~>";
}

// These 45 bytes are eleven full ASCII85 groups and one byte over, so the encoded form has 55 + 2
// digits and 4 marker characters, 61 in all.
const QByteArray plain = "q 1 0 0 1 0 0 cm BT /F1 12 Tf (Hello) Tj ET Q";

// The PDF reference's example of LZW data: "-----A---B".
const QByteArray lzwExample = bytes({0x80, 0x0B, 0x60, 0x50, 0x22, 0x0C, 0x0C, 0x85, 0x01});

// zlib data that ends with a flush instead of a final block: one stored block that is not the last.
QByteArray cutShortFlate(const QByteArray& data) {
    // The length field of a stored block has 16 bits, so data must stay below 65536 bytes.
    const auto size = quint16(data.size());
    // The length and its complement follow the block's first byte, low byte first: 45 bytes give
    // 2D 00 D2 FF. No checksum is written at the end.
    return bytes({0x78, 0x01, 0x00, size & 0xFF, size >> 8, ~size & 0xFF, (~size >> 8) & 0xFF}) + data;
}

// Three rows of three bytes under PNG predictors Sub, Up, Average and Paeth, and what they decode to.
const QByteArray pngRows = bytes({1, 10, 20, 30, 2, 1, 1, 1, 3, 0, 0, 0, 4, 1, 1, 1});
// Sub adds the byte to the left: 10, 30, 60. Up adds the byte above: 11, 31, 61. Average adds half
// the sum of both, rounded down: 11/2 is 5, (5+31)/2 is 18, (18+61)/2 is 39. Paeth picks the byte
// above each time here and adds 1: 6, 19, 40.
const QByteArray pngDecoded = bytes({10, 30, 60, 11, 31, 61, 5, 18, 39, 6, 19, 40});

// Pairs the result with what the budget has left after the same run, because a failure can cost
// something too.
struct Decoded {
    DecodeResult result;
    qint64 remaining;
};

// Decodes object 5 holding `body`, with objects 7 (/Metadata) and 8 (/FlateDecode) to refer to.
Decoded decode(const QByteArray& body, bool isContent = false, qint64 remaining = 10 * MiB) {
    const PDFObjectFile file = objectFile({{5, body}, {7, "/Metadata"}, {8, "/FlateDecode"}});
    // Each call starts a budget of its own, so no case spends what another one needs.
    DecodeBudget budget(remaining);
    QSet<qint64> contents;
    // The set holds the numbers of objects known to be page content; left empty, object 5 is
    // judged by its dictionary alone.
    if (isContent)
        contents.insert(5);
    DecodeResult result = file.decodedContentStream(5, contents, budget);
    return {std::move(result), budget.remaining};
}

} // namespace

// Flate, LZW and run-length layers charge what they put out, before a predictor shrinks it: 16 for
// pngRows, not 12. A hex layer ahead of LZW adds nothing, but an ASCII layer at the end of the
// chain is charged its output, so Flate before ASCII85 costs 61 + 45.
TEST(PDFStreamDecoding, FiltersAndTheirCharges) {
    // Also serves as the inner layer of the double Flate case, where its own size is charged as
    // well.
    const QByteArray z = zlibCompress(plain);
    // Roomy enough for every sample, yet below the 64 MiB step cap, so corrupt Flate uses up all
    // of it.
    const qint64 full = 10 * MiB;
    struct Case {
        const char* name;
        QByteArray body;
        qint64 remaining;
        DecodeResult expected;
        qint64 remainingAfter;
    };
    // A refused filter or parameter costs nothing, and so does unfiltered data too long for the
    // budget. Data that fails while Flate or run-length is expanding it costs the whole cap, the
    // smaller of 64 MiB and what remains: from 100 MiB, 36 are left.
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
        {"Flate with /DecodeParms null: no parameters", streamBody("/Filter /FlateDecode /DecodeParms null", z), full,
         DecodeResult::decoded(plain), full - plain.size()},
        {"Flate cut short gives what it holds", streamBody("/Filter /FlateDecode", cutShortFlate(plain)), full,
         DecodeResult::decoded(plain), full - plain.size()},
        {"/LZWDecode", streamBody("/Filter /LZWDecode", lzwExample), full, DecodeResult::decoded("-----A---B"),
         full - 10},
        {"/RL",
         streamBody("/Filter /RL", "\x02"
                                   "abc\xFDx\x80"),
         full, DecodeResult::decoded("abcxxxx"), full - 7},
        {"RunLength past the budget charges its cap",
         streamBody("/Filter /RunLengthDecode", "\x02"
                                                "abc\xFDx\x80"),
         5, DecodeResult::undecodable(), 0},
        {"Flate with PNG predictors",
         streamBody("/Filter /Fl /DecodeParms << /Predictor 12 /Columns 3 >>", zlibCompress(pngRows)), full,
         DecodeResult::decoded(pngDecoded), full - pngRows.size()},
        {"parameters by layer",
         streamBody("/Filter [/AHx /LZW] /DecodeParms [null << /EarlyChange 1 >>]", lzwExample.toHex()), full,
         DecodeResult::decoded("-----A---B"), full - 10},
        {"a predictor no reader knows", streamBody("/Filter /Fl /DecodeParms << /Predictor 3 >>", z), full,
         DecodeResult::undecodable(), full},
        {"one dictionary for two layers", streamBody("/Filter [/Fl /Fl] /DecodeParms << /Columns 3 >>", z), full,
         DecodeResult::undecodable(), full},
        {"an image filter on page content", streamBody("/Filter /JBIG2Decode", plain), full,
         DecodeResult::undecodable(), full},
        {"filter is a number", streamBody("/Filter 3", plain), full, DecodeResult::undecodable(), full},
        {"ASCII hex with a G", streamBody("/Filter /ASCIIHexDecode", "41G2>"), full, DecodeResult::undecodable(), full},
        {"corrupt Flate charges its cap", streamBody("/Filter /FlateDecode", bytes({0x78, 0x9C, 0xFF, 0xFF})), full,
         DecodeResult::undecodable(), 0},
        {"corrupt Flate charges at most 64 MiB", streamBody("/Filter /FlateDecode", bytes({0x78, 0x9C, 0xFF, 0xFF})),
         100 * MiB, DecodeResult::undecodable(), 36 * MiB},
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

// A stream is ruled out by its dictionary. The type must be a name, directly or by reference, so
// the string (Metadata) does not count, and /Width marks an image only together with /Height.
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
    // The same body runs twice. Unnamed, an excluded stream gives none and not undecodable, so it
    // is passed over without counting as a failure; named as content, it is decoded whatever its
    // dictionary says.
    for (const auto& c : cases) {
        const QByteArray body = streamBody(c.entries, plain);
        EXPECT_EQ(decode(body).result, c.excluded ? DecodeResult::none() : DecodeResult::decoded(plain)) << c.entries;
        EXPECT_EQ(decode(body, true).result, DecodeResult::decoded(plain)) << "named as content: " << c.entries;
    }
}

TEST(PDFStreamDecoding, WhatIsNoStream) {
    // The string is not closed, so the end of the dictionary cannot be found. That is a failure
    // for a stream named as content, but nothing to report for any other object.
    const QByteArray unmeasurable = "<< /Length 3 /A (open >>\nstream\nabc\nendstream";
    EXPECT_EQ(decode(unmeasurable, true).result, DecodeResult::undecodable());
    EXPECT_EQ(decode(unmeasurable, false).result, DecodeResult::none());
    EXPECT_EQ(decode("<< /Length 3 >>").result, DecodeResult::none());
    EXPECT_EQ(decode("[1 2] stream\nabc\nendstream", true).result, DecodeResult::none());
    // Holds no objects, so even a number named as content gives none.
    const PDFObjectFile empty;
    DecodeBudget budget;
    EXPECT_EQ(empty.decodedContentStream(5, {5}, budget), DecodeResult::none());
    // Shows the default budget, and that asking for a missing object costs nothing.
    EXPECT_EQ(budget.remaining, 160 * MiB);
}

TEST(PDFStreamDecoding, ABombIsStoppedAtTheStepCap) {
    const QByteArray bomb = flateBomb();
    // A tiny corrupt stream would be undecodable and cost the cap as well, so this makes sure that
    // the input really is large.
    ASSERT_GT(bomb.size(), 1000000);
    const QByteArray body = streamBody("/Filter /FlateDecode", bomb);
    EXPECT_EQ(decode(body, true, 160 * MiB).result, DecodeResult::undecodable());
    // One step may cost at most 64 MiB, and 160 - 64 leaves 96.
    EXPECT_EQ(decode(body, true, 160 * MiB).remaining, 96 * MiB);
    EXPECT_EQ(decode(body, true, 10 * MiB).remaining, 0) << "a smaller rest is charged whole";
}

// White space, including NUL and form feed, is skipped, but a vertical tab is an error. A single
// last digit is taken as the high half, so 7 gives 0x70, and whatever follows > is ignored.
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

// Five digits give four bytes, and a short last group gives one byte fewer than it has digits, so
// a lone digit is an error. The largest group is s8W-!, so one ending in a double quote is one too
// high. z is allowed between groups only.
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

// A length byte below 0x80 copies that many bytes plus one; above it, the next byte is repeated
// 257 minus the length times: 0xFD gives 4 and 0x81 gives 128.
TEST(PDFStreamDecoding, RunLengthDecode) {
    const struct {
        QByteArray input;
        // Output of exactly the cap is accepted. One byte more gives nullopt and not a shortened
        // result, unlike input that ends early.
        qint64 cap;
        std::optional<QByteArray> expected;
    } cases[] = {
        {"\x02"
         "abc\xFDx\x80",
         100, "abcxxxx"},
        {bytes({0, 'a', 0x80, 2, 'b', 'c', 'd'}), 100, "a"}, // the end code ends the data
        {"\x04"
         "ab",
         100, "ab"},                       // a literal run cut short gives what it holds
        {bytes({0, 'a', 0xFF}), 100, "a"}, // a repeat without its byte
        {"", 100, ""},
        {"\x81"
         "z",
         128, QByteArray(128, 'z')},
        {"\x81"
         "z",
         127, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PDFObjectFile::runLengthDecode(c.input, c.cap), c.expected) << c.input.toHex().toStdString();
}

TEST(PDFStreamDecoding, LZWDecode) {
    // Longer data, whose codes grow to 12 bits and clear the table, is checked against qpdf on
    // real streams (PDFStreamRealFiles).
    EXPECT_EQ(PDFObjectFile::lzwDecode(lzwExample, true, 100), "-----A---B");
    // The example has only eight codes, all nine bits wide, so the setting that decides when codes
    // grow makes no difference.
    EXPECT_EQ(PDFObjectFile::lzwDecode(lzwExample, false, 100), "-----A---B");
    // The output has ten bytes, one more than this cap.
    EXPECT_EQ(PDFObjectFile::lzwDecode(lzwExample, true, 9), std::nullopt);
    // Without the end code the data ends with the input; codes 45 and 258 alone, no clear code first.
    EXPECT_EQ(PDFObjectFile::lzwDecode(bytes({0x16, 0xC0, 0x80}), true, 100), "---");
    // A code past the next one to be defined (a first code above 255, or 259 after one code).
    EXPECT_EQ(PDFObjectFile::lzwDecode(bytes({0x81, 0x00}), true, 100), std::nullopt);
    // The first nine bits are 45 and the next nine are 259, while 258 is the highest code that
    // could follow.
    EXPECT_EQ(PDFObjectFile::lzwDecode(bytes({0x16, 0xC0, 0xC0}), true, 100), std::nullopt);
}

// The predictor's numbers are its kind, colours, bits per component and columns. For PNG kinds the
// tag byte of each row picks the algorithm, so 12 still decodes all four.
TEST(PDFStreamDecoding, Predictors) {
    using Predictor = PDFObjectFile::Predictor;
    // TIFF adds the same colour of the pixel to the left: 1 + 10 and 2 + 20 give 11 and 22. Sums
    // wrap within the component, so FFFF + 2 gives 0001 in 16 bits, and with one bit the addition
    // is an exclusive or.
    const struct {
        const char* name;
        QByteArray input;
        Predictor predictor;
        std::optional<QByteArray> expected;
    } cases[] = {
        {"PNG: every algorithm", pngRows, {12, 1, 8, 3}, pngDecoded},
        {"PNG: a last row cut short", pngRows.left(6), {10, 1, 8, 3}, bytes({10, 30, 60, 11})},
        {"PNG: an unknown algorithm", bytes({5, 1, 2, 3}), {10, 1, 8, 3}, std::nullopt},
        {"TIFF: two colours", bytes({10, 20, 1, 2, 3, 4}), {2, 2, 8, 3}, bytes({10, 20, 11, 22, 14, 26})},
        {"TIFF: 16 bits, wrapping", bytes({0xFF, 0xFF, 0, 2}), {2, 1, 16, 2}, bytes({0xFF, 0xFF, 0, 1})},
        {"TIFF: one bit", bytes({0b10110000}), {2, 1, 1, 8}, bytes({0b11011111})},
        {"none", "abc", {1, 1, 8, 1}, "abc"},
        {"three bits a component", "abc", {2, 1, 3, 1}, std::nullopt},
        {"predictor 3", "abc", {3, 1, 8, 1}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PDFObjectFile::unpredict(c.input, c.predictor), c.expected) << c.name;
}
