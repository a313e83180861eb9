#include "Moltra/Containers/RIFFDocument.h"

#include "ContainerBytes.h"

#include <gtest/gtest.h>

using namespace moltra;
using namespace moltra::test;

namespace {

QByteArray le32(quint32 v) { return bytes({int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF), int(v >> 24)}); }

// A chunk with its size and, for an odd payload, its pad byte.
QByteArray riffChunk(const char* code, const QByteArray& payload, bool pad = true) {
    QByteArray out = QByteArray(code, 4) + le32(quint32(payload.size())) + payload;
    if (pad && (payload.size() & 1))
        out.append('\0');
    return out;
}

QByteArray riffFile(const QByteArray& chunks, std::optional<quint32> declared = std::nullopt) {
    return QByteArray("RIFF") + le32(declared.value_or(quint32(4 + chunks.size()))) + QByteArray("WEBP") + chunks;
}

QStringList codesOf(const RIFFDocument& document) {
    QStringList codes;
    for (const auto& chunk : document.chunks)
        codes.append(chunk.fourCC);
    return codes;
}

} // namespace

TEST(RIFFDocument, ParseErrors) {
    QByteArray notRIFF = riffFile({});
    notRIFF[3] = 'X';
    EXPECT_EQ(thrownError<RIFFDocument::ParseError>([] { RIFFDocument::parse(riffFile({}).left(11)); }),
              RIFFDocument::ParseError::notRIFF());
    EXPECT_EQ(thrownError<RIFFDocument::ParseError>([&] { RIFFDocument::parse(notRIFF); }),
              RIFFDocument::ParseError::notRIFF());
    // The size reaches one byte past the end of the file.
    const QByteArray over = QByteArray("RIFF") + le32(30) + QByteArray("WEBP") + QByteArray("VP8L") + le32(5) + "abcd";
    EXPECT_EQ(thrownError<RIFFDocument::ParseError>([&] { RIFFDocument::parse(over); }),
              RIFFDocument::ParseError::truncated(20));
}

TEST(RIFFDocument, RoundTripsAndRecomputesSizes) {
    const QByteArray empty = riffFile({});
    EXPECT_EQ(RIFFDocument::parse(empty), (RIFFDocument{"WEBP", {}}));
    EXPECT_EQ(RIFFDocument::parse(empty).serialize(), empty);

    const QByteArray padded = riffFile(riffChunk("VP8 ", "123456789") + riffChunk("EXIF", "ex"));
    const RIFFDocument document = RIFFDocument::parse(padded);
    EXPECT_EQ(document.chunks[0].payload, QByteArray("123456789"));
    EXPECT_EQ(document.serialize(), padded);
    EXPECT_EQ(padded.indexOf("EXIF") - padded.indexOf("VP8 "), 18);

    // A size larger than the file: read to the end, size corrected on writing.
    EXPECT_EQ(RIFFDocument::parse(riffFile(riffChunk("VP8 ", "123456789"), 200)).serialize(),
              riffFile(riffChunk("VP8 ", "123456789")));
    // Bytes beyond the declared size are dropped.
    const QByteArray declared = riffFile(riffChunk("VP8L", "abcd"));
    EXPECT_EQ(RIFFDocument::parse(declared + QByteArray(30, 'z')).serialize(), declared);
    // A last odd payload without its pad byte: accepted, pad written.
    const QByteArray unpadded = riffFile(riffChunk("VP8 ", "abc", false), 4 + 11);
    EXPECT_EQ(RIFFDocument::parse(unpadded).serialize(), riffFile(riffChunk("VP8 ", "abc")));
    // The last chunk may reach past a too-small declared size while it is in the file.
    const QByteArray spills = riffFile(riffChunk("VP8L", "abcdefgh"), 4 + 8 + 2);
    EXPECT_EQ(RIFFDocument::parse(spills).chunks.value(0).payload, QByteArray("abcdefgh"));
}

TEST(RIFFDocument, RemovingChunksKeepsFlagsInStep) {
    const QByteArray file = riffFile(riffChunk("VP8X", bytes({0x2C, 0, 0, 0, 9, 9, 9, 9, 9, 9}))
                                     + riffChunk("ICCP", "icc") + riffChunk("VP8 ", "img") + riffChunk("EXIF", "ex"));
    const RIFFDocument document = RIFFDocument::parse(file);

    const RIFFDocument noExif = document.removingChunks({"EXIF"});
    EXPECT_EQ(codesOf(noExif), QStringList({"VP8X", "ICCP", "VP8 "}));
    EXPECT_EQ(noExif.chunks[0].payload, bytes({0x24, 0, 0, 0, 9, 9, 9, 9, 9, 9}));
    EXPECT_EQ(noExif.chunks[1], document.chunks[1]);

    // Flags are cleared for the codes named, whether or not such a chunk was there.
    QByteArray allFlags = riffFile(riffChunk("VP8X", bytes({0xFF, 1, 2, 3})) + riffChunk("VP8L", "x"));
    const RIFFDocument cleared = RIFFDocument::parse(allFlags).removingChunks({"XMP ", "ICCP"});
    EXPECT_EQ(codesOf(cleared), QStringList({"VP8X", "VP8L"}));
    EXPECT_EQ(cleared.chunks[0].payload, bytes({0xDB, 1, 2, 3}));

    EXPECT_EQ(document.removingChunks({}), document);

    const RIFFDocument emptyHeader = RIFFDocument::parse(riffFile(riffChunk("VP8X", {}) + riffChunk("EXIF", "e")));
    const RIFFDocument removed = emptyHeader.removingChunks({"EXIF"});
    EXPECT_EQ(codesOf(removed), QStringList({"VP8X"}));
    EXPECT_TRUE(removed.chunks[0].payload.isEmpty());
}

TEST(RIFFDocument, MetadataPayloadsAreTheFirstOfTheirCode) {
    const RIFFDocument document =
        RIFFDocument::parse(riffFile(riffChunk("EXIF", "one") + riffChunk("EXIF", "two")
                                     + riffChunk("XMP ", "caf\xC3\xA9\xFF") + riffChunk("XMP ", "later")));
    EXPECT_EQ(document.exifPayload(), QByteArray("one"));
    EXPECT_EQ(document.xmpText(), QString::fromUtf8("caf\u00E9\uFFFD"));
    EXPECT_EQ(RIFFDocument::parse(riffFile(riffChunk("exif", "x"))).exifPayload(), std::nullopt);

    // The JPEG-style header some libraries put first is not part of the TIFF stream; the chunk keeps it.
    const QByteArray headed = riffFile(riffChunk("EXIF", QByteArray("Exif\0\0MM\0*", 10)) + riffChunk("XMP ", "x"));
    const RIFFDocument withHeader = RIFFDocument::parse(headed);
    EXPECT_EQ(withHeader.exifPayload(), QByteArray("MM\0*", 4));
    EXPECT_EQ(withHeader.serialize(), headed);
    EXPECT_EQ(withHeader.removingChunks({"XMP "}).chunks, QList<RIFFDocument::Chunk>{withHeader.chunks.first()});
    EXPECT_EQ(RIFFDocument::parse(riffFile(riffChunk("EXIF", QByteArray("Exif\0", 5)))).exifPayload(),
              QByteArray("Exif\0", 5));

    // A packet written in UTF-16 is read in its own encoding.
    const QByteArray utf16("\xFF\xFE<\0x\0/\0>\0", 10);
    EXPECT_EQ(RIFFDocument::parse(riffFile(riffChunk("XMP ", utf16))).xmpText(),
              QChar(0xFEFF) + QStringLiteral("<x/>"));
}

TEST(RIFFDocument, WriterRefusesAnUnwritableCode) {
    EXPECT_THROW((RIFFDocument{"WEBP", {{"XMP", "x"}}}.serialize()), RIFFDocument::WriteError);
}
