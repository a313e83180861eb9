/*
 * Checks what is read from QuickTime movies: user-data atoms, metadata items with their key table,
 * header times, positions and declared sample counts. The path under test goes from bytes through
 * ISOBMFFDocument to boxes, from there by walkBoxes and a visitor to QuickTimeEntry values, and by
 * MetadataSnapshot::fromQuickTime to fields. Many tests enter halfway with a Box built by leaf,
 * which allows contents that a parser would treat as children. Sizes in the expected values are
 * sums of the parts that the builders write.
 */
#include "Moltra/Containers/ISOBMFFDocument.h"
#include "Moltra/Containers/QuickTimeSnapshot.h"
#include "Moltra/Model/MetadataSnapshot.h"
#include "Moltra/Platform/Formatting.h"

#include "Containers/BMFFTestSupport.h"

#include <QLocale>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace moltra;
using namespace bmff;
using Box = ISOBMFFDocument::Box;
using Entry = ISOBMFFDocument::QuickTimeEntry;

namespace {

// Box types are decoded as Latin-1, so the byte 0xA9 at the start of an atom type becomes this one
// character.
const QString copyright = QString(QChar(0xA9));

// The QuickTime text form: 16-bit length, 16-bit language, the text.
QByteArray qtText(const QByteArray& text) { return u16(quint32(text.size())) + u16(0x55C4) + text; }

// Takes exactly four bytes of the type. The children stay unset, which marks the box as a leaf
// with a payload.
Box leaf(const char* type, const QByteArray& payload) {
    Box box;
    box.type = QString::fromLatin1(type, 4);
    box.payload = payload;
    return box;
}

// Four zero bytes of version and flags, the count, then the keys. A key's size includes its own 8
// bytes of size and namespace, so "title" is written with size 13.
QByteArray keysPayload(const QList<QByteArray>& names) {
    QByteArray body = u32(0) + u32(quint32(names.size()));
    for (const QByteArray& name : names)
        body += u32(quint32(8 + name.size())) + QByteArray("mdta") + name;
    return body;
}

// A box header of 8 bytes, the type indicator (1 is UTF-8) and four more bytes come before the
// text, so the atom is 16 bytes longer than its text.
QByteArray dataAtom(const QByteArray& text, quint32 typeIndicator = 1) {
    return box("data", u32(typeIndicator) + u32(0) + text);
}

// The type is four raw bytes: a code such as "covr", or a key number written as u32(1).
QByteArray item(const QByteArray& type, const QByteArray& body) { return u32(quint32(8 + body.size())) + type + body; }

QList<Entry> entriesOf(const QByteArray& file) {
    const ISOBMFFDocument document(file);
    QList<Entry> entries;
    // The visitor appends to the list it was given, so the list has to exist before the walk and
    // is filled when the walk returns.
    ISOBMFFDocument::walkBoxes(document.boxes, std::nullopt, QuickTimeSnapshot::quickTimeEntryVisitor(entries));
    return entries;
}

// Puts the moov contents between an ftyp and a small mdat, so the tests go through a complete
// top-level layout.
QByteArray movie(const QByteArray& moovBody) {
    return join({box("ftyp", QByteArray("qt  ") + u32(0) + QByteArray("qt  ")), box("moov", moovBody),
                 box("mdat", QByteArray(16, '\x11'))});
}

} // namespace

TEST(QuickTimeUserDataText, ReadsTextFormOrWholePayloadOrByteCount) {
    struct Case {
        const char* name;
        QByteArray payload;
        QString expected;
    };
    // Text with a valid length prefix is kept as it is; text taken from the whole payload is
    // trimmed. "  Hello" begins with 0x2020, a length of 8224 that cannot fit, so the whole
    // payload is read. In the row with length 50, the bytes 00 32 00 00 are read as text: the
    // leading zero is trimmed, 0x32 is the digit 2 and the inner zeros stay.
    const Case cases[] = {
        {"length-prefixed", qtText("2024-05-01"), QStringLiteral("2024-05-01")},
        {"length-prefixed kept untrimmed with controls", qtText(" a\tb "), QStringLiteral(" a\tb ")},
        {"four bytes, whatever they hold", QByteArray("abcd"), QStringLiteral("4 bytes")},
        {"plain text whose first bytes are no length", QByteArray("  Hello world \n"), QStringLiteral("Hello world")},
        {"five NUL bytes", QByteArray(5, '\0'), QStringLiteral("5 bytes")},
        {"declared length 0 falls back to the whole payload, NULs trimmed", u16(0) + QByteArray("xxHi\0", 5),
         QStringLiteral("xxHi")},
        {"length running past the payload", u16(50) + u16(0) + QByteArray("Hi"),
         QString::fromUtf8(QByteArray("2\0\0Hi", 5))},
        {"ill-formed UTF-8 is repaired",
         qtText("a\xFF"
                "b"),
         QStringLiteral("a\uFFFDb")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ISOBMFFDocument::userDataText(c.payload), c.expected) << c.name;
}

TEST(QuickTimeUserData, AtomsBecomeLabelledEntries) {
    Box udta;
    udta.type = QStringLiteral("udta");
    // The literal is split after \xA9 because a hexadecimal escape takes in all hexadecimal digits
    // that follow, and the d of "day" is one.
    udta.children = QList<Box>{leaf("\xA9"
                                    "day",
                                    qtText("2024-05-01")),
                               leaf("Xtra", QByteArray("\x01\x02", 2)),
                               leaf("\xA9"
                                    "ART",
                                    qtText("Jane"))};
    Box innerMeta;
    innerMeta.type = QStringLiteral("meta");
    // An empty list of children still makes this a container, unlike a leaf, whose children are
    // unset.
    innerMeta.children = QList<Box>{};
    udta.children->append(innerMeta);

    QList<Entry> entries;
    ISOBMFFDocument::collectQuickTimeEntries(udta, entries);
    ASSERT_EQ(entries.size(), 4);
    // The size 14 is the 4-byte prefix and 10 bytes of text. The key keeps the atom's own type,
    // while label and category come from the atom table.
    EXPECT_EQ(entries[0], (Entry{"qt.udta." + copyright + "day", "Creation Date", "2024-05-01",
                                 MetadataCategory::timestamps, 14, MetadataBlockKind::quickTimeUserData}));
    // An atom with no row in the table still gives an entry, with its type as label, category
    // other and the byte count as value.
    EXPECT_EQ(entries[1], (Entry{"qt.udta.Xtra", QStringLiteral("Atom \u2018Xtra\u2019"), "2 bytes",
                                 MetadataCategory::other, 2, MetadataBlockKind::quickTimeUserData}));
    // Upper-case "ART" is its own row.
    EXPECT_EQ(entries[2].label, QStringLiteral("Artist"));
    EXPECT_EQ(entries[2].category, MetadataCategory::identity);
    // A container child shows as an empty payload; its own contents come when the walk reaches it.
    EXPECT_EQ(entries[3].value, QStringLiteral("0 bytes"));
    EXPECT_EQ(entries[3].byteSize, 0);
}

TEST(QuickTimeUserData, AtomTableHasTwentyNineRowsKeyedByTheirTypes) {
    const auto& table = ISOBMFFDocument::quickTimeAtomTable();
    // A type entered twice would collapse into one key, and this count would show it.
    EXPECT_EQ(table.size(), 29);
    EXPECT_EQ(table.value(copyright + "xyz").label, QStringLiteral("Location"));
    EXPECT_EQ(table.value(copyright + "xyz").category, MetadataCategory::location);
    EXPECT_EQ(table.value(QStringLiteral("gpsc")).label, QStringLiteral("GPS Coordinates"));
    EXPECT_EQ(table.value(QStringLiteral("yrrc")).category, MetadataCategory::timestamps);
    // Asked with contains, because value would return a default row for a missing key and look
    // like a result.
    EXPECT_FALSE(table.contains(copyright + "art"));
}

TEST(QuickTimeUserData, ThreeGPPTextsShowOnlyTheirText) {
    // Version and flags, the packed language "eng", then the value.
    const auto full = [](const QByteArray& value) { return u32(0) + u16(0x15C7) + value; };
    // A byte order mark, four big-endian characters and a 16-bit terminator: 2 + 8 + 2 = 12 bytes.
    const QByteArray utf16 = QByteArray("\xFE\xFF\0T\0r\0i\0p\0\0", 12);
    const struct {
        const char* type;
        QByteArray payload;
        QString expected;
    } cases[] = {
        {"titl", full(QByteArray("FLIR One\0", 9)), QStringLiteral("FLIR One")},
        {"dscp", full(utf16), QStringLiteral("Trip")},
        {"albm", full(QByteArray("Holiday\0\x03", 9)), QStringLiteral("Holiday")}, // then a track number
        {"kywd", full(bytes({2, 5}) + "beach" + bytes({4}) + QByteArray("sun\0", 4)), QStringLiteral("beach, sun")},
        {"yrrc", u32(0) + u16(2024), QStringLiteral("2024")},
        {"gnre", full(QByteArray(1, '\0')), QStringLiteral("7 bytes")},
        // The QuickTime text form of the same atom is not a full box.
        {"cprt", qtText("Acme"), QStringLiteral("Acme")},
    };
    // The "kywd" row holds a count of 2 and then a length before each keyword. The second length
    // includes a closing zero, which must not show. "yrrc" has no language, so its year follows
    // the flags directly. "gnre" has an empty text and falls back to its size, 4 + 2 + 1 = 7. The
    // "cprt" payload starts with 00 04 55 C4, a text length and a language where the full form has
    // zero flags.
    for (const auto& c : cases) {
        Box udta;
        udta.type = QStringLiteral("udta");
        udta.children = QList<Box>{leaf(c.type, c.payload)};
        QList<Entry> entries;
        ISOBMFFDocument::collectQuickTimeEntries(udta, entries);
        ASSERT_EQ(entries.size(), 1);
        EXPECT_EQ(entries[0].value, c.expected) << c.type;
        EXPECT_EQ(entries[0].byteSize, c.payload.size()) << c.type;
    }
}

TEST(QuickTimeUserData, LocationInformationGivesThePosition) {
    // A place name and a role, then longitude, latitude and altitude in 16.16 fixed point, then
    // the astronomical body and notes.
    const auto loci = [](const QByteArray& name, qint32 longitude, qint32 latitude, qint32 altitude) {
        // Longitude is stored before latitude, the reverse of the text form expected below.
        return u32(0) + u16(0x15C7) + name + QByteArray(1, '\0') + bytes({0}) + u32(quint32(longitude))
               + u32(quint32(latitude)) + u32(quint32(altitude)) + QByteArray("earth\0\0", 7);
    };
    // 16.16 fixed point is the value times 65536. Its steps of about 0.000015 are fine enough for
    // four decimals to come back unchanged.
    const QByteArray named =
        loci("Apple Park", qint32(std::lround(-122.009 * 65536)), qint32(std::lround(37.3349 * 65536)), 10 << 16);
    const QByteArray unnamed = loci("", 150 << 16, -(33 << 16), 0);
    // Removes the 7 bytes of body and notes and the 4 of the altitude. Longitude and latitude are
    // still whole, yet the atom gives no position.
    const QByteArray cut = named.left(named.size() - 7 - 4); // no altitude
    const QList<Entry> entries =
        entriesOf(movie(box("udta", box("loci", named) + box("loci", unnamed) + box("loci", cut))));
    ASSERT_EQ(entries.size(), 3);
    // The value is the ISO 6709 text with the place name after the slash. Without a name it ends
    // at the slash, as in the next entry.
    EXPECT_EQ(entries[0], (Entry{"qt.udta.loci", "Location", "+37.3349-122.0090+10.000/ Apple Park",
                                 MetadataCategory::location, named.size(), MetadataBlockKind::quickTimeUserData}));
    EXPECT_EQ(entries[1].value, QStringLiteral("-33.0000+150.0000+0.000/"));
    EXPECT_FALSE(entries[2].value.startsWith(u'+')); // read as an atom without a position

    // The shortened atom comes first and yields no coordinate, so the search has to go on to the
    // second one.
    const MetadataSnapshot snapshot =
        MetadataSnapshot::fromQuickTime(movie(box("udta", box("loci", cut) + box("loci", named))));
    EXPECT_EQ(snapshot.coordinate, (GeoCoordinate{37.3349, -122.009, 10.0}));
}

TEST(QuickTimeMetadataKeys, ReadsNamesUntilTheTableEnds) {
    EXPECT_EQ(ISOBMFFDocument::metadataKeys(leaf("keys", keysPayload({"com.apple.quicktime.make", "title"}))),
              (QStringList{"com.apple.quicktime.make", "title"}));
    // A key whose size is below its own header ends the list there.
    QByteArray shortKey = keysPayload({"first", "second"});
    // The offset passes the table's 8-byte header, the first key's 8-byte header and the 5 letters
    // of "first". The new key claims size 7, less than its own 8 bytes, so "second" cannot be
    // reached although it is intact.
    shortKey.insert(8 + 8 + 5, u32(7) + QByteArray("mdta"));
    // The count has to include the inserted key, or the list could end because of the count and
    // not because of the bad size.
    shortKey.replace(4, 4, u32(3));
    EXPECT_EQ(ISOBMFFDocument::metadataKeys(leaf("keys", shortKey)), QStringList{"first"});
    // A count beyond the limit ignores the whole table.
    QByteArray tooMany = keysPayload({"a"});
    tooMany.replace(4, 4, u32(4097));
    EXPECT_EQ(ISOBMFFDocument::metadataKeys(leaf("keys", tooMany)), QStringList());
    // A table cut short keeps what was read.
    EXPECT_EQ(ISOBMFFDocument::metadataKeys(leaf("keys", keysPayload({"kept", "lost"}).chopped(2))),
              QStringList{"kept"});
    // Four bytes hold the version and flags but no count, which gives an empty list.
    EXPECT_EQ(ISOBMFFDocument::metadataKeys(leaf("keys", u32(0))), QStringList());
}

TEST(QuickTimeMetadataItems, NamesValuesAndSizes) {
    // Items refer to these names by number, starting at 1: u32(1) means names[0].
    const QStringList names{"com.apple.quicktime.location.ISO6709", "com.apple.quicktime.make"};
    const QByteArray payload = join({
        item(u32(1), dataAtom("+37.3349-122.0090+010.000/")), item(u32(2), dataAtom("  Acme \n")),
        item(QByteArray("\xA9nam"), dataAtom("Beach Day")), item(u32(9), dataAtom("x")), // an index with no name
        item(QByteArray("\xA9"
                        "cmt"),
             dataAtom("a\tb")), // control characters
        item(QByteArray("\xA9"
                        "cmt"),
             box("data", QByteArray(7, 'z'))),                      // data atom of size 15
        item(QByteArray("covr"), box("name", QByteArray(12, 'n'))), // first atom not "data"
        item(QByteArray("\xA9lyr"), dataAtom("La la")),             // a code with no row
    });
    const QList<Entry> entries = ISOBMFFDocument::metadataItemEntries(leaf("ilst", payload), names);
    ASSERT_EQ(entries.size(), 8);
    // The size is 8 for the item header, 16 for the data atom before its text and 26 for the text.
    EXPECT_EQ(entries[0], (Entry{"qt.ilst.com.apple.quicktime.location.ISO6709", names[0], "+37.3349-122.0090+010.000/",
                                 MetadataCategory::location, 8 + 16 + 26, MetadataBlockKind::quickTimeMetadata}));
    // Spaces and the line break around a value are trimmed, as "  Acme \n" shows.
    EXPECT_EQ(entries[1].value, QStringLiteral("Acme"));
    EXPECT_EQ(entries[1].category, MetadataCategory::device);
    // Item codes that begin with 0xA9 read as the user-data atoms: "©" and the atom's row.
    EXPECT_EQ(entries[2], (Entry{"qt.ilst." + copyright + "nam", "Title", "Beach Day", MetadataCategory::identity,
                                 8 + 8 + 8 + 9, MetadataBlockKind::quickTimeMetadata}));
    // No name has number 9, so the label is made from the four bytes of the item's type, three
    // zeros and 0x09.
    EXPECT_EQ(entries[3].label, QString::fromUtf8(QByteArray("\0\0\0\x09", 4)));
    // A value that cannot be shown as text gives the size of the item's contents without the item
    // header. Here that is 16 + 3 = 19.
    EXPECT_EQ(entries[4].value, QStringLiteral("19 bytes"));
    // 8 bytes of header and 7 of contents make 15, one short of the 16 that come before any text.
    EXPECT_EQ(entries[5].value, QStringLiteral("15 bytes"));
    // The first atom inside is "name" and not "data", so its 8 + 12 bytes are only counted.
    EXPECT_EQ(entries[6].value, QStringLiteral("20 bytes"));
    EXPECT_EQ(entries[7].key, "qt.ilst." + copyright + "lyr");
    EXPECT_EQ(entries[7].label, QStringLiteral("Atom \u2018") + copyright + QStringLiteral("lyr\u2019"));
    EXPECT_EQ(entries[7].category, MetadataCategory::other);

    // Items that name the same key share one identifier: a long key named by many small items
    // costs its length once, not once per item.
    const QList<Entry> repeated = ISOBMFFDocument::metadataItemEntries(
        leaf("ilst", item(u32(2), QByteArray()).repeated(3)), {"a", QString(100000, u'k')});
    ASSERT_EQ(repeated.size(), 3);
    EXPECT_EQ(repeated[2].key, "qt.ilst." + QString(100000, u'k'));
    // Equal text alone would not prove this: isSharedWith tells whether both strings use the same
    // buffer.
    EXPECT_TRUE(repeated[2].key.isSharedWith(repeated[0].key));
    EXPECT_EQ(repeated[2].category, MetadataCategory::other);
}

TEST(QuickTimeMetadataItems, MalformedListsKeepWhatCameBefore) {
    // A valid item put before most of the broken ones, so an expected count of 1 means that it was
    // kept and the broken rest was dropped.
    const QByteArray good = item(QByteArray("\xA9nam"), dataAtom("Kept"));
    const struct {
        const char* name;
        QByteArray payload;
        qsizetype expected;
    } cases[] = {
        {"item size below its header", good + u32(7) + QByteArray("abcd"), 1},
        {"item running past the list", good + u32(100) + QByteArray("abcd") + QByteArray(4, 'x'), 1},
        {"fewer than 8 bytes left", good + QByteArray(7, 'x'), 1},
        {"data atom claiming more than the item holds",
         item("\xA9"
              "too",
              u32(400) + QByteArray("data") + QByteArray(8, '\0') + "Hi"),
         1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ISOBMFFDocument::metadataItemEntries(leaf("ilst", c.payload), {}).size(), c.expected) << c.name;
    // The data atom's declared size is cut to the bytes the item holds.
    EXPECT_EQ(ISOBMFFDocument::metadataItemEntries(leaf("ilst", cases[3].payload), {}).value(0).value,
              QStringLiteral("Hi"));
}

// Where two rules fit, the order decides: "camera.serialNumber" names one device and is identity
// before it is device, while "location.serial" stays a location. Words such as "Encoder" and
// "Artist" match in either case, but four-character codes match exactly, so "aART" is identity and
// "AART" is other.
TEST(QuickTimeMetadataItems, KeyCategoriesByTheLastComponent) {
    // The vendor's domain names no category: "com.apple.quicktime." would make every key a
    // timestamp. Location keywords count anywhere, since phones nest their location keys.
    const struct {
        const char* name;
        MetadataCategory expected;
    } cases[] = {
        {"com.apple.quicktime.location.ISO6709", MetadataCategory::location},
        {"com.apple.quicktime.location.name", MetadataCategory::location},
        {"com.apple.quicktime.location.accuracy.horizontal", MetadataCategory::location},
        {"com.apple.quicktime.make", MetadataCategory::device},
        {"com.apple.quicktime.camera.lens_model", MetadataCategory::device},
        {"com.apple.quicktime.creationdate", MetadataCategory::timestamps},
        {"com.apple.quicktime.software", MetadataCategory::software},
        {"com.apple.quicktime.artist", MetadataCategory::identity},
        {"com.apple.quicktime.author", MetadataCategory::identity},
        {"com.apple.quicktime.comment", MetadataCategory::identity},
        {"com.apple.quicktime.displayname", MetadataCategory::identity},
        {"com.apple.quicktime.content.identifier", MetadataCategory::other},
        {"com.apple.quicktime.full-frame-rate-playback-intent", MetadataCategory::other},
        {"com.example.GPSCoordinates", MetadataCategory::location},
        {"Encoder", MetadataCategory::software},
        {"com.android.version", MetadataCategory::software},
        {"com.android.capture.fps", MetadataCategory::other},
        {"Artist", MetadataCategory::identity},
        {"genre", MetadataCategory::other},
        // Keys and item codes that name a person, a file or one device instance.
        {"com.apple.quicktime.director", MetadataCategory::identity},
        {"com.apple.quicktime.producer", MetadataCategory::identity},
        {"com.apple.quicktime.publisher", MetadataCategory::identity},
        {"com.apple.proapps.clipFileName", MetadataCategory::identity},
        {"com.example.camera.serialNumber", MetadataCategory::identity},
        {"com.example.cameraOwner", MetadataCategory::identity},
        {"com.example.location.serial", MetadataCategory::location},
        {"aART", MetadataCategory::identity},
        {"soar", MetadataCategory::identity},
        {"perf", MetadataCategory::identity},
        {"\u00A9prd", MetadataCategory::identity},
        {"AART", MetadataCategory::other},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ISOBMFFDocument::metadataKeyCategory(QString::fromUtf8(c.name)), c.expected) << c.name;
}

// User-data atoms outside the table that name a person, a file or a camera are identity by their
// code or, for GoPro's metadata stream, by the serial number it holds; their label stays.
TEST(QuickTimeEntries, VendorAtomsThatNameTheCameraOrAPerson) {
    // The CASN record holds 14 characters, filled up with two zero bytes to a multiple of four.
    // The second GPMF atom below has a MINF record but no CASN, and its category stays other.
    const QByteArray gpmf("DEVC\0\x01\0\x1C"
                          "CASNc\x01\0\x0E"
                          "C3221324657219\0\0",
                          32);
    // Nikon's tags: records of a 32-bit tag, a type (text unless given), a count and the text.
    struct Record {
        quint32 tag;
        QByteArray text;
        quint16 type = 2;
    };
    const auto nikon = [](const QList<Record>& records) {
        QByteArray tags;
        for (const Record& record : records) {
            // The closing zero is part of the value and is counted in the record's size, so
            // "NIKON" is written with count 6.
            const QByteArray value = record.text + '\0';
            // The four parts are written as big-endian 16-bit numbers. The tag is split into its
            // upper and lower halves so that the same step serves for all of them.
            for (const quint32 part :
                 {record.tag >> 16, record.tag & 0xFFFF, quint32(record.type), quint32(value.size())})
                tags.append(char(part >> 8)).append(char(part & 0xFF));
            tags += value;
        }
        return box("NCHD", QByteArray("\x02\x00\x00\x00", 4)) + box("NCTG", tags);
    };
    // The three NCDT atoms differ in their second record: a number, which makes the atom identity;
    // only spaces, which names nothing; and a number under another tag after a record of type 99,
    // which leaves the atom as other.
    const QByteArray file = movie(join({
        box("mvhd", QByteArray(20, '\0')),
        box("udta", box("SNum", "AB123") + box("\xA9prd", qtText("Jane")) + box("GPMF", gpmf)
                        + box("GPMF", QByteArray("DEVC\0\x01\0\x08MINFc\x01\0\x04HERO", 20))
                        + box("Xtra", QByteArray("\x01\x02", 2))),
        box("udta", box("NCDT", nikon({{0x0110010F, "NIKON"}, {0x0110A431, "3001234"}}))
                        + box("NCDT", nikon({{0x0110010F, "NIKON"}, {0x0110A431, "       "}}))
                        + box("NCDT", nikon({{0x0110010F, "NIKON", 99}, {0x0110A435, "3001234"}}))),
    }));
    QStringList found;
    for (const Entry& entry : entriesOf(file))
        found.append(entry.label + u' ' + rawValue(entry.category));
    // Entries follow the file order across both udta boxes. The label remains "Atom" with the type
    // even where the contents decide the category.
    EXPECT_EQ(
        found,
        (QStringList{QStringLiteral("Atom \u2018SNum\u2019 identity"),
                     QStringLiteral("Atom \u2018\u00A9prd\u2019 identity"),
                     QStringLiteral("Atom \u2018GPMF\u2019 identity"), QStringLiteral("Atom \u2018GPMF\u2019 other"),
                     QStringLiteral("Atom \u2018Xtra\u2019 other"), QStringLiteral("Atom \u2018NCDT\u2019 identity"),
                     QStringLiteral("Atom \u2018NCDT\u2019 other"), QStringLiteral("Atom \u2018NCDT\u2019 other")}));
}

TEST(QuickTimeMetadataItems, ControlCharacters) {
    // Tab, carriage return and zero count as control characters; line feed and 0x7F do not. The
    // item value "a\tb" above is shown as a byte count, while a line break does not have that
    // effect.
    EXPECT_TRUE(ISOBMFFDocument::hasControlCharacters(QStringLiteral("a\tb")));
    EXPECT_TRUE(ISOBMFFDocument::hasControlCharacters(QStringLiteral("a\rb")));
    EXPECT_TRUE(ISOBMFFDocument::hasControlCharacters(QString(QChar(0))));
    EXPECT_FALSE(ISOBMFFDocument::hasControlCharacters(QStringLiteral("a\nb")));
    // The literal is split because the b would otherwise be read as part of the hexadecimal
    // escape.
    EXPECT_FALSE(ISOBMFFDocument::hasControlCharacters(QStringLiteral("a\x7F"
                                                                      "b")));
}

TEST(QuickTimeEntries, WalkFindsUserDataInMovieAndTrackAndMetadataItems) {
    const QByteArray location = qtText("+10.0+020.0/");
    // Puts the same location atom in a track and in the movie, and metadata both inside the user
    // data and directly in moov. Only the second meta box has a key table, and its item uses
    // number 1 of that table.
    const QByteArray file = movie(join({
        box("mvhd", QByteArray(20, '\0')),
        box("trak", box("udta", box("\xA9xyz", location))),
        box("udta",
            box("\xA9xyz", location)
                + box("meta", fullBox("hdlr", 0, QByteArray(20, '\0')) + box("ilst", item("\xA9nam", dataAtom("T"))))),
        box("meta", box("hdlr", QByteArray(24, '\0')) + box("keys", keysPayload({"com.apple.quicktime.make"}))
                        + box("ilst", item(u32(1), dataAtom("Acme")))),
    }));
    const QList<Entry> entries = entriesOf(file);
    QStringList keys;
    for (const Entry& entry : entries)
        keys.append(entry.key);
    const QString xyz = "qt.udta." + copyright + "xyz";
    // The meta box inside udta appears twice in effect: once as an atom of udta, and then through
    // its own item when the walk enters it.
    EXPECT_EQ(keys, (QStringList{xyz, xyz, "qt.udta.meta", "qt.ilst." + copyright + "nam",
                                 "qt.ilst.com.apple.quicktime.make"}));
    EXPECT_EQ(entries.last().value, QStringLiteral("Acme"));
}

TEST(QuickTimeHeaderTimes, OneFieldWithTheEarliestCreationTime) {
    const QDateTime epoch(QDate(1904, 1, 1), QTime(0, 0), QTimeZone::utc());
    const QDateTime recorded(QDate(2024, 5, 1), QTime(10, 20, 30), QTimeZone::utc());
    // Movie times count seconds from the start of 1904. This one is 3797403630, which fits an
    // unsigned 32-bit field but not a signed one, so version 0 headers can hold it.
    const quint64 seconds = quint64(epoch.secsTo(recorded));
    // Version 0 holds 32-bit times after the version and flags, version 1 64-bit ones.
    const auto v0 = [](const char* type, quint64 creation, quint64 modification) {
        return box(type, u32(0) + u32(quint32(creation)) + u32(quint32(modification)) + u32(1000) + u32(0));
    };
    // The leading 0x01000000 is version 1 with no flags. Both times then take 8 bytes instead of
    // 4, which moves everything behind them.
    const auto v1 = [](const char* type, quint64 creation, quint64 modification) {
        return box(type, u32(0x01000000) + u64(creation) + u64(modification) + u32(1000) + u64(0));
    };
    // Nests the three headers where they belong: mvhd in moov, tkhd in trak, mdhd in the track's
    // mdia.
    const auto headers = [](const QByteArray& mvhd, const QByteArray& tkhd, const QByteArray& mdhd) {
        return movie(mvhd + box("trak", tkhd + box("mdia", mdhd)));
    };
    // The boxes are used only during this call, so the temporary document lives long enough; the
    // result is an entry of its own.
    const auto entryOf = [](const QByteArray& file) {
        return ISOBMFFDocument::headerTimesEntry(ISOBMFFDocument(file).boxes);
    };

    // The track header has the earliest time, one minute before the movie header. The media
    // header's zero must not win as the smallest number.
    const auto earliest =
        entryOf(headers(v0("mvhd", seconds + 60, seconds + 90), v1("tkhd", seconds, seconds + 90), v0("mdhd", 0, 0)));
    ASSERT_TRUE(earliest);
    // The size adds up both times of all three headers: 8 bytes for version 0, 16 for version 1
    // and 8 again. The media header counts although its times are zero.
    EXPECT_EQ(*earliest, (Entry{"qt.headerTimes", "Recording Time", Formatting::mediumDateMediumTime(recorded),
                                MetadataCategory::timestamps, 8 + 16 + 8, MetadataBlockKind::containerOther}));
    // Creation times of zero are unknown: the modification time is what is left to show.
    EXPECT_EQ(entryOf(headers(v0("mvhd", 0, seconds), v0("tkhd", 0, 0), v0("mdhd", 0, 0)))->value,
              Formatting::mediumDateMediumTime(recorded));
    // When creation and modification times are zero in all three headers there is nothing to show,
    // so no entry is made.
    EXPECT_FALSE(entryOf(headers(v0("mvhd", 0, 0), v1("tkhd", 0, 0), v0("mdhd", 0, 0))));
    // A version without a known layout, and a header too short for its times, are not read.
    EXPECT_FALSE(entryOf(headers(box("mvhd", u32(0x02000000) + u64(seconds) + u64(seconds)),
                                 box("tkhd", u32(0) + u32(1)), v0("mdhd", 0, 0))));
    // A time past the year 9999 is shown as its number of seconds.
    EXPECT_EQ(entryOf(headers(v1("mvhd", ~quint64(0), 0), v0("tkhd", 0, 0), v0("mdhd", 0, 0)))->value,
              QString::number(~quint64(0)));

    const MetadataSnapshot snapshot =
        MetadataSnapshot::fromQuickTime(headers(v0("mvhd", seconds, seconds), v0("tkhd", 0, 0), v0("mdhd", 0, 0)));
    ASSERT_FALSE(snapshot.fields.isEmpty());
    // The header times come before any other field of the snapshot.
    EXPECT_EQ(snapshot.fields[0].identifier, QStringLiteral("qt.headerTimes"));
    EXPECT_EQ(snapshot.fields[0].category, MetadataCategory::timestamps);
}

TEST(QuickTimeISO6709, ReadsSignedNumbersAtTheStart) {
    // Latitude and longitude need a sign and an altitude is optional; text after the numbers, such
    // as a reference system, is ignored. The limits 90 and 180 are still accepted. Zero for both
    // counts as no position. A dot needs digits after it, and a leading space or a decimal comma
    // makes the text unreadable.
    const struct {
        const char* text;
        std::optional<GeoCoordinate> expected;
    } cases[] = {
        {"+37.3349-122.0090+010.000/", GeoCoordinate{37.3349, -122.009, 10.0}},
        {"+37.3349-122.0090/", GeoCoordinate{37.3349, -122.009, std::nullopt}},
        {"-33.8688+151.2093CRSWGS_84/", GeoCoordinate{-33.8688, 151.2093, std::nullopt}},
        {"+48+002-5/", GeoCoordinate{48, 2, -5.0}},
        {"+90.0000+180.0000/", GeoCoordinate{90, 180, std::nullopt}},
        {"37.3349-122.0090/", std::nullopt},
        {" +37.3349-122.0090/", std::nullopt},
        {"+00.0000+000.0000/", std::nullopt},
        {"+91.0000-122.0000/", std::nullopt},
        {"+10.0000-180.5/", std::nullopt},
        {"+37,3349-122,0090/", std::nullopt},
        {"+1.-2/", std::nullopt},
        {"+37.3349-122.0090\xD9\xA3/", std::nullopt}, // a digit of another script runs on
        {"", std::nullopt},
        {"5 bytes", std::nullopt},
    };
    // German writes a decimal comma, so a parser that followed the default locale would treat
    // these numbers differently from the C locale.
    for (const QLocale& locale : {QLocale(QLocale::C), QLocale(QLocale::German, QLocale::Germany)}) {
        QLocale::setDefault(locale);
        for (const auto& c : cases)
            EXPECT_EQ(QuickTimeSnapshot::iso6709Coordinate(QString::fromUtf8(c.text)), c.expected) << c.text;
    }
    // The default locale belongs to the whole process, so the German one must not stay in force
    // for tests that run later.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

TEST(QuickTimeSnapshot, UnreadableMovie) {
    // No box; a box shorter than its header.
    for (const QByteArray& input : {QByteArray(), QByteArray("\0\0\0\x04moov", 8)}) {
        // Unreadable input does not throw: the snapshot still has its kind and byte count, with a
        // warning in place of fields.
        const MetadataSnapshot snapshot = MetadataSnapshot::fromQuickTime(input);
        EXPECT_EQ(snapshot.kind, ContainerKind::quickTime);
        EXPECT_EQ(snapshot.byteCount, input.size());
        EXPECT_TRUE(snapshot.fields.isEmpty());
        EXPECT_EQ(snapshot.capability, RemovalCapability::unsupported);
        EXPECT_EQ(snapshot.warnings, QStringList{"This movie's structure could not be read."});
        EXPECT_FALSE(snapshot.coordinate);
    }
}

TEST(QuickTimeSnapshot, FieldsAndThePositionOfTheFirstReadableLocation) {
    // Two atoms that give no position stand before the readable one, and another readable one
    // follows it. All five atoms become fields, whether or not they gave a position.
    const QByteArray file = movie(join({
        box("udta", join({box("loci", QByteArray("\0\0\x15\xC7\0\0\x01\x02\x03", 9)), // binary, no text
                          box("\xA9xyz", qtText("+91.0000+010.0000/")),               // out of range
                          box("\xA9xyz", qtText("+37.3349-122.0090+010.000/")),
                          box("\xA9xyz", qtText("+01.0000+001.0000/")), box("\xA9mak", qtText("Acme"))})),
    }));
    const MetadataSnapshot snapshot = MetadataSnapshot::fromQuickTime(file);
    EXPECT_EQ(snapshot.kind, ContainerKind::quickTime);
    EXPECT_EQ(snapshot.byteCount, file.size());
    EXPECT_EQ(snapshot.capability, RemovalCapability::lossless);
    ASSERT_EQ(snapshot.fields.size(), 5);
    // The field size is that of the atom's payload, 4 bytes of prefix and 4 of text, without the
    // box header.
    EXPECT_EQ(snapshot.fields[4],
              (MetadataField{"qt.udta." + copyright + "mak", "Camera Make", "Acme", MetadataCategory::device,
                             MetadataBlockKind::quickTimeUserData, 8, std::nullopt, false}));
    // The position is neither the latitude of 91, which is skipped, nor the later
    // +01.0000+001.0000.
    EXPECT_EQ(snapshot.coordinate, (GeoCoordinate{37.3349, -122.009, 10.0}));
    EXPECT_TRUE(snapshot.warnings.isEmpty());
    EXPECT_FALSE(snapshot.captureDate);
    EXPECT_FALSE(snapshot.pixelWidth);
}

TEST(QuickTimeSnapshot, PlainAndFragmentedMovies) {
    // The movie header is all zeros, so its times are unknown and even the header-times field is
    // absent.
    const MetadataSnapshot plain = MetadataSnapshot::fromQuickTime(movie(box("mvhd", QByteArray(20, '\0'))));
    EXPECT_TRUE(plain.fields.isEmpty());
    EXPECT_EQ(plain.capability, RemovalCapability::lossless);
    EXPECT_FALSE(plain.coordinate);
    EXPECT_TRUE(plain.warnings.isEmpty());

    // A moof box after the movie marks it as fragmented. That adds a warning but leaves the
    // capability at lossless.
    const MetadataSnapshot fragmented = MetadataSnapshot::fromQuickTime(
        movie(box("mvhd", QByteArray(20, '\0'))) + box("moof", fullBox("mfhd", 0, u32(1))) + box("mdat", "x"));
    EXPECT_EQ(fragmented.capability, RemovalCapability::lossless);
    EXPECT_EQ(fragmented.warnings, QStringList{"This is a fragmented movie. Moltra will fall back to a safer method if "
                                               "chunk offsets cannot be recomputed exactly."});
}

// What a demuxer would index: the samples of every size table and fragment run, however few
// bytes declare them.
TEST(QuickTimeSamples, EveryTableAndFragmentRunCountsItsDeclaredSamples) {
    // A common sample size of 16 needs no list of sizes, so a 12-byte payload declares five
    // million samples.
    const QByteArray stsz = fullBox("stsz", 0, u32(16) + u32(5'000'000));
    // Seven samples are declared with 8-bit sizes that are not there. The declared count is used
    // all the same.
    const QByteArray stz2 = fullBox("stz2", 0, u32(8) + u32(7));
    const QByteArray trun = fullBox("trun", 0, u32(11));
    // Only two of the count's four bytes are present, so this table adds nothing.
    const QByteArray cutShort = fullBox("stsz", 0, u32(16) + u16(9));
    const QByteArray movie = box("moov", box("trak", box("mdia", box("minf", box("stbl", stsz))))
                                             + box("trak", box("mdia", box("minf", box("stbl", stz2 + cutShort)))))
                             + box("moof", box("traf", trun) + box("traf", trun));
    // Both fragment runs are counted, 11 samples each, which gives 5000029 together with the two
    // size tables.
    EXPECT_EQ(ISOBMFFDocument::declaredSampleCount(ISOBMFFDocument(movie).boxes), 5'000'000 + 7 + 2 * 11);
}

// A track may declare its samples through its chunk table alone (uncompressed sound, with a size
// table of count 0): samples per chunk times the chunks of each run, the last run reaching the last
// chunk. A track counts whichever of its two tables declares more, as a demuxer indexes by one.
TEST(QuickTimeSamples, ChunkTablesCountSamplesPerChunkTimesTheChunksOfEachRun) {
    // The declared number of runs is passed separately, so a table can claim more runs than it
    // holds. The third number of a run is the sample description, which plays no part in the
    // count.
    const auto stsc = [](std::initializer_list<std::pair<quint32, quint32>> runs, quint32 declared) {
        QByteArray entries;
        for (const auto& [first, perChunk] : runs)
            entries += u32(first) + u32(perChunk) + u32(1);
        return fullBox("stsc", 0, u32(declared) + entries);
    };
    // Only the number of chunks is written, without any offsets, because the count needs nothing
    // else.
    const auto stco = [](quint32 chunks) { return fullBox("stco", 0, u32(chunks)); };
    const auto stsz = [](quint32 samples) { return fullBox("stsz", 0, u32(1) + u32(samples)); };
    const auto track = [](const QByteArray& tables) {
        return box("trak", box("mdia", box("minf", box("stbl", tables))));
    };
    // With runs {1, 10} and {4, 20} over 6 chunks, chunks 1 to 3 hold 10 samples and 4 to 6 hold
    // 20, so 90. With {3, 5} and {2, 7} over 4 chunks, the first run covers 3 and 4 and the second
    // 2 to 4, so 10 + 21 = 31. The first row gives 4294967294, which needs a 64-bit sum. In the
    // last row the second track has no stsc, so its 50 chunks add nothing and its size table gives
    // 5.
    const struct {
        const char* name;
        QByteArray tracks;
        qint64 samples;
    } cases[] = {
        {"one run over every chunk", track(stsc({{1, 0x7FFFFFFF}}, 1) + stsz(0) + stco(2)), 2 * qint64(0x7FFFFFFF)},
        {"runs ending where the next begins", track(stsc({{1, 10}, {4, 20}}, 2) + stco(6)), 3 * 10 + 3 * 20},
        {"a run the next does not follow reaches the last chunk", track(stsc({{3, 5}, {2, 7}}, 2) + stco(4)),
         2 * 5 + 3 * 7},
        {"the larger of size table and chunk table", track(stsc({{1, 1}}, 1) + stsz(100) + stco(10)), 100},
        {"entries declared but not there count nothing", track(stsc({{1, 3}}, 1000) + stco(2)), 6},
        {"the 64-bit chunk table", track(stsc({{1, 9}}, 1) + fullBox("co64", 0, u32(3))), 27},
        {"each track on its own", track(stsc({{1, 4}}, 1) + stco(2)) + track(stsz(5) + stco(50)), 8 + 5},
    };
    for (const auto& c : cases) {
        // Adds the row's name to a failure message, since the loop runs the same assertion for all
        // rows.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ISOBMFFDocument::declaredSampleCount(ISOBMFFDocument(box("moov", c.tracks)).boxes), c.samples);
    }
}
