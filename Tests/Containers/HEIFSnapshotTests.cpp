/*
 * Runs MetadataSnapshot::fromHEIF over HEIF bytes and checks the fields, warnings, coordinate and
 * removal capability it reports. Most inputs are assembled in memory by the support helpers from a
 * list of items, while the EXIF and XMP payloads inside them are taken from one encoder fixture so
 * that they decode as real metadata. Other tests read the fixture or the shared corpus directly.
 * Warning lists are compared whole and in order, so a change to the wording or sequence in the
 * library has to be repeated here.
 */
#include "Moltra/Containers/ISOBMFFDocument.h"
#include "Moltra/Model/MetadataSnapshot.h"
#include "Moltra/Platform/Formatting.h"

#include "Containers/BMFFTestSupport.h"

#include <gtest/gtest.h>

using namespace moltra;
using namespace bmff;
using ItemLocation = ISOBMFFDocument::ItemLocation;

namespace {

// Compared with the library's text as a whole string, so both must agree to the character.
const QString kUnparsed =
    QStringLiteral("The HEIF container could not be parsed, so Moltra will fall back to re-encoding.");
const QString kTiledGrid =
    QStringLiteral("This photo is stored as a tiled grid. Moltra rewrites only the index, never the tiles.");

// The warning appears for files of three or more items in these tests: two items give none, three
// give manyItems(3).
QString manyItems(qint64 count) {
    return QStringLiteral(
               "This photo carries %1 internal items, which is normal for iPhone photos with depth or HDR data. "
               "All of them are preserved.")
        .arg(count);
}

// The directory macro must expand to a string literal, because it is joined to the next literal at
// compile time.
QByteArray fixture(const char* name) {
    return readFile(QStringLiteral(MOLTRA_FIXTURES_DIR "/heif/") + QString::fromLatin1(name));
}

// The EXIF item data (with its header offset) and XMP packet of the encoder fixture, which
// carry GPS, a camera, a capture date, a creator and a city.
QByteArray fixtureExifItem() {
    const QByteArray file = fixture("exif-gps-xmp-thumb.heic");
    // An Exif item starts with a 32-bit offset to its TIFF header, and zero means the header
    // follows at once. The extracted payload lacks those four bytes, so they are put back. If
    // nothing was extracted, the item is just four zero bytes and the calling test fails at its
    // own expectations.
    return u32(0) + ISOBMFFDocument(file).heifExifPayload(file).value_or(QByteArray());
}

QByteArray fixtureXMP() {
    const QByteArray file = fixture("exif-gps-xmp-thumb.heic");
    return ISOBMFFDocument(file).heifXMPPacket(file).value_or(QString()).toUtf8();
}

// Collapses only neighbouring fields of the same block. Fields ordered exif, exif, xmp give two
// entries, but exif, xmp, exif gives three, so comparing with {exif, xmp} also proves that the
// blocks are not interleaved.
QList<MetadataBlockKind> blocksOf(const MetadataSnapshot& snapshot) {
    QList<MetadataBlockKind> blocks;
    for (const auto& field : snapshot.fields) {
        if (blocks.isEmpty() || blocks.last() != field.block)
            blocks << field.block;
    }
    return blocks;
}

} // namespace

TEST(HEIFSnapshot, UnparsableContainerFallsBackToReencoding) {
    // Too short for a box; a box shorter than its header.
    for (const QByteArray& bytes : {QByteArray(7, '\0'), u32(4) + QByteArray("ftypheic")}) {
        // The first input is one byte short of the 8-byte box header. The second has 12 bytes, but
        // its size field says 4, which cannot even cover the header.
        const MetadataSnapshot snapshot = MetadataSnapshot::fromHEIF(bytes);
        EXPECT_EQ(snapshot.kind, ContainerKind::heif);
        EXPECT_EQ(snapshot.capability, RemovalCapability::reencodeOnly);
        EXPECT_TRUE(snapshot.warnings.contains(kUnparsed));
    }
}

TEST(HEIFSnapshot, ItemsDriveOnlyWarnings) {
    // Each row pairs an item list with the exact warnings it must produce. No row holds an Exif or
    // XMP item, so the remaining expectations are the same for all of them.
    const struct {
        const char* name;
        QList<TestItem> items;
        QStringList warnings;
    } cases[] = {
        {"one image", {{1, "hvc1", "img"}}, {}},
        {"two items", {{1, "hvc1", "img"}, {2, "hvc1", "thumb"}}, {}},
        {"three items", {{1, "hvc1", "img"}, {2, "hvc1", "thumb"}, {3, "hvc1", "depth"}}, {manyItems(3)}},
        {"grid of two", {{1, "grid", "g"}, {2, "hvc1", "tile"}}, {kTiledGrid}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestHEIF spec;
        spec.items = c.items;
        const QByteArray file = buildHEIF(spec);
        const MetadataSnapshot snapshot = MetadataSnapshot::fromHEIF(file);
        EXPECT_EQ(snapshot.kind, ContainerKind::heif);
        EXPECT_EQ(snapshot.byteCount, file.size());
        EXPECT_EQ(snapshot.capability, RemovalCapability::lossless);
        // Image, thumbnail and depth items are not metadata in themselves, so they add no fields.
        EXPECT_TRUE(snapshot.fields.isEmpty());
        EXPECT_FALSE(snapshot.coordinate);
        EXPECT_FALSE(snapshot.pixelWidth);
        EXPECT_EQ(snapshot.warnings, c.warnings);
    }
}

TEST(HEIFSnapshot, GridWithExifAndXMPOrdersFieldsAndWarnings) {
    TestHEIF spec;
    spec.items = {{1, "grid", QByteArray(8, '\0')}};
    // Ids 2 to 49 make 48 tiles. With the grid, the Exif item and the XMP item that is 51, the
    // count expected in the warning below.
    for (quint32 tile = 2; tile <= 49; ++tile)
        spec.items.append({tile, "hvc1", "tile"});
    spec.items.append({50, "Exif", fixtureExifItem()});
    spec.items.append({51, "mime", fixtureXMP(), 0, "application/rdf+xml"});
    const MetadataSnapshot snapshot = MetadataSnapshot::fromHEIF(buildHEIF(spec));
    EXPECT_EQ(blocksOf(snapshot), (QList<MetadataBlockKind>{MetadataBlockKind::exif, MetadataBlockKind::xmp}));
    // The grid warning comes before the item count.
    EXPECT_EQ(snapshot.warnings, (QStringList{kTiledGrid, manyItems(51)}));
    // GPS comes from the EXIF block; the XMP city is a field but never a coordinate.
    ASSERT_TRUE(snapshot.coordinate);
    EXPECT_NEAR(snapshot.coordinate->latitude, 48.8583, 1e-4);
    EXPECT_NEAR(snapshot.coordinate->longitude, 2.2945, 1e-4);
    EXPECT_TRUE(snapshot.captureDate);
}

TEST(HEIFSnapshot, UnreadableExifComesFirst) {
    TestHEIF spec;
    // After the zero offset a TIFF block would have to begin with II or MM. These bytes do not, so
    // the EXIF cannot be decoded and is reported as one opaque field.
    spec.items = {{1, "hvc1", "img"}, {2, "Exif", u32(0) + QByteArray("XX not a TIFF block")}, {3, "hvc1", "thumb"}};
    const MetadataSnapshot snapshot = MetadataSnapshot::fromHEIF(buildHEIF(spec));
    ASSERT_EQ(snapshot.fields.size(), 1);
    EXPECT_EQ(snapshot.fields[0].identifier, "exif.opaque");
    // Asserted rather than expected, because the next line indexes the list. The first warning
    // concerns the EXIF, and only its position is checked.
    ASSERT_EQ(snapshot.warnings.size(), 2);
    EXPECT_EQ(snapshot.warnings[1], manyItems(3));
    EXPECT_EQ(snapshot.capability, RemovalCapability::lossless);
}

TEST(HEIFSnapshot, XMPAloneGivesNoCoordinate) {
    TestHEIF spec;
    spec.items = {{1, "hvc1", "img"}, {2, "mime", fixtureXMP(), 0, "application/rdf+xml"}};
    const MetadataSnapshot snapshot = MetadataSnapshot::fromHEIF(buildHEIF(spec));
    EXPECT_FALSE(snapshot.fields.isEmpty());
    EXPECT_EQ(blocksOf(snapshot), QList<MetadataBlockKind>{MetadataBlockKind::xmp});
    EXPECT_FALSE(snapshot.coordinate);
    EXPECT_FALSE(snapshot.captureDate);
}

TEST(HEIFSnapshot, TruncatedEntryHidesItemsButKeepsLossless) {
    // The last infe entry declares version 2 but has one byte left where a 16-bit item id needs
    // two. The missing grid warning shows that the readable entries before it are dropped as well.
    // The box tree itself still parses, so the capability stays lossless.
    const QByteArray file =
        box("ftyp", QByteArray("heic") + u32(0))
        + fullBox("meta", 0,
                  fullBox("hdlr", 0, QByteArray(20, '\0'))
                      + iinf({infe(1, "grid"), infe(2, "Exif"), infe(3, "hvc1"), box("infe", bytes({2, 0, 0, 0, 0}))}));
    const MetadataSnapshot snapshot = MetadataSnapshot::fromHEIF(file);
    EXPECT_TRUE(snapshot.fields.isEmpty());
    EXPECT_TRUE(snapshot.warnings.isEmpty());
    EXPECT_EQ(snapshot.capability, RemovalCapability::lossless);
}

TEST(HEIFSnapshot, EncoderFileBeforeAndAfterRemoval) {
    const QByteArray file = fixture("exif-gps-xmp-thumb.heic");
    const MetadataSnapshot before = MetadataSnapshot::fromHEIF(file);
    EXPECT_EQ(blocksOf(before), (QList<MetadataBlockKind>{MetadataBlockKind::exif, MetadataBlockKind::xmp}));
    EXPECT_TRUE(before.coordinate);
    EXPECT_EQ(before.warnings, (QStringList{kTiledGrid, manyItems(6)}));

    // Ids are collected from the parsed item list, not written down, so the test does not depend
    // on the encoder's numbering.
    QSet<quint32> metadataItems;
    for (const auto& item : ISOBMFFDocument(file).heifItems()) {
        if (item.type == u"Exif" || item.type == u"mime")
            metadataItems.insert(item.id);
    }
    const MetadataSnapshot after = MetadataSnapshot::fromHEIF(ISOBMFFDocument::removingHEIFItems(metadataItems, file));
    EXPECT_TRUE(after.fields.isEmpty());
    EXPECT_FALSE(after.coordinate);
    EXPECT_FALSE(after.captureDate);
    // Two of the six items are gone. Four is still enough for the count warning, which now carries
    // the new number.
    EXPECT_EQ(after.warnings, (QStringList{kTiledGrid, manyItems(4)}));
    EXPECT_EQ(after.capability, RemovalCapability::lossless);
}

TEST(HEIFSnapshot, CorpusFilesNeverFail) {
    MOLTRA_SKIP_WITHOUT_CORPUS();
    const QDir dir(corpusDirectory() + QStringLiteral("/heic"));
    for (const QString& name : dir.entryList(QDir::Files)) {
        SCOPED_TRACE(name.toStdString());
        const MetadataSnapshot snapshot = MetadataSnapshot::fromHEIF(readFile(dir.filePath(name)));
        // An unparsable file would report reencodeOnly, so this also proves that the container was
        // read.
        EXPECT_EQ(snapshot.capability, RemovalCapability::lossless);
        // The two corpus files exiftool finds XMP in show XMP fields.
        const bool hasXMP = name.contains(u"dirty.avif") || name.contains(u"rainbow");
        // Checked both ways: a named file must show XMP and any other must not. A new corpus file
        // with XMP has to be added to the condition.
        EXPECT_EQ(blocksOf(snapshot).contains(MetadataBlockKind::xmp), hasXMP);
        // None holds a top-level box it does not need; the map tile keeps its whole image in a
        // compact "mini" box, without item locations, which must not be offered for removal.
        EXPECT_FALSE(blocksOf(snapshot).contains(MetadataBlockKind::containerOther));
    }
}

TEST(HEIFSnapshot, UnrecognisedTopLevelBoxesAreFields) {
    TestHEIF spec;
    spec.items = {{1, "hvc1", "img"}, {2, "hvc1", "thumb"}};
    const QByteArray vendor = box("vnd1", "2024:05:01 10:20:30 MCC 262");
    // 8 header bytes, 16 for the extended type and 4 of data make 28.
    const QByteArray uuid = u32(24 + 4) + QByteArray("uuid") + QByteArray(16, '\x42') + QByteArray("data");
    QByteArray file =
        withTopLevelBox(buildHEIF(spec), 2, vendor) + box("free", "pad") + box("skip") + uuid + box("thmb", "THUMB");
    // Item 2 moves into the last box, which the file then needs.
    ISOBMFFDocument document(file);
    ItemLocation location = ItemLocation::parse(*document.itemMetaBox()->firstChild(u"iloc"));
    // THUMB is the last five bytes of the file, so its offset is the file size minus 5. That
    // offset stays right only while the rewritten iloc keeps its length, since iloc lies before
    // this box.
    location.items[1].extents[0] = {0, quint64(file.size() - 5), 5};
    document.itemMetaBox()->firstChild(u"iloc")->payload = location.serialize();
    file = document.serialize();

    const MetadataSnapshot snapshot = MetadataSnapshot::fromHEIF(file);
    // Builds the expected field from the raw box: bytes 4 to 7 are its type, and the value shown
    // is its size, not its content.
    const auto field = [](const QByteArray& box) {
        const QString type = QString::fromLatin1(box.mid(4, 4));
        return MetadataField{"heif.box." + type,
                             "Unrecognised box '" + type + "'",
                             Formatting::byteCount(box.size()),
                             MetadataCategory::other,
                             MetadataBlockKind::containerOther,
                             box.size(),
                             std::nullopt,
                             false};
    };
    // Fields follow file order. The free and skip boxes are padding and give none, and thmb gives
    // none because item 2 points into it.
    EXPECT_EQ(snapshot.fields, (QList<MetadataField>{field(vendor), field(uuid)}));
    EXPECT_EQ(snapshot.capability, RemovalCapability::lossless);

    // When the item locations cannot be read, no box is known to be unneeded.
    QByteArray unreadable = file;
    // Eight bytes past the start of the type, after version and flags, one byte holds the offset
    // size in its high half and the length size in its low half. The format allows 0, 4 or 8, so
    // an offset size of 2 makes the table unreadable.
    unreadable[unreadable.indexOf("iloc") + 8] = '\x24'; // offset size 2
    EXPECT_TRUE(MetadataSnapshot::fromHEIF(unreadable).fields.isEmpty());
}
