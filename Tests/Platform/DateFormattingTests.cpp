#include "Moltra/Platform/Formatting.h"

#include <QLocale>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace moltra;

// Medium time shows seconds; short time does not. Minutes and seconds read the same in every
// whole-minute time zone, so the check holds wherever the tests run.
TEST(DateFormatting, MediumTimeShowsSeconds) {
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QDateTime moment(QDate(2024, 1, 5), QTime(15, 4, 5), QTimeZone::utc());
    const QString medium = Formatting::mediumDateMediumTime(moment);
    const QString shortTime = Formatting::mediumDateShortTime(moment);
    QLocale::setDefault(previous);
    EXPECT_TRUE(medium.contains(":04:05")) << medium.toStdString();
    EXPECT_FALSE(shortTime.contains(":04:05")) << shortTime.toStdString();
    EXPECT_TRUE(medium.contains("Jan")) << medium.toStdString();
}
