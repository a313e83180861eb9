/*
 * Tests ExifTagCatalog against hand-written tables of labels, categories and notes. The check runs
 * both ways: each listed tag is looked up in the catalogue, and scan() walks all 65,536 tag
 * numbers to count what the catalogue knows, so a missing tag and an extra one both show. Further
 * tests cover the fallback from one table to another and the effect of a new localisation table.
 * The expected labels are English, so the last test, which installs German texts, clears them
 * again.
 */
#include "Moltra/Model/ExifTagCatalog.h"
#include "Moltra/Platform/Localization.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace moltra;
using Kind = TIFFStructure::DirectoryKind;

namespace {

// The catalogue as published: per table and category, every tag with its English label.
struct CategoryRow {
    // Where this is ifd0 or exif, a tag missing from the first table is then sought in the other
    // one.
    Kind directory; // the directory whose table is consulted first
    MetadataCategory category;
    // Each item is four upper-case hex digits, a space and a label in double quotes. Text between
    // items is skipped, so a mistyped item silently disappears here and is noticed only through
    // the counts per table.
    const char* tags;
};

// The raw strings need their own delimiter: "Focal Length (35mm)" has a closing bracket followed
// by a quote, which would end a plain raw string. A new tag also changes the totals in the two
// tests that count.
const CategoryRow kPublished[] = {
    {Kind::ifd0, MetadataCategory::device,
     R"tags(010F "Camera Make"; 0110 "Camera Model"; C4A5 "Print Image Matching"; C614 "Unique Camera Model")tags"},
    {Kind::ifd0, MetadataCategory::timestamps, R"tags(0132 "File Changed")tags"},
    {Kind::ifd0, MetadataCategory::identity,
     R"tags(010D "Document Name"; 010E "Image Description"; 013B "Artist"; 02BC "XMP Packet"; 8298 "Copyright"; 83BB "IPTC/NAA"; 9C9B "Windows Title"; 9C9C "Windows Comment"; 9C9D "Windows Author"; 9C9E "Windows Keywords"; 9C9F "Windows Subject"; C62F "Camera Serial Number")tags"},
    {Kind::ifd0, MetadataCategory::software, R"tags(0131 "Software"; 8649 "Photoshop Settings")tags"},
    {Kind::ifd0, MetadataCategory::thumbnail, R"tags(0201 "Thumbnail Offset"; 0202 "Thumbnail Length")tags"},
    {Kind::ifd0, MetadataCategory::colorProfile,
     R"tags(013E "White Point"; 013F "Primary Chromaticities"; 0211 "YCbCr Coefficients"; 0214 "Reference Black White"; 8773 "ICC Profile")tags"},
    {Kind::ifd0, MetadataCategory::other,
     R"tags(00FE "New Subfile Type"; 0100 "Image Width"; 0101 "Image Height"; 0102 "Bits Per Sample"; 0103 "Compression"; 0106 "Photometric Interpretation"; 0111 "Strip Offsets"; 0112 "Orientation"; 0115 "Samples Per Pixel"; 0116 "Rows Per Strip"; 0117 "Strip Byte Counts"; 011A "X Resolution"; 011B "Y Resolution"; 011C "Planar Configuration"; 0128 "Resolution Unit"; 0212 "YCbCr Subsampling"; 0213 "YCbCr Positioning")tags"},
    {Kind::exif, MetadataCategory::device,
     R"tags(829A "Exposure Time"; 829D "F Number"; 8822 "Exposure Program"; 8824 "Spectral Sensitivity"; 8827 "ISO Speed"; 8828 "Optoelectric Conversion"; 8830 "Sensitivity Type"; 8831 "Standard Output Sensitivity"; 8832 "Recommended Exposure Index"; 8833 "ISO Speed"; 9201 "Shutter Speed"; 9202 "Aperture"; 9203 "Brightness"; 9204 "Exposure Compensation"; 9205 "Max Aperture"; 9206 "Subject Distance"; 9207 "Metering Mode"; 9208 "Light Source"; 9209 "Flash"; 920A "Focal Length"; 9214 "Subject Area"; 927C "Maker Note"; A20B "Flash Energy"; A20E "Focal Plane X Resolution"; A20F "Focal Plane Y Resolution"; A210 "Focal Plane Resolution Unit"; A214 "Subject Location"; A215 "Exposure Index"; A217 "Sensing Method"; A300 "File Source"; A301 "Scene Type"; A302 "CFA Pattern"; A402 "Exposure Mode"; A403 "White Balance"; A404 "Digital Zoom Ratio"; A405 "Focal Length (35mm)"; A406 "Scene Capture Type"; A407 "Gain Control"; A408 "Contrast"; A409 "Saturation"; A40A "Sharpness"; A40B "Device Setting Description"; A40C "Subject Distance Range"; A432 "Lens Specification"; A433 "Lens Make"; A434 "Lens Model"; A462 "Source Exposure Times")tags"},
    {Kind::exif, MetadataCategory::timestamps,
     R"tags(9003 "Date Taken"; 9004 "Date Digitised"; 9010 "Time Zone Offset"; 9011 "Time Zone (Original)"; 9012 "Time Zone (Digitised)"; 9290 "Subsecond Time"; 9291 "Subsecond Time (Original)"; 9292 "Subsecond Time (Digitised)")tags"},
    {Kind::exif, MetadataCategory::identity,
     R"tags(9286 "User Comment"; A004 "Related Sound File"; A420 "Image Unique ID"; A430 "Camera Owner Name"; A431 "Body Serial Number"; A435 "Lens Serial Number"; A436 "Image Title"; A437 "Photographer"; A438 "Image Editor")tags"},
    {Kind::exif, MetadataCategory::software,
     R"tags(A401 "Custom Rendered"; A439 "Camera Firmware"; A43A "RAW Developing Software"; A43B "Image Editing Software"; A43C "Metadata Editing Software"; A460 "Composite Image"; A461 "Source Image Count")tags"},
    {Kind::exif, MetadataCategory::colorProfile, R"tags(A500 "Gamma")tags"},
    {Kind::exif, MetadataCategory::other,
     R"tags(9000 "EXIF Version"; 9101 "Components Configuration"; 9102 "Compressed Bits Per Pixel"; A000 "Flashpix Version"; A001 "Color Space"; A002 "Pixel X Dimension"; A003 "Pixel Y Dimension")tags"},
    {Kind::gps, MetadataCategory::location,
     R"tags(0000 "GPS Version"; 0001 "Latitude Reference"; 0002 "Latitude"; 0003 "Longitude Reference"; 0004 "Longitude"; 0005 "Altitude Reference"; 0006 "Altitude"; 0007 "GPS Time"; 0008 "Satellites"; 0009 "Receiver Status"; 000A "Measure Mode"; 000B "Precision (DOP)"; 000C "Speed Reference"; 000D "Speed"; 000E "Track Reference"; 000F "Track"; 0010 "Image Direction Reference"; 0011 "Image Direction"; 0012 "Map Datum"; 0013 "Destination Latitude Reference"; 0014 "Destination Latitude"; 0015 "Destination Longitude Reference"; 0016 "Destination Longitude"; 0017 "Destination Bearing Reference"; 0018 "Destination Bearing"; 0019 "Destination Distance Reference"; 001A "Destination Distance"; 001B "Processing Method"; 001C "Area Information"; 001D "GPS Date"; 001E "Differential Correction"; 001F "Horizontal Error")tags"},
    {Kind::interoperability, MetadataCategory::other,
     R"tags(0001 "Interoperability Index"; 0002 "Interoperability Version")tags"},
};

struct Tag {
    quint16 tag;
    QString label;
};

// Turns a row's text into tag and label pairs in the order written. For example, 010F "Camera
// Make" gives 271 and Camera Make.
QList<Tag> tagsOf(const CategoryRow& row) {
    QList<Tag> tags;
    // Static, so the pattern is built once and reused for each row. Group 1 is the tag and group 2
    // the label without its quotes.
    static const QRegularExpression item(QStringLiteral(R"re(([0-9A-F]{4}) "([^"]*)")re"));
    // Four hex digits reach at most FFFF, so narrowing the parsed number to 16 bits loses nothing.
    for (const QRegularExpressionMatch& m : item.globalMatch(QString::fromUtf8(row.tags)))
        tags.append({quint16(m.captured(1).toUInt(nullptr, 16)), m.captured(2)});
    return tags;
}

// How many tags a directory's tables know (fallback included), and how many carry a note.
struct Known {
    int tags = 0;
    int notes = 0;
};

// Asks for each possible tag through the public lookup, so tags found by fallback are counted for
// the directory asked about, not for the table that holds them.
Known scan(Kind directory) {
    Known known;
    // The counter is an int because a 16-bit one would wrap from FFFF to 0 and the loop would not
    // end.
    for (int tag = 0; tag <= 0xFFFF; ++tag) {
        const ExifTagCatalog::Definition d = ExifTagCatalog::definition(quint16(tag), directory);
        // A tag counts as known if its label differs from the generic one. The category cannot
        // serve for this, since unknown tags get one too.
        known.tags += d.label != ExifTagCatalog::unknownLabel(quint16(tag)) ? 1 : 0;
        known.notes += d.note ? 1 : 0;
    }
    return known;
}

} // namespace

TEST(ExifTagCatalog, EveryPublishedTagHasItsLabelAndCategory) {
    // Counts the parsed items, not the catalogue's, to prove that the tables above were read in
    // full.
    QHash<Kind, int> perTable;
    for (const CategoryRow& row : kPublished) {
        for (const Tag& t : tagsOf(row)) {
            // The lookup starts from the row's own directory, because the same number can mean
            // different things: 0001 is a latitude reference in GPS but an index in
            // Interoperability.
            const ExifTagCatalog::Definition d = ExifTagCatalog::definition(t.tag, row.directory);
            EXPECT_EQ(d.label, t.label) << std::hex << t.tag;
            EXPECT_EQ(d.category, row.category) << std::hex << t.tag << " " << rawValue(d.category).toStdString();
            ++perTable[row.directory];
        }
    }
    // The IFD0 rows add up as 4 + 1 + 12 + 2 + 2 + 5 + 17 = 43. A lower number means that an item
    // did not match the pattern.
    EXPECT_EQ(perTable[Kind::ifd0], 43);
    EXPECT_EQ(perTable[Kind::exif], 79);
    EXPECT_EQ(perTable[Kind::gps], 32);
    EXPECT_EQ(perTable[Kind::interoperability], 2);
}

// The counterpart of the test above: that one finds missing or wrong tags, and this one finds
// additional tags.
TEST(ExifTagCatalog, NothingBeyondThePublishedTagsAndThirteenNotes) {
    // IFD0 sees the image and Exif tables together; GPS and Interoperability only their own.
    const Known image = scan(Kind::ifd0);
    const Known gps = scan(Kind::gps);
    const Known interoperability = scan(Kind::interoperability);
    // The sum of 122 holds only while the two tables have no tag in common, since a shared tag
    // would be counted once.
    EXPECT_EQ(image.tags, 43 + 79);
    EXPECT_EQ(gps.tags, 32);
    EXPECT_EQ(interoperability.tags, 2);
    // Exif is not scanned separately, because the IFD0 scan already covers its table and its notes
    // would count twice. Ten notes come from that scan and three from GPS.
    EXPECT_EQ(image.notes + gps.notes + interoperability.notes, 13);
}

// Lists 13 notes, the same number as the total counted above, so a new note needs a row here and a
// higher total there.
TEST(ExifTagCatalog, Notes) {
    struct Note {
        Kind directory;
        quint16 tag;
        const char* text;
    };
    const Note notes[] = {
        {Kind::ifd0, 0x0131, "Names the app or firmware that wrote the file."},
        {Kind::ifd0, 0x013B, "Often your real name, set once in camera and forgotten."},
        {Kind::ifd0, 0xC62F, "Links every photo from this camera to the same body."},
        {Kind::exif, 0x9003, "The moment the shutter fired."},
        {Kind::exif, 0x9010, "Reveals which part of the world you were in."},
        {Kind::exif, 0x927C,
         "Vendor-private block. Frequently contains the camera serial number, shutter count, lens "
         "serial and even a second thumbnail."},
        {Kind::exif, 0xA420, "A per-photo identifier that can be correlated across sites."},
        {Kind::exif, 0xA430, "Literally your name, if it was ever typed into the camera."},
        {Kind::exif, 0xA431, "Uniquely identifies your camera body."},
        {Kind::exif, 0xA435, "Uniquely identifies your lens."},
        {Kind::gps, 0x0002, "Pinpoints where you were standing."},
        {Kind::gps, 0x0004, "Pinpoints where you were standing."},
        {Kind::gps, 0x0011, "Which way the camera was pointing."},
    };
    // The note is optional, and an empty one does not equal any text, so a missing note fails here
    // as well.
    for (const Note& n : notes)
        EXPECT_EQ(ExifTagCatalog::definition(n.tag, n.directory).note, QString::fromUtf8(n.text)) << std::hex << n.tag;
}

// IFD0, IFD1 and Exif reach both the image and the Exif table, while GPS and Interoperability stay
// within their own. An unknown tag takes its category from the directory: location in GPS, other
// elsewhere.
TEST(ExifTagCatalog, LookupFallsBackByDirectory) {
    struct Case {
        quint16 tag;
        Kind directory;
        const char* label;
        MetadataCategory category;
        bool hasNote;
    };
    // Tag 0002 shows the limit of the fallback: it is a latitude in GPS but unknown from IFD0 and
    // Exif. In the other direction, 010F is a camera make in the image table but only a generic
    // tag when asked for in GPS.
    const Case cases[] = {
        {0x9003, Kind::ifd0, "Date Taken", MetadataCategory::timestamps, true}, // Exif table reached from IFD0
        {0x9003, Kind::ifd1, "Date Taken", MetadataCategory::timestamps, true},
        {0x010F, Kind::exif, "Camera Make", MetadataCategory::device, false}, // image table reached from Exif
        {0x0002, Kind::ifd0, "Tag 0x0002", MetadataCategory::other, false},   // GPS table only for GPS
        {0x0002, Kind::exif, "Tag 0x0002", MetadataCategory::other, false},
        {0x0020, Kind::gps, "Tag 0x0020", MetadataCategory::location, false},
        {0x010F, Kind::gps, "Tag 0x010F", MetadataCategory::location, false},
        {0x1001, Kind::interoperability, "Tag 0x1001", MetadataCategory::other, false},
        {0x0112, Kind::interoperability, "Tag 0x0112", MetadataCategory::other, false},
        {0x0001, Kind::gps, "Latitude Reference", MetadataCategory::location, false},
        {0x0001, Kind::interoperability, "Interoperability Index", MetadataCategory::other, false},
        {0x0201, Kind::ifd1, "Thumbnail Offset", MetadataCategory::thumbnail, false},
        {0x8827, Kind::exif, "ISO Speed", MetadataCategory::device, false},
        {0x8833, Kind::exif, "ISO Speed", MetadataCategory::device, false},
    };
    for (const Case& c : cases) {
        const ExifTagCatalog::Definition d = ExifTagCatalog::definition(c.tag, c.directory);
        EXPECT_EQ(d.label, QString::fromUtf8(c.label)) << std::hex << c.tag;
        EXPECT_EQ(d.category, c.category) << std::hex << c.tag;
        // Checks only whether a note exists; its wording is covered by the test for notes.
        EXPECT_EQ(d.note.has_value(), c.hasNote) << std::hex << c.tag;
    }
    // 4097 is 1001 in hex. Digits are upper-case and padded to four places, as Tag 0x0002 above
    // shows.
    EXPECT_EQ(ExifTagCatalog::unknownLabel(4097), QStringLiteral("Tag 0x1001"));
    EXPECT_EQ(ExifTagCatalog::unknownLabel(0xABCD), QStringLiteral("Tag 0xABCD"));
}

// The generic label is looked up in the localisation table at each call, whereas the labels of
// known tags keep the language in force when the tables were built. So 0020 turns German, but 010F
// stays "Camera Make" although the new table offers a translation.
TEST(ExifTagCatalog, GenericLabelFollowsTheCurrentTable) {
    (void)ExifTagCatalog::definition(0x010F, Kind::ifd0); // tables built before the language changes
    // The placeholder %@ is replaced by the four hex digits, giving Etikett 0x0020.
    L10n::setTable({{QStringLiteral("exif.tag.unknown"), QStringLiteral("Etikett 0x%@")},
                    {QStringLiteral("exif.tag.image.010F"), QStringLiteral("Hersteller")}});
    EXPECT_EQ(ExifTagCatalog::definition(0x0020, Kind::gps).label, QStringLiteral("Etikett 0x0020"));
    EXPECT_EQ(ExifTagCatalog::definition(0x010F, Kind::ifd0).label, QStringLiteral("Camera Make"));
    // The table is shared by the whole process. Left in place, it would make later tests that
    // expect "Tag 0x" labels see the German text.
    L10n::setTable({});
}
