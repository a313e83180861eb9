// Camera RAW files whose metadata exiv2 cannot read still show what LibRaw reads of them.

#include "Moltra/Model/MetadataSnapshot.h"
#include "Moltra/Platform/ImageSource.h"
#include "Support/Support.h"
#include "Support/TimeZoneScope.h"

#include <QFile>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace moltra;
using namespace moltra::test_support;

namespace {

// A name absent from the outer map gives an invalid QVariant, and toMap turns that into an empty
// map. Lookups on the result then yield invalid values, so a missing dictionary fails a comparison
// instead of crashing.
QVariantMap dictionary(const QVariantMap& properties, const char* name) {
    return properties.value(QString::fromLatin1(name)).toMap();
}

// Returns the first match, or null when no field has the identifier, so callers assert the pointer
// before they read through it. It points into the snapshot's own list, so the snapshot must be a
// named object that outlives it, not a temporary.
const MetadataField* fieldWithIdentifier(const MetadataSnapshot& snapshot, const char* identifier) {
    for (const MetadataField& field : snapshot.fields)
        if (field.identifier == QLatin1StringView(identifier))
            return &field;
    return nullptr;
}

} // namespace

TEST(RAWProperties, LibRawFillsTheDictionariesWhenExiv2ReadsNothing) {
    // crowded.dng's first directory is too long for exiv2, not for LibRaw.
    const TimeZoneScope zone("Europe/Paris");
    const QByteArray dng = readFixture(QStringLiteral("image/crowded.dng"));
    ASSERT_FALSE(dng.isEmpty());
    const std::optional<QVariantMap> properties = ImageSource(dng).properties();
    ASSERT_TRUE(properties);
    EXPECT_EQ(dictionary(*properties, "{TIFF}").value(QStringLiteral("Make")), QStringLiteral("Moltra"));
    EXPECT_EQ(dictionary(*properties, "{TIFF}").value(QStringLiteral("Model")), QStringLiteral("Fixture"));
    EXPECT_EQ(dictionary(*properties, "{Exif}").value(QStringLiteral("DateTimeOriginal")),
              QStringLiteral("2021:07:04 18:30:12"));
    const QVariantMap gps = dictionary(*properties, "{GPS}");
    // The dictionary holds the size of the angle and leaves the hemisphere to the Ref key, so the
    // longitude below is a positive 2.2945 beside "W". The tolerance of 1e-4 degrees is about 11
    // metres of latitude.
    EXPECT_NEAR(gps.value(QStringLiteral("Latitude")).toDouble(), 48.8582, 1e-4);
    EXPECT_EQ(gps.value(QStringLiteral("LatitudeRef")), QStringLiteral("N"));
    EXPECT_NEAR(gps.value(QStringLiteral("Longitude")).toDouble(), 2.2945, 1e-4);
    EXPECT_EQ(gps.value(QStringLiteral("LongitudeRef")), QStringLiteral("W"));
    EXPECT_FALSE(gps.contains(QStringLiteral("Altitude"))); // the file has none, and 0 is no reading

    const MetadataSnapshot snapshot =
        MetadataSnapshot::fromImageIO(dng, ContainerKind::raw, RemovalCapability::protectedFormat, std::nullopt);
    ASSERT_TRUE(snapshot.coordinate);
    EXPECT_NEAR(snapshot.coordinate->latitude, 48.8582, 1e-4);
    // Here the hemisphere is folded into the sign: 2.2945 with "W" becomes -2.2945, while the
    // northern latitude stays positive.
    EXPECT_NEAR(snapshot.coordinate->longitude, -2.2945, 1e-4);
    ASSERT_TRUE(snapshot.captureDate);
    // A QDateTime made from a date and a time alone is local time. The EXIF text names no zone, so
    // it must be read as local time too for the two to be equal.
    EXPECT_EQ(*snapshot.captureDate, QDateTime(QDate(2021, 7, 4), QTime(18, 30, 12)));
    // The identifier joins "imageio.", the dictionary's name with its braces, and the key inside
    // that dictionary.
    const MetadataField* make = fieldWithIdentifier(snapshot, "imageio.{TIFF}.Make");
    ASSERT_TRUE(make);
    EXPECT_EQ(make->category, MetadataCategory::device);
}

TEST(RAWProperties, WhatExiv2ReadsIsNotMixedWithLibRaw) {
    // photo.dng is the same picture with a directory exiv2 reads: its dictionaries stay exiv2's.
    const std::optional<QVariantMap> properties =
        ImageSource(readFixture(QStringLiteral("image/photo.dng"))).properties();
    ASSERT_TRUE(properties);
    EXPECT_TRUE(properties->contains(QStringLiteral("{DNG}")));
    EXPECT_FALSE(dictionary(*properties, "{Exif}").contains(QStringLiteral("ISOSpeedRatings")));
    EXPECT_EQ(dictionary(*properties, "{GPS}").value(QStringLiteral("LongitudeRef")), QStringLiteral("W"));
}

TEST(RAWPropertiesCorpus, ACanonCR3ShowsItsCameraAndCaptureTime) {
    // Must come before the file is opened: on a machine without the corpus the assertion on open
    // would fail where the test should be skipped.
    MOLTRA_SKIP_WITHOUT_CORPUS();
    QFile file(corpusDirectory() + QStringLiteral("/raw/exiftool__CanonRaw.cr3"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Set before the snapshot is built, so that a capture time without a zone reads the same on
    // every machine and can be compared with a UTC value.
    const TimeZoneScope zone("UTC");
    const MetadataSnapshot snapshot = MetadataSnapshot::fromImageIO(file.readAll(), ContainerKind::raw,
                                                                    RemovalCapability::protectedFormat, std::nullopt);
    const MetadataField* make = fieldWithIdentifier(snapshot, "imageio.{TIFF}.Make");
    ASSERT_TRUE(make);
    EXPECT_EQ(make->displayValue, QStringLiteral("Canon"));
    const MetadataField* serial = fieldWithIdentifier(snapshot, "imageio.{ExifAux}.SerialNumber");
    ASSERT_TRUE(serial);
    EXPECT_EQ(serial->displayValue, QStringLiteral("613040000565"));
    EXPECT_EQ(serial->category, MetadataCategory::identity);
    ASSERT_TRUE(snapshot.captureDate);
    EXPECT_EQ(*snapshot.captureDate, QDateTime(QDate(2018, 2, 21), QTime(12, 8, 56), QTimeZone::utc()));
    // A picture without a position must give no coordinate at all, not a point at 0, 0.
    EXPECT_FALSE(snapshot.coordinate);
}
