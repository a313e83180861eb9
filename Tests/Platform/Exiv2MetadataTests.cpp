#include "Moltra/Platform/Exiv2Metadata.h"
#include "Moltra/Platform/ImageBackends.h"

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

// exiv2's movie readers walk the sizes a header declares, not the bytes there are: this 80-byte
// QuickTime header kept its reader busy for minutes. Neither of our exiv2 reads hands it a movie.
TEST(Exiv2Metadata, MoviesAreNotGivenToExiv2sMovieReaders) {
    const QByteArray header =
        QByteArray::fromHex("49492a14667479707174202000000200717420200000000877696465000002326d646174012250ad"
                            "b074369ca8c6b2e5aa521cf1911ef22e41770b2a8b1f0888039d8576933b3ec58b836071e6749e6f");
    EXPECT_EQ(Exiv2Metadata::read(header), std::nullopt);
    EXPECT_TRUE(backends::metadataProperties(header, ImageType::heic).isEmpty());

    QFile movie(QStringLiteral(MOLTRA_FIXTURES_DIR "/quicktime/faststart.mov"));
    ASSERT_TRUE(movie.open(QIODevice::ReadOnly));
    EXPECT_EQ(Exiv2Metadata::read(movie.readAll()), std::nullopt);
}

TEST(Exiv2Metadata, KeysForOurIdentifiers) {
    const struct {
        const char* identifier;
        std::optional<QString> key;
    } rows[] = {
        {"exif.ifd0.013B", QStringLiteral("Exif.Image.Artist")},
        {"exif.exif.9003", QStringLiteral("Exif.Photo.DateTimeOriginal")},
        {"exif.gps.0002", QStringLiteral("Exif.GPSInfo.GPSLatitude")},
        {"exif.interoperability.0001", QStringLiteral("Exif.Iop.InteroperabilityIndex")},
        {"exif.ifd1.0103", QStringLiteral("Exif.Thumbnail.Compression")},
        {"exif.ifd0.C0DE", QStringLiteral("Exif.Image.0xc0de")}, // as exiv2 lists a tag it has no name for
        {"iptc.2.80", QStringLiteral("Iptc.Application2.Byline")},
        {"iptc.1.0", QStringLiteral("Iptc.Envelope.ModelVersion")},
        {"xmp.dc.creator", QStringLiteral("Xmp.dc.creator")},
        {"xmp.xmpMM.DocumentID", QStringLiteral("Xmp.xmpMM.DocumentID")},
        {"exif.ifd1.payload", std::nullopt},
        {"exif.makernote.0001", std::nullopt},
        {"exif.gps.2", std::nullopt},
        {"iptc.2.300", std::nullopt},
        {"iptc.2.x", std::nullopt},
        {"xmp.dc.", std::nullopt},
        {"png.text.Author", std::nullopt},
        {"gif.comment.0", std::nullopt},
        {"exif", std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Exiv2Metadata::keyFor(QString::fromLatin1(row.identifier)), row.key) << row.identifier;
}

TEST(Exiv2Metadata, ListsAnXMPPropertyByItsItemsAndMembers) {
    Exiv2Metadata metadata;
    metadata.exifKeys = {QStringLiteral("Exif.Image.Artist")};
    metadata.iptcKeys = {QStringLiteral("Iptc.Application2.City")};
    metadata.xmpKeys = {QStringLiteral("Xmp.dc.creator"), QStringLiteral("Xmp.xmpMM.History[1]/stEvt:action"),
                        QStringLiteral("Xmp.dc.title/?xml:lang")};
    EXPECT_EQ(metadata.listedKeys(), (QSet<QString>{"Exif.Image.Artist", "Iptc.Application2.City", "Xmp.dc.creator",
                                                    "Xmp.xmpMM.History[1]/stEvt:action", "Xmp.xmpMM.History",
                                                    "Xmp.dc.title/?xml:lang", "Xmp.dc.title"}));
}
