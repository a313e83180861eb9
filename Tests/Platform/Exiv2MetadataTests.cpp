#include "Moltra/Platform/Exiv2Metadata.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace moltra;

TEST(Exiv2Metadata, ReadsEveryBlockOfATaggedJPEG) {
    QFile file(QStringLiteral(MOLTRA_FIXTURES_DIR "/jpeg/tagged.jpg"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::optional<Exiv2Metadata> metadata = Exiv2Metadata::read(file.readAll());
    ASSERT_TRUE(metadata.has_value());
    EXPECT_TRUE(metadata->exifKeys.contains(QStringLiteral("Exif.Image.Make")));
    EXPECT_TRUE(metadata->exifKeys.contains(QStringLiteral("Exif.GPSInfo.GPSLatitude")));
    EXPECT_TRUE(metadata->iptcKeys.contains(QStringLiteral("Iptc.Application2.City")));
    EXPECT_TRUE(metadata->xmpKeys.contains(QStringLiteral("Xmp.dc.creator")));
    EXPECT_EQ(metadata->comment, QStringLiteral("Shot from the kitchen window"));
}

TEST(Exiv2Metadata, NotAnImage) {
    EXPECT_EQ(Exiv2Metadata::read(QByteArray("plain text, not an image")), std::nullopt);
    EXPECT_EQ(Exiv2Metadata::read(QByteArray()), std::nullopt);
    EXPECT_EQ(Exiv2Metadata::read(QByteArray::fromHex("FFD8FFE1FFFF4578")), std::nullopt);
}
