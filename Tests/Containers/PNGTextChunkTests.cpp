/*
 * Checks how tEXt, zTXt and iTXt chunks become TextEntry values, from the split at the first zero
 * byte to the decoding of inflated text. A chunk without the required structure gives no entry,
 * while compressed text that cannot be read, or no longer fits the limits, gives an entry with a
 * placeholder. Single chunks go through entryOf, which has no file budget. Whole files go through
 * parse and textEntries, where the chunks share one budget, and the last test compares that with
 * ImageSource.
 */
#include "Moltra/Containers/PNGDocument.h"
#include "Moltra/Platform/ImageSource.h"

#include "ContainerBytes.h"

#include <gtest/gtest.h>

using namespace moltra;
using namespace moltra::test;

namespace {

using Entry = PNGDocument::TextEntry;

QByteArray raw(const char* text, qsizetype size) { return QByteArray(text, size); }

// Builds the chunk directly, so no signature, length or checksum is involved and types that no
// text decoder accepts can be passed too.
std::optional<Entry> entryOf(const char* type, const QByteArray& data) {
    return Entry::from(PNGDocument::Chunk{QString::fromLatin1(type), data});
}

// The count is that of the compressed bytes alone, without the keyword and the header bytes before
// them.
QString placeholder(qint64 count) { return QStringLiteral("(compressed, %1 bytes)").arg(count); }

// Text that does not compress to nothing, so cuts land inside the stream.
QByteArray varied(int size) {
    QByteArray out;
    quint32 state = 12345;
    while (out.size() < size) {
        // The unsigned arithmetic wraps at 32 bits and the seed is fixed, so every run produces
        // the same text. The letter comes from the upper half of the state because the low bits of
        // such a generator repeat after a short period.
        state = state * 1103515245u + 12345u;
        out.append(char('a' + (state >> 16) % 26));
    }
    return out;
}

} // namespace

TEST(PNGTextChunks, PlainTextIsLatin1) {
    struct Case {
        const char* name;
        const char* type;
        QByteArray data;
        std::optional<Entry> expected;
    };
    // The last number of an expected entry is the size of the whole chunk data. Only the first
    // zero byte separates; later ones belong to the text. An empty keyword or an empty text is
    // still an entry, while a missing zero byte or a type that differs in case is not.
    const Case cases[] = {
        {"keyword and text", "tEXt", raw("Author\0Jane", 11), Entry{"Author", "Jane", "tEXt", 11}},
        {"byte E9", "tEXt", raw("T\0caf\xE9", 6), Entry{"T", QString::fromUtf8("caf\u00E9"), "tEXt", 6}},
        {"keyword byte E9", "tEXt", raw("\xE9\0x", 3), Entry{QString(QChar(0xE9)), "x", "tEXt", 3}},
        {"nothing after zero", "tEXt", raw("Comment\0", 8), Entry{"Comment", "", "tEXt", 8}},
        {"empty keyword", "tEXt", raw("\0text", 5), Entry{"", "text", "tEXt", 5}},
        {"second zero kept in text", "tEXt", raw("k\0a\0b", 5), Entry{"k", QString::fromLatin1("a\0b", 3), "tEXt", 5}},
        {"no zero byte", "tEXt", raw("Author", 6), std::nullopt},
        {"type case differs", "teXt", raw("Author\0Jane", 11), std::nullopt},
        {"other type", "IDAT", raw("Author\0Jane", 11), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(entryOf(c.type, c.data), c.expected) << c.name;
}

TEST(PNGTextChunks, SplitAtNull) {
    using Split = std::optional<std::pair<QByteArray, QByteArray>>;
    // A lone zero byte gives two empty parts, which differs from the missing result for input
    // without a zero byte.
    EXPECT_EQ(PNGDocument::splitAtNull(bytes({0})), Split({QByteArray(), QByteArray()}));
    EXPECT_EQ(PNGDocument::splitAtNull(bytes({0x61, 0, 0x62, 0, 0x63})), Split({"a", raw("b\0c", 3)}));
    EXPECT_EQ(PNGDocument::splitAtNull(QByteArray()), std::nullopt);
    EXPECT_EQ(PNGDocument::splitAtNull("Author"), std::nullopt);
    EXPECT_EQ(PNGDocument::firstIndexOfByte(0x62, "abcb"), 1);
    // The 4 counts UTF-8 bytes: "A", the zero and two bytes for U+00FF. The string has three
    // characters.
    EXPECT_EQ(PNGDocument::latin1String(bytes({0x41, 0, 0xFF})), QString::fromUtf8("A\0\u00FF", 4));
}

TEST(PNGTextChunks, CompressedText) {
    const QByteArray stream = zlibCompress("Compressed words");
    QByteArray badChecksum = stream;
    // XOR with a nonzero value changes the byte whatever it was, so the checksum is certain to be
    // wrong.
    badChecksum[badChecksum.size() - 1] = char(badChecksum.back() ^ 0x5A);
    QByteArray badStream = stream;
    badStream[2] = char(0xFF); // reserved block type 11
    // A two-byte zlib header, a final block that holds no text, and the Adler-32 of no data, which
    // is 1. The stream is valid but yields nothing, and that shows the placeholder as well.
    const QByteArray emptyStream = bytes({0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
    struct Case {
        const char* name;
        QByteArray data;
        std::optional<QString> text; // nothing: no entry
    };
    // A wrong checksum does not hide text that was decoded. With nothing after the method byte
    // there is no entry, whereas five bytes give an entry with a placeholder: they are fewer than
    // the six that a zlib header and checksum take.
    const Case cases[] = {
        {"valid", raw("k\0\0", 3) + stream, "Compressed words"},
        {"method byte not examined", raw("k\0\x07", 3) + stream, "Compressed words"},
        {"wrong Adler-32", raw("k\0\0", 3) + badChecksum, "Compressed words"},
        {"Latin-1 after inflating", raw("k\0\0", 3) + zlibCompress("caf\xE9"), QString::fromUtf8("caf\u00E9")},
        {"method only", raw("k\0\0", 3), std::nullopt},
        {"no zero byte", raw("k", 1), std::nullopt},
        {"five bytes to inflate", raw("k\0\0", 3) + QByteArray(5, 'x'), placeholder(5)},
        {"not a stream", raw("k\0\0", 3) + badStream, placeholder(badStream.size())},
        {"empty text", raw("k\0\0", 3) + emptyStream, placeholder(emptyStream.size())},
    };
    for (const Case& c : cases) {
        const std::optional<Entry> entry = entryOf("zTXt", c.data);
        // The assertion ends the test on a mismatch, so after it the entry and the expected text
        // are either both present or both absent, and the accesses below are valid.
        ASSERT_EQ(entry.has_value(), c.text.has_value()) << c.name;
        if (!entry)
            continue;
        EXPECT_EQ(entry->keyword, "k") << c.name;
        EXPECT_EQ(entry->text, *c.text) << c.name;
        EXPECT_EQ(entry->chunkType, "zTXt") << c.name;
        // The size is that of the stored chunk, not of the inflated text.
        EXPECT_EQ(entry->byteSize, c.data.size()) << c.name;
    }
}

TEST(PNGTextChunks, InflationStopsAtTheChunkCap) {
    // The text inflates to 100000 bytes and keeps its first 65536; reaching the cap does not turn
    // it into a placeholder.
    const std::optional<Entry> entry = entryOf("zTXt", raw("k\0\0", 3) + zlibCompress(QByteArray(100000, 'q')));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->text, QString(65536, 'q'));
}

// A stream cut part-way shows the text decoded before the cut; only a stream that yields nothing
// readable shows the placeholder. A stream written without its Adler-32 is the common real case:
// the four bytes taken as the checksum are the end of the DEFLATE data.
TEST(PNGTextChunks, StreamCutShortShowsWhatWasDecoded) {
    const QByteArray plain = varied(4000);
    const QByteArray stream = zlibCompress(plain);
    // Cutting 4 bytes removes just the Adler-32; the other cuts remove a quarter and half of the
    // stream. The letters vary so that these cuts fall among many encoded symbols.
    for (qsizetype cut : {qsizetype(4), stream.size() / 4, stream.size() / 2}) {
        const std::optional<QByteArray> partial = PNGDocument::inflateText(stream.left(stream.size() - cut));
        ASSERT_TRUE(partial) << cut;
        EXPECT_FALSE(partial->isEmpty()) << cut;
        EXPECT_LT(partial->size(), plain.size()) << cut;
        // What was decoded must be a true beginning of the text, with no wrong bytes at the end.
        EXPECT_TRUE(plain.startsWith(*partial)) << cut;
    }
    // Cut so early that nothing decodes: placeholder.
    const QByteArray early = stream.left(7);
    EXPECT_EQ(entryOf("zTXt", raw("k\0\0", 3) + early)->text, placeholder(7));
}

TEST(PNGTextChunks, InternationalText) {
    const QByteArray packet = QByteArray("<x:xmpmeta xmlns:x='adobe:ns:meta/'>\xC3\xA9</x:xmpmeta>");
    struct Case {
        const char* name;
        QByteArray data;
        std::optional<Entry> expected;
    };
    // After the keyword come a flag byte, a method byte, a language tag and a translated keyword,
    // both ended by a zero byte, and then the text. Flag 1 alone means compressed. The header of
    // the XMP row is 17 keyword bytes and 5 zeros, 22 in all; that of the compressed row is 11.
    // The keyword is Latin-1 while the text is UTF-8.
    const Case cases[] = {
        {"XMP packet", raw("XML:com.adobe.xmp\0\0\0\0\0", 22) + packet,
         Entry{"XML:com.adobe.xmp", utf8StringRepairing(packet), "iTXt", 22 + packet.size()}},
        {"compressed", raw("k\0\1\0en\0Key\0", 11) + zlibCompress("\xC3\xA9t\xC3\xA9"),
         Entry{"k", QString::fromUtf8("\u00E9t\u00E9"), "iTXt", 11 + zlibCompress("\xC3\xA9t\xC3\xA9").size()}},
        {"flag 2 is plain", raw("k\0\2\0\0\0plain", 11), Entry{"k", "plain", "iTXt", 11}},
        {"compressed but broken", raw("k\0\1\0\0\0", 6) + QByteArray(9, '\xFF'),
         Entry{"k", placeholder(9), "iTXt", 15}},
        {"ill-formed UTF-8", raw("k\0\0\0\0\0a\xFF", 8), Entry{"k", QString::fromUtf8("a\uFFFD"), "iTXt", 8}},
        {"keyword is Latin-1", raw("\xE9\0\0\0\0\0x", 7), Entry{QString(QChar(0xE9)), "x", "iTXt", 7}},
        {"flags but no language end", raw("k\0\0\0en", 6), std::nullopt},
        {"no translated keyword end", raw("k\0\0\0en\0Key", 10), std::nullopt},
        {"one byte after keyword", raw("k\0\0", 3), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PNGDocument::decodeInternationalText(c.data), c.expected) << c.name;
        // Going through the chunk type must give the same result as calling the decoder directly.
        EXPECT_EQ(entryOf("iTXt", c.data), c.expected) << c.name;
    }
}

TEST(PNGTextChunks, EntriesInChunkOrder) {
    // The tIME chunk and the tEXt chunk without a zero byte are skipped and do not stop the
    // entries after them.
    const PNGDocument document = PNGDocument::parse(
        pngFile(pngChunk("tEXt", raw("A\0one", 5)) + pngChunk("tIME", bytes({7, 232, 1, 5, 15, 4, 5}))
                + pngChunk("tEXt", raw("broken", 6)) + pngChunk("zTXt", raw("B\0\0", 3) + zlibCompress("two"))
                + pngChunk("iTXt", raw("C\0\0\0\0\0three", 11))));
    QStringList seen;
    for (const Entry& e : document.textEntries())
        seen.append(e.keyword + "=" + e.text + "/" + e.chunkType);
    EXPECT_EQ(seen, QStringList({"A=one/tEXt", "B=two/zTXt", "C=three/iTXt"}));
}

// About 100 bytes of zTXt inflate to 64 KiB; a file of thousands of such chunks must not turn into
// gigabytes of text. Once the file's budget is spent, compressed text shows its placeholder.
TEST(PNGTextChunks, OneFileSharesOneInflationBudget) {
    const QByteArray full = zlibCompress(QByteArray(65536, 'f'));
    const QByteArray small = zlibCompress(QByteArray(100, 's'));
    // Leaves one share of 64 KiB when the budget is a multiple of 65536. The small text takes 100
    // of it, so 65436 remain and the next 65536 do not fit.
    const qint64 fullChunks = limits::maxPNGTextInflatedBytesPerFile / 65536 - 1;
    QByteArray middle;
    for (qint64 i = 0; i < fullChunks; ++i)
        middle += pngChunk("zTXt", raw("f\0\0", 3) + full);
    middle += pngChunk("zTXt", raw("s\0\0", 3) + small);          // fits
    middle += pngChunk("iTXt", raw("i\0\1\0\0\0", 6) + full);     // crosses the budget
    middle += pngChunk("zTXt", raw("s\0\0", 3) + small);          // budget spent
    middle += pngChunk("tEXt", raw("plain\0not compressed", 20)); // not charged

    const QList<Entry> entries = PNGDocument::parse(pngFile(middle)).textEntries();
    ASSERT_EQ(entries.size(), fullChunks + 4);
    for (qint64 i = 0; i < fullChunks; ++i)
        ASSERT_EQ(entries[i].text.size(), 65536) << i;
    EXPECT_EQ(entries[fullChunks].text, QString(100, 's'));
    EXPECT_EQ(entries[fullChunks + 1].text, placeholder(full.size()));
    // The 100 bytes would still fit in the 65436 left before the crossing chunk. They show a
    // placeholder because the chunk that crosses the budget uses it up.
    EXPECT_EQ(entries[fullChunks + 2].text, placeholder(small.size()));
    EXPECT_EQ(entries[fullChunks + 3].text, "not compressed");

    // A chunk decoded alone knows no budget.
    EXPECT_EQ(entryOf("zTXt", raw("s\0\0", 3) + small)->text, QString(100, 's'));
}

// The image layer reads text chunks with its own walker, as an independent second reader; it
// must show no more compressed text than the document does, or a check of one against the other
// would fail on every large file.
TEST(PNGTextChunks, TheImageLayerBoundsCompressedTextLikeTheDocument) {
    // The text is longer than the cap of one chunk, so a chunk is charged the cap. It varies so
    // that the comparison below also shows whether both readers kept the same part.
    const QByteArray full = zlibCompress(varied(100000));
    const qint64 fullChunks = limits::maxPNGTextInflatedBytesPerFile / limits::maxPNGTextInflatedBytesPerChunk;
    QByteArray middle;
    // The keyword is the chunk's number because the image layer returns its texts in a map, where
    // equal keywords would replace one another.
    for (qint64 i = 0; i < fullChunks; ++i)
        middle += pngChunk("zTXt", QByteArray::number(i) + raw("\0\0", 2) + full);
    middle += pngChunk("zTXt", raw("last\0\0", 6) + zlibCompress("x")); // budget spent
    const QByteArray file = pngFile(middle);

    const QList<Entry> entries = PNGDocument::parse(file).textEntries();
    const std::optional<QVariantMap> properties = ImageSource(file).properties();
    ASSERT_TRUE(properties);
    const QVariantMap texts = properties->value(QStringLiteral("{PNG}")).toMap();
    for (qint64 i = 0; i < fullChunks; ++i) {
        ASSERT_EQ(entries[i].text.size(), limits::maxPNGTextInflatedBytesPerChunk) << i;
        EXPECT_EQ(texts.value(QString::number(i)).toString(), entries[i].text) << i;
    }
    // The two readers treat the chunk past the budget differently: the document lists it with a
    // placeholder, the image layer leaves it out.
    EXPECT_EQ(entries.last().text, placeholder(zlibCompress("x").size()));
    EXPECT_FALSE(texts.contains(QStringLiteral("last")));
}
