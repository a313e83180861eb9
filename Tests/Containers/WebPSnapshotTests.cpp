#include "Moltra/Model/MetadataSnapshot.h"
#include "Moltra/Model/XMPPacket.h"

#include "ContainerBytes.h"

#include <gtest/gtest.h>

using namespace moltra;
using namespace moltra::test;

namespace {

QByteArray riffChunk(const char* code, const QByteArray& payload) {
    const quint32 n = quint32(payload.size());
    QByteArray out =
        QByteArray(code, 4) + bytes({int(n & 0xFF), int((n >> 8) & 0xFF), int((n >> 16) & 0xFF), 0}) + payload;
    return (n & 1) ? out + '\0' : out;
}

QByteArray webp(const QByteArray& chunks) {
    const quint32 n = quint32(4 + chunks.size());
    return QByteArray("RIFF") + bytes({int(n & 0xFF), int((n >> 8) & 0xFF), int((n >> 16) & 0xFF), 0}) + "WEBP"
           + chunks;
}

QByteArray tinyExif() {
    return bytes({'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x0F, 0, 2, 0, 0, 0, 4, 'C', 'a', 'm', 0, 0, 0, 0, 0});
}

const QByteArray xmp =
    "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
    "<rdf:Description xmlns:dc='http://purl.org/dc/elements/1.1/' dc:format='image/webp'/>"
    "</rdf:RDF></x:xmpmeta>";

} // namespace

TEST(WebPSnapshot, ExifThenXmpThenOneProfile) {
    const QByteArray file = webp(riffChunk("VP8X", QByteArray(10, '\0')) + riffChunk("ICCP", QByteArray(3144, 'i'))
                                 + riffChunk("VP8 ", "image") + riffChunk("XMP ", xmp) + riffChunk("EXIF", tinyExif())
                                 + riffChunk("ICCP", QByteArray(20, 'j')) + riffChunk("EXIF", "second"));
    const MetadataSnapshot snapshot = MetadataSnapshot::fromWebP(file);
    EXPECT_EQ(snapshot.kind, ContainerKind::webp);
    EXPECT_EQ(snapshot.byteCount, file.size());
    EXPECT_EQ(snapshot.capability, RemovalCapability::lossless);
    EXPECT_TRUE(snapshot.warnings.isEmpty());

    QList<MetadataField> expected = MetadataSnapshot::readEXIFPayload(tinyExif()).fields;
    expected += XMPPacket::parse(QString::fromUtf8(xmp)).fields();
    expected += MetadataSnapshot::iccField(3144);
    ASSERT_GE(expected.size(), 3);
    EXPECT_EQ(snapshot.fields, expected);
}

TEST(WebPSnapshot, UnreadableExifIsOpaqueWithItsWarning) {
    const QByteArray bad = "not TIFF";
    const MetadataSnapshot snapshot = MetadataSnapshot::fromWebP(webp(riffChunk("EXIF", bad)));
    const MetadataSnapshot::EXIFPayload reading = MetadataSnapshot::readEXIFPayload(bad);
    EXPECT_EQ(snapshot.fields, reading.fields);
    ASSERT_TRUE(reading.warning);
    EXPECT_EQ(snapshot.warnings, QStringList({*reading.warning}));
}

TEST(WebPSnapshot, UnreadableFileFallsBackToReencoding) {
    const QByteArray file = QByteArray("RIFF") + bytes({30, 0, 0, 0}) + "WEBP" + "EXIF" + bytes({9, 0, 0, 0}) + "ab";
    const MetadataSnapshot snapshot = MetadataSnapshot::fromWebP(file);
    EXPECT_EQ(snapshot.kind, ContainerKind::webp);
    EXPECT_EQ(snapshot.capability, RemovalCapability::reencodeOnly);
    EXPECT_TRUE(snapshot.warnings.isEmpty());
}

TEST(WebPSnapshot, AnEXIFChunkWithTheJPEGStyleHeaderIsRead) {
    // exif-header.webp is lossy.webp with "Exif\0\0" before the TIFF stream of its EXIF chunk.
    const MetadataSnapshot plain = MetadataSnapshot::fromWebP(readFixture("pngwebpgif/lossy.webp"));
    const MetadataSnapshot headed = MetadataSnapshot::fromWebP(readFixture("pngwebpgif/exif-header.webp"));
    ASSERT_GE(headed.fields.size(), 5);
    EXPECT_EQ(headed.fields, plain.fields);
    ASSERT_TRUE(headed.coordinate);
    EXPECT_EQ(headed.coordinate, plain.coordinate);
    EXPECT_EQ(headed.captureDate, plain.captureDate);
    EXPECT_TRUE(headed.warnings.isEmpty());
}
