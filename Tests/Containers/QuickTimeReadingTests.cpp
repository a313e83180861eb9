#include "Moltra/Containers/ISOBMFFDocument.h"
#include "Moltra/Containers/QuickTimeSnapshot.h"
#include "Moltra/Model/MetadataSnapshot.h"

#include "Containers/BMFFTestSupport.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace moltra;
using namespace bmff;
using Box = ISOBMFFDocument::Box;
using Entry = ISOBMFFDocument::QuickTimeEntry;

namespace {

const QString copyright = QString(QChar(0xA9));

// The QuickTime text form: 16-bit length, 16-bit language, the text.
QByteArray qtText(const QByteArray& text) { return u16(quint32(text.size())) + u16(0x55C4) + text; }

Box leaf(const char* type, const QByteArray& payload) {
    Box box;
    box.type = QString::fromLatin1(type, 4);
    box.payload = payload;
    return box;
}

QByteArray keysPayload(const QList<QByteArray>& names) {
    QByteArray body = u32(0) + u32(quint32(names.size()));
    for (const QByteArray& name : names)
        body += u32(quint32(8 + name.size())) + QByteArray("mdta") + name;
    return body;
}

QByteArray dataAtom(const QByteArray& text, quint32 typeIndicator = 1) {
    return box("data", u32(typeIndicator) + u32(0) + text);
}

QByteArray item(const QByteArray& type, const QByteArray& body) { return u32(quint32(8 + body.size())) + type + body; }

QList<Entry> entriesOf(const QByteArray& file) {
    const ISOBMFFDocument document(file);
    QList<Entry> entries;
    ISOBMFFDocument::walkBoxes(document.boxes, std::nullopt, QuickTimeSnapshot::quickTimeEntryVisitor(entries));
    return entries;
}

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
        {"ill-formed UTF-8 is repaired", qtText("a\xFF" "b"), QStringLiteral("a\uFFFDb")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ISOBMFFDocument::userDataText(c.payload), c.expected) << c.name;
}

TEST(QuickTimeUserData, AtomsBecomeLabelledEntries) {
    Box udta;
    udta.type = QStringLiteral("udta");
    udta.children = QList<Box>{leaf("\xA9" "day", qtText("2024-05-01")), leaf("Xtra", QByteArray("\x01\x02", 2)),
                               leaf("\xA9" "ART", qtText("Jane"))};
    Box innerMeta;
    innerMeta.type = QStringLiteral("meta");
    innerMeta.children = QList<Box>{};
    udta.children->append(innerMeta);

    QList<Entry> entries;
    ISOBMFFDocument::collectQuickTimeEntries(udta, entries);
    ASSERT_EQ(entries.size(), 4);
    EXPECT_EQ(entries[0], (Entry{"qt.udta." + copyright + "day", "Creation Date", "2024-05-01",
                                 MetadataCategory::timestamps, 14, MetadataBlockKind::quickTimeUserData}));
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
    EXPECT_EQ(table.size(), 29);
    EXPECT_EQ(table.value(copyright + "xyz").label, QStringLiteral("Location"));
    EXPECT_EQ(table.value(copyright + "xyz").category, MetadataCategory::location);
    EXPECT_EQ(table.value(QStringLiteral("gpsc")).label, QStringLiteral("GPS Coordinates"));
    EXPECT_EQ(table.value(QStringLiteral("yrrc")).category, MetadataCategory::timestamps);
    EXPECT_FALSE(table.contains(copyright + "art"));
}

TEST(QuickTimeMetadataKeys, ReadsNamesUntilTheTableEnds) {
    EXPECT_EQ(ISOBMFFDocument::metadataKeys(leaf("keys", keysPayload({"com.apple.quicktime.make", "title"}))),
              (QStringList{"com.apple.quicktime.make", "title"}));
    // A key whose size is below its own header ends the list there.
    QByteArray shortKey = keysPayload({"first", "second"});
    shortKey.insert(8 + 8 + 5, u32(7) + QByteArray("mdta"));
    shortKey.replace(4, 4, u32(3));
    EXPECT_EQ(ISOBMFFDocument::metadataKeys(leaf("keys", shortKey)), QStringList{"first"});
    // A count beyond the limit ignores the whole table.
    QByteArray tooMany = keysPayload({"a"});
    tooMany.replace(4, 4, u32(4097));
    EXPECT_EQ(ISOBMFFDocument::metadataKeys(leaf("keys", tooMany)), QStringList());
    // A table cut short keeps what was read.
    EXPECT_EQ(ISOBMFFDocument::metadataKeys(leaf("keys", keysPayload({"kept", "lost"}).chopped(2))), QStringList{"kept"});
    EXPECT_EQ(ISOBMFFDocument::metadataKeys(leaf("keys", u32(0))), QStringList());
}

TEST(QuickTimeMetadataItems, NamesValuesAndSizes) {
    const QStringList names{"com.apple.quicktime.location.ISO6709", "com.apple.quicktime.make"};
    const QByteArray payload = join({
        item(u32(1), dataAtom("+37.3349-122.0090+010.000/")),
        item(u32(2), dataAtom("  Acme \n")),
        item(QByteArray("\xA9nam"), dataAtom("Beach Day")),
        item(u32(9), dataAtom("x")),                        // an index with no name
        item(QByteArray("\xA9" "cmt"), dataAtom("a\tb")),   // control characters
        item(QByteArray("\xA9" "cmt"), box("data", QByteArray(7, 'z'))),  // data atom of size 15
        item(QByteArray("covr"), box("name", QByteArray(12, 'n'))),       // first atom not "data"
    });
    const QList<Entry> entries = ISOBMFFDocument::metadataItemEntries(leaf("ilst", payload), names);
    ASSERT_EQ(entries.size(), 7);
    EXPECT_EQ(entries[0], (Entry{"qt.ilst.com.apple.quicktime.location.ISO6709", names[0], "+37.3349-122.0090+010.000/",
                                 MetadataCategory::location, 8 + 16 + 26, MetadataBlockKind::quickTimeMetadata}));
    EXPECT_EQ(entries[1].value, QStringLiteral("Acme"));
    EXPECT_EQ(entries[1].category, MetadataCategory::device);
    EXPECT_EQ(entries[2].key, QStringLiteral("qt.ilst.\uFFFDnam"));
    EXPECT_EQ(entries[2].label, QStringLiteral("\uFFFDnam"));
    EXPECT_EQ(entries[2].value, QStringLiteral("Beach Day"));
    EXPECT_EQ(entries[2].category, MetadataCategory::other);
    EXPECT_EQ(entries[3].label, QString::fromUtf8(QByteArray("\0\0\0\x09", 4)));
    EXPECT_EQ(entries[4].value, QStringLiteral("19 bytes"));
    EXPECT_EQ(entries[5].value, QStringLiteral("15 bytes"));
    EXPECT_EQ(entries[6].value, QStringLiteral("20 bytes"));

    // Items that name the same key share one identifier: a long key named by many small items
    // costs its length once, not once per item.
    const QList<Entry> repeated = ISOBMFFDocument::metadataItemEntries(
        leaf("ilst", item(u32(2), QByteArray()).repeated(3)), {"a", QString(100000, u'k')});
    ASSERT_EQ(repeated.size(), 3);
    EXPECT_EQ(repeated[2].key, "qt.ilst." + QString(100000, u'k'));
    EXPECT_TRUE(repeated[2].key.isSharedWith(repeated[0].key));
    EXPECT_EQ(repeated[2].category, MetadataCategory::other);
}

TEST(QuickTimeMetadataItems, MalformedListsKeepWhatCameBefore) {
    const QByteArray good = item(QByteArray("\xA9nam"), dataAtom("Kept"));
    const struct {
        const char* name;
        QByteArray payload;
        qsizetype expected;
    } cases[] = {
        {"item size below its header", good + u32(7) + QByteArray("abcd"), 1},
        {"item running past the list", good + u32(100) + QByteArray("abcd") + QByteArray(4, 'x'), 1},
        {"fewer than 8 bytes left", good + QByteArray(7, 'x'), 1},
        {"data atom claiming more than the item holds", item("\xA9" "too", u32(400) + QByteArray("data") + QByteArray(8, '\0') + "Hi"), 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ISOBMFFDocument::metadataItemEntries(leaf("ilst", c.payload), {}).size(), c.expected) << c.name;
    // The data atom's declared size is cut to the bytes the item holds.
    EXPECT_EQ(ISOBMFFDocument::metadataItemEntries(leaf("ilst", cases[3].payload), {}).value(0).value, QStringLiteral("Hi"));
}

TEST(QuickTimeMetadataItems, KeyCategoriesByKeyword) {
    const struct {
        const char* name;
        MetadataCategory expected;
    } cases[] = {
        {"com.apple.quicktime.location.ISO6709", MetadataCategory::location},
        {"com.apple.quicktime.make", MetadataCategory::device},
        {"com.apple.quicktime.model", MetadataCategory::device},
        {"com.apple.quicktime.software", MetadataCategory::timestamps},  // "quicktime" holds "time"
        {"com.apple.quicktime.artist", MetadataCategory::timestamps},
        {"com.example.GPSCoordinates", MetadataCategory::location},
        {"Encoder", MetadataCategory::software},
        {"com.android.version", MetadataCategory::software},
        {"Artist", MetadataCategory::identity},
        {"\xEF\xBF\xBDnam", MetadataCategory::other},
        {"genre", MetadataCategory::other},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ISOBMFFDocument::metadataKeyCategory(QString::fromUtf8(c.name)), c.expected) << c.name;
}

TEST(QuickTimeMetadataItems, ControlCharacters) {
    EXPECT_TRUE(ISOBMFFDocument::hasControlCharacters(QStringLiteral("a\tb")));
    EXPECT_TRUE(ISOBMFFDocument::hasControlCharacters(QStringLiteral("a\rb")));
    EXPECT_TRUE(ISOBMFFDocument::hasControlCharacters(QString(QChar(0))));
    EXPECT_FALSE(ISOBMFFDocument::hasControlCharacters(QStringLiteral("a\nb")));
    EXPECT_FALSE(ISOBMFFDocument::hasControlCharacters(QStringLiteral("a\x7F" "b")));
}

TEST(QuickTimeEntries, WalkFindsUserDataInMovieAndTrackAndMetadataItems) {
    const QByteArray location = qtText("+10.0+020.0/");
    const QByteArray file = movie(join({
        box("mvhd", QByteArray(20, '\0')),
        box("trak", box("udta", box("\xA9xyz", location))),
        box("udta", box("\xA9xyz", location) + box("meta", fullBox("hdlr", 0, QByteArray(20, '\0')) +
                                                                box("ilst", item("\xA9nam", dataAtom("T"))))),
        box("meta", box("hdlr", QByteArray(24, '\0')) + box("keys", keysPayload({"com.apple.quicktime.make"})) +
                        box("ilst", item(u32(1), dataAtom("Acme")))),
    }));
    const QList<Entry> entries = entriesOf(file);
    QStringList keys;
    for (const Entry& entry : entries)
        keys.append(entry.key);
    const QString xyz = "qt.udta." + copyright + "xyz";
    EXPECT_EQ(keys, (QStringList{xyz, xyz, "qt.udta.meta", "qt.ilst.\uFFFDnam", "qt.ilst.com.apple.quicktime.make"}));
    EXPECT_EQ(entries.last().value, QStringLiteral("Acme"));
}

TEST(QuickTimeISO6709, ReadsSignedNumbersAtTheStart) {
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
        {"+37.3349-122.0090\xD9\xA3/", std::nullopt},  // a digit of another script runs on
        {"", std::nullopt},
        {"5 bytes", std::nullopt},
    };
    for (const QLocale& locale : {QLocale(QLocale::C), QLocale(QLocale::German, QLocale::Germany)}) {
        QLocale::setDefault(locale);
        for (const auto& c : cases)
            EXPECT_EQ(QuickTimeSnapshot::iso6709Coordinate(QString::fromUtf8(c.text)), c.expected) << c.text;
    }
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

TEST(QuickTimeSnapshot, UnreadableMovie) {
    for (const QByteArray& input : {QByteArray(), QByteArray("\0\0\0\x20moov", 8)}) {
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
    const QByteArray file = movie(join({
        box("udta", join({box("loci", QByteArray("\0\0\x15\xC7\0\0\x01\x02\x03", 9)),  // binary, no text
                          box("\xA9xyz", qtText("+91.0000+010.0000/")),               // out of range
                          box("\xA9xyz", qtText("+37.3349-122.0090+010.000/")),
                          box("\xA9xyz", qtText("+01.0000+001.0000/")),
                          box("\xA9mak", qtText("Acme"))})),
    }));
    const MetadataSnapshot snapshot = MetadataSnapshot::fromQuickTime(file);
    EXPECT_EQ(snapshot.kind, ContainerKind::quickTime);
    EXPECT_EQ(snapshot.byteCount, file.size());
    EXPECT_EQ(snapshot.capability, RemovalCapability::lossless);
    ASSERT_EQ(snapshot.fields.size(), 5);
    EXPECT_EQ(snapshot.fields[4], (MetadataField{"qt.udta." + copyright + "mak", "Camera Make", "Acme",
                                                 MetadataCategory::device, MetadataBlockKind::quickTimeUserData, 8,
                                                 std::nullopt, false}));
    EXPECT_EQ(snapshot.coordinate, (GeoCoordinate{37.3349, -122.009, 10.0}));
    EXPECT_TRUE(snapshot.warnings.isEmpty());
    EXPECT_FALSE(snapshot.captureDate);
    EXPECT_FALSE(snapshot.pixelWidth);
}

TEST(QuickTimeSnapshot, PlainAndFragmentedMovies) {
    const MetadataSnapshot plain = MetadataSnapshot::fromQuickTime(movie(box("mvhd", QByteArray(20, '\0'))));
    EXPECT_TRUE(plain.fields.isEmpty());
    EXPECT_EQ(plain.capability, RemovalCapability::lossless);
    EXPECT_FALSE(plain.coordinate);
    EXPECT_TRUE(plain.warnings.isEmpty());

    const MetadataSnapshot fragmented = MetadataSnapshot::fromQuickTime(
        movie(box("mvhd", QByteArray(20, '\0'))) + box("moof", fullBox("mfhd", 0, u32(1))) + box("mdat", "x"));
    EXPECT_EQ(fragmented.capability, RemovalCapability::lossless);
    EXPECT_EQ(fragmented.warnings, QStringList{"This is a fragmented movie. Moltra will fall back to a safer method if "
                                               "chunk offsets cannot be recomputed exactly."});
}
