/*
 * Tests reading images, hashing their pixels, and writing them again with metadata removed.
 * Fixture files, or bytes damaged or built in the test, go into ImageSource, which reports type,
 * stored size, orientation and properties and decodes a picture or a thumbnail. ImageDestination's
 * output is fed back through ImageSource, and pixelHash tells whether the picture itself stayed
 * the same. Where exiftool is installed it serves as an independent reader and stripper; without
 * it those checks are skipped. Damaged or oversized input is expected to give null images, not
 * errors.
 */
#include "Moltra/Platform/Compression.h"
#include "Moltra/Platform/Hashing.h"
#include "Moltra/Platform/ImageBackends.h"
#include "Moltra/Platform/ImageDestination.h"
#include "Moltra/Platform/ImageSource.h"
#include "Support/Support.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <cstring>

using namespace moltra;

namespace {

QByteArray fixture(const QString& name) { return test_support::readFixture(QStringLiteral("image/") + name); }

// A missing key gives an empty map, so lookups can be chained without a check: an absent
// dictionary shows up as a failed comparison of an empty string or 0.
QVariantMap dictionary(const QVariantMap& properties, const char* name) {
    return properties.value(QString::fromLatin1(name)).toMap();
}

// A quality of -1 leaves the choice to Qt's default for the format.
QByteArray encoded(const QImage& image, const char* format, int quality = -1) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.write(image);
    return out;
}

// Red grows with x, green with y and blue with their sum, so neighbouring pixels differ and a
// shifted or turned picture doesn't pass for the original.
QImage gradient(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, (x + y) % 256));
    return image;
}

// Runs exiftool with the arguments; false when it is not installed or fails.
bool exiftool(const QStringList& arguments, QByteArray* output = nullptr) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
    if (program.isEmpty())
        return false;
    QProcess process;
    process.start(program, arguments);
    // A program that fails to start also ends here, since waitForFinished is then false. The
    // output argument is written only on success.
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return false;
    if (output)
        *output = process.readAllStandardOutput();
    return true;
}

// Width and height are those of the stored pixels, before the orientation is applied: photo.jpg is
// stored as 32 x 24 with orientation 6, and so is shown as 24 x 32.
struct FormatCase {
    const char* file;
    ImageType type;
    int width;
    int height;
    int orientation;
};

const FormatCase kFormats[] = {
    {"photo.jpg", ImageType::jpeg, 32, 24, 6},  {"photo.png", ImageType::png, 32, 24, 6},
    {"photo.webp", ImageType::webp, 32, 24, 6}, {"photo.tif", ImageType::tiff, 32, 24, 6},
    {"photo.heic", ImageType::heic, 32, 24, 1}, // HEIF turns by its own boxes, and these have none
    {"photo.gif", ImageType::gif, 32, 24, 1},   {"photo.dng", ImageType::raw, 32, 32, 1},
};

} // namespace

TEST(ImageSource, RecognisesEachFormatAndItsSize) {
    for (const FormatCase& c : kFormats) {
        SCOPED_TRACE(c.file);
        const ImageSource source(fixture(QString::fromLatin1(c.file)));
        ASSERT_EQ(source.type(), c.type);
        EXPECT_EQ(source.count(), 1);
        EXPECT_EQ(source.pixelSize(), QSize(c.width, c.height));
        EXPECT_EQ(source.orientation(), c.orientation);
        const QImage image = source.image();
        // image() hands out the stored layout and leaves turning to the caller, unlike
        // thumbnail(), which turns the picture itself.
        EXPECT_EQ(image.size(), QSize(c.width, c.height)) << "decoded without turning";
        EXPECT_EQ(qAlpha(image.pixel(c.width - 1, c.height - 1)), 255) << "opaque pictures decode opaque";
        const auto properties = source.properties();
        ASSERT_TRUE(properties);
        EXPECT_EQ(properties->value(QStringLiteral("PixelWidth")).toInt(), c.width);
        EXPECT_EQ(properties->value(QStringLiteral("PixelHeight")).toInt(), c.height);
    }
}

TEST(ImageSource, BytesThatAreNoImageGiveNothing) {
    for (const QByteArray& bytes : {QByteArray(), QByteArray("%PDF-1.7\n"), QByteArray(4096, 'x'),
                                    fixture(QStringLiteral("photo.jpg")).left(40)}) {
        const ImageSource source(bytes);
        // A size alone is allowed here, since a cut file may still have a readable header; what
        // must not occur is a size together with a picture.
        EXPECT_FALSE(source.pixelSize() && !source.image().isNull());
        EXPECT_TRUE(source.image().isNull());
        EXPECT_TRUE(source.thumbnail(64).isNull());
    }
    const ImageSource pdf(QByteArray("%PDF-1.7\n"));
    EXPECT_FALSE(pdf.type());
    EXPECT_EQ(pdf.count(), 0);
    EXPECT_FALSE(pdf.properties());
}

TEST(ImageSource, PropertiesCarryTheGPSAndEXIFValuesTheToolsWrote) {
    for (const char* file : {"photo.jpg", "photo.png", "photo.webp", "photo.tif", "photo.heic", "photo.dng"}) {
        SCOPED_TRACE(file);
        const auto properties = ImageSource(fixture(QString::fromLatin1(file))).properties();
        ASSERT_TRUE(properties);
        const QVariantMap gps = dictionary(*properties, "{GPS}");
        // Unsigned degrees beside the reference letters.
        EXPECT_NEAR(gps.value(QStringLiteral("Latitude")).toDouble(), 48.8582, 1e-4);
        EXPECT_EQ(gps.value(QStringLiteral("LatitudeRef")).toString(), QStringLiteral("N"));
        EXPECT_NEAR(gps.value(QStringLiteral("Longitude")).toDouble(), 2.2945, 1e-4);
        EXPECT_EQ(gps.value(QStringLiteral("LongitudeRef")).toString(), QStringLiteral("W"));
        EXPECT_EQ(dictionary(*properties, "{Exif}").value(QStringLiteral("DateTimeOriginal")).toString(),
                  QStringLiteral("2021:07:04 18:30:12"));
        EXPECT_EQ(dictionary(*properties, "{TIFF}").value(QStringLiteral("Make")).toString(), QStringLiteral("Moltra"));
    }
    // The loop has already asserted that this file has properties, and a failed ASSERT leaves the
    // test, so the optional can be dereferenced without another check.
    const auto jpeg = ImageSource(fixture(QStringLiteral("photo.jpg"))).properties();
    EXPECT_EQ(dictionary(*jpeg, "{GPS}").value(QStringLiteral("Altitude")).toDouble(), 35.0);
    EXPECT_EQ(jpeg->value(QStringLiteral("Orientation")).toInt(), 6);
    EXPECT_EQ(dictionary(*jpeg, "{IPTC}").value(QStringLiteral("Keywords")).toList(),
              (QVariantList{QStringLiteral("alpha"), QStringLiteral("beta")}));
    EXPECT_EQ(dictionary(*jpeg, "{IPTC}").value(QStringLiteral("By-line")).toString(), QStringLiteral("Someone"));
}

TEST(ImageSource, PropertiesOfTheFormatsOwnDictionaries) {
    const auto gif = ImageSource(fixture(QStringLiteral("photo.gif"))).properties();
    EXPECT_EQ(dictionary(*gif, "{GIF}").value(QStringLiteral("CanvasPixelWidth")).toInt(), 32);

    // The texts are set on the QImage before encoding, and Qt writes them as PNG text chunks. Both
    // keys must come back unchanged, including the one with a colon.
    QImage image = gradient(8, 8);
    image.setText(QStringLiteral("Author"), QStringLiteral("Jane Roe"));
    image.setText(QStringLiteral("date:modify"), QStringLiteral("2020-01-01"));
    const auto png = ImageSource(encoded(image, "png")).properties();
    const QVariantMap texts = dictionary(*png, "{PNG}");
    EXPECT_EQ(texts.value(QStringLiteral("Author")).toString(), QStringLiteral("Jane Roe"));
    EXPECT_EQ(texts.value(QStringLiteral("date:modify")).toString(), QStringLiteral("2020-01-01"));
}

TEST(PixelHash, IsTheSHA256OfPremultipliedRGBARows) {
    QImage white(1, 1, QImage::Format_RGB32);
    white.fill(Qt::white);
    EXPECT_EQ(pixelHash(white), Hashing::sha256Hex(QByteArray(4, '\xFF')));

    // Premultiplied: half-transparent red stores 0x80 0 0 0x80.
    QImage red(1, 1, QImage::Format_ARGB32);
    // Alpha 128 scales red to 255 * 128 / 255 = 128, which is 0x80. The expected bytes are given
    // with their length because the zeros among them would otherwise end the string.
    red.setPixel(0, 0, qRgba(255, 0, 0, 128));
    EXPECT_EQ(pixelHash(red), Hashing::sha256Hex(QByteArray("\x80\x00\x00\x80", 4)));

    // A width whose rows another format would pad still hashes width x 4 bytes a row.
    QImage odd(3, 2, QImage::Format_RGB888);
    odd.fill(Qt::black);
    // Three RGB888 pixels fill 9 bytes, which QImage pads to 12 a row. The hash must instead see 2
    // rows of 3 * 4 bytes: six opaque black pixels, 24 bytes in all.
    QByteArray rows;
    for (int i = 0; i < 6; ++i)
        rows.append(QByteArray("\x00\x00\x00\xFF", 4));
    EXPECT_EQ(pixelHash(odd), Hashing::sha256Hex(rows));

    // A null image has no hash at all, rather than the hash of zero bytes, which would make all
    // missing pictures look equal.
    EXPECT_FALSE(pixelHash(QImage()));
}

// Pairs settled without hashing must agree with comparing the two hashes.
TEST(PixelHash, SamePixelHashAgreesWithTheHashes) {
    const QImage base = gradient(7, 5);
    QImage onePixel = base.copy();
    // This is the very last pixel, so a comparison that stops a row or a column early would miss
    // the change.
    onePixel.setPixel(6, 4, qRgb(1, 2, 3));
    // The same pixels in rows padded with stray bytes, which are no pixels.
    QByteArray padded(5 * 32, '\x5A');
    for (int y = 0; y < 5; ++y)
        std::memcpy(padded.data() + y * 32, base.constScanLine(y), 7 * 4);
    // The QImage wraps the buffer without copying it, so padded must outlive this image and the
    // copy in the table. Each row holds 7 * 4 = 28 bytes of pixels and 4 stray ones, which is why
    // the stride of 32 is passed.
    const QImage paddedRows(reinterpret_cast<const uchar*>(padded.constData()), 7, 5, 32, QImage::Format_RGB32);
    QImage indexed(4, 4, QImage::Format_Indexed8);
    indexed.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    indexed.fill(1);
    // The index bytes stay the same and only the colour table changes, so comparing raw rows alone
    // would wrongly call the two images alike.
    QImage recoloured = indexed.copy();
    recoloured.setColorTable({qRgb(0, 0, 0), qRgb(255, 0, 0)});

    const struct {
        const char* name;
        QImage first;
        QImage second;
        bool same;
    } cases[] = {
        {"alike", base, base.copy(), true},
        {"one pixel differs", base, onePixel, false},
        {"another format, same pixels", base, base.convertToFormat(QImage::Format_ARGB32), true},
        {"padded rows", base, paddedRows, true},
        {"other size", base, base.copy(0, 0, 7, 4), false},
        {"same indexes, other colours", indexed, recoloured, false},
        {"same indexes, same colours", indexed, indexed.copy(), true},
        {"one image missing", base, QImage(), false},
        {"both missing", QImage(), QImage(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto first = pixelHash(c.first);
        const auto second = pixelHash(c.second);
        EXPECT_EQ(samePixelHash(c.first, c.second), c.same);
        // Both hashes must exist before they are compared. Comparing the optionals directly would
        // make two missing images equal, whereas samePixelHash has to answer false for them.
        EXPECT_EQ(c.same, first && second && *first == *second);
    }
}

TEST(PixelHash, SurvivesMetadataOnlyRewritesAndSeesOnePixel) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    bool toolRan = false;
    for (const char* name : {"photo.jpg", "photo.png", "photo.webp", "photo.tif", "photo.heic", "photo.gif"}) {
        SCOPED_TRACE(name);
        const QString file = QString::fromLatin1(name);
        const auto original = pixelHash(ImageSource(fixture(file)).image());
        ASSERT_TRUE(original);
        // Each name starts with the five letters "photo", so photo.jpg becomes photo-changed.jpg.
        // The lookup breaks for a fixture whose stem has another length.
        const QString changedName = file.left(5) + QStringLiteral("-changed") + file.mid(5);
        EXPECT_NE(pixelHash(ImageSource(fixture(changedName)).image()), original);

        // exiftool rewrites the file it is given, so it works on a copy and the shared fixture
        // stays as it was.
        const QString copy = dir.filePath(file);
        QFile::copy(QStringLiteral(MOLTRA_FIXTURES_DIR "/image/") + file, copy);
        // When the tool is absent or fails, only the rest of this round is dropped; the comparison
        // with the changed fixture above has run by then for each format.
        if (!exiftool({QStringLiteral("-all="), QStringLiteral("-overwrite_original"), copy}))
            continue;
        toolRan = true;
        QFile stripped(copy);
        ASSERT_TRUE(stripped.open(QIODevice::ReadOnly));
        const QByteArray bytes = stripped.readAll();
        // Without this check the next one would prove nothing, because an untouched file trivially
        // keeps its hash.
        EXPECT_NE(bytes, fixture(file)) << "exiftool changed nothing";
        EXPECT_EQ(pixelHash(ImageSource(bytes).image()), original);
    }
    // The test counts as skipped only if the tool worked on none of the files; one success is
    // enough to let it pass.
    if (!toolRan)
        GTEST_SKIP() << "exiftool is not installed";
}

TEST(ImageSource, ThumbnailsAreTurnedAndBounded) {
    // 32 x 24 stored, orientation 6: shown as 24 x 32.
    for (const char* file : {"photo.jpg", "photo.png", "photo.tif", "photo.webp"}) {
        SCOPED_TRACE(file);
        // Turned, the picture is 24 x 32, so a bound of 16 gives 24 * 16 / 32 = 12 by 16. A bound
        // of 512 leaves it at 24 x 32, since thumbnails are not enlarged.
        EXPECT_EQ(ImageSource(fixture(QString::fromLatin1(file))).thumbnail(16).size(), QSize(12, 16));
        EXPECT_EQ(ImageSource(fixture(QString::fromLatin1(file))).thumbnail(512).size(), QSize(24, 32));
    }
    // A JPEG far larger than the thumbnail takes the scaled decoding path.
    const ImageSource large(encoded(gradient(1600, 1200), "jpeg", 80));
    EXPECT_EQ(large.thumbnail(100).size(), QSize(100, 75));
    // The camera file must give the same size whether or not the full image is demanded: 32 x 32
    // bounded by 16 is 16 x 16.
    EXPECT_EQ(ImageSource(fixture(QStringLiteral("photo.dng"))).thumbnail(16).size(), QSize(16, 16));
    EXPECT_EQ(ImageSource(fixture(QStringLiteral("photo.dng"))).thumbnail(16, /*fromFullImageAlways=*/true).size(),
              QSize(16, 16));
    // A bound of zero yields a null image even for a source that decodes well.
    EXPECT_TRUE(large.thumbnail(0).isNull());
}

TEST(ImageSource, AppliedOrientationMatchesTheEXIFMeaning) {
    // 2 x 1: left pixel red, right pixel blue.
    QImage image(2, 1, QImage::Format_RGB32);
    image.setPixel(0, 0, qRgb(255, 0, 0));
    image.setPixel(1, 0, qRgb(0, 0, 255));
    const QRgb red = qRgb(255, 0, 0);
    // Following the red pixel is enough: 2 and 3 move it to the right end, 5 and 6 put it on top
    // of a 1 x 2 picture, and 7 and 8 put it at the bottom.
    EXPECT_EQ(appliedOrientation(image, 1).pixel(0, 0), red);
    EXPECT_EQ(appliedOrientation(image, 2).pixel(1, 0), red);
    EXPECT_EQ(appliedOrientation(image, 3).pixel(1, 0), red);
    EXPECT_EQ(appliedOrientation(image, 6).size(), QSize(1, 2));
    EXPECT_EQ(appliedOrientation(image, 6).pixel(0, 0), red); // a clockwise turn puts the left edge on top
    EXPECT_EQ(appliedOrientation(image, 8).pixel(0, 1), red);
    EXPECT_EQ(appliedOrientation(image, 5).pixel(0, 0), red);
    EXPECT_EQ(appliedOrientation(image, 7).pixel(0, 1), red);
}

TEST(ImageSource, RefusesAPNGChunkLargerThanTheFileBeforeTheImageData) {
    // A few hundred bytes that declare a 2 GB text chunk after the header: the decoder would
    // allocate and clear it before failing to read it.
    const QByteArray good = fixture(QStringLiteral("photo.png"));
    QByteArray chunk;
    chunk.append("\x7F\xFF\xFF\xF0", 4).append("iTXt").append(QByteArray(64, 'x'));
    // The first 33 bytes are the 8-byte PNG signature and the whole IHDR chunk: 4 of length, 4 of
    // type, 13 of data and 4 of checksum. The false chunk therefore starts exactly where the next
    // one is expected, claiming 0x7FFFFFF0 bytes with 64 present.
    const QByteArray hostile = good.left(33) + chunk;
    const ImageSource source(hostile);
    // The signature still names the format, so type() answers, while the size and both decoding
    // calls give nothing.
    EXPECT_EQ(source.type(), ImageType::png);
    EXPECT_EQ(source.pixelSize(), std::nullopt);
    EXPECT_TRUE(source.image().isNull());
    EXPECT_TRUE(source.thumbnail(64).isNull());
    // A file cut inside its image data is left to the decoder.
    EXPECT_TRUE(ImageSource(good.left(good.size() - 20)).pixelSize().has_value());
}

// photo.dng's 2×2 colour filter pattern said to have the 36 entries of an X-Trans sensor: LibRaw
// 0.20 read far outside its own arrays and crashed. It is not given such a file; with the 6×6
// repeat an X-Trans file has before its pattern, it still is.
TEST(ImageSource, ACameraFileWhosePatternLibRawMisreadsIsNotGivenToIt) {
    const QByteArray dng = fixture(QStringLiteral("photo.dng"));
    const qsizetype pattern = dng.indexOf(QByteArray::fromHex("8e82010004000000"));
    // Guards the offsets used below: indexOf returns -1 when the entry is absent, and the entry
    // before it begins 12 bytes earlier.
    ASSERT_GT(pattern, 12);
    ASSERT_EQ(dng.mid(pattern - 12, 8), QByteArray::fromHex("8d82030002000000"));

    QByteArray misread = dng;
    // A TIFF directory entry is 12 bytes: tag, type, a 4-byte count and a 4-byte value. Offset 4
    // is the low byte of the little-endian count, so this single write turns 4 into 36.
    misread[pattern + 4] = 36;
    const ImageSource source(misread);
    EXPECT_NE(source.type(), ImageType::raw);
    // The bytes remain a valid start of a TIFF, so the file may still be taken for a plain one and
    // have a thumbnail; in any other case there must be none.
    EXPECT_TRUE(source.thumbnail(16).isNull() || source.type() == ImageType::tiff);

    QByteArray xTrans = misread;
    // The preceding entry's value ends right before the pattern entry and holds two 16-bit
    // numbers, at -4 and -2. Writing 6 to both makes the repeat 6 x 6 = 36, which agrees with the
    // count, and the file counts as raw again.
    xTrans[pattern - 4] = 6;
    xTrans[pattern - 2] = 6;
    EXPECT_EQ(ImageSource(xTrans).type(), ImageType::raw);
}

// DNGs whose lossy JPEG data is cut short after its first marker, or starts past the end of the
// file: LibRaw 0.20 throws past its JPEG decompressor when libjpeg fails, which leaked it on every
// decode (the sanitizer's leak check at the end of the test shows it). They decode to nothing.
TEST(ImageSource, ACameraFileWhoseLossyDataIsCutShortDecodesToNothingAndLeaksNothing) {
    for (const char* name : {"dng-lossy-jpeg-cut-short", "dng-lossy-jpeg-past-end"}) {
        SCOPED_TRACE(name);
        const QByteArray dng =
            test_support::readFile(QStringLiteral(MOLTRA_FUZZ_CORPUS_DIR "/Verification/") + QLatin1String(name));
        const ImageSource source(dng);
        ASSERT_EQ(source.type(), ImageType::raw);
        EXPECT_EQ(source.pixelSize(), QSize(32, 32));
        // The second round uses the same source object, so a failed decode must leave it in a
        // state where asking again gives the same empty answer.
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(source.image().isNull());
            EXPECT_TRUE(source.thumbnail(16).isNull());
        }
    }
}

TEST(ImageSource, RefusesImagesAboveThePixelBudget) {
    // A JPEG whose frame header claims 65000 x 65000: 16.9 GB of RGBA.
    QByteArray huge = fixture(QStringLiteral("photo.jpg"));
    // After the two marker bytes come a 2-byte length and 1 byte of precision, which puts the
    // height at +5 and the width at +7, both big-endian. 65000 still fits their 16 bits.
    const qsizetype sof = huge.indexOf(QByteArray("\xFF\xC0", 2));
    ASSERT_GT(sof, 0);
    qToBigEndian<quint16>(65000, huge.data() + sof + 5);
    qToBigEndian<quint16>(65000, huge.data() + sof + 7);
    const ImageSource jpeg(huge);
    // The claimed size is still reported; only decoding is refused.
    EXPECT_EQ(jpeg.pixelSize(), QSize(65000, 65000));
    EXPECT_TRUE(jpeg.image().isNull());
    EXPECT_TRUE(jpeg.thumbnail(64).isNull());

    // The same for a PNG header (with its checksum fixed, so the decoder gets that far).
    QByteArray png = fixture(QStringLiteral("photo.png"));
    // The 8-byte signature, 4-byte length and 4-byte type put the width at 16 and the height at
    // 20. The checksum covers the type and 13 data bytes, that is 17 bytes from offset 12, and is
    // stored at 29. It has to be computed after both sizes are written.
    qToBigEndian<quint32>(100000, png.data() + 16);
    qToBigEndian<quint32>(100000, png.data() + 20);
    qToBigEndian<quint32>(Compression::crc32(QByteArrayView(png).sliced(12, 17)), png.data() + 29);
    EXPECT_TRUE(ImageSource(png).image().isNull());

    // The budget is the caller's: 32 x 24 x 4 = 3072 bytes.
    for (const char* file : {"photo.jpg", "photo.png", "photo.heic", "photo.dng"}) {
        SCOPED_TRACE(file);
        // 3071 is one byte short of the 3072 that the 32 x 24 pictures need, and the 32 x 32
        // camera file needs 4096. The limit concerns decoded pixels, not the length of the file.
        EXPECT_TRUE(ImageSource(fixture(QString::fromLatin1(file)), 3071).image().isNull());
        EXPECT_FALSE(ImageSource(fixture(QString::fromLatin1(file)), 1 << 20).image().isNull());
    }
}

TEST(ImageDestination, ReencodingKeepsOnlyTheOrientation) {
    const QByteArray jpeg = ImageDestination::reencode(fixture(QStringLiteral("photo.jpg")), 0.8);
    ASSERT_TRUE(jpeg.startsWith("\xFF\xD8"));
    EXPECT_FALSE(jpeg.contains("JFIF")) << "no JFIF segment";
    EXPECT_FALSE(jpeg.contains("ICC_PROFILE"));
    const ImageSource again(jpeg);
    // The stored size stays 32 x 24 beside orientation 6: the pixels are not turned, so losing the
    // tag would show the picture on its side.
    EXPECT_EQ(again.orientation(), 6);
    EXPECT_EQ(again.pixelSize(), QSize(32, 24));
    const auto properties = again.properties();
    EXPECT_FALSE(properties->contains(QStringLiteral("{GPS}")));
    EXPECT_FALSE(properties->contains(QStringLiteral("{IPTC}")));
    EXPECT_EQ(dictionary(*properties, "{TIFF}").keys(), QStringList{QStringLiteral("Orientation")});

    for (const char* file : {"photo.png", "photo.webp", "photo.tif", "photo.heic"}) {
        SCOPED_TRACE(file);
        const QByteArray bytes = fixture(QString::fromLatin1(file));
        const QByteArray out = ImageDestination::reencode(bytes, 0.8);
        const ImageSource source(out);
        // Each file comes back in its own format, so reencoding does not turn a PNG or a TIFF into
        // a JPEG.
        EXPECT_EQ(source.type(), ImageSource(bytes).type());
        EXPECT_EQ(source.pixelSize(), QSize(32, 24));
        EXPECT_FALSE(source.properties()->contains(QStringLiteral("{GPS}")));
        // "Moltra" is the Make value the fixtures carry. Searching the raw bytes also finds
        // remains that the property reader would not list.
        EXPECT_FALSE(out.contains("Moltra")) << "the camera make went along";
    }
    EXPECT_EQ(ImageSource(ImageDestination::reencode(fixture(QStringLiteral("photo.png")), 0.8)).orientation(), 6);
    EXPECT_EQ(ImageSource(ImageDestination::reencode(fixture(QStringLiteral("photo.tif")), 0.8)).orientation(), 6);
    const QByteArray webp = ImageDestination::reencode(fixture(QStringLiteral("photo.webp")), 0.8);
    EXPECT_EQ(ImageSource(webp).orientation(), 6);
    // The turned 24 x 32 thumbnail shows that the written orientation is also applied, not merely
    // reported.
    EXPECT_EQ(ImageSource(webp).thumbnail(64).size(), QSize(24, 32));
}

TEST(ImageDestination, HEIFRotationAndMirroringSurviveReencoding) {
    const QImage image = gradient(32, 24);
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        const QByteArray heic = backends::encodeHEIF(image, ImageType::heic, 0.9, orientation);
        const ImageSource source(heic);
        ASSERT_EQ(source.type(), ImageType::heic);
        EXPECT_EQ(source.orientation(), orientation);
        EXPECT_EQ(source.pixelSize(), QSize(32, 24));
        // Orientations 5 to 8 include a quarter turn and swap the sides, while pixelSize() keeps
        // giving the stored 32 x 24 for all eight.
        EXPECT_EQ(source.thumbnail(64).size(), orientation >= 5 ? QSize(24, 32) : QSize(32, 24));
        EXPECT_EQ(ImageSource(ImageDestination::reencode(heic, 0.8)).orientation(), orientation);
    }
}

TEST(ImageDestination, FormatsWithoutAWriterAndNonImagesFail) {
    EXPECT_THROW(ImageDestination::reencode(fixture(QStringLiteral("photo.gif")), 0.8), ImageDestination::Failure);
    try {
        ImageDestination::reencode(QByteArray("not an image"), 0.8);
        // Reached only if the call above throws nothing, so a silent success fails the test.
        FAIL();
    } catch (const ImageDestination::Failure& failure) {
        EXPECT_EQ(failure.kind(), ImageDestination::Failure::Kind::unopenable);
        EXPECT_EQ(failure.localizedDescription(), QStringLiteral("the image could not be opened"));
    }
    try {
        // JPEG is accepted by reencode() but not by this call, which refuses it as having no
        // writer; the formats of the two functions must not be assumed to match.
        ImageDestination::copyRemovingMetadata(fixture(QStringLiteral("photo.jpg")), {.gps = true});
        FAIL();
    } catch (const ImageDestination::Failure& failure) {
        EXPECT_EQ(failure, ImageDestination::Failure::noWriter());
    }
}

// exiv2 edits a TIFF in place where it can; the bytes it is handed stay the caller's.
TEST(ImageDestination, TheTIFFCopyNeverWritesIntoTheBytesItIsGiven) {
    const QByteArray blocks = test_support::readFixture(QStringLiteral("tiff/blocks.tif"));
    ASSERT_FALSE(blocks.isEmpty());
    // Built from pointer and size to force a deep copy. A plain QByteArray copy would share the
    // buffer, and a write through a raw pointer would then change both and go unnoticed.
    const QByteArray untouched(blocks.constData(), blocks.size());
    for (const ImageDestination::MetadataRemoval removal :
         {ImageDestination::MetadataRemoval{}, ImageDestination::MetadataRemoval{.gps = true},
          ImageDestination::MetadataRemoval{.exif = true}}) {
        // The result is of no interest here. The empty removal is among the cases, so a copy that
        // has nothing to remove must leave its input alone too.
        ImageDestination::copyRemovingMetadata(blocks, removal);
        EXPECT_EQ(blocks, untouched);
    }
}

TEST(ImageDestination, TIFFCopyRemovesTheBlocksEditorsAddToTIFFFiles) {
    // blocks.tif: photo.tif with an XMP packet (tag 700), IPTC (33723) and Photoshop image
    // resources (34377), each carrying names, places or links.
    const QByteArray blocks = test_support::readFixture(QStringLiteral("tiff/blocks.tif"));
    ASSERT_FALSE(blocks.isEmpty());
    const auto before = pixelHash(ImageSource(blocks).image());
    // The tiff option takes out XMP, IPTC, the Photoshop resources and Make together, whereas iptc
    // alone leaves the others; the group lists below spell this out.
    const QByteArray descriptive = ImageDestination::copyRemovingMetadata(blocks, {.tiff = true});
    const QByteArray iptcOnly = ImageDestination::copyRemovingMetadata(blocks, {.iptc = true});
    EXPECT_EQ(pixelHash(ImageSource(descriptive).image()), before);
    EXPECT_EQ(pixelHash(ImageSource(iptcOnly).image()), before);
    EXPECT_FALSE(ImageSource(descriptive).properties()->contains(QStringLiteral("{IPTC}")));
    EXPECT_FALSE(ImageSource(iptcOnly).properties()->contains(QStringLiteral("{IPTC}")));

    // This variable hides the helper function of the same name for the rest of the test, so the
    // lambda below starts the program itself.
    const QString exiftool = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
    if (exiftool.isEmpty())
        GTEST_SKIP() << "exiftool is not installed";
    QTemporaryDir dir;
    // The tag groups exiftool finds, sorted and joined.
    const auto groups = [&](const QByteArray& file) {
        // Each call reuses one path. Opening with WriteOnly empties the previous file, and closing
        // before the process starts makes sure that exiftool sees all the bytes.
        QFile out(dir.filePath(QStringLiteral("copy.tif")));
        // An ASSERT can't be used here, because it expands to a plain return and this lambda
        // returns a string.
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(file);
        out.close();
        QProcess process;
        process.start(exiftool,
                      {"-a", "-G1", "-s", "-XMP:all", "-IPTC:all", "-Photoshop:all", "-IFD0:Make", out.fileName()});
        process.waitForFinished(30000);
        QStringList found;
        // With -G1 a line begins with its group in brackets, as in "[IFD0] Make". The part before
        // the first bracket's end is "[IFD0", and mid(1) leaves "IFD0". Many tags share a group,
        // hence the removal of duplicates, and sorting makes the result independent of the tool's
        // order.
        for (const QString& line : QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts))
            found.append(line.section(u']', 0, 0).mid(1));
        found.removeDuplicates();
        found.sort();
        return found.join(u' ').toStdString();
    };
    // The untouched file must show every group first; otherwise the empty result for the stripped
    // copy could just mean that the tool printed nothing.
    EXPECT_EQ(groups(blocks), "IFD0 IPTC Photoshop XMP-dc XMP-photoshop XMP-x");
    EXPECT_EQ(groups(descriptive), "");
    // IPTC goes from its tag and from the image resources, where it has a copy.
    EXPECT_EQ(groups(iptcOnly), "IFD0 Photoshop XMP-dc XMP-photoshop XMP-x");
}

TEST(ImageDestination, TIFFCopyDropsWholeDictionariesAndKeepsPixels) {
    const QByteArray tiff = fixture(QStringLiteral("photo.tif"));
    const auto before = pixelHash(ImageSource(tiff).image());

    const QByteArray noGPS = ImageDestination::copyRemovingMetadata(tiff, {.gps = true});
    auto properties = ImageSource(noGPS).properties();
    EXPECT_FALSE(properties->contains(QStringLiteral("{GPS}")));
    EXPECT_EQ(dictionary(*properties, "{Exif}").value(QStringLiteral("DateTimeOriginal")).toString(),
              QStringLiteral("2021:07:04 18:30:12"));
    EXPECT_EQ(pixelHash(ImageSource(noGPS).image()), before);

    const QByteArray bare =
        ImageDestination::copyRemovingMetadata(tiff, {.gps = true, .exif = true, .tiff = true, .iptc = true});
    properties = ImageSource(bare).properties();
    EXPECT_FALSE(properties->contains(QStringLiteral("{GPS}")));
    EXPECT_FALSE(properties->contains(QStringLiteral("{Exif}")));
    const QVariantMap tiffTags = dictionary(*properties, "{TIFF}");
    EXPECT_FALSE(tiffTags.contains(QStringLiteral("Make")));
    EXPECT_FALSE(tiffTags.contains(QStringLiteral("Artist")));
    // Orientation stays even with the tiff option set, because it decides how the picture is
    // shown; Make and Artist from the same dictionary go.
    EXPECT_EQ(tiffTags.value(QStringLiteral("Orientation")).toInt(), 6);
    EXPECT_EQ(pixelHash(ImageSource(bare).image()), before);

    // Tags the image library does not know (the DNG colour tags) come through untouched.
    const QByteArray dng = fixture(QStringLiteral("photo.dng"));
    const QByteArray dngCopy = ImageDestination::copyRemovingMetadata(dng, {.gps = true, .tiff = true});
    const auto dngProperties = ImageSource(dngCopy).properties();
    // The whole dictionary is compared with that of the source file, so a single lost or altered
    // entry fails the test.
    EXPECT_EQ(dictionary(*dngProperties, "{DNG}"), dictionary(*ImageSource(dng).properties(), "{DNG}"));
    EXPECT_FALSE(dngProperties->contains(QStringLiteral("{GPS}")));
    EXPECT_EQ(pixelHash(ImageSource(dngCopy).image()), pixelHash(ImageSource(dng).image()));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("copy.tif"));
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(noGPS);
    out.close();
    QByteArray report;
    if (!exiftool({QStringLiteral("-gps:all"), QStringLiteral("-Make"), path}, &report))
        GTEST_SKIP() << "exiftool is not installed";
    EXPECT_FALSE(report.contains("GPS"));
    // Only GPS was removed, so Make must still be there. It also shows that the report isn't
    // empty, which the check before it would accept.
    EXPECT_TRUE(report.contains("Moltra"));
}

// Sample camera files that lost most of their sensor data, which LibRaw's decoder reports damaged:
// no picture, rather than one made partly of memory the decoder never wrote.
TEST(ImageSourceCorpus, CameraFilesWhoseSensorDataIsDamagedHaveNoFullPicture) {
    MOLTRA_SKIP_WITHOUT_CORPUS();
    for (const char* name : {"raw/exiftool__CanonRaw.cr3", "raw/exiftool__Nikon.nef"}) {
        SCOPED_TRACE(name);
        const ImageSource source(test_support::readFile(test_support::corpusDirectory() + u'/' + QLatin1String(name)));
        // The files are still recognised as raw; the damage shows only when the sensor data is
        // decoded.
        EXPECT_EQ(source.type(), ImageType::raw);
        EXPECT_TRUE(source.image().isNull());
        // Only the thumbnail made from the full image has to be null. The plain call is not tested
        // here, so nothing is promised about it for such files.
        EXPECT_TRUE(source.thumbnail(512, /*fromFullImageAlways=*/true).isNull());
    }
}
