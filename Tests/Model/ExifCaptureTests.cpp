/*
 * Tests three things that a TIFFStructure yields: a capture date, a GPS coordinate and the decoded
 * values of single entries. The date tests build a structure with withDates, open a TimeZoneScope
 * and compare captureDate() with a moment built by wallClock() for the same zone, so the scope has
 * to exist before captureDate() runs. The GPS tests pass hand-made directories straight to
 * gpsCoordinate together with the byte order used to encode them. The last test calls the entry
 * accessors directly.
 */
#include "ExifTestSupport.h"

#include "Moltra/Model/TIFFStructure.h"
#include "Support/TimeZoneScope.h"

#include <QTimeZone>
#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace moltra;
using moltra::test_support::TimeZoneScope;
using namespace moltra::exiftest;

namespace {

// Names the zone explicitly, so the expected moment does not depend on the system zone. QDateTime
// equality compares moments, not zones: 18:30:12 in Asia/Tokyo equals 09:30:12 UTC.
QDateTime wallClock(const char* zone, int year, int month, int day, int hour, int minute, int second) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), QTimeZone(zone));
}

// A nullopt date leaves its entry out altogether. With hasExif false there is no Exif directory,
// and taken and digitised are ignored. Digitised is stored ahead of taken, so the entries do not
// follow the order of the parameters.
TIFFStructure withDates(std::optional<QByteArray> taken, std::optional<QByteArray> digitised,
                        std::optional<QByteArray> changed, bool hasExif = true) {
    TIFFStructure s;
    // The changed date goes into IFD0, so it can stand alone when the Exif directory is missing.
    if (changed)
        s.ifd0.entries.append(ascii(0x0132, *changed));
    if (hasExif) {
        // The optional must hold a directory before the lines below reach through it. It stays
        // present but empty if both dates are nullopt.
        s.exif = TIFFStructure::Directory{};
        if (digitised)
            s.exif->entries.append(ascii(0x9004, *digitised));
        if (taken)
            s.exif->entries.append(ascii(0x9003, *taken));
    }
    return s;
}

// The last is a POSIX rule, as TZ may hold instead of a zone name.
const char* const kZones[] = {"America/New_York", "Asia/Tokyo", "CET-1CEST,M3.5.0,M10.5.0/3"};

} // namespace

TEST(ExifCaptureDate, ReadsWallClockTimeInTheSystemZone) {
    // The explicit length keeps the trailing NUL in the value: 19 characters of date plus one.
    // Without it the constructor would stop at the first NUL.
    const QByteArray taken("2021:07:04 18:30:12\0", 20);
    for (const char* zone : kZones) {
        // The date text carries no zone, so each pass needs its own scope, alive before
        // captureDate() is called.
        TimeZoneScope scope(zone);
        SCOPED_TRACE(zone);
        // In the padded value further down, length 25 counts a tab, a space, 19 characters of
        // date, a space, the two written NULs and the literal's own terminator.
        EXPECT_EQ(withDates(taken, std::nullopt, std::nullopt).captureDate(), wallClock(zone, 2021, 7, 4, 18, 30, 12));
        // Spaces, tabs and NULs go at both ends.
        EXPECT_EQ(withDates(QByteArray("\t 2021:07:04 18:30:12 \0\0", 25), std::nullopt, std::nullopt).captureDate(),
                  wallClock(zone, 2021, 7, 4, 18, 30, 12));
    }
}

TEST(ExifCaptureDate, TriesTakenThenDigitisedThenChanged) {
    // Hyphens in place of the colons make the date unreadable, so the lookup moves on to the next
    // tag.
    const QByteArray hyphens("2021-07-04 18:30:12");
    const QByteArray digitised("2021:07:05 09:00:00");
    const QByteArray changed("2022:01:02 03:04:05");
    for (const char* zone : kZones) {
        TimeZoneScope scope(zone);
        SCOPED_TRACE(zone);
        EXPECT_EQ(withDates(hyphens, digitised, changed).captureDate(), wallClock(zone, 2021, 7, 5, 9, 0, 0));
        // With both Exif dates unreadable, the IFD0 date is used, just as when the Exif directory
        // is absent in the next check.
        EXPECT_EQ(withDates(hyphens, hyphens, changed).captureDate(), wallClock(zone, 2022, 1, 2, 3, 4, 5));
        EXPECT_EQ(withDates(std::nullopt, std::nullopt, changed, false).captureDate(),
                  wallClock(zone, 2022, 1, 2, 3, 4, 5));
        // A line break is not trimmed, and a text with more than the date does not parse.
        EXPECT_EQ(withDates("2021:07:04 18:30:12\n", digitised, changed).captureDate(),
                  wallClock(zone, 2021, 7, 5, 9, 0, 0));
        // Fields out of range do not parse.
        EXPECT_EQ(withDates("2021:02:30 10:00:00", "2021:07:04 24:00:00", std::nullopt).captureDate(), std::nullopt);
        // The Exif directory is present but empty here, because hasExif defaults to true. Having
        // no candidate gives the same nullopt as having only unreadable ones.
        EXPECT_EQ(withDates(std::nullopt, std::nullopt, std::nullopt).captureDate(), std::nullopt);
    }
}

// On each tested day the clock jumps from 02:00 to 03:00, so 02:30 does not exist. The expected
// 03:30 is the digitised date, which does exist that day.
TEST(ExifCaptureDate, AWallClockTimeTheZoneSkipsIsNoDate) {
    {
        // The inner block ends this scope before the second zone is set, so the two do not
        // overlap.
        TimeZoneScope scope("America/New_York");
        EXPECT_EQ(withDates("2021:03:14 02:30:00", "2021:03:14 03:30:00", std::nullopt).captureDate(),
                  wallClock("America/New_York", 2021, 3, 14, 3, 30, 0));
    }
    // M3.5.0 is the last Sunday of March, the 28th in 2021. With no time given, the change falls
    // at 02:00.
    const char* rule = "CET-1CEST,M3.5.0,M10.5.0/3";
    TimeZoneScope scope(rule);
    EXPECT_EQ(withDates("2021:03:28 02:30:00", "2021:03:28 03:30:00", std::nullopt).captureDate(),
              wallClock(rule, 2021, 3, 28, 3, 30, 0));
}

// Odd threads start from an unreadable taken date and fall back to the digitised one, while even
// threads succeed at once. Both paths must give the same moment in all 800 calls.
TEST(ExifCaptureDate, TheSharedParserServesSeveralThreads) {
    // Declared before the threads and destroyed after they are joined, so the zone does not change
    // while they run.
    TimeZoneScope scope("Asia/Tokyo");
    const QDateTime expected = wallClock("Asia/Tokyo", 2021, 7, 4, 18, 30, 12);
    std::atomic<int> wrong = 0;
    std::vector<std::thread> threads;
    // The lambda copies t, because the loop goes on changing it while threads run. It refers to
    // wrong and expected, which outlive the threads thanks to the joins below.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            const TIFFStructure s =
                withDates(t % 2 ? "bad" : "2021:07:04 18:30:12", "2021:07:04 18:30:12", std::nullopt);
            for (int i = 0; i < 200; ++i)
                wrong += s.captureDate() == expected ? 0 : 1;
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, 0);
}

// When a tag repeats, its first entry alone decides. The valid second 0x9003 is not looked at, and
// the search goes on to 0x0132.
TEST(ExifCaptureDate, OnlyTheFirstEntryOfATagIsTried) {
    TimeZoneScope scope("Asia/Tokyo");
    TIFFStructure s;
    s.exif = TIFFStructure::Directory{{ascii(0x9003, "not a date"), ascii(0x9003, "2021:07:04 18:30:12")}};
    EXPECT_EQ(s.captureDate(), std::nullopt);
    s.ifd0.entries.append(ascii(0x0132, "2020:01:01 00:00:00"));
    EXPECT_EQ(s.captureDate(), wallClock("Asia/Tokyo", 2020, 1, 1, 0, 0, 0));
}

TEST(ExifCaptureDate, AHugeValueIsNotADate) {
    // Digits are not trimmed, so all 5,242,880 bytes are left to be rejected.
    QByteArray huge(5 * 1024 * 1024, '1');
    EXPECT_EQ(withDates(huge, std::nullopt, std::nullopt).captureDate(), std::nullopt);
    // Padding of any length is still trimmed, also by no-break spaces (U+00A0).
    EXPECT_TRUE(withDates("2021:07:04 18:30:12" + QByteArray(1024 * 1024, '\0'), std::nullopt, std::nullopt)
                    .captureDate()
                    .has_value());
    // A no-break space takes two bytes in UTF-8, so each side gets 80,000 bytes of padding.
    const QByteArray noBreakSpaces = QByteArray("\xC2\xA0").repeated(40'000);
    EXPECT_TRUE(withDates(noBreakSpaces + "2021:07:04 18:30:12" + noBreakSpaces, std::nullopt, std::nullopt)
                    .captureDate()
                    .has_value());
}

namespace {

// An expected nullopt means that no coordinate comes back at all. A coordinate with an empty
// altitude means that the position is good but has no height.
struct GPSCase {
    const char* name;
    QList<TIFFStructure::Entry> entries;
    std::optional<GeoCoordinate> expected;
};

// The added one stores the terminating NUL too: "N" takes two bytes, and the empty reference is a
// lone NUL.
TIFFStructure::Entry ref(quint16 tag, const char* text) {
    return ascii(tag, QByteArray(text, qsizetype(strlen(text)) + 1));
}

// Pairs are numerator and denominator, in the order degrees, minutes, seconds, and trailing ones
// may be left out. The byte order must match the one later given to gpsCoordinate.
TIFFStructure::Entry dms(quint16 tag, std::initializer_list<std::pair<qint64, qint64>> pairs, bool bigEndian) {
    return entry(tag, FieldType::rational, rationals(pairs, bigEndian));
}

} // namespace

// South and west negate in either letter case, and a missing or unknown reference leaves the value
// positive. Exactly zero zero counts as no position, but one second east of it is kept.
TEST(ExifGPSCoordinate, EdgeCases) {
    for (bool be : {false, true}) {
        const auto paris = [&](const char* latRef, const char* lonRef) {
            return QList<TIFFStructure::Entry>{ref(1, latRef), dms(2, {{48, 1}, {51, 1}, {2964, 100}}, be),
                                               ref(3, lonRef), dms(4, {{2, 1}, {17, 1}, {4020, 100}}, be)};
        };
        // Dividing by 60.0 matters, since 51 / 60 in integers is 0. The latitude comes to about
        // 48.85823 and the longitude to 2.2945.
        const double lat = 48 + 51 / 60.0 + 29.64 / 3600;
        const double lon = 2 + 17 / 60.0 + 40.2 / 3600;
        // Works on a copy of the entries. Reference byte 1 means below sea level, so 1234/10
        // becomes -123.4; without the byte, or with 2, it stays 123.4.
        const auto withAltitude = [&](QList<TIFFStructure::Entry> entries, std::optional<quint8> reference,
                                      std::pair<qint64, qint64> altitude) {
            if (reference)
                entries.append(entry(5, FieldType::byte, QByteArray(1, char(*reference))));
            entries.append(dms(6, {altitude}, be));
            return entries;
        };
        // A zero denominator costs more or less depending on where it stands. In the degrees it
        // discards the coordinate; in the seconds it drops only them, leaving 48 + 30/60 = 48.5;
        // in the altitude it drops only the height. Limits are inclusive for latitude 90, while
        // 361/2 = 180.5 is too far east.
        const GPSCase cases[] = {
            {"north east", paris("N", "E"), GeoCoordinate{lat, lon, {}}},
            {"lower-case south west", paris("s", "w"), GeoCoordinate{-lat, -lon, {}}},
            {"no references", {dms(2, {{48, 1}}, be), dms(4, {{2, 1}}, be)}, GeoCoordinate{48, 2, {}}},
            {"unexpected reference letters", paris("X", "Sud"), GeoCoordinate{lat, lon, {}}},
            {"empty reference", paris("", "W"), GeoCoordinate{lat, -lon, {}}},
            {"no longitude", {dms(2, {{48, 1}}, be)}, std::nullopt},
            {"degrees over zero", {dms(2, {{48, 0}, {1, 1}, {1, 1}}, be), dms(4, {{2, 1}}, be)}, std::nullopt},
            {"seconds over zero",
             {dms(2, {{48, 1}, {30, 1}, {5, 0}}, be), dms(4, {{2, 1}}, be)},
             GeoCoordinate{48.5, 2, {}}},
            {"latitude 91", {dms(2, {{91, 1}}, be), dms(4, {{2, 1}}, be)}, std::nullopt},
            {"latitude 90", {dms(2, {{90, 1}}, be), dms(4, {{2, 1}}, be)}, GeoCoordinate{90, 2, {}}},
            {"longitude 180.5", {dms(2, {{1, 1}}, be), dms(4, {{361, 2}}, be)}, std::nullopt},
            {"zero zero", {dms(2, {{0, 1}}, be), dms(4, {{0, 1}}, be)}, std::nullopt},
            {"one second east",
             {dms(2, {{0, 1}}, be), dms(4, {{0, 1}, {0, 1}, {1, 1}}, be)},
             GeoCoordinate{0, 1 / 3600.0, {}}},
            {"below sea level", withAltitude(paris("N", "E"), 1, {1234, 10}), GeoCoordinate{lat, lon, -123.4}},
            {"above sea level", withAltitude(paris("N", "E"), std::nullopt, {1234, 10}),
             GeoCoordinate{lat, lon, 123.4}},
            {"reference byte 2", withAltitude(paris("N", "E"), 2, {1234, 10}), GeoCoordinate{lat, lon, 123.4}},
            {"altitude over zero", withAltitude(paris("N", "E"), 1, {1234, 0}), GeoCoordinate{lat, lon, {}}},
        };
        for (const GPSCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (be ? " big-endian" : " little-endian"));
            const std::optional<GeoCoordinate> got =
                TIFFStructure::gpsCoordinate(TIFFStructure::Directory{c.entries}, be);
            // A mismatch ends the test here, so below this point both optionals are either full or
            // empty together.
            ASSERT_EQ(got.has_value(), c.expected.has_value());
            if (!got)
                continue;
            EXPECT_DOUBLE_EQ(got->latitude, c.expected->latitude);
            EXPECT_DOUBLE_EQ(got->longitude, c.expected->longitude);
            ASSERT_EQ(got->altitude.has_value(), c.expected->altitude.has_value());
            if (got->altitude) {
                EXPECT_DOUBLE_EQ(*got->altitude, *c.expected->altitude);
            }
        }
    }
}

TEST(ExifGPSCoordinate, ParisIsWhereItShouldBe) {
    const TIFFStructure::Directory gps{{ref(1, "N"), dms(2, {{48, 1}, {51, 1}, {2964, 100}}, false), ref(3, "E"),
                                        dms(4, {{2, 1}, {17, 1}, {4020, 100}}, false)}};
    const std::optional<GeoCoordinate> c = TIFFStructure::gpsCoordinate(gps, false);
    ASSERT_TRUE(c);
    EXPECT_NEAR(c->latitude, 48.8582, 1e-4);
    EXPECT_NEAR(c->longitude, 2.2945, 1e-4);
}

TEST(ExifEntryValues, RationalAndAsciiString) {
    // Big-endian -1 is stored as FF FF FF FF and read back as 4294967295. A quarter of it is exact
    // in a double, so plain equality works.
    const TIFFStructure::Entry pairs = entry(2, FieldType::srational, rationals({{-1, 4}, {3, 0}}, true));
    EXPECT_EQ(pairs.rational(0, true), 4294967295.0 / 4); // read unsigned whatever the type
    // A zero denominator gives no value, and neither does an index outside the two pairs, negative
    // ones included.
    EXPECT_EQ(pairs.rational(1, true), std::nullopt);
    EXPECT_EQ(pairs.rational(2, true), std::nullopt);
    EXPECT_EQ(pairs.rational(-1, true), std::nullopt);
    // The count claims one rational, but that needs 8 bytes and only 7 are there.
    const TIFFStructure::Entry short7{2, FieldType::rational, 1, QByteArray(7, '\1')};
    EXPECT_EQ(short7.rational(0, false), std::nullopt);

    EXPECT_EQ(ascii(0x010F, QByteArray("Canon\0", 6)).asciiString(), QStringLiteral("Canon"));
    // NULs are trimmed at the ends but kept inside the text, so the result has three characters.
    EXPECT_EQ(ascii(0x010F, QByteArray("\0A\0B\0", 5)).asciiString(), QStringLiteral("A") + QChar(0) + u'B');
    // Text that is empty after trimming gives nullopt, not an empty string.
    EXPECT_EQ(ascii(0x010F, QByteArray(" \t\0", 3)).asciiString(), std::nullopt);
    EXPECT_EQ(ascii(0x010F, "A\n").asciiString(), QStringLiteral("A\n"));
    // C3 opens a two-byte sequence that the bracket cannot continue, so C3 alone is replaced and
    // the bracket survives.
    EXPECT_EQ(ascii(0x010F, "\xC3(").asciiString(), QStringLiteral("\uFFFD("));
}
