/*
 * Turns image bytes into metadata snapshots and checks the fields, position, capture date and
 * warnings that come out. Three routes are covered: a bare EXIF block, a TIFF file's own
 * directories, and the properties that the image library reports for a whole file. The smaller
 * steps these rely on, such as labels, categories, value texts and sorting, are tested first with
 * plain values. Inputs are either fixture files or blocks built by the helpers, where exifBlock()
 * writes a TIFF structure and jpegWithEXIF() wraps it in a real JPEG. The last test runs over an
 * optional corpus and is skipped where that is absent.
 */
#include "Moltra/Containers/JPEGDocument.h"
#include "Moltra/Model/MetadataSnapshot.h"
#include "Moltra/Model/TIFFStructure.h"
#include "Moltra/Platform/FixedDateParser.h"
#include "Moltra/Platform/Formatting.h"
#include "Moltra/Platform/ImageSource.h"
#include "Moltra/Platform/Limits.h"
#include "Support/Support.h"

#include <QBuffer>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QImageWriter>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace moltra;

namespace {

using FieldType = TIFFStructure::FieldType;

QByteArray fixture(const QString& name) { return test_support::readFixture(QStringLiteral("image/") + name); }

// Keeps the order of the fields, so tests can check their order as well as their presence.
QStringList identifiers(const QList<MetadataField>& fields) {
    QStringList out;
    for (const MetadataField& field : fields)
        out.append(field.identifier);
    return out;
}

QStringList labels(const QList<MetadataField>& fields) {
    QStringList out;
    for (const MetadataField& field : fields)
        out.append(field.label);
    return out;
}

// A field for the sorting tests; the identifier tells apart fields whose labels are equal.
MetadataField labelled(const QString& label, const QString& identifier = {}) {
    MetadataField field;
    field.label = label;
    field.identifier = identifier;
    return field;
}

// Each value takes eight bytes, numerator first, in the big-endian order that exifBlock() declares
// for its structure. {1, 2} becomes 00 00 00 01 00 00 00 02.
QByteArray rationals(const QList<std::pair<quint32, quint32>>& values) {
    QByteArray out;
    for (const auto& [numerator, denominator] : values)
        out.append(TIFFStructure::encodeUInt32(numerator, true)).append(TIFFStructure::encodeUInt32(denominator, true));
    return out;
}

// The count of a TIFF text includes its closing zero byte: "Moltra" has six letters and a count of
// 7.
TIFFStructure::Entry ascii(quint16 tag, const QByteArray& text) {
    return {tag, FieldType::ascii, quint32(text.size() + 1), text + '\0'};
}

// A big-endian EXIF block with a camera make and, when given, a GPS position.
QByteArray exifBlock(std::optional<std::pair<double, double>> position, const QByteArray& latitudeRef = "N",
                     const QByteArray& longitudeRef = "E") {
    TIFFStructure structure;
    structure.isBigEndian = true;
    // Tag 0x010F is the camera make, the one field that is present with or without a position.
    structure.ifd0.entries = {ascii(0x010F, "Moltra")};
    if (position) {
        TIFFStructure::Directory gps;
        // Puts the whole angle into the degrees and leaves minutes and seconds at zero: 45 becomes
        // 450000/10000, 0/1, 0/1. The numbers are unsigned, so the hemisphere can only come from
        // the reference letters.
        const auto degrees = [](double value) { return rationals({{quint32(value * 10000), 10000}, {0, 1}, {0, 1}}); };
        // Tags 1 to 4 are latitude reference, latitude, longitude reference and longitude, in the
        // ascending order TIFF asks for. A rational count of 3 stands for degrees, minutes and
        // seconds.
        gps.entries = {ascii(1, latitudeRef),
                       {2, FieldType::rational, 3, degrees(position->first)},
                       ascii(3, longitudeRef),
                       {4, FieldType::rational, 3, degrees(position->second)}};
        structure.gps = gps;
    }
    return TIFFStructure::serialize(structure);
}

// A small JPEG carrying the EXIF block in its APP1 segment, as a camera writes it.
QByteArray jpegWithEXIF(const QByteArray& tiff) {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::gray);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "jpeg").write(image);
    // The length is given because the text ends in two zero bytes, which a plain C string would
    // lose.
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    // The APP1 marker, followed by two bytes that the next line fills with the length.
    QByteArray segment("\xFF\xE1\0\0", 4);
    // The segment length counts its own two bytes but not the marker, hence the 2 added to the
    // payload. Being 16 bits wide, it allows a payload of at most 65533 bytes.
    qToBigEndian<quint16>(quint16(payload.size() + 2), segment.data() + 2);
    // Offset 2 is right behind the start-of-image marker, ahead of every segment the encoder
    // wrote.
    jpeg.insert(2, segment + payload);
    return jpeg;
}

} // namespace

// A capital right after another capital gets no space: "PixelXDimension" splits before X, which
// follows a small l, but not before D, which follows X. A slash counts as another character, so
// "Country/Primary" does split.
TEST(HumanizedLabel, SplitsBeforeCapitalsThatFollowOtherCharacters) {
    const std::pair<const char*, const char*> cases[] = {
        {"DateTimeOriginal", "Date Time Original"},
        {"FNumber", "FNumber"},
        {"ISOSpeedRatings", "ISOSpeed Ratings"},
        {"PixelXDimension", "Pixel XDimension"},
        {"LensModel", "Lens Model"},
        {"xmp", "xmp"},
        {"", ""},
        {"Country/PrimaryLocationName", "Country/ Primary Location Name"},
        {"By-line", "By-line"},
        {"Ökonom", "Ökonom"},
        {"naïveÉcole", "naïve École"},
    };
    for (const auto& [key, label] : cases)
        EXPECT_EQ(MetadataSnapshot::humanizedLabel(QString::fromUtf8(key)), QString::fromUtf8(label)) << key;
    // A capital with a combining mark is one character and still upper-case.
    EXPECT_EQ(MetadataSnapshot::humanizedLabel(QStringLiteral("abE\u0301x")), QStringLiteral("ab E\u0301x"));
}

// The dictionary name counts as well as the key. "{GPS}.DateStamp" is a location although it names
// a date, and a serial number is identity whether it comes from a maker dictionary or from
// ExifAux.
TEST(CategoryForKey, FirstMatchingKeywordWins) {
    const std::pair<const char*, MetadataCategory> cases[] = {
        {"imageio.{GPS}.Altitude", MetadataCategory::location},
        {"imageio.{GPS}.DateStamp", MetadataCategory::location},
        {"imageio.{Exif}.ExposureTime", MetadataCategory::timestamps},
        {"imageio.{Exif}.ColorSpace", MetadataCategory::device},
        {"imageio.{MakerCanon}.SerialNumber", MetadataCategory::identity},
        {"imageio.{ExifAux}.SerialNumber", MetadataCategory::identity},
        {"imageio.{TIFF}.Software", MetadataCategory::software},
        {"imageio.{IPTC}.Keywords", MetadataCategory::other},
        {"imageio.{PNG}.Author", MetadataCategory::other},
        {"imageio.{JFIF}.XDensity", MetadataCategory::other},
        {"imageio.{DNG}.ThumbnailOffset", MetadataCategory::thumbnail},
        {"imageio.{PNG}.ICCProfileName", MetadataCategory::colorProfile},
        {"imageio.{TIFF}.Make", MetadataCategory::device},
    };
    for (const auto& [identifier, category] : cases)
        EXPECT_EQ(MetadataSnapshot::categoryForKey(QString::fromLatin1(identifier)), category) << identifier;
}

TEST(DescribePropertyValue, NumbersListsAndOtherValues) {
    EXPECT_EQ(MetadataSnapshot::describePropertyValue(QVariantList{1, 2, 3}), QStringLiteral("1, 2, 3"));
    // An inner list is joined into the outer one without brackets.
    EXPECT_EQ(MetadataSnapshot::describePropertyValue(QVariantList{QVariantList{1, 2}, QStringLiteral("x")}),
              QStringLiteral("1, 2, x"));
    EXPECT_EQ(MetadataSnapshot::describePropertyValue(0.05), QStringLiteral("0.05"));
    // A whole number held as a double is shown without a decimal part.
    EXPECT_EQ(MetadataSnapshot::describePropertyValue(300.0), QStringLiteral("300"));
    EXPECT_EQ(MetadataSnapshot::describePropertyValue(qlonglong(-7)), QStringLiteral("-7"));
    // A truth value is shown as a number, not as a word.
    EXPECT_EQ(MetadataSnapshot::describePropertyValue(true), QStringLiteral("1"));
    EXPECT_EQ(MetadataSnapshot::describePropertyValue(QStringLiteral("Canon")), QStringLiteral("Canon"));
    // Raw bytes are shown as hexadecimal digits in angle brackets. The explicit length sets how
    // many there are.
    EXPECT_EQ(MetadataSnapshot::describePropertyValue(QByteArray("\x01\x02", 2)), QStringLiteral("<0102>"));
    EXPECT_EQ(MetadataSnapshot::describePropertyValue(QVariantList{}), QString());
}

TEST(SortFieldsByLabel, UnicodeScalarOrderAndStable) {
    QList<MetadataField> fields = {labelled("b"), labelled("B"), labelled("a")};
    MetadataSnapshot::sortFieldsByLabel(fields);
    // Capitals come first because the order follows code points, B at 0x42 and a at 0x61, and not
    // the rules of a language.
    EXPECT_EQ(labels(fields), (QStringList{"B", "a", "b"}));

    fields = {labelled("Same", "first"), labelled("Other"), labelled("Same", "second"), labelled("Same", "third")};
    MetadataSnapshot::sortFieldsByLabel(fields);
    // The empty identifier belongs to "Other", which sorts before "Same"; the three equal labels
    // keep the order they were given in.
    EXPECT_EQ(identifiers(fields), (QStringList{"", "first", "second", "third"}));

    // U+1F600 is one scalar above U+FF5E although its first UTF-16 unit is below it; an "é"
    // written with a combining accent equals the precomposed one, so the two keep their order.
    fields = {labelled(QStringLiteral("\U0001F600")), labelled(QStringLiteral("\uFF5E")),
              labelled(QStringLiteral("e\u0301"), "decomposed"), labelled(QStringLiteral("\u00E9"), "precomposed"),
              labelled(QStringLiteral("z"))};
    MetadataSnapshot::sortFieldsByLabel(fields);
    // z is U+007A and é is U+00E9, so z comes first. Comparing the decomposed form would put the
    // e, U+0065, in front of it.
    EXPECT_EQ(fields[0].label, QStringLiteral("z"));
    EXPECT_EQ(identifiers(fields).mid(1, 2), (QStringList{"decomposed", "precomposed"}));
    EXPECT_EQ(fields[3].label, QStringLiteral("\uFF5E"));
    EXPECT_EQ(fields[4].label, QStringLiteral("\U0001F600"));
}

TEST(SortFieldsByLabel, LongRunsOfMarksAreOrderedCanonically) {
    // Marks of two combining classes, alternating: canonical ordering must move every one.
    // Normalising such a label directly takes time quadratic in the run.
    QString marks;
    for (int i = 0; i < 60000; ++i)
        marks += (i % 2 == 0) ? QChar(0x0301) : QChar(0x0316);
    // U+0316 has combining class 220 and U+0301 has 230, and canonical order puts the lower class
    // first. The 60000 alternating marks therefore equal 30000 of one followed by 30000 of the
    // other.
    QString sortedMarks = QString(30000, QChar(0x0316)) + QString(30000, QChar(0x0301));
    QList<MetadataField> fields = {labelled(QStringLiteral("b") + marks, "first"), labelled(QStringLiteral("a"), "a"),
                                   labelled(QStringLiteral("b") + sortedMarks, "second")};
    MetadataSnapshot::sortFieldsByLabel(fields);
    // The two long labels count as equal, so only the stable order keeps "first" ahead of
    // "second".
    EXPECT_EQ(identifiers(fields), (QStringList{"a", "first", "second"}));
}

TEST(ICCField, StandsForTheWholeProfile) {
    // Only the size is passed in. It appears twice in the field, as a number and as formatted
    // text.
    const MetadataField field = MetadataSnapshot::iccField(3144);
    EXPECT_EQ(field.identifier, QStringLiteral("icc.profile"));
    EXPECT_EQ(field.label, QStringLiteral("ICC Colour Profile"));
    EXPECT_EQ(field.displayValue, Formatting::byteCount(3144));
    EXPECT_EQ(field.category, MetadataCategory::colorProfile);
    EXPECT_EQ(field.block, MetadataBlockKind::icc);
    EXPECT_EQ(field.byteSize, 3144);
    // The note is optional, so its presence is tested before its text.
    EXPECT_TRUE(field.note && field.note->startsWith(QStringLiteral("Describes how colours")));
    EXPECT_FALSE(field.isProtected);
}

TEST(ReadEXIFPayload, UnreadableBlocksBecomeOneOpaqueField) {
    QByteArray pastEnd("MM\0\x2A\0\0\x10\0", 8); // first directory at 4096 in an 8-byte block
    // Four ways to be unreadable: no bytes, seven bytes where the TIFF header needs eight, a
    // directory offset past the end, and no byte-order mark. Explicit lengths keep the zero bytes
    // inside the literals.
    for (const QByteArray& block : {QByteArray(), QByteArray("MM\0\x2A\0\0\0", 7), pastEnd, QByteArray("garbage!")}) {
        const auto payload = MetadataSnapshot::readEXIFPayload(block);
        // Stops the test here, as first() below needs a field to return.
        ASSERT_EQ(payload.fields.size(), 1);
        const MetadataField& field = payload.fields.first();
        EXPECT_EQ(field.identifier, QStringLiteral("exif.opaque"));
        EXPECT_EQ(field.label, QStringLiteral("EXIF Block"));
        // The field accounts for every byte of the block, down to zero for the empty one.
        EXPECT_EQ(field.byteSize, block.size());
        EXPECT_EQ(field.displayValue, Formatting::byteCount(block.size()));
        EXPECT_EQ(field.block, MetadataBlockKind::exif);
        EXPECT_EQ(field.category, MetadataCategory::other);
        EXPECT_FALSE(field.isProtected);
        EXPECT_FALSE(payload.coordinate);
        EXPECT_FALSE(payload.captureDate);
        EXPECT_EQ(payload.warnings,
                  QStringList(QStringLiteral("The EXIF block in this file uses a layout Moltra cannot "
                                             "edit selectively. It can still be removed completely.")));
    }
}

// A maker note within the maker-note reader's bound is read whole however long the stream after
// it, also from bytes the caller does not own (a mapped file's), and one past it is unread.
TEST(ReadEXIFPayload, AMakerNoteIsReadWholeUpToTheBoundOnly) {
    // A fixture without an EXIF block would give empty bytes here, and the check for the Canon
    // field below would then fail.
    const QByteArray exif =
        JPEGDocument::exifPayload(JPEGDocument::parse(test_support::readFixture("identity/camera-identity.jpg")))
            .value_or(QByteArray());
    // The padding alone is as long as the bound, so the whole stream exceeds it while the note
    // itself does not. A reader that measured the stream instead of the note would leave it
    // unread.
    const QByteArray longer = exif + QByteArray(limits::maxMakerNoteStreamBytes, '\x55');
    // fromRawData() makes no copy: the second array points into the first, which has to stay alive
    // and unchanged during the loop.
    for (const QByteArray& bytes : {longer, QByteArray::fromRawData(longer.constData(), longer.size())}) {
        const QStringList ids = identifiers(MetadataSnapshot::readEXIFPayload(bytes).fields);
        EXPECT_TRUE(ids.contains(QStringLiteral("makernote.Canon.0009")));
        EXPECT_FALSE(ids.contains(QStringLiteral("makernote.unread")));
    }
}

TEST(ReadEXIFPayload, ReadableBlocksGiveFieldsPositionAndDate) {
    // Without a position the make is the only field, and the missing coordinate is no reason for a
    // warning.
    auto payload = MetadataSnapshot::readEXIFPayload(exifBlock(std::nullopt));
    EXPECT_EQ(identifiers(payload.fields), QStringList{QStringLiteral("exif.ifd0.010F")});
    EXPECT_FALSE(payload.coordinate);
    EXPECT_TRUE(payload.warnings.isEmpty());

    // The stored angles are positive; the S and W references are what make both results negative.
    payload = MetadataSnapshot::readEXIFPayload(exifBlock(std::pair{48.8582, 2.2945}, "S", "W"));
    ASSERT_TRUE(payload.coordinate);
    EXPECT_NEAR(payload.coordinate->latitude, -48.8582, 1e-4);
    EXPECT_NEAR(payload.coordinate->longitude, -2.2945, 1e-4);
    EXPECT_TRUE(payload.warnings.isEmpty());

    // Zero latitude with zero longitude is taken as no position at all.
    EXPECT_FALSE(MetadataSnapshot::readEXIFPayload(exifBlock(std::pair{0.0, 0.0})).coordinate);

    // The fixture's EXIF block, as a camera-style TIFF file carries it.
    const MetadataSnapshot tiff = MetadataSnapshot::fromTIFF(fixture(QStringLiteral("photo.tif")));
    EXPECT_EQ(tiff.captureDate, TIFFStructure::exifDateFormatter().parse(QStringLiteral("2021:07:04 18:30:12")));
}

TEST(FromTIFF, ReadsTheFilesOwnDirectories) {
    const QByteArray bytes = fixture(QStringLiteral("photo.tif"));
    const MetadataSnapshot snapshot = MetadataSnapshot::fromTIFF(bytes);
    EXPECT_EQ(snapshot.kind, ContainerKind::tiff);
    EXPECT_EQ(snapshot.byteCount, bytes.size());
    EXPECT_EQ(snapshot.capability, RemovalCapability::lossless);
    EXPECT_TRUE(snapshot.warnings.isEmpty());
    // This route reads the directories only and leaves the pixel size unset.
    EXPECT_FALSE(snapshot.pixelWidth);
    const QStringList ids = identifiers(snapshot.fields);
    for (const char* id : {"exif.ifd0.010F", "exif.ifd0.013B", "exif.exif.9003", "exif.gps.0002", "exif.gps.0004"})
        EXPECT_TRUE(ids.contains(QLatin1StringView(id))) << id;
    ASSERT_TRUE(snapshot.coordinate);
    EXPECT_NEAR(snapshot.coordinate->latitude, 48.8582, 1e-4);
    EXPECT_NEAR(snapshot.coordinate->longitude, -2.2945, 1e-4);

    // A little-endian TIFF whose first directory lies past the end was cut short.
    const MetadataSnapshot cut = MetadataSnapshot::fromTIFF(QByteArray("II\x2A\0\xFF\0\0\0", 8));
    EXPECT_EQ(cut.damage, QStringLiteral("This file is damaged or incomplete: it ends at byte 8, before the "
                                         "directory that describes its image."));
    // One whose directory is whole but cannot be read (more entries than any is allowed) is one
    // opaque field.
    const qint64 entries = limits::maxTIFFEntriesPerDirectory + 1;
    const MetadataSnapshot broken =
        MetadataSnapshot::fromTIFF(QByteArray("II\x2A\0\x08\0\0\0", 8) + char(entries & 0xFF) + char(entries >> 8)
                                   + QByteArray(12 * entries + 4, '\0'));
    EXPECT_EQ(identifiers(broken.fields), QStringList{QStringLiteral("exif.opaque")});
    // The image can still be cleaned without loss even though its fields cannot be told apart.
    EXPECT_EQ(broken.capability, RemovalCapability::lossless);
    EXPECT_EQ(broken.warnings.size(), 1);
}

TEST(FromTIFF, ShowsTheIPTCDatasetsOfItsIPTCTag) {
    // blocks.tif carries IPTC in tag 33723, as editors write it into TIFF files.
    const MetadataSnapshot snapshot =
        MetadataSnapshot::fromTIFF(test_support::readFixture(QStringLiteral("tiff/blocks.tif")));
    // Keyed by identifier, so of a dataset that occurs more than once the last value remains.
    QHash<QString, QString> values;
    for (const MetadataField& field : snapshot.fields)
        if (field.block == MetadataBlockKind::iptc)
            values.insert(field.identifier, field.displayValue);
    // Identifiers are made of record and dataset number: in record 2, dataset 80 is the by-line,
    // 90 the city and 25 a keyword.
    EXPECT_EQ(values.value(QStringLiteral("iptc.2.80")), QStringLiteral("Ann Example"));
    EXPECT_EQ(values.value(QStringLiteral("iptc.2.90")), QStringLiteral("Lisboa"));
    EXPECT_EQ(values.value(QStringLiteral("iptc.2.25")), QStringLiteral("harbour"));
    const QStringList ids = identifiers(snapshot.fields);
    // The datasets, the XMP properties and the Photoshop resources stand for the tags that hold
    // them, as they are removed one by one.
    for (const char* tag : {"exif.ifd0.83BB", "exif.ifd0.02BC", "exif.ifd0.8649"})
        EXPECT_FALSE(ids.contains(QLatin1String(tag))) << tag;
    for (const char* field : {"xmp.dc.creator", "xmp.photoshop.City", "photoshop.040B", "photoshop.040A"})
        EXPECT_TRUE(ids.contains(QLatin1String(field))) << field;
    // Fields of the directories come before the IPTC datasets.
    EXPECT_LT(ids.indexOf(QStringLiteral("exif.gps.0002")), ids.indexOf(QStringLiteral("iptc.2.80")));
    EXPECT_TRUE(snapshot.warnings.isEmpty());
    // Without the tag there are no IPTC fields.
    EXPECT_FALSE(identifiers(MetadataSnapshot::fromTIFF(fixture(QStringLiteral("photo.tif"))).fields)
                     .join(u' ')
                     .contains(u"iptc."));
}

TEST(FlattenImageProperties, NestedDictionariesBecomeSortedFields) {
    // PixelWidth, DPIWidth and both Orientation entries are there to be left out: they describe
    // the image itself, and the expected list has none of them.
    const QVariantMap properties{
        {QStringLiteral("PixelWidth"), 32},
        {QStringLiteral("Orientation"), 6},
        {QStringLiteral("{TIFF}"),
         QVariantMap{{QStringLiteral("Orientation"), 6}, {QStringLiteral("Make"), QStringLiteral("Canon")}}},
        {QStringLiteral("{Exif}"),
         QVariantMap{{QStringLiteral("ExposureTime"), 0.01},
                     {QStringLiteral("Nested"), QVariantMap{{QStringLiteral("DPIWidth"), 72},
                                                            {QStringLiteral("LensModel"), QStringLiteral("EF")}}}}},
        {QStringLiteral("{GPS}"), QVariantMap{{QStringLiteral("Altitude"), 35.5}}},
    };
    // The prefix starts every identifier and each level adds its key after a dot, as in
    // "imageio.{Exif}.Nested.LensModel".
    const QList<MetadataField> fields = MetadataSnapshot::flattenImageProperties(properties, QStringLiteral("imageio"));
    // Ordered by label across all dictionaries: Altitude, Exposure Time, Lens Model, Make. The
    // order of the dictionaries plays no part.
    EXPECT_EQ(identifiers(fields), (QStringList{"imageio.{GPS}.Altitude", "imageio.{Exif}.ExposureTime",
                                                "imageio.{Exif}.Nested.LensModel", "imageio.{TIFF}.Make"}));
    EXPECT_EQ(labels(fields), (QStringList{"Altitude", "Exposure Time", "Lens Model", "Make"}));
    EXPECT_EQ(fields[0].displayValue, QStringLiteral("35.5"));
    EXPECT_EQ(fields[0].category, MetadataCategory::location);
    EXPECT_EQ(fields[1].category, MetadataCategory::timestamps);
    for (const MetadataField& field : fields) {
        EXPECT_EQ(field.block, MetadataBlockKind::containerOther);
        // A value from a property dictionary has no known place in the file, so no size is given.
        EXPECT_FALSE(field.byteSize);
        EXPECT_FALSE(field.note);
        EXPECT_FALSE(field.isProtected);
    }
}

TEST(FromImageIO, ReadsPositionDateAndFieldsFromEachFormat) {
    // The fixtures all hold the same date and place, so one expected result serves every format.
    const auto date = TIFFStructure::exifDateFormatter().parse(QStringLiteral("2021:07:04 18:30:12"));
    for (const char* file : {"photo.jpg", "photo.png", "photo.webp", "photo.heic", "photo.tif", "photo.dng"}) {
        SCOPED_TRACE(file);
        const QByteArray bytes = fixture(QString::fromLatin1(file));
        // Kind and capability are handed in, not detected: even the JPEG comes back as raw. With
        // no warning text given, the explanation of the capability is used.
        const MetadataSnapshot snapshot =
            MetadataSnapshot::fromImageIO(bytes, ContainerKind::raw, RemovalCapability::protectedFormat, std::nullopt);
        EXPECT_EQ(snapshot.kind, ContainerKind::raw);
        EXPECT_EQ(snapshot.byteCount, bytes.size());
        ASSERT_TRUE(snapshot.coordinate);
        EXPECT_NEAR(snapshot.coordinate->latitude, 48.8582, 1e-4);
        EXPECT_NEAR(snapshot.coordinate->longitude, -2.2945, 1e-4);
        EXPECT_EQ(snapshot.captureDate, date);
        EXPECT_FALSE(snapshot.pixelWidth);
        const QStringList ids = identifiers(snapshot.fields);
        EXPECT_TRUE(ids.contains(QStringLiteral("imageio.{GPS}.Latitude")));
        EXPECT_TRUE(ids.contains(QStringLiteral("imageio.{TIFF}.Make")));
        // Identifiers are tested by their ending, since the same key can occur in more than one
        // dictionary.
        for (const QString& id : ids)
            EXPECT_FALSE(id.endsWith(QLatin1StringView(".Orientation"))
                         || id.endsWith(QLatin1StringView(".PixelWidth")))
                << id.toStdString();
        EXPECT_EQ(snapshot.warnings, QStringList{explanation(RemovalCapability::protectedFormat)});
    }
}

TEST(FromImageIO, CoordinateSignsAndRanges) {
    // One position as stored, its two reference letters, and the signed result; no expected value
    // means that the position must be rejected.
    struct Case {
        std::pair<double, double> position;
        QByteArray latitudeRef;
        QByteArray longitudeRef;
        std::optional<std::pair<double, double>> expected;
    };
    // Reference letters count in either case. The limits are inclusive: 90 and 180 are accepted,
    // while a latitude of 91 drops the whole coordinate, including its valid longitude.
    const Case cases[] = {
        {{45, 10}, "S", "W", std::pair{-45.0, -10.0}},
        {{45, 10}, "s", "w", std::pair{-45.0, -10.0}},
        {{45, 10}, "N", "E", std::pair{45.0, 10.0}},
        {{0, 0}, "N", "E", std::nullopt},
        {{91, 10}, "N", "E", std::nullopt},
        {{90, 180}, "N", "E", std::pair{90.0, 180.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position.first);
        const MetadataSnapshot snapshot = MetadataSnapshot::fromImageIO(
            jpegWithEXIF(exifBlock(c.position, c.latitudeRef, c.longitudeRef)), ContainerKind::jpeg,
            RemovalCapability::reencodeOnly, QStringLiteral("fallback"));
        // A text that is passed in takes the place of the capability's own explanation.
        EXPECT_EQ(snapshot.warnings, QStringList{QStringLiteral("fallback")});
        // Stops on a mismatch, so the coordinate read below is known to exist.
        ASSERT_EQ(snapshot.coordinate.has_value(), c.expected.has_value());
        if (c.expected) {
            // The angles are whole degrees, which the helper stores exactly, so a much tighter
            // tolerance fits than for the photo fixtures.
            EXPECT_NEAR(snapshot.coordinate->latitude, c.expected->first, 1e-6);
            EXPECT_NEAR(snapshot.coordinate->longitude, c.expected->second, 1e-6);
            // The GPS directory built here has no altitude entry, and none may be made up.
            EXPECT_FALSE(snapshot.coordinate->altitude);
        }
    }
}

TEST(FromImageIO, BytesTheReaderCannotOpenGiveAnEmptySnapshot) {
    // The text is no image in any format, so only what the caller passed in and the byte count of
    // 12 can be filled.
    const MetadataSnapshot snapshot = MetadataSnapshot::fromImageIO(QByteArray("not an image"), ContainerKind::unknown,
                                                                    RemovalCapability::unsupported, std::nullopt);
    EXPECT_TRUE(snapshot.fields.isEmpty());
    EXPECT_FALSE(snapshot.coordinate);
    EXPECT_FALSE(snapshot.captureDate);
    // Unlike the protected format above, an unsupported one with no text given adds no warning.
    EXPECT_TRUE(snapshot.warnings.isEmpty());
    EXPECT_EQ(snapshot.byteCount, 12);
    EXPECT_EQ(snapshot.capability, RemovalCapability::unsupported);
}

TEST(FromImageIO, CorpusFilesNeverFailAndShowWhatExiftoolSees) {
    MOLTRA_SKIP_WITHOUT_CORPUS();
    const QString root = test_support::corpusDirectory();
    QFile manifest(root + QStringLiteral("/MANIFEST.tsv"));
    ASSERT_TRUE(manifest.open(QIODevice::ReadOnly));
    const QList<QByteArray> header = manifest.readLine().trimmed().split('\t');
    // Columns are found by name, so the manifest may gain or reorder columns.
    const qsizetype gpsColumn = header.indexOf("gps");
    const qsizetype makeColumn = header.indexOf("make_model");
    int checked = 0;
    while (!manifest.atEnd()) {
        // Trimming also removes tabs at the end of a row, so empty last columns are missing from
        // the list. value() gives an empty array for them, where at() would be out of range.
        const QList<QByteArray> row = manifest.readLine().trimmed().split('\t');
        const QString path = QString::fromUtf8(row.value(0));
        // Documents and videos are not for the image library.
        if (path.startsWith(QLatin1StringView("pdf/")) || path.startsWith(QLatin1StringView("mov/")))
            continue;
        SCOPED_TRACE(path.toStdString());
        QFile file(root + u'/' + path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // Reaching the checks below for each file already shows that reading it did not fail; the
        // arguments are those of the unreadable input above.
        const MetadataSnapshot snapshot =
            MetadataSnapshot::fromImageIO(bytes, ContainerKind::unknown, RemovalCapability::unsupported, std::nullopt);
        const QStringList ids = identifiers(snapshot.fields);
        // Checked in one direction only: a file without "yes" may still show GPS fields.
        if (row.value(gpsColumn) == "yes") {
            EXPECT_TRUE(std::any_of(ids.cbegin(), ids.cend(), [](const QString& id) { return id.contains(u"{GPS}"); }));
        }
        // A camera make that exiftool reads in EXIF is a TIFF-dictionary field here (CR3 keeps it
        // in boxes the image library does not read).
        if (!row.value(makeColumn).isEmpty() && !path.endsWith(QLatin1StringView(".cr3"))
            && !path.endsWith(QLatin1StringView(".crw")) && !path.endsWith(QLatin1StringView(".mrw"))
            && !path.endsWith(QLatin1StringView(".raf"))) {
            EXPECT_TRUE(ids.contains(QStringLiteral("imageio.{TIFF}.Make")));
        }
        ++checked;
    }
    // Keeps an almost empty manifest from passing as a successful run.
    EXPECT_GT(checked, 30);
}
