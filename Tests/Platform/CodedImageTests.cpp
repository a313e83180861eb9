#include "Containers/BMFFTestSupport.h"
#include "Moltra/Model/DataHelpers.h"
#include "Moltra/Platform/Compression.h"
#include "Moltra/Platform/ImageDestination.h"
#include "Moltra/Platform/ImageSource.h"
#include "Support/ChildProcess.h"
#include "Support/Support.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QtEndian>
#include <gtest/gtest.h>
#include <sys/resource.h>

// Whether two files give image 0's decoder the same coded bytes, as the image layer's own walkers
// find them: what a cleaning rewrite may change (metadata, the layout around the image data) must
// still prove the picture, and every byte the decoder reads must not.

using namespace moltra;
using test_support::bytes;
using test_support::readFixture;

namespace {

QByteArray spliced(QByteArray bytes, qsizetype at, qsizetype count, const QByteArray& with = {}) {
    return bytes.replace(at, count, with);
}

QByteArray flipped(QByteArray bytes, qsizetype at) {
    bytes[at] = char(bytes[at] ^ 0x01);
    return bytes;
}

// --- JPEG: segments by marker, up to the first scan ---

struct Range {
    qsizetype at = -1;
    qsizetype size = 0;
    qsizetype end() const { return at + size; }
};

Range jpegSegment(const QByteArray& jpeg, quint8 marker, int index = 0) {
    qsizetype at = 2;
    while (at + 4 <= jpeg.size() && quint8(jpeg[at]) == 0xFF) {
        const qsizetype size = 2 + loadUInt16BE(jpeg.constData() + at + 2);
        if (quint8(jpeg[at + 1]) == marker && index-- == 0)
            return {at, size};
        if (quint8(jpeg[at + 1]) == 0xDA)
            break;
        at += size;
    }
    return {};
}

QByteArray jpegSegmentBytes(quint8 marker, const QByteArray& payload) {
    QByteArray out("\xFF", 1);
    out.append(char(marker));
    appendUInt16BE(out, quint16(payload.size() + 2));
    return out + payload;
}

// The frame's and the scan's component identifiers set to `ids`.
QByteArray withComponentIdentifiers(QByteArray jpeg, const char (&ids)[3]) {
    const Range frame = jpegSegment(jpeg, 0xC0);
    const Range scan = jpegSegment(jpeg, 0xDA);
    for (int i = 0; i < 3; ++i) {
        jpeg[frame.at + 10 + 3 * i] = ids[i];
        jpeg[scan.at + 5 + 2 * i] = ids[i];
    }
    return jpeg;
}

// --- PNG and WebP chunks ---

QByteArray pngChunk(const char* type, const QByteArray& data) {
    QByteArray out;
    appendUInt32BE(out, quint32(data.size()));
    const QByteArray body = QByteArray(type, 4) + data;
    appendUInt32BE(out, Compression::crc32(body));
    out.insert(4, body);
    return out;
}

Range pngChunkRange(const QByteArray& png, const char* type) {
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const qsizetype size = 12 + loadUInt32BE(png.constData() + at);
        if (png.mid(at + 4, 4) == type)
            return {at, size};
        at += size;
    }
    return {};
}

QByteArray withoutPNGChunks(QByteArray png, std::initializer_list<const char*> types) {
    for (const char* type : types)
        for (Range r = pngChunkRange(png, type); r.at >= 0; r = pngChunkRange(png, type))
            png.remove(r.at, r.size);
    return png;
}

Range webpChunk(const QByteArray& webp, const char* code) {
    for (qsizetype at = 12; at + 8 <= webp.size();) {
        const qsizetype size = qFromLittleEndian<quint32>(webp.constData() + at + 4);
        if (webp.mid(at, 4) == code)
            return {at, 8 + size + (size & 1)};
        at += 8 + size + (size & 1);
    }
    return {};
}

QByteArray withRIFFSize(QByteArray webp, qint64 size) {
    qToLittleEndian<quint32>(quint32(size), webp.data() + 4);
    return webp;
}

struct Case {
    const char* name;
    QByteArray original;
    QByteArray output;
    bool proven;
};

void expectCases(const QList<Case>& cases, QSize size) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.output.isEmpty());
        EXPECT_EQ(sameCodedImage(c.original, c.output), c.proven ? std::optional(size) : std::nullopt);
    }
}

} // namespace

TEST(SameCodedImage, JPEGSegmentsTheDecoderSkipsMayGoButNotAByteItReads) {
    const QByteArray photo = readFixture(QStringLiteral("image/photo.jpg"));
    const Range exif = jpegSegment(photo, 0xE1);
    const Range photoshop = jpegSegment(photo, 0xED);
    const Range tables = jpegSegment(photo, 0xDB);
    const Range scan = jpegSegment(photo, 0xDA);
    ASSERT_GE(scan.at, 0);
    const QByteArray comment = jpegSegmentBytes(0xFE, "between the tables");

    expectCases(
        {
            {"EXIF and Photoshop segments dropped", photo,
             spliced(spliced(photo, photoshop.at, photoshop.size), exif.at, exif.size), true},
            {"the JFIF header of a YCbCr frame dropped", photo, spliced(photo, 2, jpegSegment(photo, 0xE0).size), true},
            {"a comment, bytes where a marker belongs, and data after the end", photo,
             spliced(photo, tables.at, 0, comment + "junk") + "appended", true},
            {"one byte of the scan", photo, flipped(photo, scan.end() + 100), false},
            {"one value of a quantization table", photo, flipped(photo, tables.at + 10), false},
            {"a restart interval", photo, spliced(photo, tables.at, 0, jpegSegmentBytes(0xDD, QByteArray("\0\x10", 2))),
             false},
            {"an Adobe header added", photo,
             spliced(photo, tables.at, 0, jpegSegmentBytes(0xEE, "Adobe\0\x64\0\0\0\0\x01")), false},
            {"the scan cut short", photo, photo.first(photo.size() - 100) + "\xFF\xD9", false},
        },
        QSize(32, 24));
}

// A JFIF header says the frame is YCbCr; without it, components named R, G and B are read as RGB.
// Dropping it there changes every colour, so only the colour space libjpeg reads from each header
// can let the walker skip the segment.
TEST(SameCodedImage, ADroppedJFIFHeaderThatRecoloursTheFrameProvesNothing) {
    const QByteArray rgbNames =
        withComponentIdentifiers(readFixture(QStringLiteral("image/photo.jpg")), {'R', 'G', 'B'});
    const QByteArray withoutJFIF = spliced(rgbNames, 2, jpegSegment(rgbNames, 0xE0).size);
    ASSERT_NE(pixelHash(ImageSource(rgbNames).image()), pixelHash(ImageSource(withoutJFIF).image()));
    EXPECT_FALSE(sameCodedImage(rgbNames, withoutJFIF));
    EXPECT_TRUE(sameCodedImage(rgbNames, rgbNames));
}

// libjpeg reads such a header but refuses the picture once decoding starts: the same bytes on
// both sides must not vouch for an image that never decodes.
TEST(SameCodedImage, AFrameWhoseQuantizationTableIsNeverDefinedProvesNothing) {
    QByteArray photo = readFixture(QStringLiteral("image/photo.jpg"));
    photo[jpegSegment(photo, 0xC0).at + 12] = 2; // the first component's table
    ASSERT_TRUE(ImageSource(photo).pixelSize());
    ASSERT_TRUE(ImageSource(photo).image().isNull());
    EXPECT_FALSE(sameCodedImage(photo, photo));
}

// Scan data is compared many bytes at a time where it holds no marker; a difference or a marker
// anywhere, a window's first or last byte, a fill byte or a restart marker, is still found.
TEST(SameCodedImage, EveryByteOfLongScanDataCounts) {
    const QByteArray photo = readFixture(QStringLiteral("image/photo.jpg"));
    const QByteArray header = photo.first(jpegSegment(photo, 0xDA).end());
    QRandomGenerator random(7);
    QByteArray scan;
    while (scan.size() < 6000) {
        const quint8 byte = quint8(random.bounded(256));
        scan.append(char(byte));
        if (byte == 0xFF)
            scan.append('\0');
        if (scan.size() % 700 < 2)
            scan.append(QByteArray("\xFF\xD0", 2)).append(char(0xD0 + scan.size() % 8));
        if (scan.size() % 900 < 2)
            scan.append(QByteArray("\xFF\xFF\xFF\0", 4));
    }
    const QByteArray jpeg = header + scan + "\xFF\xD9";
    ASSERT_EQ(sameCodedImage(jpeg, jpeg), QSize(32, 24));
    EXPECT_EQ(sameCodedImage(jpeg, jpeg + "appended"), QSize(32, 24));

    const qsizetype fill = header.size() + scan.indexOf(QByteArray("\xFF\xFF\xFF\0", 4));
    const qsizetype restart = header.size() + scan.indexOf(QByteArray("\xFF\xD0", 2));
    for (const qsizetype at : {qsizetype(0), qsizetype(1), qsizetype(127), qsizetype(128), qsizetype(129),
                               qsizetype(2000), scan.size() - 1, fill - header.size() + 1, fill - header.size() + 3,
                               restart - header.size() + 1, restart - header.size() + 2, restart - header.size() + 3}) {
        SCOPED_TRACE(at);
        EXPECT_FALSE(sameCodedImage(jpeg, flipped(jpeg, header.size() + at)));
        // The output's scan ending early, at a marker of its own.
        EXPECT_FALSE(sameCodedImage(jpeg, header + scan.first(at) + "\xFF\xD9"));
    }

    // A scan that ends a few bytes after a restart marker, before a comment each file words
    // differently: its end is found where it is, and the comment is not compared.
    const QByteArray ending = header + scan + QByteArray("\xFF\xD3\x12\x34", 4);
    const auto commented = [&](const QByteArray& text) {
        return ending + jpegSegmentBytes(0xFE, text.repeated(100)) + "\xFF\xD9";
    };
    EXPECT_EQ(sameCodedImage(commented("one "), commented("two ")), QSize(32, 24));
}

TEST(SameCodedImage, PNGChunksThatDrawNothingMayGoButNotOneThatDoes) {
    const QByteArray photo = readFixture(QStringLiteral("image/photo.png"));
    const Range data = pngChunkRange(photo, "IDAT");
    const Range gamma = pngChunkRange(photo, "gAMA");
    ASSERT_GE(data.at, 0);
    ASSERT_GE(gamma.at, 0);
    // The image data changed with a checksum that fits, so that only the walker can tell.
    QByteArray changedData = photo.mid(data.at + 8, data.size - 12);
    changedData[changedData.size() / 2] = char(changedData[changedData.size() / 2] ^ 0x01);

    expectCases(
        {
            {"texts, time and EXIF dropped, data after the end", photo,
             withoutPNGChunks(photo, {"tEXt", "tIME", "eXIf"}) + "appended", true},
            {"a colour profile added", photo, spliced(photo, gamma.at, 0, pngChunk("iCCP", "name\0\0zz")), true},
            {"the image data", photo, spliced(photo, data.at, data.size, pngChunk("IDAT", changedData)), false},
            {"the image data with a wrong checksum", photo, flipped(photo, data.end() - 1), false},
            {"the gamma", photo, flipped(photo, gamma.at + 9), false},
            {"a background colour dropped", photo, withoutPNGChunks(photo, {"bKGD"}), false},
            {"no end chunk", photo, photo.first(pngChunkRange(photo, "IEND").at), false},
        },
        QSize(32, 24));
}

TEST(SameCodedImage, WebPMetadataChunksAndTheirFlagsMayGoButNotTheBitstreamOrItsAlphaFlag) {
    const QByteArray photo = readFixture(QStringLiteral("image/photo.webp"));
    const Range exif = webpChunk(photo, "EXIF");
    const Range bitstream = webpChunk(photo, "VP8 ");
    ASSERT_GE(exif.at, 0);
    ASSERT_EQ(quint8(photo[20]), 0x08); // VP8X says EXIF follows
    QByteArray withoutEXIF = spliced(photo, exif.at, exif.size);
    withoutEXIF[20] = 0;
    withoutEXIF = withRIFFSize(withoutEXIF, withoutEXIF.size() - 8);
    QByteArray alpha = photo;
    alpha[20] = char(0x08 | 0x10);

    expectCases(
        {
            {"EXIF dropped with its flag", photo, withoutEXIF, true},
            {"the alpha flag", photo, alpha, false},
            {"one byte of the bitstream", photo, flipped(photo, bitstream.at + 40), false},
            {"a size that declares more than the file", withRIFFSize(photo, photo.size()),
             withRIFFSize(photo, photo.size()), false},
        },
        QSize(32, 24));
}

TEST(SameCodedImage, GIFCommentsAndApplicationBlocksMayGoButNotWhatIsDrawn) {
    const QByteArray photo = readFixture(QStringLiteral("image/photo.gif"));
    const qsizetype screen = 13 + 3 * (qsizetype(2) << (quint8(photo[10]) & 7));
    const QByteArray blocks =
        QByteArray("\x21\xFE\x05hello\x00", 9) + QByteArray("\x21\xFF\x0BXMP DataXMP\x02<x\x00", 18);
    qsizetype image = screen; // the image descriptor, past the extensions: label, sub-blocks, zero
    while (photo[image] == '\x21') {
        image += 2;
        while (photo[image] != 0)
            image += 1 + quint8(photo[image]);
        ++image;
    }
    ASSERT_EQ(photo[image], ',');

    expectCases(
        {
            {"a comment and an application block", spliced(photo, screen, 0, blocks), photo, true},
            {"a colour of the global table", photo, flipped(photo, 13), false},
            {"a graphic control block", photo, spliced(photo, screen, 0, QByteArray("\x21\xF9\x04\x01\0\0\0\0", 8)),
             false},
            {"one byte of the image data", photo, flipped(photo, photo.size() - 4), false},
            {"the image placed elsewhere", photo, flipped(photo, image + 1), false},
        },
        QSize(32, 24));
}

TEST(SameCodedImage, TIFFImageDataIsComparedWhereEachFilesEntriesPutIt) {
    const QByteArray photo = readFixture(QStringLiteral("image/photo.tif"));
    const QByteArray copied = ImageDestination::copyRemovingMetadata(photo, {true, true, true, true});
    const bool bigEndian = photo.startsWith("MM");
    const auto u16 = [&](const QByteArray& b, qsizetype at) {
        return bigEndian ? qFromBigEndian<quint16>(b.constData() + at) : qFromLittleEndian<quint16>(b.constData() + at);
    };
    const auto u32 = [&](const QByteArray& b, qsizetype at) {
        return bigEndian ? qFromBigEndian<quint32>(b.constData() + at) : qFromLittleEndian<quint32>(b.constData() + at);
    };
    // The first directory's entry for `tag`, and where the first strip starts.
    const auto entry = [&](const QByteArray& b, quint16 tag) -> qsizetype {
        const qsizetype ifd = u32(b, 4);
        for (int i = 0; i < u16(b, ifd); ++i)
            if (u16(b, ifd + 2 + 12 * i) == tag)
                return ifd + 2 + 12 * i;
        return -1;
    };
    const qsizetype photometric = entry(photo, 262);
    const qsizetype strips = entry(photo, 273);
    ASSERT_GT(photometric, 0);
    ASSERT_GT(strips, 0);
    ASSERT_EQ(u32(photo, strips + 4), 1u) << "one strip, its offset in the entry";
    // The copy wrote the directory again; the strip may sit elsewhere.
    const qsizetype strip = u32(photo, strips + 8);

    expectCases(
        {
            {"the metadata copy without every dictionary", photo, copied, true},
            {"the photometric interpretation", photo, flipped(photo, photometric + 8 + (bigEndian ? 1 : 0)), false},
            {"one byte of the strip", photo, flipped(photo, strip + 7), false},
        },
        QSize(32, 24));
}

TEST(SameCodedImage, HEIFItemsOutsideThePrimaryImageMayChangeButNotItsPropertiesOrData) {
    const QByteArray photo = readFixture(QStringLiteral("image/photo.heic"));
    const qsizetype make = photo.indexOf("Moltra"); // the Exif item's camera make
    const qsizetype configuration = photo.indexOf("hvcC");
    const qsizetype size = photo.indexOf("ispe");
    ASSERT_GT(make, 0);
    ASSERT_GT(configuration, 0);

    expectCases(
        {
            {"the Exif item's bytes", photo, spliced(photo, make, 1, "N"), true},
            {"the decoder configuration", photo, flipped(photo, configuration + 40), false},
            {"the declared size", photo, flipped(photo, size + 11), false},
            {"the last byte of the coded data", photo, flipped(photo, photo.size() - 1), false},
        },
        QSize(32, 24));
}

// A phone's HDR photo: the primary image and its gain map, an auxiliary image with a grid and a
// tile of its own, described by an XMP item. What describes the gain map may change; what codes it
// may not (a decoder that renders HDR draws with it).
TEST(SameCodedImage, AHEIFGainMapIsComparedAsThePrimaryImageIsButNotItsDescription) {
    const QByteArray photo = readFixture(QStringLiteral("heif/gain-map.heic"));
    const qsizetype make = photo.indexOf("Moltra");
    const qsizetype version = photo.indexOf(">65536<");
    const qsizetype kind = photo.indexOf("hdrgainmap");
    const qsizetype gainMapConfiguration = photo.indexOf("hvcC", photo.indexOf("hvcC") + 4);
    const qsizetype gainMapGrid = photo.indexOf(QByteArray::fromHex("0000000000200018")); // 32 x 24
    for (const qsizetype at : {make, version, kind, gainMapConfiguration, gainMapGrid})
        ASSERT_GT(at, 0);

    expectCases(
        {
            {"the Exif item's bytes", photo, spliced(photo, make, 1, "N"), true},
            {"the gain map's XMP", photo, spliced(photo, version + 1, 1, "7"), true},
            {"the gain map's kind", photo, flipped(photo, kind), false},
            {"the gain map's decoder configuration", photo, flipped(photo, gainMapConfiguration + 40), false},
            {"the gain map's grid", photo, flipped(photo, gainMapGrid + 7), false},
        },
        QSize(64, 48));
}

TEST(SameCodedImage, OtherFormatsTooLargeImagesAndNonImagesProveNothing) {
    const QByteArray jpeg = readFixture(QStringLiteral("image/photo.jpg"));
    EXPECT_FALSE(sameCodedImage(jpeg, readFixture(QStringLiteral("image/photo.png"))));
    EXPECT_FALSE(sameCodedImage(jpeg, jpeg, 32 * 24 * 4 - 1));
    EXPECT_EQ(sameCodedImage(jpeg, jpeg, 32 * 24 * 4), QSize(32, 24));
    EXPECT_FALSE(sameCodedImage("not an image", "not an image"));
    EXPECT_FALSE(sameCodedImage({}, {}));
}

// --- Layouts where the decoder reads what the walker's first reading passed over ---

namespace {

// Whether two files decode to different pictures; one that does not decode at all differs.
bool drawDifferently(const QByteArray& first, const QByteArray& second) {
    const QImage a = ImageSource(first).image();
    const QImage b = ImageSource(second).image();
    return a.isNull() != b.isNull() || (!a.isNull() && !samePixelHash(a, b));
}

QByteArray webpChunkBytes(const char* code, const QByteArray& data, bool padded = true) {
    QByteArray out(code, 4);
    out.resize(8);
    qToLittleEndian<quint32>(quint32(data.size()), out.data() + 4);
    out += data;
    if (padded && data.size() % 2)
        out += '\0';
    return out;
}

} // namespace

// libpng inflates the image data as one stream across its chunks and stops at the first other
// chunk between them: a text moved there leaves every chunk the walker compares as it was, yet
// the picture no longer decodes; taken out, it lets a picture decode that did not.
TEST(SameCodedImage, PNGChunksBetweenImageDataChunksProveNothing) {
    const QByteArray photo = readFixture(QStringLiteral("image/photo.png"));
    const Range data = pngChunkRange(photo, "IDAT");
    const QByteArray stream = photo.mid(data.at + 8, data.size - 12);
    const QByteArray first = pngChunk("IDAT", stream.first(stream.size() / 2));
    const QByteArray second = pngChunk("IDAT", stream.sliced(stream.size() / 2));
    const QByteArray text = pngChunk("tEXt", QByteArray("Comment\0between", 15));
    const QByteArray split = spliced(photo, data.at, data.size, first + second);
    const QByteArray interrupted = spliced(photo, data.at, data.size, first + text + second);
    ASSERT_FALSE(ImageSource(split).image().isNull());
    ASSERT_TRUE(ImageSource(interrupted).image().isNull());

    expectCases(
        {
            {"a text between image data chunks", split, interrupted, false},
            {"that text taken out", interrupted, split, false},
            {"a text after the image data", split, spliced(photo, data.at, data.size, first + second + text), true},
        },
        QSize(32, 24));
}

// libwebp's demuxer, which the image reader decodes through, ends a still picture's frame at the
// first chunk that is neither its alpha nor its bitstream, and refuses a chunk whose padding runs
// past the RIFF size: metadata chunks placed so leave the picture undecodable.
TEST(SameCodedImage, WebPMetadataChunksTheDemuxerCannotPassOverProveNothing) {
    QImage image(32, 24, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgba(8 * x, 10 * y, 128, 10 * x));
    QByteArray translucent;
    {
        QBuffer buffer(&translucent);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "webp");
        writer.setQuality(80);
        ASSERT_TRUE(writer.write(image));
    }
    const Range alpha = webpChunk(translucent, "ALPH");
    ASSERT_GE(alpha.at, 0);
    ASSERT_EQ(translucent.mid(alpha.end(), 4), "VP8 ");
    const QByteArray xmp = webpChunkBytes("XMP ", "<x/>");
    const auto riffSized = [](const QByteArray& webp) { return withRIFFSize(webp, webp.size() - 8); };
    const QByteArray insideFrame = riffSized(spliced(translucent, alpha.end(), 0, xmp));
    ASSERT_TRUE(ImageSource(insideFrame).image().isNull());

    const QByteArray photo = readFixture(QStringLiteral("image/photo.webp"));
    const QByteArray unpadded = riffSized(photo + webpChunkBytes("XMP ", "x", false));
    ASSERT_TRUE(ImageSource(unpadded).image().isNull());

    expectCases({{"metadata between the alpha and the bitstream", translucent, insideFrame, false},
                 {"metadata after the picture", translucent, riffSized(translucent + xmp), true}},
                QSize(32, 24));
    expectCases({{"a last chunk without its pad byte", photo, unpadded, false}}, QSize(32, 24));
}

// Qt's GIF reader takes the first sub-block of a graphic control or application extension as the
// extension's own fields, so one of length zero does not end the extension: the next byte is read
// as a sub-block's length. Behind such a block, a comment the walker skips can hold a whole frame
// that Qt draws as the picture.
TEST(SameCodedImage, GIFExtensionsWhoseFirstSubBlockIsEmptyProveNothing) {
    const QByteArray photo = readFixture(QStringLiteral("image/photo.gif"));
    qsizetype image = 13 + 3 * (qsizetype(2) << (quint8(photo[10]) & 7));
    while (photo[image] == '\x21') { // past the extensions: label, sub-blocks, zero
        image += 2;
        while (photo[image] != 0)
            image += 1 + quint8(photo[image]);
        ++image;
    }
    ASSERT_EQ(photo[image], ',');
    // A comment of one 48-byte sub-block; read from its label on as sub-blocks, its first 33
    // bytes are one, then a zero ends the chain and a 32 × 24 frame follows whose first codes
    // (after the clear code, three bits each) are `codes`.
    const auto hiding = [&](const char* label, const QByteArray& codes) {
        const QByteArray frame = QByteArray("\x2C\0\0\0\0\x20\0\x18\0\0\x02\x02", 12) + codes + QByteArray(1, '\0');
        const QByteArray payload = QByteArray(31, 'c') + QByteArray(1, '\0') + frame;
        const QByteArray comment = QByteArray("\x21\xFE", 2) + char(payload.size()) + payload + QByteArray(1, '\0');
        return spliced(photo, image, 0, QByteArray("\x21", 1) + label + QByteArray(1, '\0') + comment);
    };
    for (const char* label : {"\xF9", "\xFF"}) {
        SCOPED_TRACE(int(quint8(label[0])));
        const QByteArray zeros = hiding(label, QByteArray("\x04\x00", 2));
        const QByteArray ones = hiding(label, QByteArray("\x4C\x02", 2));
        ASSERT_EQ(ImageSource(zeros).pixelSize(), QSize(32, 24));
        ASSERT_TRUE(drawDifferently(zeros, ones));
        EXPECT_FALSE(sameCodedImage(zeros, ones));
    }
}

namespace {

// A little-endian TIFF of grey pixels, uncompressed, in pieces at their natural places after the
// directory, whose byte counts the directory gives as `counts`: strips of `side` rows of 8 × 4
// pixels, or, when `tiled`, tiles of `side` × `side` of 48 × 16 pixels.
QByteArray greyTIFF(quint16 side, const QList<quint32>& counts, const QByteArray& pixels, bool tiled = false) {
    const QSize size = tiled ? QSize(48, 16) : QSize(8, 4);
    const qsizetype pieces = counts.size();
    const qsizetype entries = tiled ? 10 : 9;
    const qsizetype arrays = 8 + 2 + entries * 12 + 4;
    const qsizetype data = arrays + (pieces > 1 ? 8 * pieces : 0);
    const qsizetype pieceBytes = tiled ? side * side : side * size.width();
    QByteArray out("II*\0\x08\0\0\0", 8);
    const auto u16 = [](QByteArray& b, quint16 v) { b.append(char(v & 0xFF)).append(char(v >> 8)); };
    const auto u32 = [&](QByteArray& b, quint32 v) {
        u16(b, quint16(v & 0xFFFF));
        u16(b, quint16(v >> 16));
    };
    const auto entry = [&](quint16 tag, quint16 type, quint32 count, quint32 value) {
        u16(out, tag);
        u16(out, type);
        u32(out, count);
        u32(out, value);
    };
    u16(out, quint16(entries));
    entry(256, 3, 1, quint32(size.width()));
    entry(257, 3, 1, quint32(size.height()));
    entry(258, 3, 1, 8);
    entry(259, 3, 1, 1);
    entry(262, 3, 1, 1);
    if (!tiled)
        entry(273, 4, quint32(pieces), pieces > 1 ? quint32(arrays) : quint32(data));
    entry(277, 3, 1, 1);
    if (tiled) {
        entry(322, 3, 1, side);
        entry(323, 3, 1, side);
    } else {
        entry(278, 3, 1, side);
    }
    const auto [offsets, lengths] = tiled ? std::pair{324, 325} : std::pair{273, 279};
    if (tiled)
        entry(quint16(offsets), 4, quint32(pieces), pieces > 1 ? quint32(arrays) : quint32(data));
    entry(quint16(lengths), 4, quint32(pieces), pieces > 1 ? quint32(arrays + 4 * pieces) : counts[0]);
    u32(out, 0);
    if (pieces > 1) {
        for (qsizetype i = 0; i < pieces; ++i)
            u32(out, quint32(data + i * pieceBytes));
        for (const quint32 count : counts)
            u32(out, count);
    }
    return out + pixels;
}

} // namespace

// libtiff does not trust byte counts that cannot hold an uncompressed strip (zero, or less than
// its rows, for a lone strip; unequal first counts of many): it reads as much as the rows need.
// Comparing the counts' bytes alone would let every other byte of the picture change.
TEST(SameCodedImage, TIFFStripByteCountsLibtiffReplacesProveNothing) {
    QByteArray pixels;
    for (int i = 0; i < 48 * 16; ++i)
        pixels.append(char(8 * i));
    struct Counts {
        const char* name;
        quint16 side;
        QList<quint32> counts;
        int changed; // a pixel outside what the counts cover
        bool tiled = false;
    };
    const QList<Counts> cases{
        {"a lone strip of no bytes", 4, {0}, 20},
        {"a lone strip shorter than its rows", 4, {1}, 20},
        {"unequal first counts of many strips", 1, {1, 2, 8, 8}, 5},
        {"unequal first counts of many tiles", 16, {1, 2, 256}, 5, true},
    };
    for (const Counts& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray original = greyTIFF(c.side, c.counts, pixels, c.tiled);
        const QByteArray output = greyTIFF(c.side, c.counts, flipped(pixels, c.changed), c.tiled);
        ASSERT_FALSE(ImageSource(original).image().isNull());
        ASSERT_TRUE(drawDifferently(original, output));
        EXPECT_FALSE(sameCodedImage(original, output));
    }
    EXPECT_EQ(sameCodedImage(greyTIFF(4, {32}, pixels.first(32)), greyTIFF(4, {32}, pixels.first(32))), QSize(8, 4));
    EXPECT_EQ(sameCodedImage(greyTIFF(16, {256, 256, 256}, pixels, true), greyTIFF(16, {256, 256, 256}, pixels, true)),
              QSize(48, 16));
}

namespace {

using bmff::box;
using bmff::fullBox;
using bmff::u16;
using bmff::u32;

// A picture with an alpha plane: the fixture's 64 × 64 tile coded twice (the picture, item 1, and
// its alpha, item 2, which an "auxl" reference in `references` may attach), and an Exif item 3.
// `alphaChange` flips one byte of the alpha's data, when not negative.
QByteArray translucentHEIF(const QByteArray& references, qsizetype alphaChange = -1) {
    const QByteArray photo = readFixture(QStringLiteral("image/photo.heic"));
    const qsizetype configuration = photo.indexOf("hvcC") - 4;
    const QByteArray hvcC = photo.mid(configuration, loadUInt32BE(photo.constData() + configuration));
    const QByteArray tile = photo.mid(935, 254); // the tile item's one extent
    const QByteArray properties =
        box("ipco", hvcC + fullBox("ispe", 0, u32(64) + u32(64))
                        + fullBox("auxC", 0, QByteArray("urn:mpeg:hevc:2015:auxid:1", 27)))
        + fullBox("ipma", 0, u32(2) + u16(1) + bytes({2, 0x81, 0x02}) + u16(2) + bytes({3, 0x81, 0x02, 0x03}));
    bmff::TestHEIF spec;
    spec.items = {{1, "hvc1", tile},
                  {2, "hvc1", alphaChange < 0 ? tile : flipped(tile, alphaChange)},
                  {3, "Exif", QByteArray(10, '\0')}};
    spec.metaTail = box("iprp", properties) + fullBox("iref", 0, references);
    return bmff::buildHEIF(spec);
}

} // namespace

// libheif reads the references one after the other, each from where the last one's items end, not
// by the box sizes, and a user-typed box's header as sixteen bytes longer: bytes left over in one
// reference box are read as a further reference. One hidden there behind a description of the
// Exif item gives the picture its alpha plane, whose data the walker then never compares.
TEST(SameCodedImage, HEIFReferencesLibheifReadsDifferentlyProveNothing) {
    const QByteArray description = u16(3) + u16(1) + u16(1);
    const QByteArray alpha = box("auxl", u16(2) + u16(1) + u16(1));
    const QByteArray hidden = translucentHEIF(box("cdsc", description + alpha));
    const QByteArray plain = translucentHEIF(box("cdsc", description));
    ASSERT_TRUE(ImageSource(hidden).image().hasAlphaChannel());
    ASSERT_TRUE(drawDifferently(hidden, plain));
    EXPECT_FALSE(sameCodedImage(hidden, plain));
    EXPECT_FALSE(sameCodedImage(plain, hidden));
    EXPECT_EQ(sameCodedImage(plain, plain), QSize(64, 64));

    // A user-typed reference whose sixteen-byte type, read as its item and count, makes the box's
    // bytes one reference; libheif reads past the type a reference to nothing, then the alpha.
    const QByteArray userType = u16(0) + u16(15) + QByteArray(12, '\0');
    const QByteArray userTyped = box("cdsc", description) + box("uuid", userType + u16(3) + u16(0) + alpha);
    const QByteArray withAlpha = translucentHEIF(userTyped);
    const QByteArray otherAlpha = translucentHEIF(userTyped, 100);
    ASSERT_TRUE(ImageSource(withAlpha).image().hasAlphaChannel());
    ASSERT_TRUE(drawDifferently(withAlpha, otherAlpha));
    EXPECT_FALSE(sameCodedImage(withAlpha, otherAlpha));
}

namespace {

// A grid of 64 tiles, each naming one property of a megabyte 255 times.
QByteArray tilesNamingOneLargeProperty() {
    constexpr int tiles = 64;
    QList<bmff::TestItem> items{{1, "grid", bytes({0, 0, 0, tiles - 1}) + u16(64 * tiles) + u16(64)}};
    QByteArray toTiles = u16(1) + u16(tiles);
    QByteArray associations = u32(tiles + 1) + u16(1) + bytes({1, 0x81});
    for (quint32 tile = 2; tile < tiles + 2; ++tile) {
        items.append({tile, "hvc1", QByteArray(1, 'x')});
        toTiles += u16(tile);
        associations += u16(tile) + char(255) + QByteArray(255, '\x82');
    }
    bmff::TestHEIF spec;
    spec.items = items;
    spec.metaTail =
        box("iprp", box("ipco", fullBox("ispe", 0, u32(64 * tiles) + u32(64)) + box("hvcC", QByteArray(1 << 20, '\0')))
                        + fullBox("ipma", 0, associations))
        + fullBox("iref", 0, box("dimg", toTiles));
    return bmff::buildHEIF(spec);
}

// Compares that file with itself, its address space limited to a gigabyte more than it has.
const bool largePropertyUnderMemoryLimit =
    test_support::registerChild("largeHEIFPropertyUnderMemoryLimit", [](const QStringList&) {
        const QByteArray file = tilesNamingOneLargeProperty();
        QFile statm(QStringLiteral("/proc/self/statm"));
        if (!statm.open(QIODevice::ReadOnly))
            return 2;
        const rlim_t size = rlim_t(statm.readAll().split(' ').value(0).toULongLong()) * rlim_t(::getpagesize());
        const rlimit limit{size + (rlim_t(1) << 30), size + (rlim_t(1) << 30)};
        if (size == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0)
            return 2;
        sameCodedImage(file, file);
        return 0;
    });

} // namespace

// Each property is compared once however many times the items name it: naming a large one
// many times must cost no more than reading it.
TEST(SameCodedImage, HEIFPropertiesNamedManyTimesCostOneReading) {
    ASSERT_TRUE(largePropertyUnderMemoryLimit);
    const test_support::ChildRun run = test_support::runChild("largeHEIFPropertyUnderMemoryLimit", {}, 120000);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0);
}

// An extent's base offset near 2^64 must not wrap to a place before the file.
TEST(SameCodedImage, HEIFBaseOffsetsPastTheFileProveNothing) {
    const QByteArray location = bytes({0x44, 0x80}) + u16(1) + u16(1) + u16(0) + u16(0) + bmff::u64(0xFFFFFFFFFFFFFF00)
                                + u16(1) + u32(0) + u32(16);
    const QByteArray file =
        box("ftyp", QByteArray("heic") + u32(0) + QByteArray("mif1heic"))
        + fullBox("meta", 0,
                  fullBox("hdlr", 0, u32(0) + QByteArray("pict") + QByteArray(13, '\0')) + fullBox("pitm", 0, u16(1))
                      + fullBox("iloc", 1, location) + bmff::iinf({bmff::infe(1, "hvc1")})
                      + box("iprp", box("ipco", fullBox("ispe", 0, u32(32) + u32(24)))
                                        + fullBox("ipma", 0, u32(1) + u16(1) + bytes({1, 0x01}))))
        + box("mdat", QByteArray(300, 'x'));
    EXPECT_FALSE(sameCodedImage(file, file));
}

// The layouts phones and cameras write (Tests/Fixtures/heif/heif_layout.py): the phone's HDR photo
// with every table in each version and field size the format allows that libheif reads alike, and
// the shapes of an iPhone (iOS 14 to 17, and 18 with its ISO gain map), an Android camera and a
// camera's 10-bit file. Wherever the tables put the picture, the walker finds it: metadata may
// change, and a byte of a tile or of the gain map may not.
TEST(SameCodedImage, HEIFLayoutsPhonesAndCamerasWriteAreReadWhereverTheirTablesPutThePicture) {
    const QString folder = QStringLiteral(MOLTRA_FIXTURES_DIR "/heif/");
    const QByteArray reference = readFixture(QStringLiteral("heif/phone-hdr.heic"));
    QStringList files{QStringLiteral("phone-hdr.heic"), QStringLiteral("phone-hdr-ios18.heic"),
                      QStringLiteral("android-grid.heic"), QStringLiteral("camera-10bit-422.heic")};
    const QStringList layouts = QDir(folder + QStringLiteral("layouts")).entryList({"*.heic"}, QDir::Files);
    ASSERT_GE(layouts.size(), 14);
    for (const QString& layout : layouts)
        files.append(QStringLiteral("layouts/") + layout);

    for (const QString& name : std::as_const(files)) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray file = readFixture(QStringLiteral("heif/") + name);
        const std::optional<QSize> size = ImageSource(file).pixelSize();
        ASSERT_TRUE(size);
        if (name.startsWith(u"layouts/") && !name.contains(u"transformations")) {
            ASSERT_FALSE(drawDifferently(reference, file)) << "libheif reads the layout as the plain one";
        }

        const ISOBMFFDocument document(file);
        QList<QByteArray> coded; // the first tile (the camera's picture) and, in a phone's photo, the gain map
        for (const ISOBMFFDocument::HEIFItem& item : document.heifItems()) {
            if (item.id == 1 || item.id == 9)
                coded.append(document.heifItemData(item, file).value_or(QByteArray()));
        }
        const qsizetype make = file.indexOf("Apple"); // in the Exif item
        ASSERT_GT(make, 0);
        QList<Case> cases{{"the Exif item's bytes", file, spliced(file, make, 1, "B"), true}};
        for (const QByteArray& data : std::as_const(coded)) {
            ASSERT_FALSE(data.isEmpty());
            const qsizetype at = file.indexOf(data);
            ASSERT_GT(at, 0);
            cases.append({"the last byte of coded data", file, flipped(file, at + data.size() - 1), false});
        }
        expectCases(cases, *size);
    }
}

// libheif reads every item from the file itself, whatever data reference its location names; the
// walker follows one only where the reference says so too ("url " with flag 1, this file).
TEST(SameCodedImage, HEIFDataInAnotherFileProvesNothing) {
    const QByteArray here = readFixture(QStringLiteral("heif/layouts/data-reference-this-file.heic"));
    const qsizetype entry = here.indexOf("url ");
    ASSERT_GT(entry, 0);
    ASSERT_EQ(here[entry + 7], '\x01');
    EXPECT_EQ(sameCodedImage(here, here), QSize(128, 128));
    const QByteArray elsewhere = spliced(here, entry + 7, 1, QByteArray(1, '\0'));
    EXPECT_FALSE(sameCodedImage(elsewhere, elsewhere));
}
