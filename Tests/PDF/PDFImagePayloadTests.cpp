/*
 * Pins down what imagePayload returns for one PDF object and what it charges to the decode budget.
 * Small documents are built in memory around a stream whose dictionary and data vary. The first
 * test sorts such streams into three outcomes: JPEG bytes, unreadable, or no payload at all. The
 * second follows one budget as inflation spends it, down to zero.
 */
#include "Moltra/PDF/PDFObjectFile.h"

#include "PDFTestSupport.h"

#include <gtest/gtest.h>

using namespace moltra;
using namespace moltra::test_support;

namespace {

using ImagePayload = PDFObjectFile::ImagePayload;
using DecodeBudget = PDFObjectFile::DecodeBudget;

constexpr qint64 MiB = 1024 * 1024;

// Dictionary entries without the surrounding << >>, so that cases can append a filter or write the
// whole object by hand.
const QByteArray image = "/Subtype /Image /Width 8 /Height 8";

// Object 5 is the one under test, and object 9 is the target of the case that gives its subtype as
// "9 0 R". Each call starts a fresh budget, so no case can use up another's; what is left is
// passed out on request.
std::optional<ImagePayload> payloadOf(const QByteArray& body, qint64* remaining = nullptr) {
    const PDFObjectFile file = objectFile({{5, body}, {9, "/Image"}});
    DecodeBudget budget;
    auto payload = file.imagePayload(5, budget);
    if (remaining != nullptr)
        *remaining = budget.remaining;
    return payload;
}

} // namespace

// A JPEG result also records whether Flate layers had to be removed. Unreadable covers images that
// are or may be JPEG but whose bytes cannot be extracted, such as an unsupported filter chain. An
// empty result means the object is not an image stream, or is an image with no sign of JPEG data.
TEST(PDFImagePayload, JPEGBytesPlainOrInsideFlateLayers) {
    const QByteArray jpeg = smallJPEG();
    const QByteArray wrapped = zlibCompress(jpeg);
    struct Case {
        const char* name;
        QByteArray body;
        std::optional<ImagePayload> expected;
    };
    // Near misses sit side by side: /JPXDecode alone gives nothing, but a mention of DCT elsewhere
    // in the dictionary makes it unreadable. The mention counts in any case and when escaped, as
    // /#44#43#54 spells /DCT.
    const Case cases[] = {
        {"/DCTDecode", streamBody(image + " /Filter /DCTDecode", jpeg), ImagePayload::jpeg(jpeg, false)},
        {"/DCTDecode with /DecodeParms",
         streamBody(image + " /Filter /DCTDecode /DecodeParms << /ColorTransform 0 >>", jpeg),
         ImagePayload::jpeg(jpeg, false)},
        {"[/DCT]", streamBody(image + " /Filter [/DCT]", jpeg), ImagePayload::jpeg(jpeg, false)},
        {"[/FlateDecode /DCTDecode]", streamBody(image + " /Filter [/FlateDecode /DCTDecode]", wrapped),
         ImagePayload::jpeg(jpeg, true)},
        {"[/Fl /DCT]", streamBody(image + " /Filter [/Fl /DCT]", wrapped), ImagePayload::jpeg(jpeg, true)},
        {"two Flate layers",
         streamBody(image + " /Filter [/FlateDecode /FlateDecode /DCTDecode]", zlibCompress(wrapped)),
         ImagePayload::jpeg(jpeg, true)},
        {"subtype through a reference", streamBody("/Subtype 9 0 R /Filter /DCTDecode", jpeg),
         ImagePayload::jpeg(jpeg, false)},
        {"width and height without a subtype", streamBody("/Width 1 /Height 1 /Filter /DCTDecode", jpeg),
         ImagePayload::jpeg(jpeg, false)},
        {"Flate layer with /DecodeParms",
         streamBody(image + " /Filter [/FlateDecode /DCTDecode] /DecodeParms [null null]", wrapped),
         ImagePayload::unreadable()},
        {"[/ASCII85Decode /DCTDecode]", streamBody(image + " /Filter [/ASCII85Decode /DCTDecode]", jpeg),
         ImagePayload::unreadable()},
        {"[/DCTDecode /FlateDecode]", streamBody(image + " /Filter [/DCTDecode /FlateDecode]", wrapped),
         ImagePayload::unreadable()},
        {"filter is a number", streamBody(image + " /Filter 7", jpeg), ImagePayload::unreadable()},
        {"DCT data that is no JPEG", streamBody(image + " /Filter /DCTDecode", "GIF89a"), ImagePayload::unreadable()},
        {"inflated data that is no JPEG",
         streamBody(image + " /Filter [/FlateDecode /DCTDecode]", zlibCompress("GIF89a")), ImagePayload::unreadable()},
        {"DCT data past its length",
         "<< " + image + " /Filter /DCTDecode /Length 99 >>\nstream\n" + jpeg + "\nendstream",
         ImagePayload::unreadable()},
        {"Flate image that is no JPEG", streamBody(image + " /Filter /FlateDecode", zlibCompress("pixels")),
         std::nullopt},
        {"JPEG stored without a filter", streamBody(image, jpeg), ImagePayload::unreadable()},
        {"/JPXDecode", streamBody(image + " /Filter /JPXDecode", "jp2"), std::nullopt},
        {"/JPXDecode with a key mentioning dct", streamBody(image + " /Filter /JPXDecode /Note /wasdct", "jp2"),
         ImagePayload::unreadable()},
        {"a string mentioning DcT", streamBody(image + " /Filter /JPXDecode /Note (from DcT)", "jp2"),
         ImagePayload::unreadable()},
        {"a mention written with escapes", streamBody(image + " /Filter /JPXDecode /#44#43#54 1", "jp2"),
         ImagePayload::unreadable()},
        {"form with width and height", streamBody("/Subtype /Form /Width 1 /Height 1 /Filter /DCTDecode", jpeg),
         std::nullopt},
        {"width alone", streamBody("/Width 1 /Filter /DCTDecode", jpeg), std::nullopt},
        {"not a stream", "<< " + image + " /Filter /DCTDecode >>", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(payloadOf(c.body), c.expected) << c.name;
}

// Reads the budget left after single images first, then shares one budget among four oversized
// ones.
TEST(PDFImagePayload, InflationIsChargedToTheImageBudget) {
    const QByteArray jpeg = smallJPEG();
    qint64 remaining = 0;
    (void)payloadOf(streamBody(image + " /Filter [/FlateDecode /DCTDecode]", zlibCompress(jpeg)), &remaining);
    // The charge is the inflated size, not the compressed size stored in the file.
    EXPECT_EQ(remaining, 160 * MiB - jpeg.size());
    (void)payloadOf(streamBody(image + " /Filter /DCTDecode", jpeg), &remaining);
    EXPECT_EQ(remaining, 160 * MiB) << "plain JPEG bytes are not decoded";

    // Each bomb costs its 64 MiB cap; the third finds 32 MiB left and spends them.
    const QByteArray bombImage = streamBody(image + " /Filter [/FlateDecode /DCTDecode]", flateBomb());
    // Four separate objects with the same body, so each is inflated and charged on its own.
    const PDFObjectFile file = objectFile({{5, bombImage}, {6, bombImage}, {7, bombImage}, {8, bombImage}});
    DecodeBudget budget;
    // From 160 MiB: 160 - 64 = 96, 96 - 64 = 32, then the last 32 are spent, and the fourth image
    // finds nothing left. The balance stops at zero and never goes negative.
    const qint64 expectedAfter[] = {96 * MiB, 32 * MiB, 0, 0};
    for (qint64 number = 5; number <= 8; ++number) {
        // Running out of budget must still give unreadable, as for the fourth image, and not an
        // empty result, which would say there was no JPEG to report.
        EXPECT_EQ(file.imagePayload(number, budget), ImagePayload::unreadable()) << number;
        EXPECT_EQ(budget.remaining, expectedAfter[number - 5]) << number;
    }
}
