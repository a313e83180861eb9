/*
 * Builds small WebP files in memory and checks the snapshot read from them: which fields appear
 * and in what order, which warnings are passed on, and how damage is worded. Expected fields come
 * from the same EXIF, XMP and ICC readers called directly, so the tests cover how the container is
 * read rather than how each field is decoded. The last test compares two fixture files instead.
 */
#include "Moltra/Model/MetadataSnapshot.h"
#include "Moltra/Model/XMPPacket.h"

#include "ContainerBytes.h"

#include <gtest/gtest.h>

using namespace moltra;
using namespace moltra::test;

namespace {

// The size field holds the unpadded length, so "image" is written as 5 and takes 8 + 5 + 1 = 14
// bytes. The top size byte is fixed at zero, which limits payloads to less than 16 MiB.
QByteArray riffChunk(const char* code, const QByteArray& payload) {
    const quint32 n = quint32(payload.size());
    QByteArray out =
        QByteArray(code, 4) + bytes({int(n & 0xFF), int((n >> 8) & 0xFF), int((n >> 16) & 0xFF), 0}) + payload;
    return (n & 1) ? out + '\0' : out;
}

// The declared size counts "WEBP" and the chunks but not the first eight bytes, so the file ends
// at declared size + 8.
QByteArray webp(const QByteArray& chunks) {
    const quint32 n = quint32(4 + chunks.size());
    return QByteArray("RIFF") + bytes({int(n & 0xFF), int((n >> 8) & 0xFF), int((n >> 16) & 0xFF), 0}) + "WEBP"
           + chunks;
}

// A 26-byte big-endian TIFF stream with one directory entry, whose four-byte text "Cam" fits
// inside the entry. The length is even, so its chunk gets no pad byte.
QByteArray tinyExif() {
    return bytes({'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x0F, 0, 2, 0, 0, 0, 4, 'C', 'a', 'm', 0, 0, 0, 0, 0});
}

const QByteArray xmp =
    "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
    "<rdf:Description xmlns:dc='http://purl.org/dc/elements/1.1/' dc:format='image/webp'/>"
    "</rdf:RDF></x:xmpmeta>";

} // namespace

TEST(WebPSnapshot, ExifThenXmpThenOneProfile) {
    // XMP stands before EXIF here, yet EXIF fields are expected first, so file order must not
    // decide field order. The VP8X flags are all zero although metadata follows.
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
    // 3144 is the size of the first ICCP chunk; the later one of 20 bytes must add nothing.
    expected += MetadataSnapshot::iccField(3144);
    ASSERT_GE(expected.size(), 3);
    EXPECT_EQ(snapshot.fields, expected);
}

TEST(WebPSnapshot, UnreadableExifIsOpaqueWithItsWarning) {
    const QByteArray bad = "not TIFF";
    const MetadataSnapshot snapshot =
        MetadataSnapshot::fromWebP(webp(riffChunk("VP8 ", "image") + riffChunk("EXIF", bad)));
    const MetadataSnapshot::EXIFPayload reading = MetadataSnapshot::readEXIFPayload(bad);
    EXPECT_EQ(snapshot.fields, reading.fields);
    // Without this, the warning comparison below could pass on two empty lists.
    EXPECT_EQ(reading.warnings.size(), 1);
    EXPECT_EQ(snapshot.warnings, reading.warnings);
}

// A WebP file whose chunks run past its end, or that declares more than it holds, or holds no
// image, is damaged; a missing pad byte after an odd last chunk is no damage.
TEST(WebPSnapshot, ACutFileIsDamaged) {
    const QByteArray image = riffChunk("VP8 ", "image");
    // Written by hand because riffChunk records the true size: this chunk declares 9 bytes and
    // holds 2.
    const QByteArray exif = QByteArray("EXIF") + bytes({9, 0, 0, 0}) + "ab";
    // 12 header + 14 image + 34 EXIF bytes make 60. A cut at 26 falls between chunks, so only the
    // declared size reveals it.
    const QByteArray whole = webp(image + riffChunk("EXIF", tinyExif()));
    const struct {
        const char* name;
        QByteArray file;
        std::optional<QString> missing;
    } rows[] = {
        {"cut in a chunk before the image", webp(exif), "it ends at byte 22, before its image data"},
        {"cut in a chunk after the image", webp(image + exif), "it ends at byte 36, in the middle of its “EXIF” chunk"},
        {"cut in the image", webp(image).chopped(2), "it ends at byte 24, in the middle of its image data"},
        {"cut between chunks", whole.first(26), "it ends at byte 26, before the end its header declares (byte 60)"},
        {"no image", webp(riffChunk("EXIF", tinyExif())), "its image data is missing"},
        {"no pad byte after an odd last chunk", webp(image).chopped(1), std::nullopt},
    };
    for (const auto& row : rows) {
        const MetadataSnapshot snapshot = MetadataSnapshot::fromWebP(row.file);
        EXPECT_EQ(snapshot.kind, ContainerKind::webp);
        const std::optional<QString> damage =
            row.missing ? std::optional("This file is damaged or incomplete: " + *row.missing + u'.') : std::nullopt;
        EXPECT_EQ(snapshot.damage, damage) << row.name;
    }
}

TEST(WebPSnapshot, AnEXIFChunkWithTheJPEGStyleHeaderIsRead) {
    // exif-header.webp is lossy.webp with "Exif\0\0" before the TIFF stream of its EXIF chunk.
    const MetadataSnapshot plain = MetadataSnapshot::fromWebP(readFixture("pngwebpgif/lossy.webp"));
    const MetadataSnapshot headed = MetadataSnapshot::fromWebP(readFixture("pngwebpgif/exif-header.webp"));
    ASSERT_GE(headed.fields.size(), 5);
    EXPECT_EQ(headed.fields, plain.fields);
    // Two absent coordinates would compare equal, so presence is required first.
    ASSERT_TRUE(headed.coordinate);
    EXPECT_EQ(headed.coordinate, plain.coordinate);
    EXPECT_EQ(headed.captureDate, plain.captureDate);
    EXPECT_TRUE(headed.warnings.isEmpty());
}
