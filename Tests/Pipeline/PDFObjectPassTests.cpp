// The object pass of the PDF rebuild: private application data by the plan, photos in image
// objects and inline in content streams cleaned without being compressed again, and the report.

#include "Moltra/Model/MetadataSnapshot.h"
#include "Moltra/PDF/PDFObjectFile.h"
#include "Moltra/Pipeline/KelvoEngine.h"

#include "PDF/PDFTestSupport.h"
#include "Support/Support.h"

#include <gtest/gtest.h>

namespace moltra {
namespace {

using test_support::objectFile;
using test_support::readFixture;
using test_support::streamBody;
using test_support::zlibCompress;

// Read once and shared, so tests can compare cleaned data with exactly the bytes they put in.
const QByteArray& photo() {
    static const QByteArray bytes = readFixture("jpeg/tagged.jpg"); // GPS, camera, artist, date
    return bytes;
}

// Keeps order and repeats, so comparing with a list of one identifier also checks that it was
// reported just once.
QStringList identifiers(const QList<MetadataField>& fields) {
    QStringList out;
    for (const MetadataField& field : fields)
        out.append(field.identifier);
    return out;
}

// Either sign is enough: a GPS field left behind without a usable coordinate still counts as a
// position.
bool hasGPS(const QByteArray& jpeg) {
    const MetadataSnapshot snapshot = MetadataSnapshot::fromJPEG(jpeg);
    return snapshot.coordinate.has_value()
           || std::any_of(snapshot.fields.cbegin(), snapshot.fields.cend(),
                          [](const MetadataField& field) { return field.identifier.startsWith(u"exif.gps"); });
}

// Looks for one field outside the location category. Tests that remove only the location use it to
// show that the rest of the photo's metadata was left alone.
bool hasCamera(const QByteArray& jpeg) {
    const MetadataSnapshot snapshot = MetadataSnapshot::fromJPEG(jpeg);
    return std::any_of(snapshot.fields.cbegin(), snapshot.fields.cend(),
                       [](const MetadataField& field) { return field.identifier == u"exif.ifd0.010F"; });
}

// For objects the test knows to be streams; one that has no stream parts makes value() throw,
// which fails the test.
QByteArray dataOf(const PDFObjectFile& file, qint64 number) { return file.streamParts(number).value().data; }

// A catalog with private data and XMP, one page with private data and its own XMP, the page's
// content, and the private data and XMP streams they point at.
PDFObjectFile hiddenDataFile() {
    // Both /PieceInfo entries lead to stream 6, but the catalog and the page have separate XMP
    // streams, 5 and 7, so a test can tell which of the two references went.
    return objectFile({
        {1, "<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R /PieceInfo << /App << /Private 6 0 R >> >> >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R "
            "/PieceInfo << /Illustrator << /Private 6 0 R >> >> /Metadata 7 0 R >>"},
        {4, streamBody("", "0 0 m 10 10 l S")},
        {5, streamBody("/Type /Metadata /Subtype /XML", "<x:xmpmeta/>")},
        {6, streamBody("", "private layout data")},
        {7, streamBody("/Type /Metadata /Subtype /XML", "<x:xmpmeta/>")},
    });
}

TEST(PDFObjectPass, HiddenDataFollowsThePlan) {
    // An override decides before the categories do: it removes the data with no category chosen,
    // and keeps it although software is chosen.
    const struct {
        const char* name;
        QSet<MetadataCategory> categories;
        QHash<QString, bool> overrides;
        bool removes;
    } cases[] = {
        {"nothing", {}, {}, false},
        {"other categories only", {MetadataCategory::location, MetadataCategory::identity}, {}, false},
        {"software", {MetadataCategory::software}, {}, true},
        {"override on", {}, {{"pdf.objectData", true}}, true},
        {"override off", {MetadataCategory::software}, {{"pdf.objectData", false}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PDFObjectFile file = hiddenDataFile();
        // Two dictionaries lose their /PieceInfo, yet the report names the removal once.
        const QList<MetadataField> report = KelvoEngine::cleanPDFObjects(file, c.categories, c.overrides);
        EXPECT_EQ(identifiers(report), c.removes ? QStringList{"pdf.objectData"} : QStringList{});
        const QString catalog = file.dictionaryText(1).value();
        const QString page = file.dictionaryText(3).value();
        EXPECT_EQ(catalog.contains(u"/PieceInfo"), !c.removes);
        EXPECT_EQ(page.contains(u"/PieceInfo"), !c.removes);
        // The page's XMP reference goes or stays together with its /PieceInfo, under the same
        // decision.
        EXPECT_EQ(page.contains(u"/Metadata"), !c.removes);
        // The catalog's XMP is the rebuild's concern, never the pass's.
        EXPECT_TRUE(catalog.contains(u"/Metadata 5 0 R"));
        // What the keys pointed at stays for the reachability pass.
        EXPECT_EQ(file.objects.size(), 7);
    }
}

TEST(PDFObjectPass, PhotosInImageObjectsAreCleanedAndNeverCompressedAgain) {
    const QByteArray image = "/Type /XObject /Subtype /Image /Width 32 /Height 24 /ColorSpace /DeviceRGB "
                             "/BitsPerComponent 8";
    // The page tree is empty, so no page leads to either image: the pass has to find them by going
    // through the objects themselves. Object 8 holds the bare JPEG, object 9 the same JPEG inside
    // a Flate layer.
    PDFObjectFile file = objectFile({
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [] /Count 0 >>"},
        {8, streamBody(image + " /Filter /DCTDecode", photo())},
        {9, streamBody(image + " /Filter [/FlateDecode /DCTDecode]", zlibCompress(photo()))},
    });
    const QList<MetadataField> report = KelvoEngine::cleanPDFObjects(file, {MetadataCategory::location}, {});
    EXPECT_EQ(identifiers(report), QStringList{"pdf.imageMetadata.location"});

    for (const qint64 number : {8, 9}) {
        SCOPED_TRACE(number);
        const QByteArray data = dataOf(file, number);
        // A JPEG begins with these two bytes, so the stored data is the photo itself and no longer
        // its Flate form.
        EXPECT_TRUE(data.startsWith("\xFF\xD8"));
        EXPECT_FALSE(hasGPS(data));
        EXPECT_TRUE(hasCamera(data)); // the device category was not asked for
        const QHash<QString, QString> entries = file.streamParts(number)->entries;
        // A photo changes size when its metadata goes, so a /Length left as it was would make
        // readers stop at the wrong byte.
        EXPECT_EQ(entries.value("Length").toLongLong(), data.size());
        EXPECT_EQ(entries.value("Filter"), "/DCTDecode"); // one Flate layer taken off, nothing added
    }
    // An image whose only filter was DCT keeps its entry as written; the new /Length leads.
    EXPECT_TRUE(file.dictionaryText(8)->startsWith(u"<< /Length "));
    EXPECT_TRUE(file.dictionaryText(8)->contains(u"/Filter /DCTDecode"));
}

TEST(PDFObjectPass, PhotoOverridesWinOverCategories) {
    const QByteArray image = "/Type /XObject /Subtype /Image /Width 32 /Height 24 /Filter /DCTDecode";
    // The last case names a field as a photo on its own would report it. Inside a PDF that
    // identifier selects nothing, and the position stays.
    const struct {
        const char* name;
        QSet<MetadataCategory> categories;
        QHash<QString, bool> overrides;
        bool gpsLeft;
    } cases[] = {
        {"category", {MetadataCategory::location}, {}, false},
        {"override keeps", {MetadataCategory::location}, {{"pdf.imageMetadata.location", false}}, true},
        {"override removes", {}, {{"pdf.imageMetadata.location", true}}, false},
        {"unrelated override", {}, {{"exif.gps.0002", true}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PDFObjectFile file = objectFile({{1, "<< /Type /Catalog >>"}, {8, streamBody(image, photo())}});
        KelvoEngine::cleanPDFObjects(file, c.categories, c.overrides);
        EXPECT_EQ(hasGPS(dataOf(file, 8)), c.gpsLeft);
        // Where nothing was to be removed, it isn't enough that the position is still there: the
        // photo must come back byte for byte.
        if (c.gpsLeft) {
            EXPECT_EQ(dataOf(file, 8), photo());
        }
    }
}

// One page whose content draws `content`, stored with the given extra entries.
PDFObjectFile pageWithContent(const QByteArray& content, const QByteArray& entries) {
    // The content is object 4, the number the tests below read back. `entries` must describe how
    // `content` is encoded, since it is stored as given.
    return objectFile({
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>"},
        {4, streamBody(entries, content)},
    });
}

// With `withLength`, /L states the exact size of the photo, so a reader can step over the data.
// Without it, the reader has to find the closing EI among binary bytes, which is the harder case
// for the pass.
QByteArray inlineJPEG(bool withLength) {
    QByteArray dictionary = "BI /W 32 /H 24 /CS /RGB /BPC 8 /F /DCT";
    if (withLength)
        dictionary += " /L " + QByteArray::number(photo().size());
    return "q 32 0 0 24 0 0 cm " + dictionary + " ID " + photo() + " EI Q\n";
}

// PNG predictor rows of `columns` bytes, each tagged "none".
QByteArray pngRowsTaggedNone(const QByteArray& data, qsizetype columns) {
    // Each row gains one byte in front. With 100 columns, 250 bytes become rows of 100, 100 and 50
    // and take 253 bytes; the last row isn't padded, so the decoder may meet a short one.
    QByteArray rows;
    for (qsizetype start = 0; start < data.size(); start += columns)
        rows += '\0' + data.mid(start, columns);
    return rows;
}

// Working from the last image back keeps the positions found for earlier ones valid. Were the
// first photo cut by 50 bytes before the others, the second and third would each begin 50 bytes
// ahead of where they were found.
TEST(PDFObjectPass, InlinePhotosAreReplacedLastFirstAndTheStreamIsStoredDecoded) {
    const QByteArray content = "0 0 m 10 10 l S\n" + inlineJPEG(true) + inlineJPEG(false) + inlineJPEG(true);
    // Three ways of storing the same content, so the checks below hold for each. In the last,
    // /Columns has to match the row width given to pngRowsTaggedNone().
    const struct {
        QByteArray entries, data;
    } encodings[] = {
        {"/Filter /FlateDecode", zlibCompress(content)},
        {"/Filter /LZWDecode /DecodeParms << /EarlyChange 1 >>", test_support::lzw(content)},
        {"/Filter /Fl /DecodeParms << /Predictor 12 /Columns 100 >>", zlibCompress(pngRowsTaggedNone(content, 100))},
    };
    for (const auto& encoding : encodings) {
        SCOPED_TRACE(encoding.entries.toStdString());
        PDFObjectFile file = pageWithContent(encoding.data, encoding.entries);
        const QList<MetadataField> report = KelvoEngine::cleanPDFObjects(file, {MetadataCategory::location}, {});
        // Three photos are cleaned, but the report names the removal once.
        EXPECT_EQ(identifiers(report), QStringList{"pdf.imageMetadata.location"});

        const PDFObjectFile::StreamParts parts = file.streamParts(4).value();
        // The data is now stored decoded, so both entries have to go: a reader that still found
        // them would try to decode plain content.
        EXPECT_FALSE(parts.entries.contains("Filter"));
        EXPECT_FALSE(parts.entries.contains("DecodeParms"));
        EXPECT_EQ(parts.entries.value("Length").toLongLong(), parts.data.size());
        EXPECT_TRUE(parts.data.startsWith("0 0 m 10 10 l S\n"));

        // Reading the result again also tests its layout. A stale /L would send the reader to the
        // wrong end of an image, and the count or the payloads would no longer fit.
        const auto images = PDFObjectFile::inlineImages(parts.data);
        ASSERT_TRUE(images);
        ASSERT_EQ(images->size(), 3);
        for (qsizetype i = 0; i < images->size(); ++i) {
            SCOPED_TRACE(i);
            const PDFObjectFile::InlineImage& image = images->at(i);
            ASSERT_EQ(image.payload.kind, PDFObjectFile::ImagePayload::Kind::jpeg);
            EXPECT_FALSE(hasGPS(image.payload.data));
            EXPECT_TRUE(hasCamera(image.payload.data));
            // The range must cover the photo exactly, without the space before EI.
            EXPECT_EQ(image.dataRange.length(), image.payload.data.size());
            // The length entry of the first and last image follows the new data; the middle one has none.
            EXPECT_EQ(image.lengthValueRange.has_value(), i != 1);
            if (image.lengthValueRange) {
                // Compares the digits as written in the stream, so padding or a leftover digit
                // from the old length would show.
                EXPECT_EQ(parts.data.sliced(image.lengthValueRange->start, image.lengthValueRange->length()),
                          QByteArray::number(image.payload.data.size()));
            }
        }
    }
}

TEST(PDFObjectPass, ContentStreamsThatCannotBeDecodedOrHoldNothingToCleanStayAsStored) {
    const QByteArray content = inlineJPEG(true);
    // In each case the content holds a photo with a position, so a pass that went ahead regardless
    // would change the stream. The JBIG2 case stores that content unencoded: the pass must go by
    // the declared filter, not by what the bytes look like.
    const struct {
        const char* name;
        QByteArray data, entries;
        QSet<MetadataCategory> categories;
    } cases[] = {
        {"a predictor no reader knows",
         zlibCompress(content),
         "/Filter /FlateDecode /DecodeParms << /Predictor 3 >>",
         {MetadataCategory::location}},
        {"an image filter", content, "/Filter /JBIG2Decode", {MetadataCategory::location}},
        {"nothing targeted", zlibCompress(content), "/Filter /FlateDecode", {MetadataCategory::colorProfile}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PDFObjectFile file = pageWithContent(c.data, c.entries);
        // Taken from the stored body and not from decoded data, so a stream that was only unpacked
        // or compressed anew would also count as changed.
        const QByteArray before = file.objects.value(4).body;
        KelvoEngine::cleanPDFObjects(file, c.categories, {});
        EXPECT_EQ(file.objects.value(4).body, before);
    }
}

} // namespace
} // namespace moltra
