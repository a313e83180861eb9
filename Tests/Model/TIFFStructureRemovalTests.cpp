/*
 * Checks what TIFFStructure::removing and its helpers take out of an EXIF structure when given a
 * set of identifiers, and what they must leave. The tests build small structures in memory, remove
 * by identifier and compare the kept tags or whole structures; a few also go through serialize and
 * parse to see that the result survives being written. Protected tags outlive a direct request,
 * and emptied directories other than IFD0 vanish unless something still hangs from them. The last
 * test covers the follow-up question of whether anything but structure is left.
 */
#include "Model/TIFFStreamBuilder.h"

#include "Moltra/Model/ExifTagCatalog.h"
#include "Moltra/Model/TIFFStructure.h"

#include <gtest/gtest.h>

using namespace moltra;
using namespace moltra::testing;

// Orientation, 0x0112, is protected without being structural, so the two sets must not be merged.
// 0x0201 is in neither, which lets removal drop it from a thumbnail's directory.
TEST(ExifTagCatalogStructural, EighteenTagsAndTheOrientationAreProtected) {
    const QSet<quint16> expected{0x0100, 0x0101, 0x0102, 0x0103, 0x0106, 0x0111, 0x0115, 0x0116, 0x0117,
                                 0x011A, 0x011B, 0x011C, 0x0128, 0x0212, 0x0213, 0xA001, 0xA002, 0xA003};
    EXPECT_EQ(ExifTagCatalog::structuralTags(), expected);
    EXPECT_FALSE(ExifTagCatalog::structuralTags().contains(0x0112));
    EXPECT_TRUE(ExifTagCatalog::isProtected(0x0112));
    EXPECT_TRUE(ExifTagCatalog::isProtected(0xA002));
    EXPECT_FALSE(ExifTagCatalog::isProtected(0x010F));
    EXPECT_FALSE(ExifTagCatalog::isProtected(0x0201));
}

namespace {

using FT = TIFFStructure::FieldType;
using Entries = QList<TIFFStructure::Entry>;

// The explicit length keeps the trailing NUL, so the value really has the two bytes that the count
// announces.
TIFFStructure::Entry tagged(quint16 tag) { return entry(tag, FT::ascii, 2, QByteArray("x\0", 2)); }

// Order and duplicates are kept, so comparing the result also catches entries that were reordered
// or merged.
QList<quint16> tags(const Entries& entries) {
    QList<quint16> out;
    for (const TIFFStructure::Entry& e : entries)
        out.append(e.tag);
    return out;
}

// IFD0: make, model, width, orientation; Exif: date, colour space; GPS: two tags;
// Interoperability: one tag; IFD1: compression, 513, 514 and a JPEG.
TIFFStructure sample() {
    TIFFStructure s;
    s.ifd0.entries = {tagged(0x010F), tagged(0x0110), tagged(0x0100), tagged(0x0112)};
    s.exif = TIFFStructure::Directory{{tagged(0x9003), tagged(0xA001)}};
    s.gps = TIFFStructure::Directory{{tagged(0x0001), tagged(0x0002)}};
    s.interoperability = TIFFStructure::Directory{{tagged(0x0001)}};
    // The payload is just four recognisable bytes; these tests compare it and never decode it.
    s.thumbnail = TIFFStructure::Thumbnail{{tagged(0x0103), tagged(0x0201), tagged(0x0202)}, QByteArray("JPEG")};
    return s;
}

// EXIF identifiers have the form exif.ifd0.010F: the directory, then the tag as four upper-case
// hexadecimal digits. The thumbnail's image has its own, exif.ifd1.payload.
QSet<QString> ids(std::initializer_list<const char*> list) {
    QSet<QString> out;
    for (const char* id : list)
        out.insert(QString::fromLatin1(id));
    return out;
}

} // namespace

TEST(TIFFStructureRemoval, FilterKeepsProtectedTagsAndDropsExactIdentifiers) {
    // The list is unsorted and holds 0x010F twice, so the cases show that survivors keep their
    // order and that one identifier removes every entry with its tag.
    const Entries entries{tagged(0x010F), tagged(0x0112), tagged(0x0100),
                          tagged(0xA002), tagged(0x010F), tagged(0x0110)};
    struct Case {
        const char* name;
        TIFFStructure::DirectoryKind kind;
        QSet<QString> identifiers;
        QList<quint16> kept;
    };
    using K = TIFFStructure::DirectoryKind;
    // Entries do not know their directory; the kind passed in decides which identifiers apply.
    // With K::gps, exif.gps.0110 drops 0x0110 although that tag normally belongs to IFD0, while
    // exif.gps.0112 drops nothing because 0x0112 is protected.
    const QList<Case> cases{
        {"empty set", K::ifd0, {}, {0x010F, 0x0112, 0x0100, 0xA002, 0x010F, 0x0110}},
        {"both entries of a tag go together", K::ifd0, ids({"exif.ifd0.010F"}), {0x0112, 0x0100, 0xA002, 0x0110}},
        {"protected tags stay",
         K::ifd0,
         ids({"exif.ifd0.0112", "exif.ifd0.0100", "exif.ifd0.A002"}),
         {0x010F, 0x0112, 0x0100, 0xA002, 0x010F, 0x0110}},
        {"protection holds in any directory",
         K::gps,
         ids({"exif.gps.0112", "exif.gps.0110"}),
         {0x010F, 0x0112, 0x0100, 0xA002, 0x010F}},
        {"another directory's identifier",
         K::exif,
         ids({"exif.ifd0.010F"}),
         {0x010F, 0x0112, 0x0100, 0xA002, 0x010F, 0x0110}},
        {"lower-case hexadecimal", K::ifd0, ids({"exif.ifd0.010f"}), {0x010F, 0x0112, 0x0100, 0xA002, 0x010F, 0x0110}},
        {"other blocks' identifiers",
         K::ifd0,
         ids({"xmp.dc.creator", "iptc.2.80"}),
         {0x010F, 0x0112, 0x0100, 0xA002, 0x010F, 0x0110}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tags(TIFFStructure::filterEntries(entries, c.kind, c.identifiers)), c.kept) << c.name;
}

TEST(TIFFStructureRemoval, EmptiedDirectoriesArePruned) {
    const TIFFStructure s = sample();

    const TIFFStructure noGPS = TIFFStructure::removing(s, ids({"exif.gps.0001", "exif.gps.0002"}));
    EXPECT_FALSE(noGPS.gps);
    EXPECT_EQ(noGPS.interoperability, s.interoperability);
    // Reading the written stream back shows that no pointer to the pruned directory was left in
    // IFD0.
    EXPECT_EQ(TIFFStructure::parse(TIFFStructure::serialize(noGPS)).gps, std::nullopt);

    // The Exif directory keeps its structural colour space; with only its date targeted it stays.
    EXPECT_EQ(tags(TIFFStructure::removing(s, ids({"exif.exif.9003"})).exif->entries), QList<quint16>{0xA001});

    // The sample's 0xA001 would keep the Exif directory by itself, so it is taken out here to
    // leave the Interoperability directory as the only reason to stay.
    TIFFStructure exifWithoutStructural = s;
    exifWithoutStructural.exif->entries = {tagged(0x9003)};
    const TIFFStructure carrier = TIFFStructure::removing(exifWithoutStructural, ids({"exif.exif.9003"}));
    ASSERT_TRUE(carrier.exif); // still carries the Interoperability pointer
    EXPECT_TRUE(carrier.exif->entries.isEmpty());
    EXPECT_TRUE(carrier.interoperability);
    // Whether Exif can go depends on the Interoperability directory after its own removal, not on
    // the one in the input: with both emptied, both disappear.
    const TIFFStructure neither =
        TIFFStructure::removing(exifWithoutStructural, ids({"exif.exif.9003", "exif.interoperability.0001"}));
    EXPECT_FALSE(neither.exif);
    EXPECT_FALSE(neither.interoperability);

    // IFD0 stays when emptied.
    TIFFStructure onlyMake;
    onlyMake.ifd0.entries = {tagged(0x010F)};
    const TIFFStructure emptied = TIFFStructure::removing(onlyMake, ids({"exif.ifd0.010F"}));
    EXPECT_TRUE(emptied.ifd0.entries.isEmpty());
    // 8 bytes of header, 2 for an entry count of zero and 4 for the next-directory offset make 14.
    EXPECT_EQ(TIFFStructure::serialize(emptied).size(), 14);
}

TEST(TIFFStructureRemoval, EmptySetStillDropsEmptyDirectoriesAndABareThumbnail) {
    TIFFStructure s;
    s.ifd0.entries = {tagged(0x010F)};
    s.exif = TIFFStructure::Directory{};
    s.gps = TIFFStructure::Directory{};
    s.interoperability = TIFFStructure::Directory{};
    // 0x0103 is a protected tag, yet it does not save a thumbnail that has no JPEG data.
    s.thumbnail = TIFFStructure::Thumbnail{{tagged(0x0103)}, std::nullopt};
    TIFFStructure expected;
    expected.ifd0 = s.ifd0;
    EXPECT_EQ(TIFFStructure::removing(s, {}), expected);
    // When nothing is empty and nothing is targeted, the structure comes back equal, entry order
    // included.
    EXPECT_EQ(TIFFStructure::removing(sample(), {}), sample());
}

TEST(TIFFStructureRemoval, ThumbnailGoesOnlyWithItsPayload) {
    const TIFFStructure s = sample();
    // The payload identifier takes the remaining IFD1 entries along, even the protected 0x0103.
    EXPECT_FALSE(TIFFStructure::removing(s, ids({"exif.ifd1.payload"})).thumbnail);

    const TIFFStructure entriesOnly = TIFFStructure::removing(s, ids({"exif.ifd1.0103", "exif.ifd1.0201"}));
    ASSERT_TRUE(entriesOnly.thumbnail);
    // The compression tag is structural and stays; 513 goes, and the writer puts a fresh one back.
    EXPECT_EQ(tags(entriesOnly.thumbnail->entries), (QList<quint16>{0x0103, 0x0202}));
    EXPECT_EQ(entriesOnly.thumbnail->jpegData, QByteArray("JPEG"));
    const TIFFStructure rewritten = TIFFStructure::parse(TIFFStructure::serialize(entriesOnly));
    EXPECT_EQ(rewritten.thumbnail->jpegData, QByteArray("JPEG"));
}

TEST(TIFFStructureRemoval, RemovingLeavesItsInputAlone) {
    const TIFFStructure s = sample();
    // Qt's containers share their data until one side writes, so a change made to s would detach
    // and leave this copy with the old values to compare against.
    const TIFFStructure copy = s;
    TIFFStructure::removing(s, ids({"exif.ifd0.010F", "exif.gps.0001", "exif.ifd1.payload"}));
    EXPECT_EQ(s, copy);
}

TEST(TIFFStructureRemoval, OnlyStructuralTags) {
    TIFFStructure s;
    s.ifd0.entries = {tagged(256), tagged(257), tagged(274)};
    EXPECT_TRUE(TIFFStructure::hasOnlyStructuralTags(s));
    // An Exif directory is judged by its entries, so an empty one passes. GPS, Interoperability
    // and the thumbnail below count by their mere presence, and each is reset before the next so
    // that only one is tested at a time.
    s.exif = TIFFStructure::Directory{};
    EXPECT_TRUE(TIFFStructure::hasOnlyStructuralTags(s));
    s.exif->entries = {tagged(0xA002), tagged(0x9003)};
    EXPECT_FALSE(TIFFStructure::hasOnlyStructuralTags(s));
    s.exif.reset();
    s.gps = TIFFStructure::Directory{};
    EXPECT_FALSE(TIFFStructure::hasOnlyStructuralTags(s));
    s.gps.reset();
    s.interoperability = TIFFStructure::Directory{};
    EXPECT_FALSE(TIFFStructure::hasOnlyStructuralTags(s));
    s.interoperability.reset();
    s.thumbnail = TIFFStructure::Thumbnail{};
    EXPECT_FALSE(TIFFStructure::hasOnlyStructuralTags(s));
    EXPECT_TRUE(TIFFStructure::hasOnlyStructuralTags(TIFFStructure()));

    // Make and model removed from a file that otherwise holds only structure: the block can go.
    TIFFStructure camera;
    // In hexadecimal these are 0x010F, 0x0110, 0x0100 and 0x0112; the first two are removed below,
    // and the width and orientation that remain are both protected.
    camera.ifd0.entries = {tagged(271), tagged(272), tagged(256), tagged(274)};
    camera.exif = TIFFStructure::Directory{{tagged(0x9003)}};
    const TIFFStructure cleaned =
        TIFFStructure::removing(camera, ids({"exif.ifd0.010F", "exif.ifd0.0110", "exif.exif.9003"}));
    EXPECT_FALSE(cleaned.exif);
    EXPECT_TRUE(TIFFStructure::hasOnlyStructuralTags(cleaned));
}
