/*
 * Tests the list that TIFFStructure::fields() builds from the directories and the thumbnail: which
 * fields appear, in what order, and with what label, category, note, size and protection. Each
 * test fills a structure by hand, calls fields() and picks results by position or through find().
 * An identifier joins the directory and the four hex digits of the tag, so a repeated tag yields
 * equal identifiers. One test changes the default locale for the process and puts it back at its
 * end.
 */
#include "ExifTestSupport.h"

#include "Moltra/Model/TIFFStructure.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace moltra;
using namespace moltra::exiftest;

namespace {

// Compared word for word. Being protected does not imply this note: the thumbnail offset is
// protected and carries another.
const QString kProtectedNote = QStringLiteral(
    "Required to display the image correctly, so Moltra never removes it. It discloses nothing about you.");

// Keeps order and duplicates, so comparing the result also checks the sorting.
QStringList identifiers(const QList<MetadataField>& fields) {
    QStringList ids;
    for (const MetadataField& f : fields)
        ids.append(f.identifier);
    return ids;
}

// Returns the first match only. The pointer leads into the caller's list, so that list must be a
// named object that outlives it, not the temporary returned by fields().
const MetadataField* find(const QList<MetadataField>& fields, const QString& identifier) {
    for (const MetadataField& f : fields)
        if (f.identifier == identifier)
            return &f;
    return nullptr;
}

// One 16-bit value takes two bytes, which is the size the tests expect for these fields.
TIFFStructure::Entry shortEntry(quint16 tag, quint16 value) { return entry(tag, FieldType::short_, u16s({value})); }

} // namespace

TEST(ExifFieldListing, FieldsOfIFD0) {
    TIFFStructure s;
    // Orientation is stored first but must be listed second, since 010F sorts before 0112.
    s.ifd0.entries = {shortEntry(0x0112, 6), ascii(0x010F, QByteArray("Canon\0", 6))};
    const QList<MetadataField> fields = s.fields();
    ASSERT_EQ(identifiers(fields), (QStringList{"exif.ifd0.010F", "exif.ifd0.0112"}));

    // The size of 6 counts the NUL that the displayed "Canon" leaves out.
    const MetadataField make{
        "exif.ifd0.010F", "Camera Make", "Canon", MetadataCategory::device, MetadataBlockKind::exif, 6,
        std::nullopt,     false};
    EXPECT_EQ(fields[0], make);
    const MetadataField orientation{
        "exif.ifd0.0112", "Orientation", "6", MetadataCategory::other, MetadataBlockKind::exif, 2,
        kProtectedNote,   true};
    EXPECT_EQ(fields[1], orientation);
}

// Directories are listed as IFD0, Exif, GPS, Interoperability and IFD1, with the thumbnail image
// last. The assignments below follow another order.
TEST(ExifFieldListing, OrderIsByDirectoryThenStablyByTag) {
    TIFFStructure s;
    s.ifd0.entries = {ascii(0x0132, "2020:01:01 00:00:00"), ascii(0x010F, "first"), ascii(0x0110, "Model"),
                      ascii(0x010F, "second")};
    s.thumbnail = TIFFStructure::Thumbnail{{shortEntry(0x0103, 6)}, QByteArray(5120, '\xFF')};
    s.interoperability = TIFFStructure::Directory{{ascii(0x0001, "R98")}};
    s.gps = TIFFStructure::Directory{{entry(0x0000, FieldType::byte, QByteArray("\2\2\0\0", 4))}};
    s.exif = TIFFStructure::Directory{{ascii(0x9003, "2020:01:01 00:00:00")}};
    const QList<MetadataField> fields = s.fields();
    EXPECT_EQ(identifiers(fields),
              (QStringList{"exif.ifd0.010F", "exif.ifd0.010F", "exif.ifd0.0110", "exif.ifd0.0132", "exif.exif.9003",
                           "exif.gps.0000", "exif.interoperability.0001", "exif.ifd1.0103", "exif.ifd1.payload"}));
    // Both 010F fields share one identifier, so only their values show that the sort kept the
    // stored order.
    EXPECT_EQ(fields[0].displayValue, QStringLiteral("first"));
    EXPECT_EQ(fields[1].displayValue, QStringLiteral("second"));

    // Present but empty directories add nothing.
    TIFFStructure empty;
    empty.exif = empty.gps = empty.interoperability = TIFFStructure::Directory{};
    EXPECT_TRUE(empty.fields().isEmpty());
}

// The same entry sits in IFD0 and in Exif, and each copy must be reported under the maker note
// block rather than the Exif block.
TEST(ExifFieldListing, MakerNoteIsItsOwnBlockWherever) {
    const TIFFStructure::Entry note = entry(0x927C, FieldType::undefined, QByteArray(100, 'x'));
    TIFFStructure s;
    s.ifd0.entries = {note};
    s.exif = TIFFStructure::Directory{{note}};
    for (const MetadataField& f : s.fields()) {
        EXPECT_EQ(f.block, MetadataBlockKind::makerNote) << f.identifier.toStdString();
        EXPECT_EQ(f.label, QStringLiteral("Maker Note"));
        EXPECT_EQ(f.category, MetadataCategory::device);
        EXPECT_TRUE(f.note && f.note->startsWith(QStringLiteral("Vendor-private block.")));
        EXPECT_EQ(f.byteSize, 100);
    }
}

// Protection depends on the directory as well as the tag: 0x0201 is protected in IFD1 but not in
// IFD0. The artist entry has no data and is still listed, with size 0.
TEST(ExifFieldListing, ByteSizeProtectionAndGenericLabels) {
    TIFFStructure s;
    s.ifd0.entries = {shortEntry(0x0100, 640), ascii(0x0131, "Writer"),
                      TIFFStructure::Entry{0x013B, FieldType::ascii, 0, {}},
                      entry(0x0201, FieldType::long_, u32s({10}))};
    s.exif = TIFFStructure::Directory{{shortEntry(0xA002, 640), shortEntry(0xA001, 1)}};
    s.gps = TIFFStructure::Directory{{ascii(0x0020, "x")}};
    // The thumbnail has entries but no JPEG data, so it adds six fields and no payload.
    s.thumbnail = TIFFStructure::Thumbnail{
        {shortEntry(0x0100, 160), shortEntry(0x0112, 1), entry(0x0201, FieldType::long_, u32s({200})),
         entry(0x0202, FieldType::long_, u32s({5120})), shortEntry(0x0128, 2), ascii(0x010F, "Thumb")},
        std::nullopt};
    const QList<MetadataField> fields = s.fields();

    // Holds only what varies between the rows; the block is the same for all and is checked in the
    // loop.
    struct Expected {
        const char* identifier;
        qint64 byteSize;
        bool isProtected;
        MetadataCategory category;
    };
    const Expected expected[] = {
        {"exif.ifd0.0100", 2, true, MetadataCategory::other},
        {"exif.ifd0.0131", 6, false, MetadataCategory::software},
        {"exif.ifd0.013B", 0, false, MetadataCategory::identity},
        {"exif.ifd0.0201", 4, false, MetadataCategory::thumbnail}, // not the thumbnail's outside IFD1
        {"exif.exif.A001", 2, true, MetadataCategory::other},
        {"exif.exif.A002", 2, true, MetadataCategory::other},
        {"exif.gps.0020", 1, false, MetadataCategory::location},
        {"exif.ifd1.010F", 5, false, MetadataCategory::device},
        {"exif.ifd1.0100", 2, true, MetadataCategory::other},
        {"exif.ifd1.0112", 2, true, MetadataCategory::other},
        {"exif.ifd1.0128", 2, true, MetadataCategory::other},
        {"exif.ifd1.0201", 4, true, MetadataCategory::thumbnail},
        {"exif.ifd1.0202", 4, true, MetadataCategory::thumbnail},
    };
    // The identifiers in the table all differ, so an equal count plus a match for each row leaves
    // no room for extra fields.
    ASSERT_EQ(fields.size(), qsizetype(std::size(expected))); // no payload without JPEG data
    for (const Expected& e : expected) {
        const MetadataField* f = find(fields, QString::fromLatin1(e.identifier));
        // Must stop the test on a null pointer, because the checks below dereference it.
        ASSERT_TRUE(f) << e.identifier;
        EXPECT_EQ(f->byteSize, e.byteSize) << e.identifier;
        EXPECT_EQ(f->isProtected, e.isProtected) << e.identifier;
        EXPECT_EQ(f->category, e.category) << e.identifier;
        EXPECT_EQ(f->block, MetadataBlockKind::exif) << e.identifier;
    }
    // The GPS table does not know this tag, so the label is the generic one, yet the category is
    // still location.
    EXPECT_EQ(find(fields, "exif.gps.0020")->label, QStringLiteral("Tag 0x0020"));
    EXPECT_EQ(find(fields, "exif.ifd1.0100")->note, kProtectedNote);
    EXPECT_EQ(find(fields, "exif.ifd0.0131")->note, QStringLiteral("Names the app or firmware that wrote the file."));
    // The thumbnail's location goes with the thumbnail: it is never offered on its own.
    const MetadataField* offset = find(fields, "exif.ifd1.0201");
    EXPECT_EQ(offset->label, QStringLiteral("Thumbnail Offset"));
    // The note must be present, not empty and different from the standard one for protected
    // fields.
    EXPECT_TRUE(offset->note && !offset->note->isEmpty() && *offset->note != kProtectedNote);
}

TEST(ExifFieldListing, ThumbnailPayload) {
    // A default-constructed QLocale takes the current default, which the last line restores. The
    // payload's text includes a formatted size, so the test fixes the locale to US English first.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    TIFFStructure s;
    // Image data without any entries is enough to yield the payload field. Its 5120 bytes are 5
    // times 1024, shown as 5 KB.
    s.thumbnail = TIFFStructure::Thumbnail{{}, QByteArray(5120, '\xD8')};
    const QList<MetadataField> fields = s.fields();
    ASSERT_EQ(fields.size(), 1);
    const MetadataField payload{"exif.ifd1.payload",
                                "Embedded Thumbnail Image",
                                "5 KB JPEG",
                                MetadataCategory::thumbnail,
                                MetadataBlockKind::exif,
                                5120,
                                "A miniature copy of the image. Embedded previews can survive cropping and reveal what "
                                "was cropped out.",
                                false};
    EXPECT_EQ(fields[0], payload);

    // An empty byte array counts the same as no JPEG data, so the list becomes empty.
    s.thumbnail->jpegData = QByteArray();
    EXPECT_TRUE(s.fields().isEmpty());
    QLocale::setDefault(saved);
}
