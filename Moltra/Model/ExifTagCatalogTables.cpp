/*
 * Turns an EXIF tag number and the directory it was found in into a label, a metadata category
 * and, for some tags, a note. Constant rows, one array per kind of tag, become hash tables with
 * localized texts the first time each table is asked for. A lookup picks one or two tables by the
 * directory, takes the first hit and copies it out. A tag that no picked table lists still gets a
 * definition, labelled with its number, so the caller has no "not found" case to handle. The
 * tables do not change once built.
 */
#include "Moltra/Model/ExifTagCatalog.h"

#include "Moltra/Platform/Localization.h"

#include <QHash>

namespace moltra {
namespace {

using Definition = ExifTagCatalog::Definition;

// Holds plain pointers to string literals, so the row arrays can be constexpr and need no
// construction at startup. buildTable makes the QStrings from them when a table is first needed.
struct TagRow {
    // The key within one array only. The same number can mean something else in another: 0x0001 is
    // the latitude reference in the GPS rows and the interoperability index in the
    // interoperability rows. If a number stood twice in one array, the later row would win, since
    // inserting into the hash replaces.
    quint16 tag;
    // Copied into the definition as it stands. The hash drops the order of the rows, so a new row
    // works anywhere in its array, but its category has to be right whatever group it stands in.
    MetadataCategory category;
    // Decoded as UTF-8. The lookup key is made from the tag and not from this text, so rewording
    // it leaves the key as it is.
    const char* label; // English default
    // Null means that the finished definition has no note at all, which is not the same as an
    // empty one.
    const char* note;  // English default, or none
};

// Grouped by category. The category decides what a cleaning plan removes. Serial numbers and the
// owner's name are identity: each ties every photo to one camera, lens or person.
// image: 43
constexpr TagRow kImageRows[] = {
    {0x010F, MetadataCategory::device, "Camera Make", nullptr},
    {0x0110, MetadataCategory::device, "Camera Model", nullptr},
    {0xC4A5, MetadataCategory::device, "Print Image Matching", nullptr},
    {0xC614, MetadataCategory::device, "Unique Camera Model", nullptr},
    {0x0132, MetadataCategory::timestamps, "File Changed", nullptr},
    {0xC62F, MetadataCategory::identity, "Camera Serial Number",
     "Links every photo from this camera to the same body."},
    {0x010D, MetadataCategory::identity, "Document Name", nullptr},
    {0x010E, MetadataCategory::identity, "Image Description", nullptr},
    {0x013B, MetadataCategory::identity, "Artist", "Often your real name, set once in camera and forgotten."},
    {0x02BC, MetadataCategory::identity, "XMP Packet", nullptr},
    {0x8298, MetadataCategory::identity, "Copyright", nullptr},
    {0x83BB, MetadataCategory::identity, "IPTC/NAA", nullptr},
    {0x9C9B, MetadataCategory::identity, "Windows Title", nullptr},
    {0x9C9C, MetadataCategory::identity, "Windows Comment", nullptr},
    {0x9C9D, MetadataCategory::identity, "Windows Author", nullptr},
    {0x9C9E, MetadataCategory::identity, "Windows Keywords", nullptr},
    {0x9C9F, MetadataCategory::identity, "Windows Subject", nullptr},
    {0x0131, MetadataCategory::software, "Software", "Names the app or firmware that wrote the file."},
    {0x8649, MetadataCategory::software, "Photoshop Settings", nullptr},
    {0x0201, MetadataCategory::thumbnail, "Thumbnail Offset", nullptr},
    {0x0202, MetadataCategory::thumbnail, "Thumbnail Length", nullptr},
    {0x013E, MetadataCategory::colorProfile, "White Point", nullptr},
    {0x013F, MetadataCategory::colorProfile, "Primary Chromaticities", nullptr},
    {0x0211, MetadataCategory::colorProfile, "YCbCr Coefficients", nullptr},
    {0x0214, MetadataCategory::colorProfile, "Reference Black White", nullptr},
    {0x8773, MetadataCategory::colorProfile, "ICC Profile", nullptr},
    {0x00FE, MetadataCategory::other, "New Subfile Type", nullptr},
    {0x0100, MetadataCategory::other, "Image Width", nullptr},
    {0x0101, MetadataCategory::other, "Image Height", nullptr},
    {0x0102, MetadataCategory::other, "Bits Per Sample", nullptr},
    {0x0103, MetadataCategory::other, "Compression", nullptr},
    {0x0106, MetadataCategory::other, "Photometric Interpretation", nullptr},
    {0x0111, MetadataCategory::other, "Strip Offsets", nullptr},
    {0x0112, MetadataCategory::other, "Orientation", nullptr},
    {0x0115, MetadataCategory::other, "Samples Per Pixel", nullptr},
    {0x0116, MetadataCategory::other, "Rows Per Strip", nullptr},
    {0x0117, MetadataCategory::other, "Strip Byte Counts", nullptr},
    {0x011A, MetadataCategory::other, "X Resolution", nullptr},
    {0x011B, MetadataCategory::other, "Y Resolution", nullptr},
    {0x011C, MetadataCategory::other, "Planar Configuration", nullptr},
    {0x0128, MetadataCategory::other, "Resolution Unit", nullptr},
    {0x0212, MetadataCategory::other, "YCbCr Subsampling", nullptr},
    {0x0213, MetadataCategory::other, "YCbCr Positioning", nullptr},
};
// exif: 79
constexpr TagRow kExifRows[] = {
    {0x829A, MetadataCategory::device, "Exposure Time", nullptr},
    {0x829D, MetadataCategory::device, "F Number", nullptr},
    {0x8822, MetadataCategory::device, "Exposure Program", nullptr},
    {0x8824, MetadataCategory::device, "Spectral Sensitivity", nullptr},
    {0x8827, MetadataCategory::device, "ISO Speed", nullptr},
    {0x8828, MetadataCategory::device, "Optoelectric Conversion", nullptr},
    {0x8830, MetadataCategory::device, "Sensitivity Type", nullptr},
    {0x8831, MetadataCategory::device, "Standard Output Sensitivity", nullptr},
    {0x8832, MetadataCategory::device, "Recommended Exposure Index", nullptr},
    {0x8833, MetadataCategory::device, "ISO Speed", nullptr},
    {0x9201, MetadataCategory::device, "Shutter Speed", nullptr},
    {0x9202, MetadataCategory::device, "Aperture", nullptr},
    {0x9203, MetadataCategory::device, "Brightness", nullptr},
    {0x9204, MetadataCategory::device, "Exposure Compensation", nullptr},
    {0x9205, MetadataCategory::device, "Max Aperture", nullptr},
    {0x9206, MetadataCategory::device, "Subject Distance", nullptr},
    {0x9207, MetadataCategory::device, "Metering Mode", nullptr},
    {0x9208, MetadataCategory::device, "Light Source", nullptr},
    {0x9209, MetadataCategory::device, "Flash", nullptr},
    {0x920A, MetadataCategory::device, "Focal Length", nullptr},
    {0x9214, MetadataCategory::device, "Subject Area", nullptr},
    {0x927C, MetadataCategory::device, "Maker Note",
     "Vendor-private block. Frequently contains the camera serial number, shutter count, lens serial and even a second "
     "thumbnail."},
    {0xA20B, MetadataCategory::device, "Flash Energy", nullptr},
    {0xA20E, MetadataCategory::device, "Focal Plane X Resolution", nullptr},
    {0xA20F, MetadataCategory::device, "Focal Plane Y Resolution", nullptr},
    {0xA210, MetadataCategory::device, "Focal Plane Resolution Unit", nullptr},
    {0xA214, MetadataCategory::device, "Subject Location", nullptr},
    {0xA215, MetadataCategory::device, "Exposure Index", nullptr},
    {0xA217, MetadataCategory::device, "Sensing Method", nullptr},
    {0xA300, MetadataCategory::device, "File Source", nullptr},
    {0xA301, MetadataCategory::device, "Scene Type", nullptr},
    {0xA302, MetadataCategory::device, "CFA Pattern", nullptr},
    {0xA402, MetadataCategory::device, "Exposure Mode", nullptr},
    {0xA403, MetadataCategory::device, "White Balance", nullptr},
    {0xA404, MetadataCategory::device, "Digital Zoom Ratio", nullptr},
    {0xA405, MetadataCategory::device, "Focal Length (35mm)", nullptr},
    {0xA406, MetadataCategory::device, "Scene Capture Type", nullptr},
    {0xA407, MetadataCategory::device, "Gain Control", nullptr},
    {0xA408, MetadataCategory::device, "Contrast", nullptr},
    {0xA409, MetadataCategory::device, "Saturation", nullptr},
    {0xA40A, MetadataCategory::device, "Sharpness", nullptr},
    {0xA40B, MetadataCategory::device, "Device Setting Description", nullptr},
    {0xA40C, MetadataCategory::device, "Subject Distance Range", nullptr},
    {0xA432, MetadataCategory::device, "Lens Specification", nullptr},
    {0xA433, MetadataCategory::device, "Lens Make", nullptr},
    {0xA434, MetadataCategory::device, "Lens Model", nullptr},
    {0xA462, MetadataCategory::device, "Source Exposure Times", nullptr},
    {0x9003, MetadataCategory::timestamps, "Date Taken", "The moment the shutter fired."},
    {0x9004, MetadataCategory::timestamps, "Date Digitised", nullptr},
    {0x9010, MetadataCategory::timestamps, "Time Zone Offset", "Reveals which part of the world you were in."},
    {0x9011, MetadataCategory::timestamps, "Time Zone (Original)", nullptr},
    {0x9012, MetadataCategory::timestamps, "Time Zone (Digitised)", nullptr},
    {0x9290, MetadataCategory::timestamps, "Subsecond Time", nullptr},
    {0x9291, MetadataCategory::timestamps, "Subsecond Time (Original)", nullptr},
    {0x9292, MetadataCategory::timestamps, "Subsecond Time (Digitised)", nullptr},
    {0x9286, MetadataCategory::identity, "User Comment", nullptr},
    {0xA004, MetadataCategory::identity, "Related Sound File", nullptr},
    {0xA420, MetadataCategory::identity, "Image Unique ID",
     "A per-photo identifier that can be correlated across sites."},
    {0xA430, MetadataCategory::identity, "Camera Owner Name",
     "Literally your name, if it was ever typed into the camera."},
    {0xA431, MetadataCategory::identity, "Body Serial Number", "Uniquely identifies your camera body."},
    {0xA435, MetadataCategory::identity, "Lens Serial Number", "Uniquely identifies your lens."},
    {0xA436, MetadataCategory::identity, "Image Title", nullptr},
    {0xA437, MetadataCategory::identity, "Photographer", nullptr},
    {0xA438, MetadataCategory::identity, "Image Editor", nullptr},
    {0xA401, MetadataCategory::software, "Custom Rendered", nullptr},
    {0xA439, MetadataCategory::software, "Camera Firmware", nullptr},
    {0xA43A, MetadataCategory::software, "RAW Developing Software", nullptr},
    {0xA43B, MetadataCategory::software, "Image Editing Software", nullptr},
    {0xA43C, MetadataCategory::software, "Metadata Editing Software", nullptr},
    {0xA460, MetadataCategory::software, "Composite Image", nullptr},
    {0xA461, MetadataCategory::software, "Source Image Count", nullptr},
    {0xA500, MetadataCategory::colorProfile, "Gamma", nullptr},
    {0x9000, MetadataCategory::other, "EXIF Version", nullptr},
    {0x9101, MetadataCategory::other, "Components Configuration", nullptr},
    {0x9102, MetadataCategory::other, "Compressed Bits Per Pixel", nullptr},
    {0xA000, MetadataCategory::other, "Flashpix Version", nullptr},
    {0xA001, MetadataCategory::other, "Color Space", nullptr},
    {0xA002, MetadataCategory::other, "Pixel X Dimension", nullptr},
    {0xA003, MetadataCategory::other, "Pixel Y Dimension", nullptr},
};
// gps: 32
constexpr TagRow kGpsRows[] = {
    {0x0000, MetadataCategory::location, "GPS Version", nullptr},
    {0x0001, MetadataCategory::location, "Latitude Reference", nullptr},
    {0x0002, MetadataCategory::location, "Latitude", "Pinpoints where you were standing."},
    {0x0003, MetadataCategory::location, "Longitude Reference", nullptr},
    {0x0004, MetadataCategory::location, "Longitude", "Pinpoints where you were standing."},
    {0x0005, MetadataCategory::location, "Altitude Reference", nullptr},
    {0x0006, MetadataCategory::location, "Altitude", nullptr},
    {0x0007, MetadataCategory::location, "GPS Time", nullptr},
    {0x0008, MetadataCategory::location, "Satellites", nullptr},
    {0x0009, MetadataCategory::location, "Receiver Status", nullptr},
    {0x000A, MetadataCategory::location, "Measure Mode", nullptr},
    {0x000B, MetadataCategory::location, "Precision (DOP)", nullptr},
    {0x000C, MetadataCategory::location, "Speed Reference", nullptr},
    {0x000D, MetadataCategory::location, "Speed", nullptr},
    {0x000E, MetadataCategory::location, "Track Reference", nullptr},
    {0x000F, MetadataCategory::location, "Track", nullptr},
    {0x0010, MetadataCategory::location, "Image Direction Reference", nullptr},
    {0x0011, MetadataCategory::location, "Image Direction", "Which way the camera was pointing."},
    {0x0012, MetadataCategory::location, "Map Datum", nullptr},
    {0x0013, MetadataCategory::location, "Destination Latitude Reference", nullptr},
    {0x0014, MetadataCategory::location, "Destination Latitude", nullptr},
    {0x0015, MetadataCategory::location, "Destination Longitude Reference", nullptr},
    {0x0016, MetadataCategory::location, "Destination Longitude", nullptr},
    {0x0017, MetadataCategory::location, "Destination Bearing Reference", nullptr},
    {0x0018, MetadataCategory::location, "Destination Bearing", nullptr},
    {0x0019, MetadataCategory::location, "Destination Distance Reference", nullptr},
    {0x001A, MetadataCategory::location, "Destination Distance", nullptr},
    {0x001B, MetadataCategory::location, "Processing Method", nullptr},
    {0x001C, MetadataCategory::location, "Area Information", nullptr},
    {0x001D, MetadataCategory::location, "GPS Date", nullptr},
    {0x001E, MetadataCategory::location, "Differential Correction", nullptr},
    {0x001F, MetadataCategory::location, "Horizontal Error", nullptr},
};
// interoperability: 2
constexpr TagRow kInteroperabilityRows[] = {
    {0x0001, MetadataCategory::other, "Interoperability Index", nullptr},
    {0x0002, MetadataCategory::other, "Interoperability Version", nullptr},
};

using Table = QHash<quint16, Definition>;

// Texts are looked up once, when a table is first used, and kept.
template <size_t N>
Table buildTable(const TagRow (&rows)[N], const char* segment) {
    Table table;
    // N is deduced from the array argument, so the count follows the rows by itself. Reserving it
    // up front saves the hash from growing while it is filled.
    table.reserve(qsizetype(N));
    for (const TagRow& row : rows) {
        // The part of the key that label and note share: the segment, a dot and the tag as four
        // hex digits padded with zeros. Tag 0x010F in segment "image" gives image.010F, and its
        // label is looked up as exif.tag.image.010F. Only the digits are upper-cased, because the
        // call is made on the formatted number before the parts are joined. The segment keeps
        // equal numbers of different tables apart, such as 0x0001 in gps and interoperability.
        const QString suffix =
            QLatin1StringView(segment) + u'.' + QStringLiteral("%1").arg(row.tag, 4, 16, QChar(u'0')).toUpper();
        Definition definition;
        definition.label = L10n::text(QStringLiteral("exif.tag.") + suffix, QString::fromUtf8(row.label));
        definition.category = row.category;
        // Tested first, because assigning even an empty text would give the optional note a value.
        // A row without a note skips the lookup and leaves it unset; 0xA431 has one, under
        // exif.note.exif.A431.
        if (row.note)
            definition.note = L10n::text(QStringLiteral("exif.note.") + suffix, QString::fromUtf8(row.note));
        table.insert(row.tag, definition);
    }
    return table;
}

const Table& imageTags() {
    // A function-local static is initialized once, even when several threads arrive together. The
    // table then lasts for the rest of the run, which lets definition hold a pointer to it. The
    // labels stay in the language that was in force at the first call.
    static const Table table = buildTable(kImageRows, "image");
    return table;
}

// A lookup in an image or EXIF directory asks for both tables before it searches, so the first
// such lookup builds both, even if the tag is in the first one.
const Table& exifTags() {
    static const Table table = buildTable(kExifRows, "exif");
    return table;
}

// Every row here is location, the GPS time and date included, so that category covers the whole
// set and not just the coordinates.
const Table& gpsTags() {
    static const Table table = buildTable(kGpsRows, "gps");
    return table;
}

const Table& interoperabilityTags() {
    static const Table table = buildTable(kInteroperabilityRows, "interoperability");
    return table;
}

} // namespace

// Chooses the tables to search, then searches them in order. Tag 0x829A in ifd0 is not in the
// image table, so the EXIF table answers with "Exposure Time" and the device category. The result
// is a copy, so changing it does not touch the tables.
ExifTagCatalog::Definition ExifTagCatalog::definition(quint16 tag, TIFFStructure::DirectoryKind directory) {
    using Kind = TIFFStructure::DirectoryKind;
    // Null means no table to search. A directory value outside the cases below leaves both null
    // and ends as an unknown tag.
    const Table* first = nullptr;
    const Table* second = nullptr;
    MetadataCategory missCategory = MetadataCategory::other;
    switch (directory) {
    case Kind::ifd0:
    case Kind::ifd1:
        // Image and EXIF directories fall back to each other's table, so a tag written in the
        // neighbouring directory is still named and classified. No number is in both arrays at
        // present, so the order does not affect the answer; if one were added to both, the
        // directory's own table would win.
        first = &imageTags();
        second = &exifTags();
        break;
    case Kind::exif:
        first = &exifTags();
        second = &imageTags();
        break;
    case Kind::gps:
        // Searched alone, because GPS numbers are a set of their own and take their meaning from
        // the directory.
        first = &gpsTags();
        // An unlisted tag in the GPS directory still counts as location. Tag 0x0020 comes back as
        // "Tag 0x0020" in that category, so it is classed with the rest of the position data and
        // not with the other tags.
        missCategory = MetadataCategory::location;
        break;
    case Kind::interoperability:
        first = &interoperabilityTags();
        break;
    }
    for (const Table* table : {first, second}) {
        if (!table)
            continue;
        // A find tells a miss from a hit. Calling value() would answer a missing tag with an empty
        // definition, and the loop could not know to go on to the second table.
        const auto it = table->constFind(tag);
        if (it != table->constEnd())
            return *it;
    }
    return Definition{unknownLabel(tag), missCategory, std::nullopt};
}

QString ExifTagCatalog::unknownLabel(quint16 tag) {
    // The 0x belongs to the pattern and so escapes the upper-casing: 0x9c9a reads "Tag 0x9C9A",
    // not "Tag 0X9C9A". The width of four keeps leading zeros. Unlike the table labels, this text
    // is looked up on each call.
    return L10n::format(QStringLiteral("exif.tag.unknown"), QStringLiteral("Tag 0x%@"),
                        {QStringLiteral("%1").arg(tag, 4, 16, QChar(u'0')).toUpper()});
}

} // namespace moltra
