#include "Moltra/Model/DataHelpers.h"
#include "Moltra/Platform/Compression.h"
#include "Moltra/Platform/ImageDestination.h"
#include "Moltra/Platform/ImageSource.h"
#include "Support/Support.h"

#include <QRandomGenerator>
#include <QtEndian>
#include <gtest/gtest.h>

// Whether two files give image 0's decoder the same coded bytes, as the image layer's own walkers
// find them: what a cleaning rewrite may change (metadata, the layout around the image data) must
// still prove the picture, and every byte the decoder reads must not.

using namespace moltra;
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
    for (const qsizetype at :
         {qsizetype(0), qsizetype(1), qsizetype(127), qsizetype(128), qsizetype(129), qsizetype(2000), scan.size() - 1,
          fill - header.size() + 1, fill - header.size() + 3, restart - header.size() + 1}) {
        SCOPED_TRACE(at);
        EXPECT_FALSE(sameCodedImage(jpeg, flipped(jpeg, header.size() + at)));
        // The output's scan ending early, at a marker of its own.
        EXPECT_FALSE(sameCodedImage(jpeg, header + scan.first(at) + "\xFF\xD9"));
    }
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

TEST(SameCodedImage, OtherFormatsTooLargeImagesAndNonImagesProveNothing) {
    const QByteArray jpeg = readFixture(QStringLiteral("image/photo.jpg"));
    EXPECT_FALSE(sameCodedImage(jpeg, readFixture(QStringLiteral("image/photo.png"))));
    EXPECT_FALSE(sameCodedImage(jpeg, jpeg, 32 * 24 * 4 - 1));
    EXPECT_EQ(sameCodedImage(jpeg, jpeg, 32 * 24 * 4), QSize(32, 24));
    EXPECT_FALSE(sameCodedImage("not an image", "not an image"));
    EXPECT_FALSE(sameCodedImage({}, {}));
}
