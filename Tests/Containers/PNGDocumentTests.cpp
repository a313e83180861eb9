/*
 * Checks how PNGDocument turns bytes into a list of chunks and back. parse either returns chunks
 * whose lengths and checksums hold or throws a ParseError, and serialize writes the list as it
 * stands, working out length and checksum itself. The input is built with pngSignature, pngChunk
 * and pngFile, which puts its argument between IHDR and IDAT. The tests that index chunks[1]
 * depend on that position.
 */
#include "Moltra/Containers/PNGDocument.h"

#include "ContainerBytes.h"

#include <gtest/gtest.h>

using namespace moltra;
using namespace moltra::test;

namespace {

QStringList typesOf(const PNGDocument& document) {
    QStringList types;
    for (const auto& chunk : document.chunks)
        types.append(chunk.type);
    return types;
}

} // namespace

TEST(PNGDocument, RejectsWhatIsNotAWholeChunkList) {
    const QByteArray good = pngFile();
    const QByteArray bigData =
        pngSignature() + pngChunk("IHDR", pngHeaderData()) + pngChunk("IDAT", QByteArray(32, 'x'));
    // The last 20 bytes are the 4-byte checksum and 16 of the 32 data bytes, so the declared
    // length runs past the end of the file.
    const QByteArray cutInIDAT = bigData.left(bigData.size() - 20);
    // The length 0x80000000 is 2147483648. The expected error carries it as a positive number, so
    // it must not pass through a signed 32-bit value.
    QByteArray topBitLength = pngSignature() + pngChunk("IHDR", pngHeaderData()) + bytes({0x80, 0, 0, 0})
                              + QByteArray("IDAT") + QByteArray(64, 'x');
    QByteArray badText = pngFile(pngChunk("tEXt", QByteArray("Author\0Jane", 11)));
    // Four type bytes and two data bytes precede this position, so "Author" becomes "AuXhor" while
    // the stored checksum still covers the old text.
    badText[badText.indexOf("tEXt") + 6] = 'X';
    // Both chunks are well formed here; the missing IHDR alone makes the file count as no PNG.
    QByteArray noHeader = pngSignature() + pngChunk("IDAT", bytes({1})) + pngChunk("IEND", {});

    struct Case {
        const char* name;
        QByteArray file;
        PNGDocument::ParseError expected;
    };
    const Case cases[] = {
        {"7 bytes", pngSignature().left(7), PNGDocument::ParseError::notPNG()},
        {"wrong signature", QByteArray("GIF89a") + good.mid(6), PNGDocument::ParseError::notPNG()},
        {"signature alone", pngSignature(), PNGDocument::ParseError::notPNG()},
        {"no IHDR anywhere", noHeader, PNGDocument::ParseError::notPNG()},
        {"cut inside IDAT data", cutInIDAT, PNGDocument::ParseError::badChunkLength(QStringLiteral("IDAT"), 32)},
        {"length with top bit", topBitLength,
         PNGDocument::ParseError::badChunkLength(QStringLiteral("IDAT"), 2147483648ll)},
        {"changed text byte", badText, PNGDocument::ParseError::checksumMismatch(QStringLiteral("tEXt"))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(thrownError<PNGDocument::ParseError>([&] { PNGDocument::parse(c.file); }), c.expected) << c.name;
}

TEST(PNGDocument, WellFormedFileRoundTripsExactly) {
    const QByteArray file = pngFile(pngChunk("tEXt", QByteArray("Author\0Jane", 11)) + pngChunk("eXIf", "MM"));
    const PNGDocument document = PNGDocument::parse(file);
    EXPECT_EQ(typesOf(document), QStringList({"IHDR", "tEXt", "eXIf", "IDAT", "IEND"}));
    EXPECT_EQ(document.chunks[1].data, QByteArray("Author\0Jane", 11));
    EXPECT_EQ(document.serialize(), file);
}

TEST(PNGDocument, BytesAfterTheEndAreNotKept) {
    const QByteArray file = pngFile();
    // Read as a chunk length, these bytes would give 0x55555555 and an error. Parsing succeeds
    // because it stops at IEND.
    const PNGDocument trailing = PNGDocument::parse(file + QByteArray(20, '\x55'));
    EXPECT_EQ(trailing.chunks.size(), 3);
    EXPECT_EQ(trailing.serialize(), file);

    // Even a complete chunk with a correct checksum is dropped when it follows IEND.
    const PNGDocument afterEnd = PNGDocument::parse(file + pngChunk("tEXt", QByteArray("a\0b", 3)));
    EXPECT_EQ(typesOf(afterEnd), QStringList({"IHDR", "IDAT", "IEND"}));
}

TEST(PNGDocument, AcceptsUnusualButReadableOrder) {
    // Header not first.
    const QByteArray late = pngSignature() + pngChunk("tEXt", QByteArray("k\0v", 3)) + pngChunk("IHDR", pngHeaderData())
                            + pngChunk("IDAT", bytes({1})) + pngChunk("IEND", {});
    EXPECT_EQ(typesOf(PNGDocument::parse(late)), QStringList({"tEXt", "IHDR", "IDAT", "IEND"}));

    // No IEND: the 11 bytes after the last whole chunk cannot hold a chunk and are dropped.
    const QByteArray head = pngSignature() + pngChunk("IHDR", pngHeaderData()) + pngChunk("IDAT", bytes({9, 9}));
    // The smallest chunk takes 12 bytes: length, type and checksum of 4 each, with no data.
    const PNGDocument open = PNGDocument::parse(head + QByteArray(11, '\0'));
    EXPECT_EQ(typesOf(open), QStringList({"IHDR", "IDAT"}));
    EXPECT_EQ(open.serialize(), head);
}

TEST(PNGDocument, WriterDerivesLengthAndChecksum) {
    PNGDocument document = PNGDocument::parse(pngFile(pngChunk("eXIf", "old")));
    // The payload grows from 3 to 28 bytes. Parsing the result again would throw if serialize had
    // kept the old length or checksum.
    document.chunks[1].data = QByteArray("a longer replacement payload");
    const QByteArray written = document.serialize();
    EXPECT_EQ(PNGDocument::parse(written), document);
    EXPECT_TRUE(written.contains(pngChunk("eXIf", "a longer replacement payload")));

    // Nothing is added or checked.
    const PNGDocument bare{{{"IHDR", {}}, {"IHDR", {}}}};
    EXPECT_EQ(bare.serialize(), pngSignature() + pngChunk("IHDR", {}) + pngChunk("IHDR", {}));
    EXPECT_EQ(PNGDocument{}.serialize(), pngSignature());

    // The type field holds four bytes, so a five-letter type cannot be written and serialize
    // throws.
    const PNGDocument badType{{{"IDATA", {}}}};
    EXPECT_THROW(badType.serialize(), PNGDocument::WriteError);
}

TEST(PNGDocument, ExifDataIsTheFirstExifChunk) {
    const PNGDocument two = PNGDocument::parse(pngFile(pngChunk("eXIf", "first") + pngChunk("eXIf", "second")));
    EXPECT_EQ(two.exifData(), QByteArray("first"));
    // Chunk types compare with case, so "exif" is another type and gives no value.
    EXPECT_EQ(PNGDocument::parse(pngFile(pngChunk("exif", "lower"))).exifData(), std::nullopt);
}

TEST(PNGDocument, CRCIsThePNGChecksum) {
    // The register starts as all ones and is inverted at the end, which gives 0 when no byte comes
    // between.
    EXPECT_EQ(PNGDocument::crc32({}), 0u);
    EXPECT_EQ(PNGDocument::crc32("IEND"), 0xAE426082u);
    EXPECT_EQ(PNGDocument::crc32("123456789"), 0xCBF43926u);
    const auto& table = PNGDocument::crcTable();
    EXPECT_EQ(table[0], 0u);
    EXPECT_EQ(table[1], 0x77073096u);
    EXPECT_EQ(table[255], 0x2D02EF8Du);

    // The table and the fast path agree on arbitrary bytes.
    QByteArray sample;
    for (int i = 0; i < 1000; ++i)
        sample.append(char((i * 7919) >> 3));
    // Plain one-byte-at-a-time CRC over the published table, used as the reference for crc32.
    quint32 reg = 0xFFFFFFFFu;
    for (char b : sample)
        reg = (reg >> 8) ^ table[(reg ^ quint8(b)) & 0xFF];
    EXPECT_EQ(PNGDocument::crc32(sample), reg ^ 0xFFFFFFFFu);
}
