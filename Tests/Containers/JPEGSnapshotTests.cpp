/*
 * Builds small JPEG streams in memory, or loads fixture files, passes them to
 * MetadataSnapshot::fromJPEG and compares the resulting fields, warnings, damage text and removal
 * capability with what the bytes should give. The helpers turn payloads into segment elements,
 * jpegWith wraps those in a complete image, and the results are compared as ordered identifier
 * lists or as whole fields. Two tests go on to remove metadata, serialize the document and take a
 * second snapshot of the output. The tests share only constants, so they can run in any order.
 * Checks that need exiftool or the corpus are skipped when those are not installed.
 */
#include "Containers/MPFIndexBuilder.h"
#include "Moltra/Containers/JPEGDocument.h"
#include "Moltra/Model/DataHelpers.h"
#include "Moltra/Model/MetadataSnapshot.h"
#include "Moltra/Model/TIFFStructure.h"
#include "Moltra/Model/XMPPacket.h"
#include "Moltra/Platform/Formatting.h"
#include "Support/Support.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace moltra;
using test_support::readFile;
using Element = JPEGDocument::Element;

namespace {

// The tests compare warnings as whole strings, so a change of wording in the library has to be
// repeated in these constants and in the literals further down.
const QString multiPictureWarning = QStringLiteral(
    "This photo contains a second embedded image, such as an HDR gain map or a depth map. Moltra keeps it and "
    "repairs its index so the photo still renders correctly.");
const QString opaqueExifWarning = QStringLiteral(
    "The EXIF block in this file uses a layout Moltra cannot edit selectively. It can still be removed completely.");

// SOI, the given segments, then tables, a frame, a scan and EOI, then `trailing`.
QByteArray jpegWith(const QList<Element>& segments, const QByteArray& trailing = {}) {
    // The caller's segments come directly after SOI, and some tests count on that: the first
    // segment's marker is at byte 2, its length at byte 4 and its payload at byte 6.
    JPEGDocument document;
    document.elements.append(Element::standalone(0xD8));
    document.elements.append(segments);
    // With no segments before it, this table's length field is at bytes 4 and 5 and reads 67
    // (0x0043): 65 payload bytes plus the two of the field itself.
    document.elements.append(Element::segment(0xDB, QByteArray(65, '\x01')));
    document.elements.append(Element::segment(0xC0, QByteArray::fromHex("0800080008030122001102110311")));
    document.elements.append(Element::segment(0xDA, QByteArray::fromHex("03010002110311003F00")));
    // FF 00 inside scan data is an escaped FF byte, not a marker, so a parser has to read past it
    // to reach the EOI.
    document.elements.append(Element::entropy(QByteArray::fromHex("12FF0034")));
    document.elements.append(Element::standalone(0xD9));
    // An empty argument adds no trailing element, so the default image ends exactly at its EOI.
    if (!trailing.isEmpty())
        document.elements.append(Element::trailing(trailing));
    return JPEGDocument::serialize(document);
}

// Also used for markers outside the APPn range, such as 0xFE for comments and 0xDB for tables. The
// payload includes any signature, because nothing is added here.
Element app(int marker, const QByteArray& payload) { return Element::segment(quint8(marker), payload); }

// A big-endian TIFF stream with IFD0 holding Make "Cam".
QByteArray exifWithMake() {
    // The value "Cam" with its NUL is exactly four bytes, so it sits inside the directory entry
    // and no offset is needed. Header 8, count 2, entry 12 and next-IFD link 4 make 26 bytes, a
    // size other tests build on.
    return QByteArray::fromHex("4D4D002A00000008"
                               "0001"
                               "010F000200000004"
                               "43616D00"
                               "00000000");
}

Element exifSegment(const QByteArray& tiff) { return app(0xE1, JPEGDocument::exifSignature().toByteArray() + tiff); }
Element xmpSegment(const QByteArray& packet) { return app(0xE1, JPEGDocument::xmpSignature().toByteArray() + packet); }
// The explicit length of 12 keeps the NUL bytes, which would otherwise end the literal early. The
// TIFF header points to offset 8, where the payload ends, so this index has no directory and no
// entries.
Element mpfSegment() { return app(0xE2, QByteArray("MPF\0MM\0*\0\0\0\x08", 12)); }

// Photoshop resources holding one IPTC dataset, 2:90 (City).
Element photoshopSegment(const QByteArray& city) {
    // Each dataset is 1C, record 2, dataset 0x5A (90), a two-byte length and the text, so "Lisboa"
    // gives 5 + 6 = 11 bytes.
    QByteArray iim = QByteArray::fromHex("1C025A");
    appendUInt16BE(iim, quint16(city.size()));
    iim.append(city);
    // The resource has ID 0x0404 and an empty name padded to two bytes; the explicit length of 8
    // keeps those two NULs.
    QByteArray resource("8BIM\x04\x04\0\0", 8);
    // The size written is the unpadded one, while the data itself is padded to an even length.
    // "Lisboa" is recorded as 11 and followed by a NUL; "Porto" is 10 and needs none.
    appendUInt32BE(resource, quint32(iim.size()));
    resource.append(iim);
    if (iim.size() % 2)
        resource.append('\0');
    return app(0xED, JPEGDocument::photoshopSignature().toByteArray() + resource);
}

// The rdf prefix is bound to a dummy namespace and xmp is not declared, yet the tests expect
// xmp.xmp.CreatorTool from this packet. Tightening the parser's namespace handling would therefore
// break them.
const char* xmpPacket = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"r\"><rdf:Description "
                        "rdf:about=\"\" xmp:CreatorTool=\"Tool 1.0\"/></rdf:RDF></x:xmpmeta>";

// Keeps the order and the duplicates of the snapshot's fields, so comparing the list also checks
// ordering and repeated segments.
QStringList identifiers(const MetadataSnapshot& snapshot) {
    QStringList out;
    for (const MetadataField& field : snapshot.fields)
        out.append(field.identifier);
    return out;
}

// Builds an expected field for comparison with operator==, so each member counts, including the
// size, the note and the final flag, which is false for the fields made here.
MetadataField field(QString identifier, QString label, QString value, MetadataCategory category,
                    MetadataBlockKind block, qint64 size, std::optional<QString> note = std::nullopt) {
    return {identifier, label, value, category, block, size, note, false};
}

} // namespace

TEST(JPEGSnapshot, PlainImageHasNoMetadata) {
    const QByteArray bytes = jpegWith({});
    const MetadataSnapshot snapshot = MetadataSnapshot::fromJPEG(bytes);
    EXPECT_EQ(snapshot.kind, ContainerKind::jpeg);
    EXPECT_EQ(snapshot.byteCount, bytes.size());
    EXPECT_EQ(snapshot.capability, RemovalCapability::lossless);
    EXPECT_TRUE(snapshot.fields.isEmpty());
    EXPECT_TRUE(snapshot.warnings.isEmpty());
    EXPECT_EQ(snapshot.coordinate, std::nullopt);
    EXPECT_EQ(snapshot.captureDate, std::nullopt);
    // The stream does hold a frame header, but this snapshot is expected to leave the pixel width
    // unset.
    EXPECT_EQ(snapshot.pixelWidth, std::nullopt);
    EXPECT_EQ(snapshot.pageCount, std::nullopt);
}

// A length below 2 cannot even cover its own two bytes, so parsing fails. The snapshot must still
// report the container kind and byte count, and only lowers the capability to re-encoding and says
// why.
TEST(JPEGSnapshot, UnparsableStructureFallsBackToReencoding) {
    QByteArray bytes = jpegWith({});
    bytes[5] = 1; // the quantization table's length: one byte, less than the length field itself
    const MetadataSnapshot snapshot = MetadataSnapshot::fromJPEG(bytes);
    EXPECT_EQ(snapshot.kind, ContainerKind::jpeg);
    EXPECT_EQ(snapshot.byteCount, bytes.size());
    EXPECT_EQ(snapshot.capability, RemovalCapability::reencodeOnly);
    EXPECT_EQ(snapshot.warnings,
              QStringList{"The JPEG structure could not be parsed, so Moltra will fall back to re-encoding."});
}

// Cut short before its scan, or holding none, a JPEG has no picture to re-encode: it is damaged.
// Cut once its scan has begun, it is drawn as far as it goes and read as before.
TEST(JPEGSnapshot, AFileWithoutItsScanIsDamaged) {
    const QByteArray whole = jpegWith({exifSegment(exifWithMake())});
    // The EXIF segment takes bytes 2 to 37, the table 69 bytes and the frame 18, which puts the
    // scan marker at byte 125. The rows cut relative to this offset, so they stay right if the
    // segments before it change.
    const qsizetype scan = whole.indexOf("\xFF\xDA");
    // A null damage means the file counts as readable. The first row's 20 bytes end inside the
    // EXIF segment; scan + 3 leaves one of the two length bytes; size - 3 drops EOI and the last
    // scan byte. The last row's comment claims 64 bytes but has three of text, which is harmless
    // because the scan came before it.
    const struct {
        const char* name;
        QByteArray bytes;
        std::optional<QString> damage;
    } rows[] = {
        {"a segment runs past the end", whole.first(20),
         "This file is damaged or incomplete: it ends at byte 20, before its image data."},
        {"fill bytes run to the end", whole.first(scan) + "\xFF\xFF",
         QStringLiteral("This file is damaged or incomplete: it ends at byte %1, before its image data.")
             .arg(scan + 2)},
        {"a segment's length is cut", whole.first(scan + 3),
         QStringLiteral("This file is damaged or incomplete: it ends at byte %1, before its image data.")
             .arg(scan + 3)},
        {"no scan before the end marker", whole.first(scan) + "\xFF\xD9",
         "This file is damaged or incomplete: its image data is missing."},
        {"cut in its scan", whole.first(whole.size() - 3), std::nullopt},
        {"a comment after its scan, cut short",
         whole.chopped(2)
             + QByteArray("\xFF\xFE\0\x40"
                          "cut",
                          7),
         std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ(MetadataSnapshot::fromJPEG(row.bytes).damage, row.damage) << row.name;
}

TEST(JPEGSnapshot, OneFieldPerSegment) {
    // The signature is part of the reported size: its 35 bytes and the ten of "GUID-chunk" give
    // the 45 bytes expected below.
    const QByteArray extended = JPEGDocument::extendedXMPSignature().toByteArray() + "GUID-chunk";
    // Sizes count the whole payload, signature and trimmed characters included: the ICC row is 14
    // + 186 = 200, and the comment shown as the 12 characters "Shot at home" is 20 bytes. In the
    // invalid UTF-8 row, the lone FF and the cut-off sequence E2 82 each become one U+FFFD.
    const struct {
        const char* name;
        Element segment;
        // Null for segments that must not be listed: the Adobe APP14 segment, tables, and marker
        // F0, which is just past the APPn range E0 to EF.
        std::optional<MetadataField> expected;
    } cases[] = {
        {"app3", app(0xE3, QByteArray(100, 'a')),
         field("jpeg.app3", "APP3 Segment", "100 bytes of application data", MetadataCategory::other,
               MetadataBlockKind::containerOther, 100)},
        {"app1 without signature", app(0xE1, "Hello"),
         field("jpeg.app1", "APP1 Segment", "5 bytes of application data", MetadataCategory::other,
               MetadataBlockKind::containerOther, 5)},
        {"app0 without signature", app(0xE0, {}),
         field("jpeg.app0", "APP0 Segment", "0 bytes of application data", MetadataCategory::other,
               MetadataBlockKind::containerOther, 0)},
        {"app15", app(0xEF, "x"),
         field("jpeg.app15", "APP15 Segment", "1 byte of application data", MetadataCategory::other,
               MetadataBlockKind::containerOther, 1)},
        {"extended xmp", app(0xE1, extended),
         field("jpeg.extendedXMP", "Extended XMP", "45 bytes", MetadataCategory::software, MetadataBlockKind::xmp, 45)},
        {"icc", app(0xE2, QByteArray("ICC_PROFILE\0\1\1", 14) + QByteArray(186, 'p')), MetadataSnapshot::iccField(200)},
        {"jfif", app(0xE0, QByteArray("JFIF\0\1\2\0\0\1\0\1\0\0", 14)),
         field("jpeg.jfif", "JFIF Header", "Density and version information", MetadataCategory::other,
               MetadataBlockKind::jfif, 14)},
        {"jfxx", app(0xE0, QByteArray("JFXX\0\x10", 6) + QByteArray(2994, 't')),
         field("jpeg.jfxx", "JFIF Thumbnail", Formatting::byteCount(3000), MetadataCategory::thumbnail,
               MetadataBlockKind::jfif, 3000)},
        {"comment trimmed", app(0xFE, " \t\nShot at home\r\n \xC2\x85"),
         field("jpeg.comment", "Comment", "Shot at home", MetadataCategory::identity, MetadataBlockKind::comment, 20)},
        {"empty comment", app(0xFE, {}),
         field("jpeg.comment", "Comment", "", MetadataCategory::identity, MetadataBlockKind::comment, 0)},
        {"comment of invalid utf-8",
         app(0xFE, "a\xFF"
                   "b\xE2\x82"),
         field("jpeg.comment", "Comment", QStringLiteral(u"a\uFFFDb\uFFFD"), MetadataCategory::identity,
               MetadataBlockKind::comment, 5)},
        {"adobe", app(0xEE, "Adobe"), std::nullopt},
        {"quantization table", app(0xDB, QByteArray(65, '\x02')), std::nullopt},
        {"marker F0", app(0xF0, "x"), std::nullopt},
    };
    for (const auto& c : cases) {
        // Names the row in failure messages, since the checks in this loop are shared by the whole
        // table.
        SCOPED_TRACE(c.name);
        const MetadataSnapshot snapshot = MetadataSnapshot::fromJPEG(jpegWith({c.segment}));
        if (!c.expected) {
            EXPECT_TRUE(snapshot.fields.isEmpty());
            continue;
        }
        // An assertion rather than an expectation, because the next line indexes the list. A
        // failure here ends the test, so later rows are not run.
        ASSERT_EQ(snapshot.fields.size(), 1);
        EXPECT_EQ(snapshot.fields[0], *c.expected);
        EXPECT_TRUE(snapshot.warnings.isEmpty());
        EXPECT_EQ(snapshot.capability, RemovalCapability::lossless);
    }
}

TEST(JPEGSnapshot, RepeatedSegmentsAreNotMerged) {
    // Both ICC segments carry the same chunk number, 1 of 2, and still give two fields. Each size
    // is the 14-byte header plus its own data: 64 and 24.
    const QByteArray icc("ICC_PROFILE\0\1\2", 14);
    const MetadataSnapshot snapshot = MetadataSnapshot::fromJPEG(
        jpegWith({app(0xE2, icc + QByteArray(50, 'a')), app(0xFE, "one"), app(0xE2, icc + QByteArray(10, 'b')),
                  app(0xFE, "two"), app(0xE5, "x"), app(0xE5, "yy")}));
    EXPECT_EQ(identifiers(snapshot),
              (QStringList{"icc.profile", "jpeg.comment", "icc.profile", "jpeg.comment", "jpeg.app5", "jpeg.app5"}));
    EXPECT_EQ(snapshot.fields[0].byteSize, 64);
    EXPECT_EQ(snapshot.fields[2].byteSize, 24);
    EXPECT_EQ(snapshot.fields[3].displayValue, "two");
}

TEST(JPEGSnapshot, TrailingDataOutsideTheIndexedImages) {
    const MetadataSnapshot plain = MetadataSnapshot::fromJPEG(jpegWith({}, QByteArray(10, 'z')));
    ASSERT_EQ(plain.fields.size(), 1);
    EXPECT_EQ(plain.fields[0],
              field("jpeg.trailing", "Data After End of Image", Formatting::byteCount(10), MetadataCategory::other,
                    MetadataBlockKind::containerOther, 10,
                    QStringLiteral("Bytes appended after the image officially ends. Some apps hide extra data here.")));
    EXPECT_TRUE(plain.warnings.isEmpty());

    // An index without entries addresses nothing: the bytes after the image are loose data.
    const MetadataSnapshot unindexed = MetadataSnapshot::fromJPEG(jpegWith({mpfSegment()}, QByteArray(10, 'z')));
    EXPECT_EQ(identifiers(unindexed), QStringList{"jpeg.trailing"});
    EXPECT_EQ(unindexed.warnings, QStringList{multiPictureWarning});

    // An indexed image is no loose data; the five bytes after it are.
    const QByteArray image = jpegWith({});
    // The index is built twice: once with offset 0 to measure the primary image, then with the
    // real offset. That works only while the payload's length does not depend on the offset's
    // value.
    test::MPFIndex index;
    index.entries = {{0x20030000, 0, 0}, {0x010002, quint32(image.size()), 0}};
    const qint64 primarySize = jpegWith({app(0xE2, index.payload())}).size();
    // Offsets in the index count from its own TIFF header, not from the start of the file. That
    // header is 10 bytes in: SOI 2, marker and length 4, and the MPF signature 4. The index must
    // therefore remain the first segment here.
    index.entries[1].offset = quint32(primarySize - (2 + 4 + 4));
    const MetadataSnapshot indexed =
        MetadataSnapshot::fromJPEG(jpegWith({app(0xE2, index.payload())}, image + "loose"));
    ASSERT_EQ(identifiers(indexed), QStringList{"jpeg.trailing"});
    EXPECT_EQ(indexed.fields[0].byteSize, 5);
    // With the indexed image ending exactly at the end of the file, nothing is left over and no
    // trailing field may appear.
    EXPECT_TRUE(MetadataSnapshot::fromJPEG(jpegWith({app(0xE2, index.payload())}, image)).fields.isEmpty());

    // Said once, however many index segments a file repeats.
    const MetadataSnapshot twice = MetadataSnapshot::fromJPEG(jpegWith({mpfSegment(), mpfSegment()}));
    EXPECT_EQ(twice.warnings, QStringList{multiPictureWarning});
}

TEST(JPEGSnapshot, TrailingDataThatHoldsThisImagesScanIsNeverOffered) {
    // An EXIF segment whose length is two bytes short leaves its thumbnail's end-of-image marker
    // where a marker belongs, so the image proper (tables, frame, scan) follows an EOI.
    QByteArray thumbnailEnd = jpegWith({exifSegment(exifWithMake() + QByteArray("\xFF\xD8\xFF\xD9", 4))});
    const qsizetype length = 4; // after SOI and the EXIF segment's marker
    // The right length is 38: 2 for the field, 6 of signature, 26 of TIFF and 4 of thumbnail
    // markers. Writing 36 ends the segment at byte 40, so the thumbnail's FF D9 is read as the
    // next marker.
    const quint16 shortLength = quint16(loadUInt16BE(thumbnailEnd.constData() + length) - 2);
    thumbnailEnd[length] = char(shortLength >> 8);
    thumbnailEnd[length + 1] = char(shortLength & 0xFF);
    const MetadataSnapshot cut = MetadataSnapshot::fromJPEG(thumbnailEnd);
    // No jpeg.trailing may be listed here, because removing those bytes would take the picture's
    // own tables, frame and scan with them.
    EXPECT_EQ(identifiers(cut), QStringList{"exif.ifd0.010F"});
    EXPECT_EQ(cut.capability, RemovalCapability::lossless);

    // Trailing data that begins a picture of its own, or a movie holding a scan marker somewhere,
    // is data after the image, as before.
    const MetadataSnapshot appended = MetadataSnapshot::fromJPEG(jpegWith({}, jpegWith({})));
    EXPECT_EQ(identifiers(appended), QStringList{"jpeg.trailing"});
    const QByteArray movie = QByteArray("\0\0\0\x10"
                                        "ftypmp42\0\0\0\0",
                                        16)
                             + QByteArray("\xFF\xDA\0\x02", 4);
    EXPECT_EQ(identifiers(MetadataSnapshot::fromJPEG(jpegWith({}, movie))), QStringList{"jpeg.trailing"});
}

TEST(JPEGSnapshot, BlocksFirstThenSegmentsInFileOrder) {
    // The Photoshop, XMP and EXIF segments are in the reverse of the expected order, so taking the
    // blocks in file order would fail. The comment and APP4 fields follow them in the order they
    // have in the file.
    const MetadataSnapshot snapshot =
        MetadataSnapshot::fromJPEG(jpegWith({app(0xFE, "first"), photoshopSegment("Lisboa"), xmpSegment(xmpPacket),
                                             exifSegment(exifWithMake()), app(0xE4, "x")}));
    EXPECT_EQ(identifiers(snapshot),
              (QStringList{"exif.ifd0.010F", "xmp.xmp.CreatorTool", "iptc.2.90", "jpeg.comment", "jpeg.app4"}));
    EXPECT_EQ(snapshot.fields[0].displayValue, "Cam");
    EXPECT_EQ(snapshot.fields[2].displayValue, "Lisboa");
}

// Every EXIF or XMP segment is written from the first one's result, so only the first is read;
// Photoshop segments hold one run of resources between them (a block too large for one goes on in
// the next), so all are read.
TEST(JPEGSnapshot, OnlyTheFirstEXIFAndXMPSegmentsAreReadButEveryPhotoshopSegment) {
    const QList<Element> first = {exifSegment(exifWithMake()), xmpSegment(xmpPacket), photoshopSegment("Lisboa")};
    const MetadataSnapshot once = MetadataSnapshot::fromJPEG(jpegWith(first));
    QList<Element> repeated = first;
    // The extra EXIF block is a four-byte stub without a directory offset, and the extra XMP has
    // no properties. Both must be passed over without an exif.opaque field or a warning.
    repeated.append({exifSegment(QByteArray("II*\0", 4)), xmpSegment("<x:other/>"), photoshopSegment("Porto")});
    const MetadataSnapshot twice = MetadataSnapshot::fromJPEG(jpegWith(repeated));
    // Appending is enough because the input has no comments or other segments, which leaves the
    // IPTC fields at the end of the list. Whole fields are compared, so the first blocks' values
    // and sizes must be unchanged too.
    QList<MetadataField> expected = once.fields;
    expected.append(MetadataSnapshot::fromJPEG(jpegWith({photoshopSegment("Porto")})).fields);
    EXPECT_EQ(twice.fields, expected);
    EXPECT_TRUE(twice.warnings.isEmpty());
}

TEST(JPEGSnapshot, UnreadableEXIFWarningComesFirst) {
    // A valid big-endian header whose directory offset, 255, lies far beyond the eight bytes of
    // the stream.
    const QByteArray broken = QByteArray::fromHex("4D4D002A000000FF");
    const MetadataSnapshot snapshot = MetadataSnapshot::fromJPEG(jpegWith({mpfSegment(), exifSegment(broken)}));
    EXPECT_EQ(identifiers(snapshot), QStringList{"exif.opaque"});
    // The EXIF size is that of the TIFF stream alone, without the signature, unlike the sizes of
    // plain application segments.
    EXPECT_EQ(snapshot.fields[0].byteSize, 8);
    // The index segment comes first in the file, so this order cannot come from the order of the
    // segments.
    EXPECT_EQ(snapshot.warnings, (QStringList{opaqueExifWarning, multiPictureWarning}));
    EXPECT_EQ(snapshot.capability, RemovalCapability::lossless);
}

namespace {

// exiftool's tags of a file as group-1 name, tag ID and value, read with -G1 -D -n.
struct ExiftoolTag {
    QString group;
    // Decimal text for ordinary tags; other entries may hold text that is not a number.
    QString id;
};

// Returns an empty list if exiftool cannot start, takes over a minute or prints no usable JSON.
// The caller notices through its minimum count of compared tags, not through an error from here.
QList<ExiftoolTag> exiftoolTags(const QString& exiftool, const QString& path) {
    QProcess process;
    process.start(exiftool, {"-j", "-G1", "-D", "-a", "-n", path});
    if (!process.waitForFinished(60000))
        return {};
    const QJsonArray files = QJsonDocument::fromJson(process.readAllStandardOutput()).array();
    QList<ExiftoolTag> tags;
    if (files.isEmpty())
        return tags;
    const QJsonObject object = files.first().toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = it.key();
        const qsizetype colon = key.indexOf(u':');
        // With -D each tag's value is an object holding its ID, and -G1 puts the group before a
        // colon. Entries such as SourceFile have neither and are left out.
        if (colon < 0 || !it.value().isObject())
            continue;
        // The ID can be a JSON number or a string; going through QVariant gives text for both.
        tags.append({key.first(colon), it.value().toObject().value("id").toVariant().toString()});
    }
    return tags;
}

} // namespace

TEST(JPEGSnapshot, FixturesGiveTheFieldsExiftoolReports) {
    const QString exiftool = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
    const QString tagged = QStringLiteral(MOLTRA_FIXTURES_DIR "/jpeg/tagged.jpg");
    const MetadataSnapshot snapshot = MetadataSnapshot::fromJPEG(readFile(tagged));
    const QStringList ids = identifiers(snapshot);
    ASSERT_TRUE(ids.contains("exif.ifd0.010F"));
    for (const char* id :
         {"exif.gps.0002", "exif.exif.9003", "exif.ifd1.payload", "xmp.dc.creator", "xmp.dc.title",
          "xmp.xmp.CreatorTool", "iptc.2.80", "iptc.2.90", "iptc.2.25", "icc.profile", "jpeg.jfif", "jpeg.comment"})
        EXPECT_TRUE(ids.contains(QLatin1String(id))) << id;
    ASSERT_TRUE(snapshot.coordinate.has_value());
    EXPECT_NEAR(snapshot.coordinate->latitude, 38.7223, 1e-4);
    EXPECT_NEAR(snapshot.coordinate->longitude, -9.1393, 1e-4);
    ASSERT_TRUE(snapshot.captureDate.has_value());
    EXPECT_EQ(snapshot.captureDate->date(), QDate(2024, 3, 9));
    EXPECT_TRUE(snapshot.warnings.isEmpty());
    const auto comment = std::find_if(snapshot.fields.begin(), snapshot.fields.end(),
                                      [](const MetadataField& f) { return f.identifier == "jpeg.comment"; });
    EXPECT_EQ(comment->displayValue, "Shot from the kitchen window");

    const MetadataSnapshot multi =
        MetadataSnapshot::fromJPEG(readFile(QStringLiteral(MOLTRA_FIXTURES_DIR "/jpeg/multipicture.jpg")));
    // The additional picture is covered by the index, so it brings the warning but no trailing
    // field.
    EXPECT_EQ(multi.warnings, QStringList{multiPictureWarning});
    EXPECT_FALSE(identifiers(multi).contains("jpeg.trailing"));
    EXPECT_TRUE(identifiers(multi).contains("exif.ifd0.010F"));

    // Placed after the fixture checks so that those still run without exiftool; skipping leaves
    // the test at this point.
    if (exiftool.isEmpty())
        GTEST_SKIP() << "exiftool not installed";
    // Every EXIF tag exiftool lists in the main directories is a field of ours, by directory and tag.
    const QHash<QString, QString> directories = {
        {"IFD0", "ifd0"}, {"ExifIFD", "exif"}, {"GPS", "gps"}, {"InteropIFD", "interoperability"}, {"IFD1", "ifd1"}};
    int compared = 0;
    for (const ExiftoolTag& tag : exiftoolTags(exiftool, tagged)) {
        bool numeric = false;
        const uint tagNumber = tag.id.toUInt(&numeric);
        if (!directories.contains(tag.group) || !numeric)
            continue; // composite values such as the thumbnail image have no tag number
        // Only the number is put in upper case, since the directory part of an identifier is lower
        // case. Tag 271 in IFD0 becomes 010F and then exif.ifd0.010F.
        const QString tagHex = QStringLiteral("%1").arg(tagNumber, 4, 16, QLatin1Char('0')).toUpper();
        const QString id = QStringLiteral("exif.%1.%2").arg(directories[tag.group], tagHex);
        EXPECT_TRUE(ids.contains(id)) << id.toStdString();
        ++compared;
    }
    // Without a minimum, the loop would pass unnoticed when exiftool returns nothing or its output
    // changes shape.
    EXPECT_GE(compared, 15);
}

TEST(JPEGSnapshot, ASegmentLengthTwoBytesShortHidesNothing) {
    // short-xmp.jpg is tagged.jpg with its XMP segment's length two bytes short.
    const MetadataSnapshot tagged =
        MetadataSnapshot::fromJPEG(readFile(QStringLiteral(MOLTRA_FIXTURES_DIR "/jpeg/tagged.jpg")));
    const MetadataSnapshot shortXMP =
        MetadataSnapshot::fromJPEG(readFile(QStringLiteral(MOLTRA_FIXTURES_DIR "/jpeg/short-xmp.jpg")));
    EXPECT_EQ(shortXMP.capability, RemovalCapability::lossless);
    // The identifiers must match tagged.jpg in full and in order, so the bytes left outside the
    // short segment may not disturb any segment after it.
    EXPECT_EQ(identifiers(shortXMP), identifiers(tagged));
    EXPECT_FALSE(identifiers(shortXMP).contains("jpeg.trailing"));
    EXPECT_EQ(shortXMP.coordinate, tagged.coordinate);
    EXPECT_TRUE(shortXMP.warnings.isEmpty());
}

TEST(JPEGSnapshot, ADamagedEXIFBlockShowsEverythingItCanRead) {
    // camera-damaged.jpg is camera.jpg with an IFD0 entry of field type 0 (Software), an
    // Interoperability pointer back at the Exif directory, Make and Model out of tag order and
    // Model's value at an odd offset.
    const MetadataSnapshot camera =
        MetadataSnapshot::fromJPEG(readFile(QStringLiteral(MOLTRA_FIXTURES_DIR "/exif/camera.jpg")));
    const QByteArray bytes = readFile(QStringLiteral(MOLTRA_FIXTURES_DIR "/exif/camera-damaged.jpg"));
    const MetadataSnapshot damaged = MetadataSnapshot::fromJPEG(bytes);
    QStringList expected = identifiers(camera);
    // Removing exactly one of each also proves that the intact file has these three fields;
    // otherwise the comparison below could pass without testing the damage.
    for (const char* gone : {"exif.ifd0.0131", "exif.interoperability.0001", "exif.interoperability.0002"})
        EXPECT_EQ(expected.removeAll(QLatin1String(gone)), 1) << gone;
    // The lists are compared in order, so Make and Model must come out as in camera.jpg although
    // the damaged directory has them swapped.
    EXPECT_EQ(identifiers(damaged), expected);
    ASSERT_TRUE(damaged.coordinate);
    EXPECT_EQ(damaged.coordinate, camera.coordinate);
    ASSERT_TRUE(damaged.captureDate);
    EXPECT_EQ(damaged.captureDate, camera.captureDate);
    const auto model = std::find_if(damaged.fields.begin(), damaged.fields.end(),
                                    [](const MetadataField& f) { return f.identifier == "exif.ifd0.0110"; });
    ASSERT_NE(model, damaged.fields.end());
    EXPECT_EQ(model->displayValue, "EX-100 Mark II");
    EXPECT_EQ(damaged.warnings, QStringList{opaqueExifWarning});

    // The position alone can go; the rest of the block is written back, without what was skipped.
    QSet<QString> location;
    for (const MetadataField& f : damaged.fields)
        if (f.category == MetadataCategory::location)
            location.insert(f.identifier);
    const JPEGDocument document = JPEGDocument::parse(bytes);
    // Parsing, removing and serializing the TIFF structure gives a new stream without its
    // signature, which exifSegment adds again when the segment is replaced below.
    const QByteArray stream = TIFFStructure::serialize(
        TIFFStructure::removing(TIFFStructure::parse(*JPEGDocument::exifPayload(document)), location));
    const JPEGDocument cleaned =
        JPEGDocument::rewritingSegments(document, [&](const Element& e) -> std::optional<Element> {
            // The element kind is tested first because segmentKind interprets a marker and
            // payload, which scan data does not have. Elements other than EXIF are returned
            // unchanged, so this callback drops nothing.
            if (e.kind == Element::Kind::segment
                && JPEGDocument::segmentKind(e.marker, e.bytes).kind == JPEGDocument::SegmentKind::Kind::exif)
                return exifSegment(stream);
            return e;
        });
    const MetadataSnapshot after = MetadataSnapshot::fromJPEG(JPEGDocument::serialize(cleaned));
    EXPECT_FALSE(after.coordinate);
    // The warning about an uneditable layout has to disappear, because the block was written
    // afresh and no longer holds the entries that caused it.
    EXPECT_TRUE(after.warnings.isEmpty());
    QStringList kept = expected;
    kept.removeIf([&](const QString& id) { return location.contains(id); });
    EXPECT_EQ(identifiers(after), kept);
}

TEST(JPEGSnapshot, AnXMPPacketInUTF16IsReadAndWrittenBackInIt) {
    // utf16-xmp.jpg is tagged.jpg with its packet in UTF-16LE; the packet's begin attribute says so.
    const auto xmpFields = [](const MetadataSnapshot& snapshot) {
        // Each XMP field is flattened to identifier=value/size, so one list comparison covers all
        // three parts.
        QStringList out;
        for (const MetadataField& f : snapshot.fields)
            if (f.block == MetadataBlockKind::xmp)
                out.append(f.identifier + u'=' + f.displayValue + u'/' + QString::number(*f.byteSize));
        return out;
    };
    const QByteArray bytes = readFile(QStringLiteral(MOLTRA_FIXTURES_DIR "/jpeg/utf16-xmp.jpg"));
    const QStringList fields = xmpFields(MetadataSnapshot::fromJPEG(bytes));
    // The sizes are part of these strings and must equal those of the other fixture, so a field's
    // size cannot depend on how many bytes UTF-16 takes in the file.
    EXPECT_EQ(fields,
              xmpFields(MetadataSnapshot::fromJPEG(readFile(QStringLiteral(MOLTRA_FIXTURES_DIR "/jpeg/tagged.jpg")))));
    EXPECT_EQ(fields.filter(QStringLiteral("xmp.dc.creator=Jane Example/")).size(), 1);

    // With a property removed, the packet goes back in its own encoding, and another reader sees the rest.
    const JPEGDocument document = JPEGDocument::parse(bytes);
    const auto isXMP = [](const Element& e) {
        return e.kind == Element::Kind::segment
               && JPEGDocument::segmentKind(e.marker, e.bytes).kind == JPEGDocument::SegmentKind::Kind::xmp;
    };
    const Element original = *std::find_if(document.elements.begin(), document.elements.end(), isXMP);
    // The signature has to come off first: the encoding is detected from the packet's own first
    // bytes, and xmpSegment puts the signature back later.
    const QByteArray packetBytes = original.bytes.sliced(JPEGDocument::xmpSignature().size());
    const std::optional<QString> removed =
        XMPPacket::parse(XMPPacket::decode(packetBytes)).removing({QStringLiteral("xmp.dc.creator")});
    ASSERT_TRUE(removed);
    // The encoding is taken from the packet before the edit, because the edited text is a QString
    // and no longer carries one.
    const QByteArray written = XMPPacket::encode(*removed, XMPPacket::encodingOf(packetBytes));
    EXPECT_EQ(XMPPacket::encodingOf(written), XMPPacket::Encoding::utf16LittleEndian);
    const QByteArray cleaned = JPEGDocument::serialize(JPEGDocument::rewritingSegments(
        document, [&](const Element& e) { return isXMP(e) ? xmpSegment(written) : e; }));
    QStringList expected = fields;
    expected.removeIf([](const QString& f) { return f.startsWith(u"xmp.dc.creator="); });
    QStringList left = xmpFields(MetadataSnapshot::fromJPEG(cleaned));
    for (QStringList* list : {&expected, &left})
        for (QString& f : *list)
            f = f.section(u'/', 0, -2); // the enclosing element's size changes with the cut
    EXPECT_EQ(left, expected);

    const QString exiftool = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
    if (exiftool.isEmpty())
        GTEST_SKIP() << "exiftool not installed";
    QTemporaryDir dir;
    QFile out(dir.filePath(QStringLiteral("cleaned.jpg")));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(cleaned);
    // Closing writes out buffered data before the other process opens the file.
    out.close();
    QProcess process;
    // Asking for -warning makes any complaint about the packet show up as an extra output line,
    // and -XMP-dc:all would print a creator that had survived. The exact match below rules out
    // both.
    process.start(exiftool, {"-s", "-s", "-warning", "-XMP-dc:all", "-XMP-xmp:CreatorTool", out.fileName()});
    process.waitForFinished(30000);
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts),
              (QStringList{"Title: Tram 28", "CreatorTool: Editor 2"}));
}

TEST(JPEGSnapshot, CorpusBlocksAreFound) {
    // Ends the test here when the corpus is not installed.
    MOLTRA_SKIP_WITHOUT_CORPUS();
    const QString root = test_support::corpusDirectory();
    QFile manifest(root + "/MANIFEST.tsv");
    ASSERT_TRUE(manifest.open(QIODevice::ReadOnly));
    const QStringList header = QString::fromUtf8(manifest.readLine()).trimmed().split('\t');
    // Looks columns up by header name, so their order in the manifest is free. An unknown name
    // gives -1, which is no valid index into a row, so the names used below must exist in the
    // header.
    const auto column = [&](const char* name) { return header.indexOf(QLatin1String(name)); };
    int files = 0;
    while (!manifest.atEnd()) {
        // Removes just the newline, where trimming would also strip trailing tabs and with them
        // empty last columns, making the row look too short. Each row is expected to end in a
        // newline.
        const QStringList row = QString::fromUtf8(manifest.readLine()).chopped(1).split('\t');
        if (row.size() < header.size() || row[column("format")] != "jpeg")
            continue;
        SCOPED_TRACE(row[0].toStdString());
        const MetadataSnapshot snapshot = MetadataSnapshot::fromJPEG(readFile(root + "/" + row[0]));
        EXPECT_EQ(snapshot.capability, RemovalCapability::lossless);
        const QStringList ids = identifiers(snapshot);
        const auto any = [&](const char* prefix) {
            return std::any_of(ids.begin(), ids.end(),
                               [&](const QString& id) { return id.startsWith(QLatin1String(prefix)); });
        };
        // Only "yes" leads to a check; other values do not assert that the block is absent.
        const auto has = [&](const char* name) { return row[column(name)] == "yes"; };
        if (has("gps")) {
            // A position may be stored in EXIF or only in XMP, so either one is enough.
            EXPECT_TRUE(any("exif.gps.") || any("xmp.exif.GPS"));
        }
        // Two of these files write their packet in UTF-16; it is read all the same.
        if (has("xmp")) {
            EXPECT_TRUE(any("xmp."));
        }
        if (has("iptc")) {
            EXPECT_TRUE(any("iptc."));
        }
        if (has("icc")) {
            EXPECT_TRUE(ids.contains("icc.profile"));
        }
        if (has("comment")) {
            EXPECT_TRUE(ids.contains("jpeg.comment"));
        }
        if (has("thumbnail")) {
            // A preview can be an EXIF payload, a JFXX segment, or an IFD1 directory that shows up
            // only through its tags.
            EXPECT_TRUE(ids.contains("exif.ifd1.payload") || ids.contains("jpeg.jfxx") || any("exif.ifd1."));
        }
        if (has("mpf")) {
            EXPECT_TRUE(snapshot.warnings.contains(multiPictureWarning));
        }
        ++files;
    }
    // Guards against an empty or misread manifest, with which the loop would check nothing and
    // still pass.
    EXPECT_GT(files, 10);
}
