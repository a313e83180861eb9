/*
 * Checks the tally of what the parts of a PDF reveal: photos with metadata of their own, private
 * application data and a first position. The first tests pin the tally itself, from counting and
 * labels to the fields made from it and the merging of two tallies. The others fill it in two
 * ways. One walks from the pages through PDFObjectReader and reaches what they refer to; the other
 * scans the objects of a PDFObjectFile, referenced or not, and also looks for inline images in
 * content streams.
 */
#include "Moltra/PDF/PDFInspection.h"
#include "Moltra/PDF/PDFObjectFile.h"

#include "PDFBuilder.h"
#include "PDFTestSupport.h"

#include <gtest/gtest.h>

using namespace moltra;
using namespace moltra::test_support;
using PDFInspection::EmbeddedFindings;

namespace {

// The tests rely on this photo having a position near 38.7223, -9.1393 and on its whole degrees,
// 38, which tell it from the altered copies.
QByteArray taggedJPEG() { return readFixture(QStringLiteral("jpeg/tagged.jpg")); }

// tagged.jpg with its latitude's degrees (38, a big-endian rational 38/1) changed.
QByteArray withLatitudeDegrees(int degrees) {
    QByteArray jpeg = taggedJPEG();
    // 38 is 0x26. The length is passed because the literal starts with a zero byte and would
    // otherwise give an empty array.
    const QByteArray from("\0\0\0\x26\0\0\0\x01", 8);
    const qsizetype at = jpeg.indexOf(from);
    // The eight bytes must occur exactly once, or a different value could be the one changed. If
    // they do not, the empty result is no JPEG and the tests that count the photo fail.
    if (at < 0 || jpeg.indexOf(from, at + 1) >= 0)
        return {};
    // Byte 3 is the lowest of the big-endian numerator, so 40 turns 38/1 into 40/1. Minutes and
    // seconds stay, which is why tests compare the whole degrees.
    jpeg[at + 3] = char(degrees);
    return jpeg;
}

// A JPEG that reveals nothing: a JFIF header, a colour profile, and EXIF holding only the
// orientation (a field the picture needs).
QByteArray revealsNothingJPEG() {
    const auto segment = [](quint8 marker, const QByteArray& payload) {
        // A JPEG segment's length covers its own two bytes but not the marker, so the 14-byte JFIF
        // payload is stored as 16, high byte first.
        const qint64 length = payload.size() + 2;
        return QByteArray("\xFF", 1) + char(marker) + char(length >> 8) + char(length & 0xFF) + payload;
    };
    // Without the length of 26 the array would end at the first zero byte, after "MM".
    const QByteArray tiff("MM\0\x2A\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0\0\0\0\0", 26);
    // The end marker follows straight after the segments, with no picture data between them. That
    // is enough for reading metadata, but not for showing a picture.
    return QByteArray("\xFF\xD8", 2) + segment(0xE0, QByteArray("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14))
           + segment(0xE2, QByteArray("ICC_PROFILE\0\x01\x01", 14) + QByteArray(40, 'p'))
           + segment(0xE1, QByteArray("Exif\0\0", 6) + tiff) + QByteArray("\xFF\xD9", 2);
}

QString unreadableLabel() { return QStringLiteral("Photo data Moltra cannot read"); }

// What an unreadable photo holds is unknown, so it is listed under each of these.
const QList<MetadataCategory> unreadableCategories{MetadataCategory::location, MetadataCategory::identity,
                                                   MetadataCategory::device,   MetadataCategory::timestamps,
                                                   MetadataCategory::software, MetadataCategory::thumbnail};

QStringList identifiersOf(const QList<MetadataField>& fields) {
    QStringList identifiers;
    for (const MetadataField& field : fields)
        identifiers.append(field.identifier);
    return identifiers;
}

// The filter is left out because it decides whether the data is looked at as a JPEG; tests that
// need one add it.
const QByteArray imageEntries =
    "/Type /XObject /Subtype /Image /Width 32 /Height 24 /ColorSpace /DeviceRGB /BitsPerComponent 8";

// A document of one page per resources text (pages 10, 11, ...), catalog 1 with `catalogExtra`.
PDFBuilder documentWithPages(const QList<QByteArray>& pageExtras, const QByteArray& catalogExtra = {}) {
    PDFBuilder builder;
    QByteArray kids;
    // Page i is object 10 + i, so /Kids can name the pages before they are written.
    for (qsizetype i = 0; i < pageExtras.size(); ++i)
        kids += QByteArray::number(10 + i) + " 0 R ";
    builder.object(1, "<< /Type /Catalog /Pages 2 0 R " + catalogExtra + " >>");
    builder.object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pageExtras.size()) + " >>");
    for (qsizetype i = 0; i < pageExtras.size(); ++i)
        builder.object(10 + i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] " + pageExtras[i] + " >>");
    return builder;
}

EmbeddedFindings platformFindings(const QByteArray& pdf) {
    const PDFObjectReader reader(pdf);
    // A document the reader refuses gives empty findings, so without this check a test that
    // expects none could pass for the wrong reason. It is EXPECT because ASSERT returns without a
    // value, which does not compile in a function that returns one.
    EXPECT_TRUE(reader.isReadable());
    return PDFInspection::embeddedFindings(reader);
}

} // namespace

// The tally ---------------------------------------------------------------------------------------

TEST(PDFEmbeddedFindings, AnImageIsCountedByTheFieldsItReveals) {
    const auto [fields, coordinate] = PDFInspection::imageFindings(taggedJPEG());
    ASSERT_FALSE(fields.isEmpty());
    // The fields arrive already filtered: protected ones and those of the colour profile and JFIF
    // header are left out. A photo that has nothing else therefore reveals nothing, as the last
    // part of this test shows.
    for (const MetadataField& field : fields) {
        EXPECT_FALSE(field.isProtected) << field.identifier.toStdString();
        EXPECT_NE(field.block, MetadataBlockKind::icc);
        EXPECT_NE(field.block, MetadataBlockKind::jfif);
    }
    ASSERT_TRUE(coordinate);
    EXPECT_NEAR(coordinate->latitude, 38.7223, 1e-4);
    EXPECT_NEAR(coordinate->longitude, -9.1393, 1e-4);

    EmbeddedFindings findings;
    // The tally does not recognise a photo it has had before, so the same bytes twice are two
    // images. Counting a shared image once is up to the code that walks the document.
    findings.addImage(taggedJPEG());
    findings.addImage(taggedJPEG());
    EXPECT_EQ(findings.images, 2);
    EXPECT_EQ(findings.coordinate, coordinate);
    // Rebuilds the expected labels from one photo's fields: by category, in the order first met,
    // without repeats. The second copy must not have changed them.
    QMap<MetadataCategory, QStringList> labels;
    for (const MetadataField& field : fields)
        if (!labels[field.category].contains(field.label))
            labels[field.category].append(field.label);
    EXPECT_EQ(findings.imageLabels, labels);
    EXPECT_TRUE(findings.imageLabels.contains(MetadataCategory::location));

    // Another position later does not replace the first.
    findings.addImage(withLatitudeDegrees(40));
    EXPECT_EQ(findings.images, 3);
    EXPECT_EQ(findings.coordinate, coordinate);

    // Neither a readable JPEG without findings nor data that is no JPEG changes the tally. Data
    // that cannot be read is not counted as an unreadable photo here; that takes a call of
    // addUnreadableImage.
    EmbeddedFindings nothing;
    nothing.addImage(revealsNothingJPEG());
    nothing.addImage("not a JPEG at all");
    EXPECT_EQ(nothing, EmbeddedFindings{});
}

TEST(PDFEmbeddedFindings, AnUnreadableImageShowsUnderSixCategories) {
    EmbeddedFindings findings;
    findings.addUnreadableImage();
    const QList<MetadataField> fields = findings.fields();
    ASSERT_EQ(fields.size(), 6);
    // Comparing by index works because these six categories are the first six in display order. A
    // category inserted among them would shift the comparison.
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const MetadataField& field = fields[i];
        EXPECT_EQ(field.identifier, QStringLiteral("pdf.imageMetadata.") + rawValue(metadataCategoryDisplayOrder()[i]));
        EXPECT_EQ(field.category, metadataCategoryDisplayOrder()[i]);
        EXPECT_EQ(field.label, QStringLiteral("Photo Metadata in Images"));
        EXPECT_EQ(field.displayValue, unreadableLabel());
        EXPECT_EQ(field.note, QStringLiteral("1 photo placed in this PDF still carries its own camera metadata. "
                                             "Removing it does not change how it looks."));
        EXPECT_EQ(field.block, MetadataBlockKind::pdfObjects);
        EXPECT_FALSE(field.byteSize);
        EXPECT_FALSE(field.isProtected);
    }
    // A second one counts but adds no label twice.
    findings.addUnreadableImage();
    EXPECT_EQ(findings.images, 2);
    // The photo count goes up to 2 while each category still has the one label.
    for (MetadataCategory category : unreadableCategories)
        EXPECT_EQ(findings.imageLabels.value(category), QStringList{unreadableLabel()});
}

TEST(PDFEmbeddedFindings, FieldsOfATally) {
    EmbeddedFindings findings;
    EXPECT_TRUE(findings.fields().isEmpty());
    findings.objectDataCount = 4;
    findings.images = 9;
    for (int i = 1; i <= 8; ++i)
        findings.imageLabels[MetadataCategory::location].append(QStringLiteral("L%1").arg(i));
    // Set out of order on purpose: the fields must come out as location, device, other. Identity
    // has an entry with no labels and must give no field.
    findings.imageLabels[MetadataCategory::other] = {QStringLiteral("Odd")};
    findings.imageLabels[MetadataCategory::device] = {QStringLiteral("Make"), QStringLiteral("Model")};
    findings.imageLabels[MetadataCategory::identity] = {};

    const QList<MetadataField> fields = findings.fields();
    EXPECT_EQ(identifiersOf(fields),
              (QStringList{QStringLiteral("pdf.objectData"), QStringLiteral("pdf.imageMetadata.location"),
                           QStringLiteral("pdf.imageMetadata.device"), QStringLiteral("pdf.imageMetadata.other")}));
    const MetadataField& data = fields[0];
    EXPECT_EQ(data.label, QStringLiteral("Hidden App Data"));
    EXPECT_EQ(data.displayValue, QStringLiteral("4 items attached to pages and images"));
    EXPECT_EQ(data.category, MetadataCategory::software);
    EXPECT_EQ(data.block, MetadataBlockKind::pdfObjects);
    EXPECT_EQ(data.note,
              QStringLiteral("Private data that apps such as Illustrator and InDesign attach to pages and images. "
                             "It can include file paths, user names and earlier versions of the artwork."));
    // At most six labels are shown, so L7 and L8 are left out with nothing to say that there were
    // more.
    EXPECT_EQ(fields[1].displayValue, QStringLiteral("L1, L2, L3, L4, L5, and L6"));
    // The number comes from the image count, 9, and not from the eight labels. With more than one
    // photo the whole sentence turns to the plural.
    EXPECT_EQ(fields[1].note, QStringLiteral("9 photos placed in this PDF still carry their own camera metadata. "
                                             "Removing it does not change how they look."));
    EXPECT_EQ(fields[2].displayValue, QStringLiteral("Make and Model"));
}

TEST(PDFEmbeddedFindings, MergingTakesTheLargerCountsBothLabelsAndTheFirstPosition) {
    const GeoCoordinate here{38.5, -9.25, std::nullopt};
    const GeoCoordinate there{40.0, 1.0, 12.0};
    // Within this test the variable hides the helper function of the same name.
    EmbeddedFindings objectFile;
    objectFile.objectDataCount = 5;
    objectFile.images = 2;
    objectFile.imageLabels[MetadataCategory::device] = {QStringLiteral("Make")};
    EmbeddedFindings platform;
    platform.objectDataCount = 1;
    platform.images = 3;
    platform.imageLabels[MetadataCategory::device] = {QStringLiteral("Model"), QStringLiteral("Make")};
    platform.imageLabels[MetadataCategory::location] = {QStringLiteral("Latitude")};
    platform.coordinate = there;

    // Each count is the larger of the two, 5 over 1 and 3 over 2. A sum would count twice what
    // both tallies found in the same document. Labels are joined with the left side's first, so
    // Make stays ahead of Model and is not repeated.
    const EmbeddedFindings merged = objectFile.merged(platform);
    EXPECT_EQ(merged.objectDataCount, 5);
    EXPECT_EQ(merged.images, 3);
    EXPECT_EQ(merged.imageLabels.value(MetadataCategory::device),
              (QStringList{QStringLiteral("Make"), QStringLiteral("Model")}));
    EXPECT_EQ(merged.imageLabels.value(MetadataCategory::location), QStringList{QStringLiteral("Latitude")});
    EXPECT_EQ(merged.coordinate, there);

    // Until here the left side had no position and took the other's. Once it has its own, that one
    // stays, so the order of the two operands matters.
    objectFile.coordinate = here;
    EXPECT_EQ(objectFile.merged(platform).coordinate, here);
}

// The walk through the platform's object reader ----------------------------------------------------

TEST(PDFEmbeddedFindingsPlatform, SharedImagesCountOnceAndPrivateDataIsCounted) {
    const QByteArray photo = taggedJPEG();
    // Catalog /PieceInfo, two pages with /PieceInfo (one through a reference), one image with a
    // /Metadata stream; the image is used by both pages and by a form of the first.
    const QByteArray pdf =
        documentWithPages({"/PieceInfo << /App << /Private (x) >> >> /Resources 20 0 R",
                           "/PieceInfo 30 0 R /Resources << /XObject << /Im 21 0 R >> >>"},
                          "/PieceInfo << /App << /Private (y) >> >> /Metadata 31 0 R")
            .object(20, "<< /XObject << /Im 21 0 R /Fm 22 0 R >> >>")
            .stream(21, imageEntries + " /Filter /DCTDecode /Metadata 31 0 R", photo)
            .stream(22, "/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /Im 21 0 R >> >>",
                    "/Im Do")
            .object(30, "<< /App << /Private (z) >> >>")
            .stream(31, "/Type /Metadata /Subtype /XML", "<x/>")
            .build("<< /Size 32 /Root 1 0 R >>");
    const EmbeddedFindings findings = platformFindings(pdf);
    // The four are the /PieceInfo of the catalog and of both pages, and the /Metadata of the
    // image. The catalog's own /Metadata is left out, and the image's counts once although the
    // image is reached three ways.
    EXPECT_EQ(findings.objectDataCount, 4);
    EXPECT_EQ(findings.images, 1);
    EXPECT_TRUE(findings.coordinate);
    EXPECT_EQ(identifiersOf(findings.fields()).first(), QStringLiteral("pdf.objectData"));
    EXPECT_EQ(findings.fields().first().displayValue, QStringLiteral("4 items attached to pages and images"));
}

TEST(PDFEmbeddedFindingsPlatform, FormsAreFollowedThreeLevelsBelowThePage) {
    const QByteArray photo = taggedJPEG();
    // Page -> form 20 -> form 21 -> form 22 -> form 23; each form's resources hold the next form
    // and an image of its own (images 30 to 34, the last one four levels down).
    const auto pdfWithImageAtLevel = [&](int level) {
        PDFBuilder builder = documentWithPages({"/Resources << /XObject << /F 20 0 R >> >>"});
        // Object 20 + form lies form + 1 levels below the page. Level 1 therefore puts image 30
        // into form 20, and level 4 puts image 33 into form 23.
        for (int form = 0; form < 4; ++form) {
            const QByteArray image =
                form + 1 == level ? " /Im " + QByteArray::number(30 + form) + " 0 R" : QByteArray();
            builder.stream(20 + form,
                           "/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /F "
                               + QByteArray::number(21 + form) + " 0 R" + image + " >> >>",
                           "/F Do");
        }
        // Ends the chain: form 23 names this one, which has no resources.
        builder.stream(24, "/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "");
        // All four photos are written whatever the level, but the forms name just one of them. A
        // count of 1 thus shows that the walk follows references and does not collect every image
        // in the file.
        for (int image = 30; image < 34; ++image)
            builder.stream(image, imageEntries + " /Filter /DCTDecode", photo);
        return builder.build("<< /Size 35 /Root 1 0 R >>");
    };
    EXPECT_EQ(platformFindings(pdfWithImageAtLevel(1)).images, 1);
    EXPECT_EQ(platformFindings(pdfWithImageAtLevel(3)).images, 1);
    // Form 23 is the fourth below the page, so its resources are not read and image 33 is not
    // seen.
    EXPECT_EQ(platformFindings(pdfWithImageAtLevel(4)).images, 0);
}

TEST(PDFEmbeddedFindingsPlatform, OnlyImagesWhoseFilterSaysJPEGAreInspected) {
    const QByteArray photo = taggedJPEG();
    struct Case {
        const char* name;
        QByteArray entries;
        QByteArray data;
        qint64 images;
    };
    // The filter decides, not the data: a JPEG stored without a filter, or behind /FlateDecode
    // alone, is not looked at. In a chain the data is inflated first and the result read as a
    // JPEG. /DCT is the short form of /DCTDecode.
    const Case cases[] = {
        {"/DCTDecode", "/Filter /DCTDecode", photo, 1},
        {"[/DCT]", "/Filter [/DCT]", photo, 1},
        {"[/FlateDecode /DCTDecode]", "/Filter [/FlateDecode /DCTDecode]", zlibCompress(photo), 1},
        {"/FlateDecode alone", "/Filter /FlateDecode", zlibCompress(photo), 0},
        {"no filter", "", photo, 0},
        {"a JPEG that reveals nothing", "/Filter /DCTDecode", revealsNothingJPEG(), 0},
    };
    for (const Case& c : cases) {
        const QByteArray pdf = documentWithPages({"/Resources << /XObject << /Im 20 0 R >> >>"})
                                   .stream(20, imageEntries + " " + c.entries, c.data)
                                   .build("<< /Size 21 /Root 1 0 R >>");
        EXPECT_EQ(platformFindings(pdf).images, c.images) << c.name;
    }
}

TEST(PDFEmbeddedFindingsPlatform, TheFirstPositionInWalkOrderWins) {
    // Pages in order, then /XObject entries in the reader's order (sorted by name), forms depth first.
    const QByteArray pdf =
        documentWithPages(
            {"/Resources << /XObject << /B 21 0 R /A 20 0 R >> >>", "/Resources << /XObject << /C 22 0 R >> >>"})
            .stream(20, "/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /D 23 0 R >> >>", "")
            .stream(21, imageEntries + " /Filter /DCTDecode", withLatitudeDegrees(41))
            .stream(22, imageEntries + " /Filter /DCTDecode", withLatitudeDegrees(42))
            .stream(23, imageEntries + " /Filter /DCTDecode", withLatitudeDegrees(40))
            .build("<< /Size 24 /Root 1 0 R >>");
    const EmbeddedFindings findings = platformFindings(pdf);
    EXPECT_EQ(findings.images, 3);
    ASSERT_TRUE(findings.coordinate);
    // The first page lists B before A, but A comes first by name, and its form 20 leads to image
    // 23 with 40 degrees. Images 21 and 22 come later, so they are counted without setting the
    // position. The cast drops the fraction that the photos share.
    EXPECT_EQ(int(findings.coordinate->latitude), 40);
}

TEST(PDFEmbeddedFindingsPlatform, ResourcesSharedByManyPagesAreWalkedOnce) {
    // Every page names the same resources; each form names the same /XObject dictionary again.
    const QByteArray photo = taggedJPEG();
    QList<QByteArray> pages(50, "/Resources 20 0 R");
    // Form 23 uses resources 20, which lead back to form 23 itself. The walk has to remember what
    // it has visited, or each round would count image 22 and its /PieceInfo again.
    const QByteArray pdf = documentWithPages(pages)
                               .object(20, "<< /XObject 21 0 R >>")
                               .object(21, "<< /Im 22 0 R /Fm 23 0 R >>")
                               .stream(22, imageEntries + " /Filter /DCTDecode /PieceInfo << /A << /P (q) >> >>", photo)
                               .stream(23, "/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources 20 0 R", "")
                               .build("<< /Size 70 /Root 1 0 R >>");
    const EmbeddedFindings findings = platformFindings(pdf);
    EXPECT_EQ(findings.images, 1);
    EXPECT_EQ(findings.objectDataCount, 1);
}

TEST(PDFEmbeddedFindingsPlatform, DocumentsWithoutFindings) {
    // The author in this document's information dictionary is metadata of the document itself and
    // does not belong in this tally.
    EXPECT_EQ(platformFindings(onePagePDF()), EmbeddedFindings{});
    // The catalog's own /Metadata is the document's XMP, not hidden data.
    const QByteArray pdf = documentWithPages({"/Resources << /XObject 5 >>"}, "/Metadata 20 0 R")
                               .stream(20, "/Type /Metadata /Subtype /XML", "<x/>")
                               .build("<< /Size 21 /Root 1 0 R >>");
    EXPECT_EQ(platformFindings(pdf), EmbeddedFindings{});
    // A reader that could not read its input gives an empty tally, so the caller sees no
    // difference from a document without findings.
    EXPECT_EQ(PDFInspection::embeddedFindings(PDFObjectReader(QByteArray("not a PDF"))), EmbeddedFindings{});
}

// The object-file scan -----------------------------------------------------------------------------

TEST(PDFEmbeddedFindingsObjectFile, PrivateDataInEveryDictionary) {
    struct Case {
        const char* name;
        PDFObjectFile file;
        qint64 objectDataCount;
    };
    // /Metadata is the value of /Type here and not a key, so this stream adds nothing to the
    // counts below.
    const QByteArray metadata = streamBody("/Type /Metadata /Subtype /XML", "<x/>");
    // Nested dictionaries count too: object 4 has its /PieceInfo inside /Resources, which brings
    // the first case to 3. The key is enough whatever its value, so null and 3 both count, even in
    // an object nothing refers to. The same words in an array or a string do not count, nor does a
    // key in a dictionary that is never closed.
    const Case cases[] = {
        {"catalog and two pages with /PieceInfo",
         objectFile({{1, "<< /Type /Catalog /PieceInfo << /A << /P 1 >> >> >>"},
                     {3, "<< /Type /Page /PieceInfo 9 0 R >>"},
                     {4, "<< /Type /Page /Resources << /PieceInfo << >> >> >>"}}),
         3},
        {"/Metadata on a page and an image, not on the catalog",
         objectFile({{1, "<< /Type /Catalog /Metadata 8 0 R >>"},
                     {3, "<< /Type /Page /Metadata 8 0 R >>"},
                     {5, streamBody("/Subtype /Image /Width 1 /Height 1 /Metadata 8 0 R", "x")},
                     {8, metadata}}),
         2},
        {"an unreferenced object with both keys",
         objectFile({{1, "<< /Type /Catalog >>"}, {9, "<< /Metadata null /PieceInfo 3 >>"}}), 2},
        {"bodies that are no dictionary",
         objectFile({{1, "<< /Type /Catalog >>"},
                     {3, "[ /PieceInfo /Metadata ]"},
                     {4, "(/PieceInfo)"},
                     {5, "42"},
                     {6, "<< /PieceInfo << >>"}}),
         0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.file.embeddedFindings().objectDataCount, c.objectDataCount) << c.name;

    // The catalog's /Metadata counts when the trailer's /Root cannot be read.
    PDFObjectFile rootless = objectFile({{1, "<< /Type /Catalog /Metadata 8 0 R >>"}, {8, metadata}});
    // "R" holds no object number, so no object is known to be the catalog. /Type /Catalog in the
    // body does not make up for that, and the /Metadata is counted as on any other object.
    rootless.rootReference = QStringLiteral("R");
    EXPECT_EQ(rootless.embeddedFindings().objectDataCount, 1);
    EXPECT_EQ(PDFObjectFile().embeddedFindings(), EmbeddedFindings{});
}

TEST(PDFEmbeddedFindingsObjectFile, ImagesAndInlineImages) {
    const QByteArray image = "/Subtype /Image /Width 32 /Height 24";
    // The text ends with the one space that separates ID from the image data, so the photo's bytes
    // can follow directly.
    const QByteArray inlineJPEG = "BI /W 32 /H 24 /CS /RGB /BPC 8 /F /DCT ID ";
    const QByteArray photo = taggedJPEG();
    const QByteArray later = withLatitudeDegrees(40);

    // Two DCT images: the first in object order keeps its position.
    EmbeddedFindings findings = objectFile({{7, streamBody(image + " /Filter /DCTDecode", later)},
                                            {5, streamBody(image + " /Filter /DCTDecode", photo)}})
                                    .embeddedFindings();
    EXPECT_EQ(findings.images, 2);
    ASSERT_TRUE(findings.coordinate);
    // Object 7, with 40 degrees, is written first above, but object 5 has the lower number and is
    // scanned first, so its 38 stays.
    EXPECT_EQ(int(findings.coordinate->latitude), 38);
    EXPECT_TRUE(findings.imageLabels.contains(MetadataCategory::location));

    struct Case {
        const char* name;
        QByteArray body;
        qint64 images;
        bool unreadable;
    };
    // The first two cases hold the same bytes: with /DecodeParms beside the filters the photo
    // counts as unreadable, without them it is read. Inline images are found after decoding the
    // content stream, and EI may be the last thing in it. An inline image that has begun but
    // cannot be read, for want of EI or of a JPEG, counts as an unreadable photo; page content
    // that cannot be decoded at all does not.
    const Case cases[] = {
        {"[/FlateDecode /DCTDecode] with /DecodeParms",
         streamBody(image + " /Filter [/FlateDecode /DCTDecode] /DecodeParms [<< >> null]", zlibCompress(photo)), 1,
         true},
        {"[/FlateDecode /DCTDecode]", streamBody(image + " /Filter [/FlateDecode /DCTDecode]", zlibCompress(photo)), 1,
         false},
        {"two inline JPEGs",
         streamBody("/Filter /FlateDecode", zlibCompress(inlineJPEG + photo + " EI Q " + inlineJPEG + photo + "\nEI")),
         2, false},
        {"page content that cannot be decoded is no photo", streamBody("/Filter /JBIG2Decode", "abc"), 0, false},
        {"an inline JPEG in LZW page content", streamBody("/Filter /LZWDecode", lzw(inlineJPEG + photo + " EI Q")), 1,
         false},
        {"an inline image without EI", streamBody("", "BI /W 1 /H 1 /BPC 8 /CS /G ID abcdef"), 1, true},
        {"an unreadable inline JPEG", streamBody("", inlineJPEG + "GIF89a EI"), 1, true},
        {"a plain content stream", streamBody("", "q 1 0 0 1 0 0 cm Q"), 0, false},
        {"a JPEG image that reveals nothing", streamBody(image + " /Filter /DCTDecode", revealsNothingJPEG()), 0,
         false},
    };
    for (const Case& c : cases) {
        const EmbeddedFindings result = objectFile({{1, "<< /Type /Catalog >>"}, {4, c.body}}).embeddedFindings();
        EXPECT_EQ(result.images, c.images) << c.name;
        // A readable photo may have thumbnail labels of its own, so the test looks for the special
        // label and not just for the category. One category is enough, as an unreadable photo puts
        // its label under all six.
        EXPECT_EQ(result.imageLabels.value(MetadataCategory::thumbnail).contains(unreadableLabel()), c.unreadable)
            << c.name;
    }
}

TEST(PDFEmbeddedFindingsObjectFile, ContentStreamsPastTheBudgetAreNoPhotos) {
    // Each bomb costs its whole 64 MiB cap; the third spends the last of 160 MiB, so the plain
    // content stream after them cannot be paid for. None of them is an image.
    const QByteArray plain = streamBody("/Filter /FlateDecode", zlibCompress("q Q"));
    const QByteArray bomb = streamBody("/Filter /FlateDecode", flateBomb());
    // Two bombs use 128 of the 160 MiB, so the third has 32 left, and object 9, last by number,
    // has none. A stream skipped for lack of budget must leave the tally as it is: counting it as
    // an unreadable photo would report photos in a document that has none.
    EXPECT_EQ(objectFile({{2, bomb}, {3, bomb}, {4, bomb}, {9, plain}}).embeddedFindings(), EmbeddedFindings{});
}
