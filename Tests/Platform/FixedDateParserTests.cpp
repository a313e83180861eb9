/*
 * Checks a fast path against a slow one: the same texts go through two parsers for the same date
 * format, and any difference, in the value or in whether there is one, fails. Fixed edge cases and
 * random dates are repeated in several time zones.
 */
#include "Moltra/Platform/FixedDateParser.h"
#include "Support/TimeZoneScope.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace moltra;
using moltra::test_support::TimeZoneScope;

// The EXIF pattern's texts are read by hand; the same pattern with quoted separators goes
// through ICU's own parse, and both must agree on every text, gaps and repeats of the zones
// included.
TEST(FixedDateParser, TheHandReadingAgreesWithICU) {
    const FixedDateParser byHand(QStringLiteral("yyyy:MM:dd HH:mm:ss"), "en_US_POSIX");
    const FixedDateParser byICU(QStringLiteral("yyyy':'MM':'dd' 'HH':'mm':'ss"), "en_US_POSIX");
    // In New York 02:30 on 14 March 2021 is skipped and 01:30 on 7 November comes twice; Lord Howe
    // skips only half an hour, 02:00 to 02:30 on 3 October.
    const char* const fixed[] = {
        "2021:03:14 02:30:00", "2021:03:14 03:30:00", "2021:11:07 01:30:00", "2021:03:28 02:30:00",
        "2021:10:31 02:30:00", "2021:04:04 02:15:00", "2021:10:03 02:15:00", "2020:02:29 12:00:00",
        "2021:02:29 12:00:00", "2021:02:30 12:00:00", "2021:04:31 00:00:00", "1899:12:31 23:59:59",
        "1900:01:01 00:00:00", "9999:12:31 23:59:59", "2021:07:04 24:00:00", "2021:07:04 18:60:00",
        "2021:07:04 18:30:60", "2021:00:04 18:30:00", "2021:13:04 18:30:00", "2021:07:00 18:30:00",
        "2021:07:04 18:30:1",  "2021:07:04T18:30:12", "0000:00:00 00:00:00", "    :  :     :  :  ",
    };
    // The last entry is a POSIX rule, not a zone name.
    const char* const zones[] = {"America/New_York", "Europe/Berlin", "Australia/Lord_Howe", "Asia/Tokyo",
                                 "CET-1CEST,M3.5.0,M10.5.0/3"};
    // A fixed seed, so a failing text comes up again.
    QRandomGenerator random(3);
    for (const char* zone : zones) {
        TimeZoneScope scope(zone);
        SCOPED_TRACE(zone);
        QStringList texts;
        for (const char* text : fixed)
            texts.append(QString::fromLatin1(text));
        // Upper bounds are exclusive. Days reach 31 in any month, so impossible dates occur too.
        for (int k = 0; k < 400; ++k)
            texts.append(QString::asprintf("%04d:%02d:%02d %02d:%02d:%02d", int(random.bounded(1890, 2110)),
                                           int(random.bounded(1, 13)), int(random.bounded(1, 32)),
                                           int(random.bounded(0, 24)), int(random.bounded(0, 60)),
                                           int(random.bounded(0, 60))));
        for (const QString& text : texts)
            EXPECT_EQ(byHand.parse(text), byICU.parse(text)) << text.toStdString();
        // Two parsers that refused everything would also agree.
        EXPECT_TRUE(byHand.parse(QStringLiteral("2021:07:04 18:30:12")).has_value());
    }
}
