#include "Moltra/Containers/JPEGDocument.h"
#include "Moltra/Model/DataHelpers.h"
#include "Moltra/Model/MetadataSnapshot.h"
#include "Moltra/Platform/Formatting.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

using namespace moltra;
using Element = JPEGDocument::Element;

namespace {

const QString multiPictureWarning = QStringLiteral(
    "This photo contains a second embedded image, such as an HDR gain map or a depth map. Moltra keeps it and "
    "repairs its index so the photo still renders correctly.");
const QString opaqueExifWarning = QStringLiteral(
    "The EXIF block in this file uses a layout Moltra cannot edit selectively. It can still be removed completely.");

// SOI, the given segments, then tables, a frame, a scan and EOI, then `trailing`.
QByteArray jpegWith(const QList<Element>& segments, const QByteArray& trailing = {}) {
    JPEGDocument document;
    document.elements.append(Element::standalone(0xD8));
    document.elements.append(segments);
    document.elements.append(Element::segment(0xDB, QByteArray(65, '\x01')));
    document.elements.append(Element::segment(0xC0, QByteArray::fromHex("0800080008030122001102110311")));
    document.elements.append(Element::segment(0xDA, QByteArray::fromHex("03010002110311003F00")));
    document.elements.append(Element::entropy(QByteArray::fromHex("12FF0034")));
    document.elements.append(Element::standalone(0xD9));
    if (!trailing.isEmpty())
        document.elements.append(Element::trailing(trailing));
    return JPEGDocument::serialize(document);
}

Element app(int marker, const QByteArray& payload) { return Element::segment(quint8(marker), payload); }

// A big-endian TIFF stream with IFD0 holding Make "Cam".
QByteArray exifWithMake() {
    return QByteArray::fromHex("4D4D002A00000008" "0001" "010F000200000004" "43616D00" "00000000");
}

Element exifSegment(const QByteArray& tiff) { return app(0xE1, JPEGDocument::exifSignature().toByteArray() + tiff); }
Element xmpSegment(const QByteArray& packet) { return app(0xE1, JPEGDocument::xmpSignature().toByteArray() + packet); }
Element mpfSegment() { return app(0xE2, QByteArray("MPF\0MM\0*\0\0\0\x08", 12)); }

// Photoshop resources holding one IPTC dataset, 2:90 (City).
Element photoshopSegment(const QByteArray& city) {
    QByteArray iim = QByteArray::fromHex("1C025A");
    appendUInt16BE(iim, quint16(city.size()));
    iim.append(city);
    QByteArray resource("8BIM\x04\x04\0\0", 8);
    appendUInt32BE(resource, quint32(iim.size()));
    resource.append(iim);
    if (iim.size() % 2)
        resource.append('\0');
    return app(0xED, JPEGDocument::photoshopSignature().toByteArray() + resource);
}

const char* xmpPacket = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"r\"><rdf:Description "
                        "rdf:about=\"\" xmp:CreatorTool=\"Tool 1.0\"/></rdf:RDF></x:xmpmeta>";

QStringList identifiers(const MetadataSnapshot& snapshot) {
    QStringList out;
    for (const MetadataField& field : snapshot.fields)
        out.append(field.identifier);
    return out;
}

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
    EXPECT_EQ(snapshot.pixelWidth, std::nullopt);
    EXPECT_EQ(snapshot.pageCount, std::nullopt);
}

TEST(JPEGSnapshot, UnparsableStructureFallsBackToReencoding) {
    const QByteArray bytes = jpegWith({}).first(20);  // the quantization table runs past the end
    const MetadataSnapshot snapshot = MetadataSnapshot::fromJPEG(bytes);
    EXPECT_EQ(snapshot.kind, ContainerKind::jpeg);
    EXPECT_EQ(snapshot.byteCount, 20);
    EXPECT_EQ(snapshot.capability, RemovalCapability::reencodeOnly);
    EXPECT_EQ(snapshot.warnings,
              QStringList{"The JPEG structure could not be parsed, so Moltra will fall back to re-encoding."});
}

TEST(JPEGSnapshot, OneFieldPerSegment) {
    const QByteArray extended = JPEGDocument::extendedXMPSignature().toByteArray() + "GUID-chunk";
    const struct {
        const char* name;
        Element segment;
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
         field("jpeg.app15", "APP15 Segment", "1 bytes of application data", MetadataCategory::other,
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
        {"comment of invalid utf-8", app(0xFE, "a\xFF" "b\xE2\x82"),
         field("jpeg.comment", "Comment", QStringLiteral(u"a\uFFFDb\uFFFD"), MetadataCategory::identity,
               MetadataBlockKind::comment, 5)},
        {"adobe", app(0xEE, "Adobe"), std::nullopt},
        {"quantization table", app(0xDB, QByteArray(65, '\x02')), std::nullopt},
        {"marker F0", app(0xF0, "x"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MetadataSnapshot snapshot = MetadataSnapshot::fromJPEG(jpegWith({c.segment}));
        if (!c.expected) {
            EXPECT_TRUE(snapshot.fields.isEmpty());
            continue;
        }
        ASSERT_EQ(snapshot.fields.size(), 1);
        EXPECT_EQ(snapshot.fields[0], *c.expected);
        EXPECT_TRUE(snapshot.warnings.isEmpty());
        EXPECT_EQ(snapshot.capability, RemovalCapability::lossless);
    }
}

TEST(JPEGSnapshot, RepeatedSegmentsAreNotMerged) {
    const QByteArray icc("ICC_PROFILE\0\1\2", 14);
    const MetadataSnapshot snapshot = MetadataSnapshot::fromJPEG(jpegWith(
        {app(0xE2, icc + QByteArray(50, 'a')), app(0xFE, "one"), app(0xE2, icc + QByteArray(10, 'b')),
         app(0xFE, "two"), app(0xE5, "x"), app(0xE5, "yy")}));
    EXPECT_EQ(identifiers(snapshot), (QStringList{"icc.profile", "jpeg.comment", "icc.profile", "jpeg.comment",
                                                  "jpeg.app5", "jpeg.app5"}));
    EXPECT_EQ(snapshot.fields[0].byteSize, 64);
    EXPECT_EQ(snapshot.fields[2].byteSize, 24);
    EXPECT_EQ(snapshot.fields[3].displayValue, "two");
}

TEST(JPEGSnapshot, TrailingDataUnlessMultiPicture) {
    const MetadataSnapshot plain = MetadataSnapshot::fromJPEG(jpegWith({}, QByteArray(10, 'z')));
    ASSERT_EQ(plain.fields.size(), 1);
    EXPECT_EQ(plain.fields[0],
              field("jpeg.trailing", "Data After End of Image", Formatting::byteCount(10), MetadataCategory::other,
                    MetadataBlockKind::containerOther, 10,
                    QStringLiteral("Bytes appended after the image officially ends. Some apps hide extra data here.")));
    EXPECT_TRUE(plain.warnings.isEmpty());

    const MetadataSnapshot multi = MetadataSnapshot::fromJPEG(jpegWith({mpfSegment()}, QByteArray(10, 'z')));
    EXPECT_TRUE(multi.fields.isEmpty());
    EXPECT_EQ(multi.warnings, QStringList{multiPictureWarning});

    const MetadataSnapshot twice = MetadataSnapshot::fromJPEG(jpegWith({mpfSegment(), mpfSegment()}));
    EXPECT_EQ(twice.warnings, (QStringList{multiPictureWarning, multiPictureWarning}));
}

TEST(JPEGSnapshot, BlocksFirstThenSegmentsInFileOrder) {
    const MetadataSnapshot snapshot = MetadataSnapshot::fromJPEG(jpegWith(
        {app(0xFE, "first"), photoshopSegment("Lisboa"), xmpSegment(xmpPacket), exifSegment(exifWithMake()),
         app(0xE4, "x")}));
    EXPECT_EQ(identifiers(snapshot),
              (QStringList{"exif.ifd0.010F", "xmp.xmp.CreatorTool", "iptc.2.90", "jpeg.comment", "jpeg.app4"}));
    EXPECT_EQ(snapshot.fields[0].displayValue, "Cam");
    EXPECT_EQ(snapshot.fields[2].displayValue, "Lisboa");
}

TEST(JPEGSnapshot, OnlyTheFirstEXIFXMPAndPhotoshopSegmentsAreRead) {
    const QList<Element> first = {exifSegment(exifWithMake()), xmpSegment(xmpPacket), photoshopSegment("Lisboa")};
    const MetadataSnapshot once = MetadataSnapshot::fromJPEG(jpegWith(first));
    QList<Element> repeated = first;
    repeated.append({exifSegment(QByteArray("II*\0", 4)), xmpSegment("<x:other/>"), photoshopSegment("Porto")});
    const MetadataSnapshot twice = MetadataSnapshot::fromJPEG(jpegWith(repeated));
    EXPECT_EQ(twice.fields, once.fields);
    EXPECT_TRUE(twice.warnings.isEmpty());
}

TEST(JPEGSnapshot, UnreadableEXIFWarningComesFirst) {
    const QByteArray broken = QByteArray::fromHex("4D4D002A000000FF");
    const MetadataSnapshot snapshot = MetadataSnapshot::fromJPEG(jpegWith({mpfSegment(), exifSegment(broken)}));
    EXPECT_EQ(identifiers(snapshot), QStringList{"exif.opaque"});
    EXPECT_EQ(snapshot.fields[0].byteSize, 8);
    EXPECT_EQ(snapshot.warnings, (QStringList{opaqueExifWarning, multiPictureWarning}));
    EXPECT_EQ(snapshot.capability, RemovalCapability::lossless);
}

namespace {

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// exiftool's tags of a file as group-1 name, tag ID and value, read with -G1 -D -n.
struct ExiftoolTag {
    QString group;
    QString id;
};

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
        if (colon < 0 || !it.value().isObject())
            continue;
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
    for (const char* id : {"exif.gps.0002", "exif.exif.9003", "exif.ifd1.payload", "xmp.dc.creator", "xmp.dc.title",
                           "xmp.xmp.CreatorTool", "iptc.2.80", "iptc.2.90", "iptc.2.25", "icc.profile", "jpeg.jfif",
                           "jpeg.comment"})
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
    EXPECT_EQ(multi.warnings, QStringList{multiPictureWarning});
    EXPECT_FALSE(identifiers(multi).contains("jpeg.trailing"));
    EXPECT_TRUE(identifiers(multi).contains("exif.ifd0.010F"));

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
            continue;  // composite values such as the thumbnail image have no tag number
        const QString tagHex = QStringLiteral("%1").arg(tagNumber, 4, 16, QLatin1Char('0')).toUpper();
        const QString id = QStringLiteral("exif.%1.%2").arg(directories[tag.group], tagHex);
        EXPECT_TRUE(ids.contains(id)) << id.toStdString();
        ++compared;
    }
    EXPECT_GE(compared, 15);
}

TEST(JPEGSnapshot, CorpusBlocksAreFound) {
    const QString root = QStringLiteral(MOLTRA_CORPUS_DIR);
    QFile manifest(root + "/MANIFEST.tsv");
    if (!manifest.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "corpus not present";
    const QStringList header = QString::fromUtf8(manifest.readLine()).trimmed().split('\t');
    const auto column = [&](const char* name) { return header.indexOf(QLatin1String(name)); };
    int files = 0;
    while (!manifest.atEnd()) {
        const QStringList row = QString::fromUtf8(manifest.readLine()).chopped(1).split('\t');
        if (row.size() < header.size() || row[column("format")] != "jpeg")
            continue;
        SCOPED_TRACE(row[0].toStdString());
        const MetadataSnapshot snapshot = MetadataSnapshot::fromJPEG(readFile(root + "/" + row[0]));
        EXPECT_EQ(snapshot.capability, RemovalCapability::lossless);
        const QStringList ids = identifiers(snapshot);
        const auto any = [&](const char* prefix) {
            return std::any_of(ids.begin(), ids.end(), [&](const QString& id) { return id.startsWith(QLatin1String(prefix)); });
        };
        const auto has = [&](const char* name) { return row[column(name)] == "yes"; };
        if (has("gps")) {
            EXPECT_TRUE(any("exif.gps.") || any("xmp.exif.GPS"));
        }
        // A packet in UTF-16 (two of these test files) is read as UTF-8, as JPEG requires, and gives no fields.
        const QByteArray bytes = readFile(root + "/" + row[0]);
        const qsizetype packet = bytes.indexOf(JPEGDocument::xmpSignature()) + JPEGDocument::xmpSignature().size();
        const bool utf16 = packet > 0 && packet + 1 < bytes.size() && (bytes[packet] == 0 || bytes[packet + 1] == 0);
        if (has("xmp") && !utf16) {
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
            EXPECT_TRUE(ids.contains("exif.ifd1.payload") || ids.contains("jpeg.jfxx") || any("exif.ifd1."));
        }
        if (has("mpf")) {
            EXPECT_TRUE(snapshot.warnings.contains(multiPictureWarning));
        }
        ++files;
    }
    EXPECT_GT(files, 10);
}
