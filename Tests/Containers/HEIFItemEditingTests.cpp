/*
 * Tests how HEIF items are edited inside an ISOBMFF file: the item tables in "meta" are rebuilt,
 * bytes are cut from the media data or zeroed in "idat", and the offsets in "iloc" are moved to
 * match. The first groups check the table filters and the location writer alone, the later ones
 * the whole removal and replacement. Offsets in "iloc" are absolute file positions unless an item
 * uses "idat", so any test that changes the size of "meta" must shift them before its input is
 * valid. Refusals matter as much as successes, since a wrong offset would silently point an image
 * at other bytes.
 */
#include "Moltra/Containers/ISOBMFFDocument.h"
#include "Moltra/Model/ByteReader.h"

#include "Containers/BMFFTestSupport.h"

#include <gtest/gtest.h>

using namespace moltra;
using namespace bmff;
using Box = ISOBMFFDocument::Box;
using HEIFError = ISOBMFFDocument::HEIFError;
using HEIFItem = ISOBMFFDocument::HEIFItem;
using ItemLocation = ISOBMFFDocument::ItemLocation;

namespace {

// The box is returned by value because the document it comes from lasts only for this expression.
Box parsedBox(const QByteArray& bytes) { return ISOBMFFDocument(bytes).boxes.first(); }

// A box that could not be split into children gives an empty list, just like a container with
// none.
QStringList childTypes(const Box& box) {
    QStringList types;
    for (const auto& child : box.children.value_or(QList<Box>()))
        types << child.type;
    return types;
}

QList<quint32> itemIds(const QByteArray& file) {
    QList<quint32> ids;
    for (const auto& item : ISOBMFFDocument(file).heifItems())
        ids << item.id;
    return ids;
}

// An item with nothing but its identifier set is enough, because the data is found through the
// matching "iloc" entry.
std::optional<QByteArray> dataOf(const QByteArray& file, quint32 id) {
    return ISOBMFFDocument(file).heifItemData(HEIFItem{id, {}, {}, {}}, file);
}

// Expects a file with an item "meta" and an "iloc" in it; neither pointer is checked. The result
// is a copy, so changes take effect only once it is serialized back into the box.
ItemLocation locationOf(const QByteArray& file) {
    return ItemLocation::parse(*ISOBMFFDocument(file).itemMetaBox()->firstChild(u"iloc"));
}

// Version 1 with 4-byte offsets and lengths and no base offset or index field. Item 1 has one
// extent of 500 bytes at 1000, which appear as 1F4 and 3E8 in the hex strings below.
const ItemLocation kSingleExtent{1, 0, 4, 4, 0, 0, {{1, 0, 0, 0, {{0, 1000, 500}}}}};

} // namespace

// --- Rebuilding the item tables -----------------------------------------------------------------

TEST(HEIFMetaRebuild, ItemInfoKeepsVersionAndRecountsEntries) {
    // Version 0 stores the entry count in 16 bits and version 2 in 32, so the prologue is 6 or 8
    // bytes long. Five children less the removed one give a count of 4 in both.
    for (const int version : {0, 2}) {
        SCOPED_TRACE(version);
        const QByteArray info = iinf(
            {infe(1, "hvc1"), infe(2, "Exif"), box("free", "x"), box("infe", bytes({2, 0})), infe(3, "mime")}, version);
        const QByteArray bytesIn = fullBox("meta", 0, fullBox("hdlr", 0, QByteArray(8, '\0')) + info);
        const Box rebuilt = ISOBMFFDocument::rebuildMetaBox({2}, parsedBox(bytesIn), ItemLocation{});
        const Box* rebuiltInfo = rebuilt.firstChild(u"iinf");
        // The non-entry child and the unreadable entry stay, and count.
        EXPECT_EQ(childTypes(*rebuiltInfo), (QStringList{"infe", "free", "infe", "infe"}));
        EXPECT_EQ(rebuiltInfo->prologue, version == 0 ? bytes({0, 0, 0, 0, 0, 4}) : bytes({2, 0, 0, 0, 0, 0, 0, 4}));
    }
}

TEST(HEIFMetaRebuild, Failures) {
    // Three bytes are too few for a version and flags, so the box is parsed as a leaf without
    // children, and a rebuild has nothing to work on.
    const Box leafMeta = parsedBox(box("meta", QByteArray(3, '\0')));
    EXPECT_EQ(thrownError<HEIFError>([&] { ISOBMFFDocument::rebuildMetaBox({1}, leafMeta, {}); }),
              HEIFError::noMetaBox());
    // The same shortage one level down: "iinf" exists but has no readable version or count.
    const Box leafInfo =
        parsedBox(fullBox("meta", 0, fullBox("hdlr", 0, QByteArray(8, '\0')) + box("iinf", bytes({0, 0, 0}))));
    EXPECT_EQ(thrownError<HEIFError>([&] { ISOBMFFDocument::rebuildMetaBox({1}, leafInfo, {}); }),
              HEIFError::malformedItemInfo());
    // A version-0 count has 16 bits: 65,536 kept entries cannot be written.
    QByteArray entries;
    // Empty "free" boxes reach the limit cheaply, because children that are not entries count too.
    // The input's own count of 0 plays no part, since the rebuild counts the children itself.
    for (int i = 0; i < 65536; ++i)
        entries += box("free");
    const QByteArray manyEntries =
        fullBox("meta", 0, fullBox("hdlr", 0, QByteArray(8, '\0')) + box("iinf", bytes({0, 0, 0, 0, 0, 0}) + entries));
    EXPECT_EQ(thrownError<HEIFError>([&] { ISOBMFFDocument::rebuildMetaBox({1}, parsedBox(manyEntries), {}); }),
              HEIFError::malformedItemInfo());
}

TEST(HEIFMetaRebuild, ReferencesLoseRemovedItems) {
    // A negative declared value means the true number of targets; any other value is written as it
    // stands, which allows a count that disagrees with the list.
    const auto reference = [](quint32 from, QList<quint32> to, int declared = -1) {
        QByteArray payload = u16(from) + u16(declared < 0 ? quint32(to.size()) : quint32(declared));
        for (quint32 id : to)
            payload += u16(id);
        return box("thmb", payload);
    };
    // A reference is dropped when its source is removed or no target is left. That includes one
    // that had no targets from the start, although item 9 is unrelated to it. The short list
    // declares 3 targets and holds 2; after removing item 2 the count is rewritten as 1. A payload
    // too short to hold a source identifier is passed through.
    const struct {
        const char* name;
        QByteArray reference;
        QSet<quint32> removed;
        std::optional<QByteArray> expected;
    } cases[] = {
        {"from a removed item", reference(2, {1}), {2}, std::nullopt},
        {"one target left", reference(1, {2, 3}), {2}, reference(1, {3})},
        {"no target left", reference(1, {2, 3}), {2, 3}, std::nullopt},
        {"count of zero", reference(1, {}), {9}, std::nullopt},
        {"list cut short", reference(1, {2, 3}, 3), {2}, reference(1, {3})},
        {"unreadable stays", box("thmb", bytes({0})), {0}, box("thmb", bytes({0}))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The second argument is the width of an identifier in bytes.
        const auto result = ISOBMFFDocument::filterItemReference(parsedBox(c.reference), 2, c.removed);
        // Stops before the comparison below dereferences an expected value that is not there.
        ASSERT_EQ(result.has_value(), c.expected.has_value());
        if (result) {
            QByteArray written;
            result->write(written);
            EXPECT_EQ(written, *c.expected);
        }
    }
    // 32-bit identifiers for a version-1 "iref".
    const Box wide = parsedBox(box("dimg", u32(1) + u16(2) + u32(2) + u32(3)));
    // The target count stays 16 bits wide even when the identifiers around it take 32.
    EXPECT_EQ(ISOBMFFDocument::filterItemReference(wide, 4, {3})->payload, u32(1) + u16(1) + u32(2));
}

TEST(HEIFMetaRebuild, EmptyReferenceBoxDisappears) {
    const QByteArray hdlr = fullBox("hdlr", 0, QByteArray(8, '\0'));
    const QByteArray withReferences =
        fullBox("meta", 0, hdlr + fullBox("iref", 0, box("cdsc", u16(2) + u16(1) + u16(1))) + box("free"));
    // The single reference starts at item 2. Removing that item empties "iref", and the empty box
    // goes with it, while removing the unrelated item 5 leaves it in place.
    EXPECT_EQ(childTypes(ISOBMFFDocument::rebuildMetaBox({2}, parsedBox(withReferences), {})),
              (QStringList{"hdlr", "free"}));
    EXPECT_EQ(childTypes(ISOBMFFDocument::rebuildMetaBox({5}, parsedBox(withReferences), {})),
              (QStringList{"hdlr", "iref", "free"}));
    // An "iref" too short to be read is dropped as a whole, whereas a single unreadable reference
    // inside a readable one is kept.
    const QByteArray leafReferences = fullBox("meta", 0, hdlr + box("iref", bytes({0, 0})));
    EXPECT_EQ(childTypes(ISOBMFFDocument::rebuildMetaBox({2}, parsedBox(leafReferences), {})), (QStringList{"hdlr"}));
}

TEST(HEIFMetaRebuild, PropertyAssociationsLoseRemovedItems) {
    // Version 0 with flag bit 0: 2-byte identifiers and 2-byte associations.
    const QByteArray entry1 = u16(1) + bytes({3}) + bytes({0x80, 1, 0, 2, 0x80, 3});
    const QByteArray entry2 = u16(2) + bytes({1}) + bytes({0, 4});
    // The stray 0xEE after the last entry is not carried over into the result.
    const QByteArray wide = bytes({0, 0, 0, 1}) + u32(2) + entry1 + entry2 + bytes({0xEE});
    EXPECT_EQ(ISOBMFFDocument::filterItemProperties(wide, {2}), bytes({0, 0, 0, 1}) + u32(1) + entry1);
    // Version 1 without the flag: 4-byte identifiers, 1-byte associations.
    const QByteArray narrow = bytes({1, 0, 0, 0}) + u32(2) + u32(7) + bytes({1, 0x81}) + u32(8) + bytes({0});
    EXPECT_EQ(ISOBMFFDocument::filterItemProperties(narrow, {7}), bytes({1, 0, 0, 0}) + u32(1) + u32(8) + bytes({0}));
    // Without its last four bytes the table ends right after the second entry's identifier. The
    // result is nullopt, even though the cut entry is the one to be removed.
    EXPECT_FALSE(ISOBMFFDocument::filterItemProperties(wide.left(wide.size() - 4), {2}));

    // 65,536 entries of three bytes are one for each 16-bit identifier, and that many is still
    // accepted. Removing item 5 shortens the table by exactly one entry.
    QByteArray many = bytes({0, 0, 0, 0}) + u32(65536);
    for (quint32 i = 0; i < 65536; ++i)
        many += u16(i) + bytes({0});
    const auto filtered = ISOBMFFDocument::filterItemProperties(many, {5});
    ASSERT_TRUE(filtered);
    EXPECT_EQ(filtered->size(), many.size() - 3);
    // One entry more has to repeat an identifier. The table is refused although all its bytes are
    // present.
    many.replace(4, 4, u32(65537));
    EXPECT_FALSE(ISOBMFFDocument::filterItemProperties(many + u16(1) + bytes({0}), {5}));

    const QByteArray meta =
        fullBox("meta", 0, fullBox("hdlr", 0, QByteArray(8, '\0')) + box("iprp", box("ipco") + box("ipma", wide)));
    // The filter also has to be reached through the rebuild, with "ipma" sitting two levels below
    // "meta" inside "iprp".
    const Box rebuilt = ISOBMFFDocument::rebuildMetaBox({2}, parsedBox(meta), {});
    EXPECT_EQ(rebuilt.firstChild(u"iprp")->firstChild(u"ipma")->payload, bytes({0, 0, 0, 1}) + u32(1) + entry1);
}

// --- The item location writer -------------------------------------------------------------------

TEST(HEIFItemLocationWriter, WritesTheLayoutOfEachVersion) {
    // fromHex skips the spaces, which merely group the fields. Version 1 takes 24 bytes: 4 of
    // version and flags, 2 of field sizes, 2 of count, then 8 of item header and 8 of extent.
    EXPECT_EQ(kSingleExtent.serialize(), QByteArray::fromHex("010000004400000100010000000000010000 03E8000001F4"));
    ItemLocation v0 = kSingleExtent;
    // Version 0 has no construction method, which makes it two bytes shorter.
    v0.version = 0;
    EXPECT_EQ(v0.serialize(), QByteArray::fromHex("00000000440000010001 0000 0001 000003E8 000001F4"));
    ItemLocation v2 = kSingleExtent;
    // Version 2 widens the item count and the item identifier to 32 bits each.
    v2.version = 2;
    EXPECT_EQ(v2.serialize(), QByteArray::fromHex("02000000 4400 00000001 00000001 0000 0000 0001 000003E8 000001F4"));
}

TEST(HEIFItemLocationWriter, RoundTripsAParsedBox) {
    // The size nibbles 0x48 and 0x44 mean 4-byte offsets, 8-byte lengths, and 4-byte base offsets
    // and indexes. Mixed widths expose fields written in the wrong order. The second item has a
    // data reference of 3 and no extents, and both facts must survive.
    const QByteArray payload = bytes({1, 0, 0, 0, 0x48, 0x44}) + u16(2) + u16(1) + u16(1) + u16(0) + u32(16) + u16(2)
                               + u32(0) + u32(1) + u64(2) + u32(0) + u32(3) + u64(4) + u16(2) + u16(0) + u16(3) + u32(0)
                               + u16(0);
    Box box;
    box.type = "iloc";
    box.payload = payload;
    EXPECT_EQ(ItemLocation::parse(box).serialize(), payload);
}

TEST(HEIFItemLocationWriter, ValuesMustFitTheirFields) {
    ItemLocation location = kSingleExtent;
    location.baseOffsetSize = 4;
    // 4294967296 is 2^32, one more than four bytes can hold. Writing it cut to 32 bits would store
    // 0 and point at the start of the file, so the writer throws.
    location.items[0].baseOffset = 4294967296;
    EXPECT_EQ(thrownError<HEIFError>([&] { location.serialize(); }), HEIFError::offsetTooLargeForField());
    location.baseOffsetSize = 8;
    // Widening the base offset field to 8 bytes makes room, and the 24-byte layout grows by those
    // 8.
    EXPECT_EQ(location.serialize().size(), 24 + 8);
    // The base offset now fits, so this second error can only come from the length, whose field
    // still has 4 bytes.
    location.items[0].extents[0].length = 4294967296;
    EXPECT_EQ(thrownError<HEIFError>([&] { location.serialize(); }), HEIFError::offsetTooLargeForField());
}

// --- Replacing an item's bytes in place ---------------------------------------------------------

TEST(HEIFPayloadReplacement, OverwritesTheExtentAndPadsWithZeros) {
    TestHEIF spec;
    spec.items = {
        {1, "hvc1", QByteArray(40, 'i')}, {2, "Exif", QByteArray(500, 'e')}, {3, "hvc1", QByteArray(10, 't')}};
    const QByteArray file = buildHEIF(spec);
    // 480 leaves 20 bytes to pad, 0 turns the whole extent into padding, and 500 fills it exactly.
    for (const qsizetype length : {480, 0, 500}) {
        SCOPED_TRACE(length);
        const QByteArray replaced = ISOBMFFDocument::replacingHEIFItemPayload(2, QByteArray(length, 'R'), file);
        // An unchanged file size means that no offset has to move. The extent's length stays 500
        // as well, so reading the item returns the padding along with the new bytes.
        EXPECT_EQ(replaced.size(), file.size());
        EXPECT_EQ(dataOf(replaced, 2), QByteArray(length, 'R') + QByteArray(500 - length, '\0'));
        EXPECT_EQ(dataOf(replaced, 1), QByteArray(40, 'i'));
        EXPECT_EQ(dataOf(replaced, 3), QByteArray(10, 't'));
    }
}

TEST(HEIFPayloadReplacement, Failures) {
    TestHEIF spec;
    spec.items = {{1, "hvc1", QByteArray(40, 'i')},
                  {2, "Exif", QByteArray(500, 'e')},
                  {3, "mime", "xmp", 1, "application/rdf+xml"}};
    const QByteArray file = buildHEIF(spec);
    // Item 4 has two extents.
    ISOBMFFDocument twoExtents(file);
    ItemLocation location = locationOf(file);
    // The new item appears in "iloc" but not in "iinf", which is enough for a lookup by
    // identifier.
    location.items.append(ItemLocation::Item{4, 0, 0, 0, {{0, 100, 1}, {0, 101, 1}}});
    // The grown "iloc" moves the media data, but the error comes before any placement.
    twoExtents.itemMetaBox()->firstChild(u"iloc")->payload = location.serialize();
    const QByteArray withTwoExtents = twoExtents.serialize();
    // Replacement needs one extent that lies in the file itself. Item 3 uses method 1, and the
    // error names that method. Item 9 does not exist and its 5,000 bytes would not fit either; the
    // error shows that the lookup fails before the length is compared.
    const struct {
        const char* name;
        quint32 id;
        qsizetype length;
        QByteArray file;
        HEIFError expected;
    } cases[] = {
        {"longer than the extent", 2, 501, file, HEIFError::offsetTooLargeForField()},
        {"stored in idat", 3, 1, file, HEIFError::unsupportedConstruction(1)},
        {"missing item before size", 9, 5000, file, HEIFError::unsupportedConstruction(0)},
        {"two extents", 4, 1, withTwoExtents, HEIFError::unsupportedConstruction(0)},
        {"no meta", 1, 1, box("ftyp", QByteArray(8, 'x')) + box("mdat"), HEIFError::noMetaBox()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(thrownError<HEIFError>(
                      [&] { ISOBMFFDocument::replacingHEIFItemPayload(c.id, QByteArray(c.length, 'R'), c.file); }),
                  c.expected);
    }
}

// --- Removing items -------------------------------------------------------------------------------

TEST(HEIFItemRemoval, RemovesEntriesAndBytesAndMovesTheRest) {
    // Items 2 and 4 leave one cut in the middle of the media data and one at its end. Item 3 must
    // therefore move back by the cut before it as well as by the shrinkage of the tables.
    TestHEIF spec;
    spec.items = {{1, "hvc1", QByteArray(40, 'i')},
                  {2, "Exif", QByteArray(50, 'e')},
                  {3, "hvc1", QByteArray(30, 't')},
                  {4, "mime", "<xmp/>", 0, "application/rdf+xml"}};
    // Each table mentions item 2 once and a kept item once, so a filter that removes too much or
    // too little is noticed.
    spec.metaTail = fullBox("iref", 0, box("thmb", u16(3) + u16(1) + u16(1)) + box("cdsc", u16(2) + u16(1) + u16(1)))
                    + box("iprp", box("ipco", box("ispe", QByteArray(12, '\0')))
                                      + fullBox("ipma", 0, u32(2) + u16(1) + bytes({1, 1}) + u16(2) + bytes({1, 1})));
    const QByteArray file = buildHEIF(spec);
    const QByteArray cleaned = ISOBMFFDocument::removingHEIFItems({2, 4}, file);

    EXPECT_EQ(itemIds(cleaned), (QList<quint32>{1, 3}));
    EXPECT_EQ(dataOf(cleaned, 1), QByteArray(40, 'i'));
    EXPECT_EQ(dataOf(cleaned, 3), QByteArray(30, 't'));
    const ISOBMFFDocument document(cleaned);
    EXPECT_FALSE(document.heifExifPayload(cleaned));
    EXPECT_FALSE(document.heifXMPPacket(cleaned));
    EXPECT_FALSE(cleaned.contains(QByteArray(50, 'e')));
    // The media data closes up to 40 + 30 bytes, with no gap where the removed items were.
    EXPECT_EQ(document.boxes.last().payload, QByteArray(40, 'i') + QByteArray(30, 't'));
    const Box* meta = document.itemMetaBox();
    // The thumbnail reference from 3 to 1 has both ends left; the one from 2 to 1 loses its
    // source.
    EXPECT_EQ(childTypes(*meta->firstChild(u"iref")), (QStringList{"thmb"}));
    EXPECT_EQ(meta->firstChild(u"iprp")->firstChild(u"ipma")->payload, u32(0) + u32(1) + u16(1) + bytes({1, 1}));
}

TEST(HEIFItemRemoval, WorkedExampleReproducesItsOffsets) {
    // ftyp of 24 bytes, a meta box of 400 at 24, media data at 424 with a 1000-byte payload.
    // Item 2's entry (44 bytes) and location (16 bytes) make the rebuilt meta 60 bytes shorter.
    const QByteArray ftyp = box("ftyp", QByteArray("heic") + u32(0) + QByteArray("mif1heic"));
    ASSERT_EQ(ftyp.size(), 24);
    // The 24-byte name, its ending zero included, makes item 2's entry 8 + 4 + 2 + 2 + 4 + 24 = 44
    // bytes.
    const QByteArray info =
        iinf({infe(1, "hvc1"), infe(2, "Exif", QByteArray(23, 'n') + QByteArray(1, '\0')), infe(3, "hvc1")});
    QByteArray locations = bytes({0x44, 0x00}) + u16(3);
    // The payload starts at 424 + 8 = 432, and the items follow one another: 432 + 500 = 932 and
    // 932 + 200 = 1132.
    for (const auto& [id, offset, length] : {std::tuple{1u, 432u, 500u}, {2u, 932u, 200u}, {3u, 1132u, 300u}})
        locations += u16(id) + u16(0) + u16(0) + u16(1) + u32(offset) + u32(length);
    const QByteArray head =
        fullBox("hdlr", 0, QByteArray(20, '\0')) + fullBox("pitm", 0, u16(1)) + info + fullBox("iloc", 1, locations);
    // The "free" box takes up the rest: 12 bytes are the header of "meta" with its version and
    // flags, and 8 are the header of "free" itself.
    const QByteArray meta = fullBox("meta", 0, head + box("free", QByteArray(400 - 12 - head.size() - 8, '\0')));
    ASSERT_EQ(meta.size(), 400);
    const QByteArray media = QByteArray(500, 'a') + QByteArray(200, 'b') + QByteArray(300, 'c');
    const QByteArray file = ftyp + meta + box("mdat", media);

    ISOBMFFDocument document(file);
    // The steps of a removal are done by hand here, so the offset map can be checked on its own
    // before the full call.
    document.boxes[1] = ISOBMFFDocument::rebuildMetaBox({2}, document.boxes[1], locationOf(file));
    EXPECT_EQ(document.boxes[1].encodedSize(), 340);
    // Drops bytes 500 to 700 of the payload, the 200 that belong to item 2.
    document.boxes[2].payload = media.left(500) + media.mid(700);
    ISOBMFFDocument::ExcisionTable table;
    // Cuts are stored under the index of the top-level box, 2 for the media data, and counted from
    // the start of its payload, not of the file.
    table.insert(2, {{500, 700}});
    const auto remap = ISOBMFFDocument::OffsetRemap::build(table, document.boxes);
    // The segment holds the payload's old range, 432 to 1432, its new start 24 + 340 + 8 = 372,
    // and the cuts inside it.
    EXPECT_EQ(remap.segments[2], (ISOBMFFDocument::OffsetRemap::Segment{432, 1432, 372, {{500, 700}}}));

    const QByteArray cleaned = ISOBMFFDocument::removingHEIFItems({2}, file);
    EXPECT_EQ(cleaned.size(), 24 + 340 + 8 + 800);
    // The media box now starts at 24 + 340 = 364, and its type follows the 4-byte size.
    EXPECT_EQ(cleaned.mid(364 + 4, 4), "mdat");
    const ItemLocation moved = locationOf(cleaned);
    ASSERT_EQ(moved.items.size(), 2);
    // Item 1 lies before the cut and moves by the 60 bytes of the tables. Item 3 lies after it and
    // moves by 260, from 1132 to 872.
    EXPECT_EQ(moved.items[0].extents[0], (ItemLocation::Extent{0, 372, 500}));
    EXPECT_EQ(moved.items[1].extents[0], (ItemLocation::Extent{0, 872, 300}));
    EXPECT_EQ(dataOf(cleaned, 3), QByteArray(300, 'c'));
}

TEST(HEIFItemRemoval, NothingToRemoveReturnsTheInput) {
    const QByteArray notABoxFile("not a box file");
    // With nothing requested the input is returned before it is parsed, so even bytes that are no
    // box file pass. The last expectation shows that a real request does parse and throws.
    EXPECT_EQ(ISOBMFFDocument::removingHEIFItems({}, notABoxFile), notABoxFile);
    TestHEIF spec;
    spec.items = {{1, "hvc1", "img"}, {2, "Exif", "exif"}};
    const QByteArray file = buildHEIF(spec);
    // Item 1 exists but may not be removed, and a request for it alone gives back the same bytes.
    EXPECT_EQ(ISOBMFFDocument::removingHEIFItems({1}, file), file);
    EXPECT_THROW(ISOBMFFDocument::removingHEIFItems({1}, notABoxFile), ISOBMFFDocument::ParseError);
}

TEST(HEIFItemRemoval, PrimaryItemWidthFollowsItsVersion) {
    TestHEIF spec;
    spec.items = {{1, "hvc1", "img"}, {2, "Exif", "exif"}};
    const QByteArray file = buildHEIF(spec);
    // The item named by "pitm" is protected from removal. When the box is too short to be read, it
    // names nothing and item 2 can go.
    const struct {
        const char* name;
        QByteArray primary;
        bool protectsItem2;
    } cases[] = {
        {"version 0, 16 bits", fullBox("pitm", 0, u16(2)), true},
        {"version 1, 32 bits", fullBox("pitm", 1, u32(2)), true},
        {"version 1, too short", fullBox("pitm", 1, bytes({0})), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ISOBMFFDocument document(file);
        *document.boxes[1].firstChild(u"pitm") = ISOBMFFDocument(c.primary).boxes[0];
        // pitm sizes differ; keep the media offsets right by starting from a rebuilt layout.
        const qint64 shift = c.primary.size() - 14;
        // The built "pitm" has 14 bytes, so the shift is 0, 2 or -1 for the three cases. The cast
        // of -1 wraps, and the unsigned addition then subtracts one as intended.
        ItemLocation location = locationOf(file);
        for (auto& item : location.items)
            item.extents[0].offset += quint64(shift);
        document.boxes[1].firstChild(u"iloc")->payload = location.serialize();
        const QByteArray edited = document.serialize();
        // Checks that the hand-edited file is consistent before anything is removed from it.
        ASSERT_EQ(dataOf(edited, 2), QByteArray("exif"));
        const QByteArray cleaned = ISOBMFFDocument::removingHEIFItems({2}, edited);
        // Unchanged output is how protection shows itself; no error is raised.
        EXPECT_EQ(cleaned == edited, c.protectsItem2);
    }
}

TEST(HEIFItemRemoval, ExtentsOfLengthZeroReachToTheEndOfTheirData) {
    // Sets an item's extent length to 0 (and its construction method), in place: nothing moves.
    const auto withLengthZero = [](const QByteArray& file, quint32 id, quint8 method) {
        ISOBMFFDocument document(file);
        ItemLocation location = locationOf(file);
        for (auto& item : location.items) {
            if (item.id == id) {
                item.extents[0].length = 0;
                item.constructionMethod = method;
            }
        }
        // The fields keep their widths, so the new "iloc" payload is as long as the old one.
        document.itemMetaBox()->firstChild(u"iloc")->payload = location.serialize();
        return document.serialize();
    };
    TestHEIF exifLast;
    // The Exif item is the last data in the file, so reaching to the end covers exactly its own 8
    // bytes.
    exifLast.items = {{1, "hvc1", "img"}, {2, "Exif", "EXIFDATA"}};
    const QByteArray removedToEnd = withLengthZero(buildHEIF(exifLast), 2, 0);
    ASSERT_EQ(dataOf(removedToEnd, 2), QByteArray("EXIFDATA"));
    const QByteArray cleaned = ISOBMFFDocument::removingHEIFItems({2}, removedToEnd);
    EXPECT_FALSE(cleaned.contains("EXIFDATA"));
    EXPECT_EQ(itemIds(cleaned), QList<quint32>{1});
    EXPECT_EQ(dataOf(cleaned, 1), QByteArray("img"));

    // A kept item that runs to the end keeps its bytes when a cut lies before it, and refuses a
    // cut after its start.
    TestHEIF keptLast;
    // The removed item sits between the two kept ones, so one layout tests an open-ended item on
    // either side of the cut.
    keptLast.items = {{1, "hvc1", "img"}, {2, "Exif", "EXIF"}, {3, "hvc1", "tail"}};
    const QByteArray keptToEnd = withLengthZero(buildHEIF(keptLast), 3, 0);
    EXPECT_EQ(dataOf(ISOBMFFDocument::removingHEIFItems({2}, keptToEnd), 3), QByteArray("tail"));
    // Reaching to the end from item 1 covers the bytes of item 2, and cutting those would change
    // what item 1 reads.
    const QByteArray primaryToEnd = withLengthZero(buildHEIF(keptLast), 1, 0);
    EXPECT_EQ(thrownError<HEIFError>([&] { ISOBMFFDocument::removingHEIFItems({2}, primaryToEnd); }),
              HEIFError::malformedItemLocation());
    // Bytes after the last box belong to such an item but would not be written back.
    EXPECT_EQ(thrownError<HEIFError>([&] { ISOBMFFDocument::removingHEIFItems({2}, keptToEnd + "xyz"); }),
              HEIFError::malformedItemLocation());

    // In the item data box it runs to the end of that box; with construction method 2 it names
    // data that cannot be removed.
    TestHEIF inItemData;
    inItemData.items = {{1, "hvc1", "img"}, {2, "Exif", "EXIFDATA", 1}};
    const QByteArray zeroed = ISOBMFFDocument::removingHEIFItems({2}, withLengthZero(buildHEIF(inItemData), 2, 1));
    // The box keeps its 8 bytes as zeros instead of shrinking, so other offsets into "idat" stay
    // valid.
    EXPECT_EQ(ISOBMFFDocument(zeroed).itemMetaBox()->firstChild(u"idat")->payload, QByteArray(8, '\0'));
    EXPECT_EQ(thrownError<HEIFError>(
                  [&] { ISOBMFFDocument::removingHEIFItems({2}, withLengthZero(buildHEIF(exifLast), 2, 2)); }),
              HEIFError::unsupportedConstruction(2));

    // Replacing such an item's bytes fills it to the end of the file.
    const QByteArray replaced = ISOBMFFDocument::replacingHEIFItemPayload(2, "new", removedToEnd);
    // The open extent is 8 bytes long here, so "new" is followed by five zeros.
    EXPECT_EQ(dataOf(replaced, 2), QByteArray("new") + QByteArray(5, '\0'));
    // Nine bytes are one more than the space up to the end of the file. The file is not extended.
    EXPECT_EQ(thrownError<HEIFError>([&] { ISOBMFFDocument::replacingHEIFItemPayload(2, "123456789", removedToEnd); }),
              HEIFError::offsetTooLargeForField());
}

TEST(HEIFItemRemoval, KeptItemSharingItemDataWithARemovedOneFails) {
    TestHEIF spec;
    spec.items = {{1, "hvc1", "img"}, {2, "Exif", "EXIFDATA", 1}, {3, "mime", "XMP", 1, "application/rdf+xml"}};
    QByteArray file = buildHEIF(spec);
    // Item 3 reads "DATA", the second half of item 2.
    ISOBMFFDocument document(file);
    ItemLocation location = locationOf(file);
    // With method 1 the offset counts from the start of the "idat" payload, so {0, 4, 4} covers
    // bytes 4 to 7 of "EXIFDATA".
    location.items[2].extents[0] = {0, 4, 4};
    document.itemMetaBox()->firstChild(u"iloc")->payload = location.serialize();
    file = document.serialize();
    ASSERT_EQ(dataOf(file, 3), QByteArray("DATA"));
    // Either removal would zero bytes that the other item still reads, so both are refused.
    for (const quint32 removed : {2u, 3u}) {
        SCOPED_TRACE(removed);
        EXPECT_EQ(thrownError<HEIFError>([&] { ISOBMFFDocument::removingHEIFItems({removed}, file); }),
                  HEIFError::malformedItemLocation());
    }
    // With both items removed nobody reads the shared bytes any longer, and the request succeeds.
    EXPECT_EQ(dataOf(ISOBMFFDocument::removingHEIFItems({2, 3}, file), 1), QByteArray("img"));
}

TEST(HEIFItemRemoval, AdjacentAndOverlappingCutsMerge) {
    TestHEIF spec;
    // In the payload, item 2 covers 100 to 150 and item 3 covers 150 to 200, so the two cuts
    // touch. Item 5 will cover 110 to 130, inside the first.
    spec.items = {{1, "hvc1", QByteArray(100, 'a')},
                  {2, "Exif", QByteArray(50, 'b')},
                  {3, "mime", QByteArray(50, 'c'), 0, "application/rdf+xml"},
                  {4, "hvc1", QByteArray(20, 'd')}};
    const QByteArray file = buildHEIF(spec);
    // Item 5 overlaps item 2.
    ISOBMFFDocument document(file);
    ItemLocation location = locationOf(file);
    location.items.append(ItemLocation::Item{5, 0, 0, 0, {{0, location.items[1].extents[0].offset + 10, 20}}});
    document.itemMetaBox()->firstChild(u"iloc")->payload = location.serialize();
    // The removal needs an entry in both tables, so the item is added to "iinf" as well as to
    // "iloc".
    document.itemMetaBox()->firstChild(u"iinf")->children->append(ISOBMFFDocument(infe(5, "Exif")).boxes[0]);
    // Both tables grow before the media data: move every offset by the growth.
    const qint64 growth = document.encodedSize() - file.size();
    for (auto& item : location.items)
        item.extents[0].offset += quint64(growth);
    // Writing the table a second time changes values but not its size, so the growth measured
    // above still holds.
    document.itemMetaBox()->firstChild(u"iloc")->payload = location.serialize();
    const QByteArray edited = document.serialize();
    ASSERT_EQ(dataOf(edited, 4), QByteArray(20, 'd'));

    const QByteArray cleaned = ISOBMFFDocument::removingHEIFItems({2, 3, 5}, edited);
    // The merged cut runs from 100 to 200 and takes 100 bytes. Adding the three lengths separately
    // would count item 5's 20 bytes twice.
    EXPECT_EQ(ISOBMFFDocument(cleaned).boxes.last().payload, QByteArray(100, 'a') + QByteArray(20, 'd'));
    EXPECT_EQ(dataOf(cleaned, 4), QByteArray(20, 'd'));
}

TEST(HEIFItemRemoval, ItemDataIsZeroedInPlaceUpToItsEnd) {
    TestHEIF spec;
    spec.items = {{1, "hvc1", "img"}, {2, "Exif", "EXIFDATA", 1}, {3, "mime", "XMP", 1, "application/rdf+xml"}};
    QByteArray file = buildHEIF(spec);
    // Item 3's extent runs 5 bytes past the end of the item data.
    ISOBMFFDocument document(file);
    ItemLocation location = locationOf(file);
    // "XMP" starts at 8 in an 11-byte payload, so a length of 8 reaches to 16. Zeroing has to stop
    // at 11.
    location.items[2].extents[0].length = 8;
    document.itemMetaBox()->firstChild(u"iloc")->payload = location.serialize();
    file = document.serialize();
    const QByteArray cleaned = ISOBMFFDocument::removingHEIFItems({3}, file);
    // Still 11 bytes: the kept item's eight, then three zeros. The explicit length keeps those
    // zeros in the expected value.
    EXPECT_EQ(ISOBMFFDocument(cleaned).itemMetaBox()->firstChild(u"idat")->payload, QByteArray("EXIFDATA\0\0\0", 11));
    EXPECT_EQ(dataOf(cleaned, 2), QByteArray("EXIFDATA"));
    EXPECT_EQ(dataOf(cleaned, 1), QByteArray("img"));
}

TEST(HEIFItemRemoval, MisplacedDataFails) {
    TestHEIF spec;
    spec.items = {{1, "hvc1", QByteArray(20, 'a')}, {2, "Exif", QByteArray(20, 'b')}, {3, "hvc1", QByteArray(20, 'c')}};
    const QByteArray file = buildHEIF(spec);
    // The three items of 20 bytes each are the last 60 bytes of the file.
    const qint64 mediaStart = file.size() - 60;
    const qint64 metaStart = ISOBMFFDocument(file).boxes[1].sourceRange->lower;
    // Gives one item a chosen extent and returns a file in which the other items still resolve.
    // Turning on the base offset field lengthens "iloc" by 4 bytes for each of three items, so
    // callers pass offsets that already include those 12.
    const auto withExtent = [&](quint32 id, qint64 offset, quint64 length, quint64 base = 0, quint8 method = 0) {
        ISOBMFFDocument document(file);
        ItemLocation location = locationOf(file);
        for (auto& item : location.items) {
            if (item.id == id) {
                item.baseOffset = base;
                item.constructionMethod = method;
                item.extents[0] = {0, quint64(offset), length};
            }
        }
        location.baseOffsetSize = 4;
        // Four more bytes per item before the media data.
        for (auto& item : location.items) {
            // The chosen item is left out, because its offset is already the final one.
            if (item.id != id)
                item.extents[0].offset += 12;
        }
        document.itemMetaBox()->firstChild(u"iloc")->payload = location.serialize();
        return document.serialize();
    };
    // The mediaStart + 12 + n offsets mean n bytes into the media payload, and the cut of item 2
    // is 20 to 40. Starting 10 bytes early passes the 8-byte media header and ends up in the box
    // before it. Item 3 at 30 starts within the cut; item 1 from 10 to 30 runs into it. The last
    // row adds 0xFFFFFFFF, 1 and 0xFFFFFFFF, a sum beyond 32 bits that must not wrap to a valid
    // position.
    const struct {
        const char* name;
        QByteArray file;
        HEIFError expected;
    } cases[] = {
        {"removed data inside the meta box", withExtent(2, metaStart + 20, 4), HEIFError::malformedItemLocation()},
        {"removed data across two boxes", withExtent(2, mediaStart + 12 - 10, 20), HEIFError::malformedItemLocation()},
        {"removed data past the file", withExtent(2, mediaStart + 12 + 50, 20), HEIFError::malformedItemLocation()},
        {"removed data with method 2", withExtent(2, mediaStart + 12 + 20, 20, 0, 2),
         HEIFError::unsupportedConstruction(2)},
        {"kept data starts inside the cut", withExtent(3, mediaStart + 12 + 30, 20),
         HEIFError::malformedItemLocation()},
        // The cut would pull the next bytes into this extent: refuse instead of pointing at them.
        {"kept data runs into the cut", withExtent(1, mediaStart + 12 + 10, 20), HEIFError::malformedItemLocation()},
        {"removed data far past the file", withExtent(2, 1, 0xFFFFFFFF, 0xFFFFFFFF),
         HEIFError::malformedItemLocation()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(thrownError<HEIFError>([&] { ISOBMFFDocument::removingHEIFItems({2}, c.file); }), c.expected);
    }
    // A kept item whose base offset lies beyond its new position takes the new position as base.
    const QByteArray based =
        ISOBMFFDocument::removingHEIFItems({2}, withExtent(3, 0, 20, quint64(mediaStart + 12 + 40)));
    EXPECT_EQ(dataOf(based, 3), QByteArray(20, 'c'));
    const ItemLocation rebased = locationOf(based);
    // Item 3 is now second in the list, and its data follows item 1's 20 bytes. Its old base lies
    // past that place, and an unsigned extent offset cannot go negative to make up for it.
    EXPECT_EQ(rebased.items[1].baseOffset, quint64(*ISOBMFFDocument(based).boxes.last().sourcePayloadStart + 20));
    EXPECT_EQ(rebased.items[1].extents[0].offset, 0u);
    // Control: the same construction, unedited, succeeds.
    const QByteArray control = withExtent(2, mediaStart + 12 + 20, 20);
    // This shows that the errors above come from the chosen extents and not from the way the
    // helper builds its files.
    EXPECT_EQ(dataOf(ISOBMFFDocument::removingHEIFItems({2}, control), 3), QByteArray(20, 'c'));
}

TEST(HEIFItemRemoval, KeptDataInsideTheMetaBoxMustNotShift) {
    // Item 1 keeps its bytes in a "free" box of the meta box. Before the item tables it stays
    // put; after them, the shorter rebuilt "iinf" would move it under its location.
    for (const bool afterTables : {false, true}) {
        SCOPED_TRACE(afterTables);
        const QByteArray payloadBox = box("free", "KEEPME");
        const QByteArray hdlr = fullBox("hdlr", 0, QByteArray(20, '\0'));
        const QByteArray info = iinf({infe(1, "hvc1"), infe(2, "Exif")});
        // Takes the offsets as arguments so that the box can be built twice, once to measure and
        // once for real.
        const auto metaWith = [&](quint32 keptOffset, quint32 exifOffset) {
            const QByteArray locations =
                fullBox("iloc", 1,
                        bytes({0x44, 0x00}) + u16(2) + u16(1) + u16(0) + u16(0) + u16(1) + u32(keptOffset) + u32(6)
                            + u16(2) + u16(0) + u16(0) + u16(1) + u32(exifOffset) + u32(4));
            return afterTables ? fullBox("meta", 0, hdlr + fullBox("pitm", 0, u16(1)) + info + locations + payloadBox)
                               : fullBox("meta", 0, hdlr + payloadBox + fullBox("pitm", 0, u16(1)) + info + locations);
        };
        const QByteArray ftyp = box("ftyp", QByteArray(8, 'f'));
        // The first build uses zeros. Offsets have a fixed width, so the positions found in it
        // hold for the second build too.
        const QByteArray probe = metaWith(0, 0);
        const qint64 freeAt = ftyp.size() + probe.indexOf("KEEPME");
        // The extra 8 bytes are the header of the media box that follows "meta".
        const qint64 exifAt = ftyp.size() + probe.size() + 8;
        const QByteArray file = ftyp + metaWith(quint32(freeAt), quint32(exifAt)) + box("mdat", "EXIF");
        ASSERT_EQ(dataOf(file, 1), QByteArray("KEEPME"));
        if (afterTables) {
            // Removing item 2 shortens the tables in front of the "free" box. The location would
            // then point past the start of "KEEPME", so the call refuses.
            EXPECT_EQ(thrownError<HEIFError>([&] { ISOBMFFDocument::removingHEIFItems({2}, file); }),
                      HEIFError::malformedItemLocation());
        } else {
            const QByteArray cleaned = ISOBMFFDocument::removingHEIFItems({2}, file);
            // In this order the box lies ahead of the tables, and its position does not depend on
            // their size.
            EXPECT_EQ(dataOf(cleaned, 1), QByteArray("KEEPME"));
            EXPECT_EQ(itemIds(cleaned), QList<quint32>{1});
        }
    }
}

TEST(HEIFItemRemoval, TargetedUnrecognisedBoxesGoAndLocationsFollow) {
    TestHEIF spec;
    spec.items = {{1, "hvc1", "img"}, {2, "Exif", "EXIF"}};
    const QByteArray original = buildHEIF(spec);
    // Before the media data, so every location moves back when it goes.
    const QByteArray file = withTopLevelBox(original, 2, box("vnd1", "2024:05:01 10:20:30 MCC 262"));
    ASSERT_EQ(dataOf(file, 2), QByteArray("EXIF"));
    // No item is named, so the tables keep their size and just the offsets change. Getting the
    // original back shows that they return by exactly the length of the removed box.
    EXPECT_EQ(ISOBMFFDocument::removingHEIFItems({}, file, {"vnd1"}), original);
    // Removing the box and the item together gives the same bytes as removing the item from a file
    // that never had the box.
    EXPECT_EQ(ISOBMFFDocument::removingHEIFItems({2}, file, {"vnd1"}),
              ISOBMFFDocument::removingHEIFItems({2}, original));
    // Types not targeted, and boxes the file needs, stay.
    EXPECT_EQ(ISOBMFFDocument::removingHEIFItems({}, file, {"vnd2", "mdat", "meta"}), file);
}

TEST(HEIFItemRemoval, MissingTablesFail) {
    // Three ways to lack usable tables report the same error: no "meta" at all, a "meta" without
    // "iloc", and a complete one nested in "moov". The item tables have to sit in a "meta" at the
    // top level of the file.
    const QByteArray noMeta = box("ftyp", QByteArray(8, 'f')) + box("mdat", "x");
    const QByteArray noLocation =
        box("ftyp", QByteArray(8, 'f')) + fullBox("meta", 0, fullBox("hdlr", 0, QByteArray(20, '\0')));
    const QByteArray nestedOnly =
        box("moov", fullBox("meta", 0,
                            fullBox("hdlr", 0, QByteArray(20, '\0')) + fullBox("iloc", 1, bytes({0x44, 0}) + u16(0))));
    for (const auto& file : {noMeta, noLocation, nestedOnly})
        EXPECT_EQ(thrownError<HEIFError>([&] { ISOBMFFDocument::removingHEIFItems({2}, file); }),
                  HEIFError::noMetaBox());
}
