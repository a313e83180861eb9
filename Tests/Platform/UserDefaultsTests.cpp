/*
 * Checks which stored texts read as integers or dates, using a store in memory, and that a store
 * kept in a settings file gives its values back when opened again. A text reads as a date only if
 * it names an instant, so one without a zone does not. The second test redirects the environment
 * to a temporary directory before it opens a store.
 */
#include "Moltra/Platform/InMemoryUserDefaults.h"
#include "Moltra/Platform/SettingsUserDefaults.h"

#include "Support/FileTestSupport.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace moltra;
using namespace moltra::test_support;

TEST(UserDefaults, TextsReadAsIntegersAndDatesOnlyWhenTheyAreOne) {
    const QDateTime nineThirty(QDate(2024, 5, 1), QTime(9, 30), Qt::UTC);
    struct Row {
        QString text;
        std::optional<qint64> integer;
        std::optional<QDateTime> date;
    };
    const QList<Row> rows = {
        {"12", 12, {}},
        {"-3", -3, {}},
        {"12 files", {}, {}},
        {"", {}, {}},
        {"2024-05-01T09:30:00.000Z", {}, nineThirty},
        {"2024-05-01T09:30:00Z", {}, nineThirty},
        {"2024-05-01T11:30:00+02:00", {}, nineThirty},
        {"2024-05-01T09:30:00", {}, {}}, // no zone: no instant
        {"2024-05-01", {}, {}},
        {"last spring", {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        // A new store for each row, so no value can be left over from the row before.
        InMemoryUserDefaults defaults;
        defaults.setText("key", row.text);
        EXPECT_EQ(defaults.integer("key"), row.integer);
        EXPECT_EQ(defaults.date("key"), row.date);
    }
    InMemoryUserDefaults defaults;
    EXPECT_FALSE(defaults.text("absent") || defaults.integer("absent") || defaults.date("absent"));
    // 11:30 at 7200 seconds east of UTC is 09:30 UTC, the form the stored text must take.
    defaults.setDate("when", QDateTime(QDate(2024, 5, 1), QTime(11, 30), Qt::OffsetFromUTC, 7200));
    EXPECT_EQ(defaults.text("when"), "2024-05-01T09:30:00.000Z");
}

TEST(UserDefaults, TheSettingsFileKeepsItsValuesForTheNextLaunch) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    EnvironmentScope homeScope("HOME", QFile::encodeName(home.path()));
    EnvironmentScope configScope("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(".config")));
    QStandardPaths::setTestModeEnabled(true);
    const QDateTime asked(QDate(2024, 5, 1), QTime(9, 30, 15, 250), Qt::UTC);
    QString fileName;
    {
        // The block ends this store's life before the next one opens, so the values have to
        // outlive the object that set them.
        SettingsUserDefaults defaults;
        fileName = defaults.fileName();
        defaults.setInteger("lifetimeFilesCleaned", 42);
        defaults.setDate("reviewLastAskedAt", asked);
        defaults.setText("gone", "soon");
        defaults.remove("gone");
    }
    // Opened before test mode is switched off, so that both stores look for their file in the same
    // place.
    SettingsUserDefaults reopened;
    QStandardPaths::setTestModeEnabled(false);
    EXPECT_TRUE(fileName.startsWith(home.path())) << fileName.toStdString();
    EXPECT_TRUE(fileName.endsWith("/Moltra/Moltra.conf")) << fileName.toStdString();
    EXPECT_TRUE(QFile::exists(fileName));
    EXPECT_EQ(reopened.integer("lifetimeFilesCleaned"), 42);
    EXPECT_EQ(reopened.date("reviewLastAskedAt"), asked);
    EXPECT_FALSE(reopened.text("gone"));
}
