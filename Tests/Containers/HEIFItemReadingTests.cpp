/*
 * Builds small HEIF files in memory and checks how items, EXIF and XMP are read back from them.
 * The first tests cover the item list taken from iinf, the middle ones the iloc table and its
 * limits, and the last ones the assembly of item bytes from extents. Parsing a document gives the
 * box tree, but reading an item also needs the original file bytes, because method-0 extents are
 * absolute file offsets. Damaged boxes throw from the parse functions, while the EXIF and XMP
 * lookups answer with an empty optional.
 */
#include "Moltra/Containers/ISOBMFFDocument.h"
#include "Moltra/Model/ByteReader.h"

#include "Containers/BMFFTestSupport.h"

#include <gtest/gtest.h>

using namespace moltra;
using namespace bmff;
using Box = ISOBMFFDocument::Box;
using HEIFItem = ISOBMFFDocument::HEIFItem;
using HEIFError = ISOBMFFDocument::HEIFError;
using ItemLocation = ISOBMFFDocument::ItemLocation;

namespace {

// A minimal big-endian TIFF: the 8-byte header points to offset 8, where six zero bytes give an
// IFD with no entries and no successor. The explicit length keeps the embedded NULs, which would
// otherwise end the string.
const QByteArray kTIFF = QByteArray("MM\0\x2A\0\0\0\x08", 8) + QByteArray(6, '\0');
// The leading 32-bit number counts the bytes to skip after itself, here the six of "Exif\0\0", so
// the TIFF data starts at byte 4 + 6 = 10.
const QByteArray kExifItemData = u32(6) + QByteArray("Exif\0\0", 6) + kTIFF;
// The two escaped bytes are one UTF-8 character, so a packet decoded as Latin-1 would not compare
// equal.
const QByteArray kXMP = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">caf\xC3\xA9</x:xmpmeta>";

// Makes a parsed box directly, so a single parse function can be tested without a surrounding
// file. The type must have at least four characters, since exactly four are read.
Box leaf(const char* type, const QByteArray& payload) {
    Box box;
    box.type = QString::fromLatin1(type, 4);
    box.payload = payload;
    return box;
}

Box locationLeaf(const QByteArray& payload) { return leaf("iloc", payload); }

// A file whose meta box holds the given children, followed by media data.
QByteArray fileWithMeta(const QByteArray& metaChildren, const QByteArray& media = QByteArray(16, '\x11')) {
    // The mdat box must stay last: tests find the start of the media as file size minus media
    // size, and extents of length 0 run to the end of the file.
    return box("ftyp", QByteArray("heic") + u32(0))
           + fullBox("meta", 0, fullBox("hdlr", 0, QByteArray(20, '\0')) + metaChildren) + box("mdat", media);
}

} // namespace

TEST(HEIFItemReading, FindsItemsExifAndXMP) {
    TestHEIF spec;
    spec.items = {
        {1, "hvc1", QByteArray(30, '\x01')}, {2, "Exif", kExifItemData}, {3, "mime", kXMP, 0, "application/rdf+xml"}};
    const QByteArray file = buildHEIF(spec);
    const ISOBMFFDocument document(file);
    const auto items = document.heifItems();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0], (HEIFItem{1, "hvc1", std::nullopt, std::nullopt}));
    EXPECT_EQ(items[2], (HEIFItem{3, "mime", QString("application/rdf+xml"), std::nullopt}));
    EXPECT_EQ(document.heifItemData(items[0], file), QByteArray(30, '\x01'));
    EXPECT_EQ(document.heifExifPayload(file), kTIFF);
    EXPECT_EQ(document.heifXMPPacket(file), QString::fromUtf8(kXMP));
}

TEST(HEIFItemReading, MissingTablesGiveNoItems) {
    const QByteArray noMeta = box("ftyp", QByteArray(8, 'x')) + box("mdat");
    const QByteArray noInfo = fileWithMeta(fullBox("pitm", 0, u16(1)));
    // Five payload bytes hold the version, the flags and only half of the 16-bit entry count. This
    // gives an empty list, unlike a truncated infe entry, which throws.
    const QByteArray shortInfo = fileWithMeta(box("iinf", bytes({0, 0, 0, 0, 3})));
    for (const auto& file : {noMeta, noInfo, shortInfo}) {
        const ISOBMFFDocument document(file);
        EXPECT_TRUE(document.heifItems().isEmpty());
        EXPECT_FALSE(document.heifExifPayload(file));
    }
}

TEST(HEIFItemReading, EntriesComeFromInfeChildrenNotTheCount) {
    // The count claims 7, but three infe boxes are present, with an unrelated box between them
    // that has to be skipped.
    const QByteArray info = box("iinf", bytes({0, 0, 0, 0}) + u16(7) + infe(1, "hvc1") + box("free", "x")
                                            + infe(2, "Exif") + infe(3, "grid"));
    const ISOBMFFDocument document(fileWithMeta(info));
    EXPECT_EQ(document.heifItems().size(), 3);
}

TEST(HEIFItemReading, EntryVersionsAndStrings) {
    // After the version and flags come the item ID, a 16-bit protection index, and from version 2
    // on a four-character type, then the strings. An empty name is reported as nullopt, not as an
    // empty string. The ID 70000 does not fit in 16 bits, so it shows that version 3 reads a wider
    // field.
    const struct {
        const char* name;
        QByteArray payload;
        HEIFItem expected;
    } cases[] = {
        {"version 0 has no type",
         bytes({0, 0, 0, 0}) + u16(5) + u16(0) + QByteArray("pic\0", 4),
         {5, "", std::nullopt, QString("pic")}},
        {"version 1 likewise",
         bytes({1, 0, 0, 0}) + u16(6) + u16(0) + QByteArray("\0", 1),
         {6, "", std::nullopt, std::nullopt}},
        {"version 3 has a 32-bit id",
         bytes({3, 0, 0, 0}) + u32(70000) + u16(0) + QByteArray("Exif\0", 5),
         {70000, "Exif", std::nullopt, std::nullopt}},
        {"name without NUL is whole",
         bytes({2, 0, 0, 0}) + u16(1) + u16(0) + QByteArray("hvc1abc"),
         {1, "hvc1", std::nullopt, QString("abc")}},
        {"invalid UTF-8 in a name",
         bytes({2, 0, 0, 0}) + u16(1) + u16(0) + QByteArray("hvc1a\xFF", 6),
         {1, "hvc1", std::nullopt, QString("a\uFFFD")}},
        {"mime reads a content type",
         bytes({2, 0, 0, 0}) + u16(2) + u16(0) + QByteArray("mime\0text/xml\0", 14),
         {2, "mime", QString("text/xml"), std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HEIFItem::parse(leaf("infe", c.payload)), c.expected);
    }
    // The box type is checked as well: the same payload that parses as infe gives nothing under
    // another type.
    EXPECT_FALSE(HEIFItem::parse(leaf("free", cases[0].payload)));
    // Version 2 needs a 16-bit ID, but only one byte follows the flags.
    EXPECT_THROW(HEIFItem::parse(leaf("infe", bytes({2, 0, 0, 0, 0}))), ByteReader::Failure);
}

TEST(HEIFItemReading, XMPContentTypeIsCaseSensitive) {
    for (const char* contentType : {"application/rdf+xml", "application/RDF+XML"}) {
        TestHEIF spec;
        spec.items = {{1, "hvc1", "img"}, {2, "mime", kXMP, 0, contentType}};
        const QByteArray file = buildHEIF(spec);
        EXPECT_EQ(ISOBMFFDocument(file).heifXMPPacket(file).has_value(),
                  QByteArray(contentType) == "application/rdf+xml");
    }
}

TEST(HEIFItemReading, TruncatedEntryHidesEveryItem) {
    // The first entry is valid, yet the truncated second one makes the whole listing throw. The
    // EXIF and XMP lookups must turn that failure into an empty result instead of letting it
    // escape.
    const QByteArray info =
        box("iinf", bytes({0, 0, 0, 0}) + u16(2) + infe(1, "Exif") + box("infe", bytes({2, 0, 0, 0, 0})));
    const QByteArray file = fileWithMeta(info);
    const ISOBMFFDocument document(file);
    EXPECT_THROW(document.heifItems(), ByteReader::Failure);
    EXPECT_FALSE(document.heifExifPayload(file));
    EXPECT_FALSE(document.heifXMPPacket(file));
}

TEST(HEIFItemLocation, ParsesFieldsBySize) {
    // Version 0 ignores the low nibble of the second size byte: no extent indexes.
    const QByteArray v0 = bytes({0, 0, 0, 0, 0x44, 0x04}) + u16(1) + u16(7) + u16(3) + u16(1) + u32(100) + u32(20);
    const ItemLocation location = ItemLocation::parse(locationLeaf(v0));
    // The low nibble of 0x04 is 4, but version 0 must store 0; otherwise four bytes of the extent
    // would be taken for an index.
    EXPECT_EQ(location.indexSize, 0);
    ASSERT_EQ(location.items.size(), 1);
    EXPECT_EQ(location.items[0], (ItemLocation::Item{7, 0, 3, 0, {{0, 100, 20}}}));

    // Version 1 with base offsets and extent indexes, method 1.
    const QByteArray v1 = bytes({1, 0, 0, 1, 0x48, 0x84}) + u16(1) + u16(9) + u16(0x0001) + u16(0) + u64(1000) + u16(1)
                          + u32(5) + u32(6) + u64(7);
    // The size bytes 0x48 and 0x84 split into offset 4, length 8, base offset 8 and index 4. The
    // extent is therefore read as a 32-bit index 5, a 32-bit offset 6 and a 64-bit length 7.
    EXPECT_EQ(ItemLocation::parse(locationLeaf(v1)), (ItemLocation{1, 1, 4, 8, 8, 4, {{9, 1, 0, 1000, {{5, 6, 7}}}}}));
    // Without its last byte the 64-bit length is incomplete, which is a read failure and not a
    // HEIFError.
    EXPECT_THROW(ItemLocation::parse(locationLeaf(v1.left(v1.size() - 1))), ByteReader::Failure);
}

TEST(HEIFItemLocation, LimitsAreEnforced) {
    // Version 2 has 32-bit counts and IDs, which is what allows a count above 65,535 to be written
    // at all. Each item takes 10 bytes and has no extents.
    const auto v2Items = [](quint32 count) {
        QByteArray payload = bytes({2, 0, 0, 0, 0x00, 0x00}) + u32(count);
        for (quint32 i = 0; i < count; ++i)
            payload += u32(i) + u16(0) + u16(0) + u16(0);
        return payload;
    };
    // All field sizes are zero, so an extent occupies no bytes and only the declared count grows.
    const auto extents = [](int items, int count) {
        QByteArray payload = bytes({1, 0, 0, 0, 0x00, 0x00}) + u16(items);
        for (int i = 0; i < items; ++i)
            payload += u16(i) + u16(0) + u16(0) + u16(count);
        return payload;
    };
    // Each limit is tested on both sides. The 65,537-item payload ends right after its count, so
    // the count has to be refused before any entry is read, or the reader would run out of bytes
    // first. For the total, 16 × 4,096 = 65,536 extents still pass, while 17 × 4,096 = 69,632 do
    // not.
    const struct {
        const char* name;
        QByteArray payload;
        bool malformed;
    } cases[] = {
        {"offset size 2", bytes({1, 0, 0, 0, 0x24, 0x00}) + u16(0), true},
        {"index size 3", bytes({1, 0, 0, 0, 0x44, 0x03}) + u16(0), true},
        {"65,537 items", bytes({2, 0, 0, 0, 0x44, 0x00}) + u32(65537), true},
        {"65,536 items", v2Items(65536), false},
        {"4,097 extents", extents(1, 4097), true},
        {"4,096 extents", extents(1, 4096), false},
        // Zero-width extents cost no bytes; a box may not hold more extents than items.
        {"16 items of 4,096 extents", extents(16, 4096), false},
        {"17 items of 4,096 extents", extents(17, 4096), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto error = thrownError<HEIFError>([&] { ItemLocation::parse(locationLeaf(c.payload)); });
        EXPECT_EQ(error, c.malformed ? std::optional(HEIFError::malformedItemLocation()) : std::nullopt);
    }
}

TEST(HEIFItemData, ExtentsAreConcatenatedOrRefused) {
    const QByteArray media = QByteArray("0123456789") + QByteArray("abcdefghijklmnopqrst");
    // Method-0 base offsets are made relative to the media payload, whose place is measured.
    const auto fileWith = [&](quint8 method, QList<std::pair<quint32, quint32>> extents, quint32 base,
                              const QByteArray& extra = {}) {
        // The base offset is always written as 32 bits, so its value doesn't change the file size.
        const auto build = [&](quint32 realBase) {
            QByteArray body = bytes({0x44, 0x40}) + u16(1) + u16(1) + u16(method) + u16(0) + u32(realBase)
                              + u16(quint32(extents.size()));
            for (const auto& [offset, length] : extents)
                body += u32(offset) + u32(length);
            return fileWithMeta(
                box("iinf", bytes({0, 0, 0, 0}) + u16(1) + infe(1, "Exif")) + fullBox("iloc", 1, body) + extra, media);
        };
        // For method 0 a first build with base 0 measures where the media begins, and the second
        // build writes that position plus the wanted base. Method 1 counts from the start of the
        // idat payload, so its base is used unchanged.
        return method == 0 ? build(quint32(build(0).size() - media.size()) + base) : build(base);
    };
    const HEIFItem item{1, "Exif", std::nullopt, std::nullopt};
    const auto dataOf = [&](const QByteArray& file) { return ISOBMFFDocument(file).heifItemData(item, file); };

    EXPECT_EQ(dataOf(fileWith(0, {{0, 10}, {10, 20}}, 0)), media);
    // Extents are joined in table order, not sorted by offset.
    EXPECT_EQ(dataOf(fileWith(0, {{10, 20}, {0, 10}}, 0)), media.mid(10) + media.left(10));
    EXPECT_FALSE(dataOf(fileWith(0, {{10, 21}}, 0))); // one byte past the end of the file
    // An item without extents exists but is empty, which differs from the nullopt of a refused
    // read.
    EXPECT_EQ(dataOf(fileWith(0, {}, 0)), QByteArray());
    EXPECT_FALSE(dataOf(fileWith(2, {{0, 1}}, 0)));
    // Base 2 plus offset 1 starts at index 3 of "ABCDEFG", and three bytes from there are "DEF".
    EXPECT_EQ(dataOf(fileWith(1, {{1, 3}}, 2, box("idat", "ABCDEFG"))), QByteArray("DEF"));
    EXPECT_FALSE(dataOf(fileWith(1, {{1, 3}}, 2)));
    // Starting at index 3, five bytes would end at 8, beyond the 7 bytes of idat.
    EXPECT_FALSE(dataOf(fileWith(1, {{1, 5}}, 2, box("idat", "ABCDEFG"))));
    // A length of 0 reaches to the end of the data: the file, or the item data box.
    EXPECT_EQ(dataOf(fileWith(0, {{10, 0}}, 0)), media.mid(10));
    EXPECT_EQ(dataOf(fileWith(0, {{0, 10}, {25, 0}}, 0)), media.left(10) + media.mid(25));
    // Offset 30 is exactly the end of the media, so the open-ended extent is valid and empty;
    // offset 31 in the next check lies outside.
    EXPECT_EQ(dataOf(fileWith(0, {{30, 0}}, 0)), QByteArray());
    EXPECT_FALSE(dataOf(fileWith(0, {{31, 0}}, 0)));
    EXPECT_EQ(dataOf(fileWith(1, {{1, 0}}, 2, box("idat", "ABCDEFG"))), QByteArray("DEFG"));
    const HEIFItem unlisted{9, "Exif", std::nullopt, std::nullopt};
    const QByteArray file = fileWith(0, {{0, 10}}, 0);
    EXPECT_FALSE(ISOBMFFDocument(file).heifItemData(unlisted, file));
}

TEST(HEIFItemData, AssembledItemNeverExceedsTheFile) {
    // Extents may overlap, so their sum is capped at the file's length instead of the source's.
    const auto fileWithExtents = [](int count) {
        const QByteArray media(100, 'm');
        QByteArray body = bytes({0x44, 0x00}) + u16(1) + u16(1) + u16(0) + u16(0) + u16(quint32(count));
        // The probe reserves 8 zero bytes per extent, the size of one 32-bit offset and length, so
        // its media starts where it will in the final file.
        const QByteArray probe = fileWithMeta(box("iinf", bytes({0, 0, 0, 0}) + u16(1) + infe(1, "hvc1"))
                                                  + fullBox("iloc", 1, body + QByteArray(8 * count, '\0')),
                                              media);
        const quint32 start = quint32(probe.size() - media.size());
        for (int i = 0; i < count; ++i)
            body += u32(start) + u32(100);
        return fileWithMeta(box("iinf", bytes({0, 0, 0, 0}) + u16(1) + infe(1, "hvc1")) + fullBox("iloc", 1, body),
                            media);
    };
    const HEIFItem item{1, "hvc1", std::nullopt, std::nullopt};
    const QByteArray small = fileWithExtents(2);
    EXPECT_EQ(ISOBMFFDocument(small).heifItemData(item, small)->size(), 200);
    // 4,096 extents are still within the table's own limit, so the refusal comes from the sum:
    // 409,600 bytes from a file of roughly 33 KB.
    const QByteArray amplified = fileWithExtents(4096);
    EXPECT_FALSE(ISOBMFFDocument(amplified).heifItemData(item, amplified));
}

TEST(HEIFItemData, ExifHeaderOffsetIsHonoured) {
    // An offset that leaves no TIFF bytes gives nullopt, not an empty array. With 0xFFFFFFFF,
    // adding the 4 bytes of the field in 32 bits would wrap to 3 and look valid.
    const struct {
        const char* name;
        QByteArray data;
        std::optional<QByteArray> expected;
    } cases[] = {
        {"Exif signature skipped", kExifItemData, kTIFF},
        {"no header offset", u32(0) + kTIFF, kTIFF},
        {"exactly four bytes", u32(0), std::nullopt},
        {"offset reaches the end", u32(4) + QByteArray(4, 'x'), std::nullopt},
        {"huge offset", u32(0xFFFFFFFF) + QByteArray(4, 'x'), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestHEIF spec;
        spec.items = {{1, "hvc1", "img"}, {2, "Exif", c.data}};
        const QByteArray file = buildHEIF(spec);
        EXPECT_EQ(ISOBMFFDocument(file).heifExifPayload(file), c.expected);
    }
}

TEST(HEIFItemData, OnlyTheFirstExifItemIsTried) {
    TestHEIF spec;
    // The first Exif item has an offset field but no TIFF data, and the lookup must not fall back
    // to the good third item.
    spec.items = {{1, "hvc1", "img"}, {2, "Exif", u32(0)}, {3, "Exif", kExifItemData}};
    const QByteArray file = buildHEIF(spec);
    EXPECT_FALSE(ISOBMFFDocument(file).heifExifPayload(file));
}

TEST(HEIFItemData, FileLevelMetaIsUsedEvenAfterANestedOne) {
    // A movie box with its own meta and item tables comes first; the file-level meta's tables
    // must be used both for listing and for reading, or the real EXIF would never be seen.
    TestHEIF spec;
    spec.items = {{1, "hvc1", "img"}, {2, "Exif", kExifItemData}};
    const QByteArray heif = buildHEIF(spec);
    // The decoy lists one Exif item with the same ID as the real one but locates nothing, so
    // mixing the two sets of tables would show up in the item count or in the EXIF bytes.
    const QByteArray decoyMeta =
        fullBox("meta", 0,
                fullBox("hdlr", 0, QByteArray(20, '\0')) + box("iinf", bytes({0, 0, 0, 0}) + u16(1) + infe(2, "Exif"))
                    + fullBox("iloc", 1, bytes({0x44, 0x00}) + u16(0)));
    const QByteArray moov = box("moov", box("udta", decoyMeta));
    // The moov box goes after ftyp; every offset into mdat moves by its size.
    const ISOBMFFDocument original(heif);
    ItemLocation location = ItemLocation::parse(*original.boxes[1].firstChild(u"iloc"));
    for (auto& item : location.items)
        item.extents[0].offset += quint64(moov.size());
    ISOBMFFDocument shifted = original;
    // Only offset values change and the field widths stay the same, so the meta box keeps its size
    // and moov is the only cause of the shift.
    shifted.boxes[1].firstChild(u"iloc")->payload = location.serialize();
    shifted.boxes.insert(1, ISOBMFFDocument(moov).boxes[0]);
    const QByteArray file = shifted.serialize();

    const ISOBMFFDocument document(file);
    // After the insertion the order is ftyp, moov, meta, so the file-level meta box is at index 2.
    EXPECT_EQ(document.itemMetaBox(), &document.boxes[2]);
    EXPECT_EQ(document.heifItems().size(), 2);
    EXPECT_EQ(document.heifExifPayload(file), kTIFF);
}
