#include "Moltra/Containers/GIFDocument.h"
#include "Moltra/Model/DataHelpers.h"
#include "Moltra/Pipeline/KelvoEngine.h"
#include "Moltra/Pipeline/VerificationReport.h"
#include "Moltra/Platform/ImageSource.h"

#include "Support/Support.h"

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

using namespace moltra;
using test_support::readFixture;
using Check = VerificationReport::Check;

namespace {

QByteArray fixture(const char* relative) { return readFixture(QLatin1StringView(relative)); }

QStringList names(const QList<Check>& checks) {
    QStringList out;
    for (const Check& check : checks)
        out.append(check.name);
    return out;
}

const Check* named(const VerificationReport& report, const char* name) {
    for (const Check& check : report.checks)
        if (check.name == QLatin1StringView(name))
            return &check;
    return nullptr;
}

class Verification : public ::testing::Test {
    test_support::LocaleScope english{QLocale(QLocale::English, QLocale::UnitedStates)};
};

const QSet<QString> kGPS{QStringLiteral("exif.gps.0002"), QStringLiteral("exif.gps.0004")};

// `primary` with a multi-picture index right after its SOI whose second entry addresses
// `second`, appended after the primary image, as phones store gain and depth maps.
QByteArray withMultiPictureIndex(const QByteArray& primary, const QByteArray& second) {
    const auto indexPayload = [&](quint32 primarySize, quint32 secondOffset) {
        QByteArray body("MM\0\x2A", 4);
        appendUInt32BE(body, 8);
        appendUInt16BE(body, 3);
        const quint32 array = 8 + 2 + 3 * 12 + 4;
        for (const auto& [tag, type, count, value] :
             {std::tuple{0xB000, 7, 4u, 0x30313030u}, {0xB001, 4, 1u, 2u}, {0xB002, 7, 32u, array}}) {
            appendUInt16BE(body, quint16(tag));
            appendUInt16BE(body, quint16(type));
            appendUInt32BE(body, count);
            appendUInt32BE(body, value);
        }
        appendUInt32BE(body, 0);
        for (const auto& [attribute, size, offset] :
             {std::tuple{0x20030000u, primarySize, 0u}, {0u, quint32(second.size()), secondOffset}}) {
            appendUInt32BE(body, attribute);
            appendUInt32BE(body, size);
            appendUInt32BE(body, offset);
            appendUInt32BE(body, 0);
        }
        return QByteArray("MPF\0", 4) + body;
    };
    const qsizetype segmentSize = 4 + indexPayload(0, 0).size();
    const quint32 primarySize = quint32(primary.size() + segmentSize);
    const QByteArray payload = indexPayload(primarySize, primarySize - (2 + 4 + 4));
    QByteArray segment("\xFF\xE2", 2);
    appendUInt16BE(segment, quint16(payload.size() + 2));
    return primary.left(2) + segment + payload + primary.mid(2) + second;
}

} // namespace

// --- Image checks ---------------------------------------------------------------------------

TEST_F(Verification, EveryFormatSeesOneChangedPixel) {
    for (const char* format : {"jpg", "png", "webp", "tif", "heic", "gif"}) {
        SCOPED_TRACE(format);
        const QByteArray photo = readFixture(QStringLiteral("image/photo.") + QLatin1StringView(format));
        const QByteArray changed = readFixture(QStringLiteral("image/photo-changed.") + QLatin1StringView(format));

        const QList<Check> same = VerificationReport::imageChecks(photo, photo, true);
        EXPECT_EQ(same, (QList<Check>{
                            {"Image decodes", true, "The output opens as a valid 32 × 24 image."},
                            {"Dimensions unchanged", true, "32 × 24, same as the original."},
                            {"Pixels identical", true, "Every pixel hashes the same as the original (SHA-256)."},
                        }));
        const QList<Check> differ = VerificationReport::imageChecks(photo, changed, true);
        ASSERT_EQ(differ.size(), 3);
        EXPECT_EQ(differ[2],
                  (Check{"Pixels identical", false, "The decoded image does not match the original pixel-for-pixel."}));
        // Without the promise of identical pixels, neither image is hashed.
        EXPECT_EQ(names(VerificationReport::imageChecks(photo, changed, false)),
                  (QStringList{"Image decodes", "Dimensions unchanged"}));
    }
}

// A rewrite that touched the coded image cannot be proven the same without decoding: both files
// are decoded, and the pixels, or the decoder, tell.
TEST_F(Verification, OneChangedByteOfTheCodedImageFailsThroughTheDecode) {
    const auto changed = [](QByteArray bytes, qsizetype at) {
        bytes[at] = char(bytes[at] ^ 0x01);
        return bytes;
    };
    const QByteArray jpeg = fixture("image/photo.jpg");
    const QByteArray heif = fixture("image/photo.heic");
    const QByteArray png = fixture("image/photo.png");
    // The decoder configuration ends with the picture parameters, which every slice reads.
    const qsizetype configurationEnd =
        heif.indexOf("hvcC") - 4 + loadUInt32BE(heif.constData() + heif.indexOf("hvcC") - 4);
    const struct {
        const char* name;
        QByteArray original;
        QByteArray output;
        const char* failed;
    } rows[] = {
        {"a byte of the scan data", jpeg, changed(jpeg, jpeg.size() - 100), "Pixels identical"},
        {"a byte of the picture parameters in hvcC", heif, changed(heif, configurationEnd - 2), "Pixels identical"},
        {"a byte of IDAT", png, changed(png, png.indexOf("IDAT") + 20), "Image decodes"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_FALSE(sameCodedImage(row.original, row.output));
        const QList<Check> checks = VerificationReport::imageChecks(row.original, row.output, true);
        ASSERT_FALSE(checks.isEmpty());
        EXPECT_EQ(checks.last().name, QLatin1StringView(row.failed));
        EXPECT_FALSE(checks.last().passed);
    }
}

TEST_F(Verification, ImageChecksStopWhereAnImageDoesNotDecode) {
    const QByteArray photo = fixture("image/photo.png");
    EXPECT_EQ(VerificationReport::imageChecks(photo, "not an image", true),
              (QList<Check>{{"Image decodes", false, "The rewritten file could not be decoded as an image."}}));
    // Only the output decodes: nothing to compare it with.
    EXPECT_EQ(VerificationReport::imageChecks("not an image", photo, true),
              (QList<Check>{{"Image decodes", true, "The output opens as a valid 32 × 24 image."}}));
    // A JPEG cut in its scan data still decodes, grey at the bottom: only the pixels tell.
    const QByteArray jpeg = fixture("image/photo.jpg");
    const QList<Check> cut = VerificationReport::imageChecks(jpeg, jpeg.left(jpeg.size() - 200), true);
    ASSERT_EQ(cut.size(), 3);
    EXPECT_TRUE(cut[1].passed);
    EXPECT_FALSE(cut[2].passed);
}

TEST_F(Verification, AnotherSizeFailsDimensionsAndPixels) {
    const QList<Check> checks = VerificationReport::imageChecks(fixture("verification/size-100x81.png"),
                                                                fixture("verification/size-100x80.png"), true);
    EXPECT_EQ(checks, (QList<Check>{
                          {"Image decodes", true, "The output opens as a valid 100 × 80 image."},
                          {"Dimensions unchanged", false, "The original was 100 × 81 but the output is 100 × 80."},
                          {"Pixels identical", false, "The decoded image does not match the original pixel-for-pixel."},
                      }));

    // Turned on its side, a plain white image has the same RGBA bytes: only its size differs.
    const auto whitePNG = [](int width, int height) {
        QImage image(width, height, QImage::Format_RGBA8888);
        image.fill(Qt::white);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    };
    const QList<Check> turned = VerificationReport::imageChecks(whitePNG(3, 2), whitePNG(2, 3), true);
    ASSERT_EQ(turned.size(), 3);
    EXPECT_FALSE(turned[1].passed);
    EXPECT_EQ(turned[2],
              (Check{"Pixels identical", false, "The decoded image does not match the original pixel-for-pixel."}));
}

// --- The whole report -----------------------------------------------------------------------

TEST_F(Verification, ChecksInOrderWithTheAfterSnapshot) {
    const QByteArray photo = fixture("image/photo.jpg");
    const QByteArray clean = fixture("verification/artist-left.jpg");
    const auto [report, after] =
        VerificationReport::verify(photo, clean, ContainerKind::jpeg, kGPS, true, /*locationRequested=*/true);
    EXPECT_EQ(names(report.checks), (QStringList{"Image decodes", "Dimensions unchanged", "Pixels identical",
                                                 "Metadata removed", "System parser agrees"}));
    EXPECT_TRUE(report.passed()) << report.summary().toStdString();
    EXPECT_EQ(*named(report, "Metadata removed"),
              (Check{"Metadata removed", true, "None of the 2 targeted fields remain in the output."}));
    EXPECT_EQ(*named(report, "System parser agrees"),
              (Check{"System parser agrees", true, "An independent image parser reads the output as clean."}));
    EXPECT_EQ(after.kind, ContainerKind::jpeg);
    EXPECT_EQ(after.byteCount, clean.size());
    EXPECT_EQ(after.pixelWidth, 32);
    EXPECT_EQ(after.pixelHeight, 24);
    EXPECT_EQ(after.coordinate, std::nullopt);

    // Re-encoding promises no identical pixels, so there is no pixel check.
    EXPECT_EQ(names(VerificationReport::verify(photo, clean, ContainerKind::jpeg, kGPS, false, false).first.checks),
              (QStringList{"Image decodes", "Dimensions unchanged", "Metadata removed", "System parser agrees"}));
    // An output that does not decode still gets the metadata and cross-checks.
    const VerificationReport broken =
        VerificationReport::verify(photo, "garbage", ContainerKind::jpeg, {}, true, false).first;
    EXPECT_EQ(names(broken.checks), (QStringList{"Image decodes", "Metadata removed", "System parser agrees"}));
    EXPECT_EQ(broken.summary(), QStringLiteral("Verification failed: Image decodes, Metadata removed, and System "
                                               "parser agrees."));
}

// --- Metadata removed -----------------------------------------------------------------------

TEST_F(Verification, LeftoversAreCountedAndTheFirstFourNamed) {
    const QByteArray photo = fixture("image/photo.jpg");
    const auto removed = [&](const QSet<QString>& targets) {
        return *named(VerificationReport::verify(photo, photo, ContainerKind::jpeg, targets, true, false).first,
                      "Metadata removed");
    };
    EXPECT_EQ(removed({}), (Check{"Metadata removed", true, "None of the 0 targeted fields remain in the output."}));
    const QSet<QString> six{"exif.ifd0.010F", "exif.ifd0.0110", "exif.ifd0.013B",
                            "exif.exif.9003", "exif.gps.0002",  "exif.gps.0004"};
    EXPECT_EQ(removed(six), (Check{"Metadata removed", false,
                                   "6 targeted fields are still present: Camera Make, Camera Model, Artist, and "
                                   "Date Taken"}));
    // Identifiers the output does not hold count in the passed sentence, not as leftovers.
    EXPECT_EQ(removed({"exif.gps.0002", "xmp.dc.creator"}).detail,
              QStringLiteral("1 targeted field is still present: Latitude"));
}

TEST_F(Verification, AKeptAnimationBlockKeepsItsNameWhenTheBlocksBeforeItGo) {
    // XMP first, then the loop block: once the XMP block is gone the loop block is named as
    // before, so what stays is never taken for what went.
    GIFDocument gif = GIFDocument::parse(fixture("pngwebpgif/animated.gif"));
    const auto isXMP = [](const GIFDocument::Block& block) {
        const auto* extension = block.as<GIFDocument::Block::ExtensionBlock>();
        return extension && extension->identifier && extension->identifier->startsWith(u"XMP");
    };
    const auto xmp = std::find_if(gif.blocks.begin(), gif.blocks.end(), isXMP);
    ASSERT_NE(xmp, gif.blocks.end());
    const GIFDocument::Block block = *xmp;
    gif.blocks.erase(xmp);
    gif.blocks.insert(1, block);
    const QByteArray original = gif.serialize();
    QSet<QString> targets;
    for (const MetadataField& field : MetadataSnapshot::fromGIF(original).fields) {
        if (!field.isProtected)
            targets.insert(field.identifier);
    }
    ASSERT_GE(targets.size(), 2);

    const QByteArray cleaned = KelvoEngine::cleanGIF(original, targets);
    const auto [report, after] =
        VerificationReport::verify(original, cleaned, ContainerKind::gif, targets, true, false);
    ASSERT_EQ(after.fields.size(), 1);
    EXPECT_EQ(after.fields.first().identifier, QStringLiteral("gif.application.NETSCAPE2.0"));
    EXPECT_TRUE(report.passed()) << report.summary().toStdString();
}

TEST_F(Verification, APositionLeftInAFurtherPictureIsALeftover) {
    const QByteArray primary = fixture("verification/artist-left.jpg");
    const QByteArray withGPS = withMultiPictureIndex(primary, fixture("verification/gps-left.jpg"));
    const QByteArray clean = withMultiPictureIndex(primary, fixture("verification/artist-left.jpg"));
    ASSERT_FALSE(MetadataSnapshot::fromJPEG(withGPS).coordinate.has_value());

    const Check leftover = VerificationReport::metadataRemovedCheck(withGPS, ContainerKind::jpeg, kGPS,
                                                                    MetadataSnapshot::fromJPEG(withGPS), true);
    EXPECT_EQ(leftover,
              (Check{"Metadata removed", false, "2 targeted fields are still present: Latitude and Longitude"}));
    EXPECT_TRUE(VerificationReport::metadataRemovedCheck(clean, ContainerKind::jpeg, kGPS,
                                                         MetadataSnapshot::fromJPEG(clean), true)
                    .passed);

    // The whole verification reads the output's structure once, for its snapshot and this check.
    const auto [report, after] = VerificationReport::verify(primary, withGPS, ContainerKind::jpeg, kGPS, true, false);
    EXPECT_TRUE(report.checks.contains(leftover)) << report.summary().toStdString();
    EXPECT_TRUE(VerificationReport::verify(primary, clean, ContainerKind::jpeg, kGPS, true, false)
                    .first.checks.contains(
                        Check{"Metadata removed", true, "None of the 2 targeted fields remain in the output."}));
}

// A PNG with one damaged checksum decodes, but our parser cannot read it, so the snapshot comes
// from the image reader under other identifiers: no target could ever be found in it.
TEST_F(Verification, MetadataThatCannotBeReadBackIsNotConfirmedRemoved) {
    QByteArray damaged = fixture("image/photo.png");
    const qsizetype exif = damaged.indexOf("eXIf");
    ASSERT_GT(exif, 0);
    const qint64 length = loadUInt32BE(damaged.constData() + exif - 4);
    damaged[exif + 4 + length] = char(~damaged[exif + 4 + length]);
    const QSet<QString> targets{"exif.ifd0.013B"};

    const auto [report, after] =
        VerificationReport::verify(fixture("image/photo.png"), damaged, ContainerKind::png, targets, true, false);
    ASSERT_EQ(after.capability, RemovalCapability::reencodeOnly);
    EXPECT_TRUE(named(report, "Pixels identical")->passed);
    EXPECT_EQ(*named(report, "Metadata removed"),
              (Check{"Metadata removed", false,
                     "Moltra could not read the output's metadata back, so their removal could not be confirmed."}));
    // A re-encoded file, or one whose kind only the image reader knows, is read back as it was cleaned.
    EXPECT_TRUE(VerificationReport::metadataRemovedCheck(damaged, ContainerKind::png, targets, after, false).passed);
    EXPECT_TRUE(VerificationReport::metadataRemovedCheck(damaged, ContainerKind::unknown, targets, after, true).passed);
}

// An EXIF block whose first directory holds a SubIFDs entry: exiv2 and exiftool still read its
// position, our parser shows the block as one opaque field, so no GPS identifier can be found in it.
TEST_F(Verification, AnEXIFBlockThatCannotBeReadBackIsNotConfirmedRemoved) {
    QByteArray damaged = fixture("verification/gps-left.jpg");
    const qsizetype tiff = damaged.indexOf(QByteArrayView("Exif\0\0", 6)) + 6;
    ASSERT_EQ(damaged.mid(tiff, 2), "MM");
    const qsizetype ifd0 = tiff + loadUInt32BE(damaged.constData() + tiff + 4);
    const qsizetype lastEntry = ifd0 + 2 + 12 * (loadUInt16BE(damaged.constData() + ifd0) - 2);
    ASSERT_EQ(loadUInt16BE(damaged.constData() + lastEntry), 0x0213); // YCbCrPositioning, before the GPS pointer
    damaged[lastEntry] = char(0x01);
    damaged[lastEntry + 1] = char(0x4A);

    const auto [report, after] =
        VerificationReport::verify(fixture("image/photo.jpg"), damaged, ContainerKind::jpeg, kGPS, true, false);
    ASSERT_EQ(after.capability, RemovalCapability::lossless);
    ASSERT_EQ(after.fields.size(), 1);
    ASSERT_EQ(after.fields.first().identifier, QStringLiteral("exif.opaque"));
    ASSERT_FALSE(named(report, "System parser agrees")->passed);
    EXPECT_EQ(*named(report, "Metadata removed"),
              (Check{"Metadata removed", false,
                     "Moltra could not read the output's metadata back, so their removal could not be confirmed."}));

    // Targets outside the EXIF block are read back as usual; the opaque block itself is an ordinary leftover.
    EXPECT_TRUE(
        VerificationReport::metadataRemovedCheck(damaged, ContainerKind::jpeg, {"xmp.dc.creator"}, after, true).passed);
    EXPECT_FALSE(
        VerificationReport::metadataRemovedCheck(damaged, ContainerKind::jpeg, {"exif.opaque"}, after, true).passed);
}

// --- System parser agrees -------------------------------------------------------------------

TEST_F(Verification, ACrossCheckOfLocationListsGPSFirst) {
    const QByteArray gpsLeft = fixture("verification/gps-left.jpg");
    const MetadataSnapshot after = MetadataSnapshot::fromJPEG(gpsLeft);
    ASSERT_TRUE(after.coordinate.has_value());
    // Any identifier containing "GPS" also calls for the location cross-check.
    const struct {
        QSet<QString> targets;
        const char* detail;
    } rows[] = {
        {{"png.text.GPSPosition"},
         "Cross-check failed: the system still reports GPS data and a coordinate is still readable."},
        {{"exif.gps.0002", "exif.gps.0004"},
         "Cross-check failed: the system still reports GPS data, a coordinate is still readable, and an independent "
         "reader still finds Latitude and Longitude."},
    };
    for (const auto& row : rows)
        EXPECT_EQ(VerificationReport::systemParserCheck(gpsLeft, row.targets, after, false),
                  (Check{"System parser agrees", false, row.detail}));
    // Location neither targeted nor requested: GPS data alone is no failure.
    EXPECT_TRUE(VerificationReport::systemParserCheck(gpsLeft, {"exif.ifd0.013B"}, after, false).passed);
}

TEST_F(Verification, ACrossCheckNamesWhatTheIndependentReaderStillFinds) {
    const QByteArray artistLeft = fixture("verification/artist-left.jpg");
    const MetadataSnapshot after = MetadataSnapshot::fromJPEG(artistLeft);
    EXPECT_EQ(VerificationReport::systemParserCheck(artistLeft, {"exif.ifd0.013B", "exif.ifd0.010F"}, after, false),
              (Check{"System parser agrees", false, "Cross-check failed: an independent reader still finds Artist."}));
    // Five found: four are named.
    const QByteArray photo = fixture("image/photo.jpg");
    const Check many = VerificationReport::systemParserCheck(
        photo, {"exif.ifd0.010F", "exif.ifd0.0110", "exif.ifd0.013B", "exif.exif.9003", "iptc.2.80"},
        MetadataSnapshot::fromJPEG(photo), false);
    EXPECT_EQ(many.detail, QStringLiteral("Cross-check failed: an independent reader still finds Date Taken, Camera "
                                          "Make, Camera Model, and Artist."));
}

// What only the independent reader finds fails "Metadata removed" when the plan removes its
// category: an owner's name and a serial number in a maker note our reading did not list.
TEST_F(Verification, AFieldOfARemovedCategoryOnlyTheIndependentReaderFindsIsALeftover) {
    const QByteArray photo = fixture("identity/camera-identity.jpg");
    const MetadataSnapshot full = MetadataSnapshot::fromJPEG(photo);
    MetadataSnapshot missed = full;
    missed.fields.removeIf(
        [](const MetadataField& field) { return MetadataSnapshot::isMakerNoteField(field.identifier); });
    ASSERT_EQ(missed.fields.size(), full.fields.size() - 2);
    const auto removing = [](std::initializer_list<MetadataCategory> categories) -> VerificationReport::Removes {
        const QSet<MetadataCategory> set(categories);
        return [set](const QString&, MetadataCategory category) { return set.contains(category); };
    };
    const auto check = [&](const MetadataSnapshot& after, const VerificationReport::Removes& removes) {
        return VerificationReport::metadataRemovedCheck(photo, ContainerKind::jpeg, {}, after, true, nullptr, removes);
    };
    EXPECT_EQ(check(missed, removing({MetadataCategory::identity})),
              (Check{"Metadata removed", false,
                     "An independent reader still finds Owner Name (Maker Note) and Camera Serial Number (Maker "
                     "Note)"}));
    // Listed fields are judged by the targets alone (a field kept by choice stays listed).
    EXPECT_TRUE(check(full, removing({MetadataCategory::identity})).passed);
    EXPECT_TRUE(check(missed, removing({MetadataCategory::location})).passed);
    EXPECT_TRUE(check(missed, {}).passed);
    // EXIF tags our readers missed are found the same way, the first four named.
    MetadataSnapshot bare = full;
    bare.fields.clear();
    const Check everything = check(bare, removing({MetadataCategory::identity, MetadataCategory::location}));
    EXPECT_FALSE(everything.passed);
    EXPECT_EQ(everything.detail.toStdString(),
              "An independent reader still finds Camera Owner Name, Body Serial Number, Lens Serial Number, and "
              "GPS Version");
}

// "Raw profile type exif" text holds a whole EXIF block with a position that our PNG parser
// does not read, so no GPS field exists to target; only the plan says location must go.
TEST_F(Verification, RequestedLocationIsCrossCheckedWithoutALocationTarget) {
    const QByteArray png = fixture("verification/raw-profile.png");
    const MetadataSnapshot after = MetadataSnapshot::fromPNG(png);
    const QSet<QString> targets{"png.text.Author"};
    EXPECT_TRUE(VerificationReport::systemParserCheck(png, targets, after, false).passed);
    const Check requested = VerificationReport::systemParserCheck(png, targets, after, true);
    EXPECT_FALSE(requested.passed);
    EXPECT_TRUE(requested.detail.startsWith(u"Cross-check failed: the system still reports GPS data"))
        << requested.detail.toStdString();
}

TEST_F(Verification, ACrossCheckFailsWhenNothingCanBeRead) {
    EXPECT_EQ(VerificationReport::systemParserCheck("garbage", {}, {}, false),
              (Check{"System parser agrees", false, "The system could not read properties from the output."}));
}
