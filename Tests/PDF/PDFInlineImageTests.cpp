/*
 * Checks how PDFObjectFile finds inline images in the bytes of a PDF content stream. inlineImages
 * yields, for an image it records, the byte range of the data, the range of the length value if
 * there is one, and a payload; an empty list means there was nothing to record, while nullopt
 * means the stream as a whole was refused. Fixed streams come first, then limits, the static
 * helpers, inputs built to make scanning slow, and random streams whose images are known by
 * construction. Expected ranges are offsets into the scanned stream itself, so editing a literal
 * shifts them.
 */
#include "Moltra/PDF/PDFObjectFile.h"

#include "PDFTestSupport.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace moltra;
using namespace moltra::test_support;

namespace {

using InlineImage = PDFObjectFile::InlineImage;
using ImagePayload = PDFObjectFile::ImagePayload;
using Range = PDFObjectFile::Range;

// A JPEG whose APP1 holds a thumbnail ending FF D9 followed by " EI ": the first end-marker
// candidate cuts the APP1 segment short and does not parse.
QByteArray jpegWithThumbnail() {
    // The explicit 6 keeps the two NUL bytes after Exif; built from the literal alone, the array
    // would end before the first of them.
    return smallJPEG(QByteArray("Exif\0\0", 6) + QByteArray("\xFF\xD8\xFF\xD9", 4) + " EI ");
}

// Takes the range from the first occurrence of the JPEG in the stream, so the JPEG must occur
// there. Leaving out the length stands for a dictionary without /L or /Length.
InlineImage dctImage(const QByteArray& stream, const QByteArray& jpeg, std::optional<Range> length = {}) {
    const qint64 start = stream.indexOf(jpeg);
    return {{start, start + jpeg.size()}, length, ImagePayload::jpeg(jpeg, false)};
}

} // namespace

TEST(PDFInlineImages, FindsAndDelimitsEachImage) {
    const QByteArray jpeg = smallJPEG();
    const QByteArray thumbed = jpegWithThumbnail();
    const QByteArray pixels = "\x01\x02\x03 EIx\x04"; // "EI" not followed by a delimiter is data
    // The image is not recorded, but its end must still be found: the scan has to pass the EI
    // followed by x and stop at the one before Q.
    const QByteArray raw = "q BI /W 2 /H 1 /BPC 8 /CS /G ID " + pixels + " EI Q";
    // The text up to and including the space after ID is 16 bytes long, hence the start of 16
    // below; the newline before EI is not part of the range.
    const QByteArray rawJPEG = "BI /W 1 /H 1 ID " + jpeg + "\nEI";
    const QByteArray dct = "BT (BI in a string) Tj /BI ET\nBI /W 1 /H 1 /F /DCT /L 1234 ID " + jpeg + "\nEI Q";
    // /Length 9 is less than the 14 bytes of the thumbnail segment's content alone, yet the
    // expected range covers the whole JPEG: the end is found from the data, and the length value
    // is merely located.
    const QByteArray two = "BI /F /DCT ID " + jpeg + " EI BI /Filter /DCTDecode /Length 9 ID\n" + thumbed + "\rEI";
    // With another filter in front, the thumbnail's own FF D9 before " EI " ends the data,
    // although the same JPEG under a lone /DCT runs to its real end.
    const QByteArray ahxDCT = "BI /F [/AHx /DCT] ID " + thumbed + "\nEI";
    const QByteArray nullFilter = "BI /F null ID abc EI";
    // #46 is the name escape for the letter F, so this key equals /F.
    const QByteArray escapedKey = "BI /#46 /DCT ID " + jpeg + " EI";
    // One byte after ID is skipped whatever it is, here the slash, so the data starts at 11 with
    // the first byte of the JPEG.
    const QByteArray delimiterAfterID = "BI /W 1 ID/" + jpeg + " EI";
    // The data starts at 25, and xyz with FF D9 makes 5 bytes, hence 25 to 30. The 3 after /L, at
    // offset 20, disagrees with that and does not shorten the range.
    const QByteArray flateDCT = "BI /F [/Fl /DCT] /L 3 ID xyz\xFF\xD9 EI";

    struct Case {
        const char* name;
        QByteArray stream;
        std::optional<QList<InlineImage>> expected;
    };
    const Case cases[] = {
        {"empty", "", QList<InlineImage>{}},
        {"white-space and comments", "  % BI ID EI\n\t", QList<InlineImage>{}},
        {"no BI", "BT /F1 12 Tf (Hi) Tj ET", QList<InlineImage>{}},
        {"uncompressed pixels are delimited, not recorded", raw, QList<InlineImage>{}},
        {"JPEG bytes without a filter", rawJPEG,
         QList<InlineImage>{{{16, 16 + jpeg.size()}, std::nullopt, ImagePayload::unreadable()}}},
        {"DCT image after BI in a string and a name", dct,
         QList<InlineImage>{dctImage(dct, jpeg, Range{dct.indexOf("1234"), dct.indexOf("1234") + 4})}},
        {"two images, the second past a thumbnail's EI", two,
         QList<InlineImage>{dctImage(two, jpeg),
                            dctImage(two, thumbed, Range{two.indexOf("9 ID"), two.indexOf("9 ID") + 1})}},
        {"DCT behind another filter ends at the first candidate", ahxDCT,
         QList<InlineImage>{{{21, ahxDCT.indexOf("\xFF\xD9") + 2}, std::nullopt, ImagePayload::unreadable()}}},
        {"Flate and DCT, not parsed", flateDCT,
         QList<InlineImage>{{{25, 30}, Range{20, 21}, ImagePayload::unreadable()}}},
        {"unreadable filter", nullFilter, QList<InlineImage>{{{14, 17}, std::nullopt, ImagePayload::unreadable()}}},
        {"key written with escapes", escapedKey, QList<InlineImage>{dctImage(escapedKey, jpeg)}},
        {"delimiter as the byte after ID", delimiterAfterID,
         QList<InlineImage>{{{11, 11 + jpeg.size()}, std::nullopt, ImagePayload::unreadable()}}},
        {"number instead of a key", "BI 12 ID abc EI", std::nullopt},
        {"dictionary never closed by ID", "BI /W 1 /H 1", std::nullopt},
        {"no EI after the data", "BI /W 1 ID abc", std::nullopt},
        {"DCT data with no end marker", "BI /F /DCT ID " + jpeg.left(jpeg.size() - 2) + " EI", std::nullopt},
        {"image before a broken one is dropped too", rawJPEG + " BI /W", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PDFObjectFile::inlineImages(c.stream), c.expected) << c.name;
}

TEST(PDFInlineImages, DictionaryAndCandidateLimits) {
    // The two calls differ in the number of pairs alone, so the step from a list to nullopt marks
    // the limit. The abc data has no filter, so the accepted stream records no image.
    const auto withPairs = [](int pairs) {
        QByteArray stream = "BI";
        for (int i = 0; i < pairs; ++i)
            stream += " /K" + QByteArray::number(i) + " " + QByteArray::number(i);
        return stream + " ID abc EI";
    };
    EXPECT_EQ(PDFObjectFile::inlineImages(withPairs(63)), QList<InlineImage>{});
    EXPECT_EQ(PDFObjectFile::inlineImages(withPairs(64)), std::nullopt);

    // Each inner thumbnail end followed by EI is a candidate that does not parse; the real end
    // comes after them and is accepted as the 16th candidate, refused as the 17th.
    const auto withInnerCandidates = [](int count) {
        // Each repeat brings its own white space on both sides of EI; without it the letters would
        // not count as the end of an image.
        const QByteArray jpeg = smallJPEG(QByteArray("Exif\0\0", 6) + QByteArray("\xFF\xD9 EI ").repeated(count));
        return "BI /F /DCT ID " + jpeg + " EI";
    };
    const auto fifteen = PDFObjectFile::inlineImages(withInnerCandidates(15));
    // The lines below dereference the optional and take the front of the list, so the test must
    // stop here if either is empty.
    ASSERT_TRUE(fifteen.has_value());
    ASSERT_EQ(fifteen->size(), 1);
    EXPECT_EQ(fifteen->front().payload.kind, ImagePayload::Kind::jpeg);
    EXPECT_EQ(PDFObjectFile::inlineImages(withInnerCandidates(16)), std::nullopt);
}

// An absent or empty filter is a valid empty list, while null or a number among the names gives
// nullopt. An unclosed array keeps the names read so far, and RL comes back as written where the
// other short names are expanded.
TEST(PDFInlineImages, Filters) {
    const struct {
        const char16_t* text;
        std::optional<QStringList> expected;
    } cases[] = {
        {u"/DCT", QStringList{"DCTDecode"}},
        {u"[/Fl /AHx /A85 /RL]", QStringList{"FlateDecode", "ASCIIHexDecode", "ASCII85Decode", "RL"}},
        {u"[]", QStringList{}},
        {u"", QStringList{}},
        {u"[/DCT", QStringList{"DCTDecode"}},
        {u"[/DCT (", QStringList{"DCTDecode"}}, // a value that cannot be measured ends the list
        {u"null", std::nullopt},
        {u"[/DCT 1]", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PDFObjectFile::inlineImageFilters(QStringView(c.text)), c.expected)
            << QString::fromUtf16(c.text).toStdString();

    // The result is the offset just after EI, and the end of the bytes serves as a delimiter. In
    // "abEI EI/" the EI at 2 has no white space before it, so the one at 5 counts and gives 7.
    EXPECT_EQ(PDFObjectFile::inlineImageEnd("ab EI", 0), 5);
    EXPECT_EQ(PDFObjectFile::inlineImageEnd("abEI EI/", 0), 7);
    EXPECT_EQ(PDFObjectFile::inlineImageEnd("a EIx", 0), std::nullopt);
    EXPECT_EQ(PDFObjectFile::entryRange(u"L", {{"L", {3, 4}}}), (Range{3, 4}));
    EXPECT_EQ(PDFObjectFile::entryRange(u"F", {{"L", {3, 4}}}), std::nullopt);
}

TEST(PDFInlineImages, UnclosedValuesCannotMakeTheScanQuadratic) {
    const qsizetype size = 1024 * 1024;
    // None of these openers is ever closed. Searching for the closer anew from each of 1,048,576
    // positions would take some 5 * 10^11 steps, so the scan has to give up early.
    for (char opener : {'(', '<', '['}) {
        EXPECT_EQ(PDFObjectFile::inlineImages(QByteArray(size, opener)), QList<InlineImage>{})
            << "without the bytes BI no image can begin: " << opener;
        EXPECT_EQ(PDFObjectFile::inlineImages(QByteArray(size, opener) + " BI /W 1 ID abc EI"), std::nullopt) << opener;
        // The complete image in front does not help: once the letters BI stand behind the openers,
        // the whole stream is refused.
        EXPECT_EQ(PDFObjectFile::inlineImages("BI /W 1 ID abc EI " + QByteArray(size, opener) + "BI"), std::nullopt)
            << opener;
    }
    QByteArray markers;
    // Each % opens a comment that no line break ends, so skipping it after each of the 300,000 end
    // markers would reread the rest of the data every time.
    for (int i = 0; i < 300000; ++i)
        markers += "\xFF\xD9%";
    EXPECT_EQ(PDFObjectFile::inlineImages("BI /F /DCT ID " + markers), std::nullopt);

    // Well-formed content full of strings, arrays and dictionaries stays far from the allowance.
    QByteArray content;
    // At 75 bytes plus the number, these lines come to about 1.6 MB, more than the 1 MiB inputs
    // refused above, so size alone must not cause a refusal.
    for (int i = 0; i < 20000; ++i)
        content +=
            "BT [(Hello) -250 (World)] TJ /Span << /MCID " + QByteArray::number(i) + " >> BDC <48656c6c6f> Tj EMC ET\n";
    EXPECT_EQ(PDFObjectFile::inlineImages(content + "BI /W 1 ID abc EI"), QList<InlineImage>{});
}

TEST(PDFInlineImages, GeneratedStreamsGiveExactlyTheirImages) {
    // Content made of pieces that hold no BI operator (some hold the letters BI where they do not
    // begin an image) around images whose ranges are known.
    static const QList<QByteArray> pieces = {
        "q",
        "Q",
        "1 0 0 1 10 10 cm",
        "BT",
        "ET",
        "/F1 12 Tf",
        "(BI in a string)",
        "(a (nested\\) BI) string)",
        "<4249>",
        "/BI",
        "/xBI",
        "BIx",
        "xBI",
        "BIBI",
        "EI",
        "ID",
        "% BI ID EI comment\n",
        "[ (BI) 10 /BI [BI] ]",
        "<< /BI 1 /S << /T (BI) >> >> BDC",
        "EMC",
        ")",
        ">",
        "]",
        "{",
        "}",
        "B",
        "I",
        "1 0 R",
    };
    // NUL is white space in PDF; it needs the explicit length 1, since the plain literal would
    // give an empty array.
    static const QList<QByteArray> blanks = {" ", "\n", "\r\n", "\t", QByteArray("\0", 1), "\f", "  "};
    const QByteArray jpeg = smallJPEG();
    // The fixed seed repeats the same streams in each run, so a failure can be reproduced.
    QRandomGenerator random(110);
    for (int round = 0; round < 2000; ++round) {
        QByteArray stream;
        QList<InlineImage> expected;
        const int count = int(random.bounded(1, 30));
        for (int i = 0; i < count; ++i) {
            // A blank before each piece keeps neighbours apart; "B" followed directly by "I" would
            // otherwise form a BI operator that expected knows nothing of.
            stream += blanks[random.bounded(blanks.size())];
            const int kind = int(random.bounded(10));
            if (kind == 0) {
                stream += "BI /W 1 /H 1 /F /DCT /L " + QByteArray::number(jpeg.size()) + " ID ";
                // Steps back over " ID ", 4 bytes, and the digits: for a three-digit size the
                // value starts 7 bytes before the data.
                const qint64 length = stream.size() - 4 - QByteArray::number(jpeg.size()).size();
                // The range starts at the current size of the stream, so this must run before the
                // JPEG is appended.
                expected.append({{stream.size(), stream.size() + jpeg.size()},
                                 Range{length, length + QByteArray::number(jpeg.size()).size()},
                                 ImagePayload::jpeg(jpeg, false)});
                stream += jpeg + " EI";
            } else if (kind == 1) {
                // Pixels with the JPEG signature and no DCT filter, free of any "E".
                QByteArray pixels("\xFF\xD8\xFF", 3);
                // Letters BI, openers and % inside the pixels must be passed over as raw data.
                // With no E among them, the first EI is the true end.
                for (int b = int(random.bounded(40)); b > 0; --b)
                    pixels += "BI()[<%\x80\xFF "[random.bounded(10)];
                stream += "BI /W 2 /CS /G ID\n";
                expected.append(
                    {{stream.size(), stream.size() + pixels.size()}, std::nullopt, ImagePayload::unreadable()});
                // The pixels may end in a space, which stays in the range; just the newline added
                // here is left out.
                stream += pixels + "\nEI";
            } else {
                // Stray closers are among the pieces, but no piece leaves a string, array or
                // dictionary open, as that would refuse the stream. The comment piece carries its
                // own newline so that it cannot swallow a following image.
                stream += pieces[random.bounded(pieces.size())];
            }
        }
        stream += blanks[random.bounded(blanks.size())];
        ASSERT_EQ(PDFObjectFile::inlineImages(stream), expected) << stream.toStdString();
    }
}
