// The shipped map outline and place table, and the offline place-name lookup over them.

#include "Moltra/Platform/OfflineReverseGeocoder.h"
#include "Moltra/Platform/WorldOutline.h"
#include "Support/ChildProcess.h"
#include "Support/FileTestSupport.h"
#include "Support/Support.h"

#include <QCoreApplication>
#include <QPainterPath>
#include <QTest>
#include <QThread>
#include <cstdio>
#include <gtest/gtest.h>

using namespace moltra;
using Place = OfflineReverseGeocoder::PlaceTable::Place;

namespace {

// A place table in the shipped format, made here so a test can put places exactly where it needs
// them. Places must be given in cell order (the format's order).
QByteArray tableOf(const QList<std::tuple<QString, double, double>>& places) {
    QByteArray out("MOLTPLC1");
    const auto varuint = [&out](quint64 v) {
        do {
            quint8 byte = v & 0x7f;
            v >>= 7;
            out.append(char(v ? byte | 0x80 : byte));
        } while (v);
    };
    const auto varint = [&](qint64 v) { varuint(v >= 0 ? quint64(v) * 2 : quint64(-v) * 2 - 1); };
    const auto text = [&](const QString& s) {
        const QByteArray utf8 = s.toUtf8();
        varuint(utf8.size());
        out += utf8;
    };
    varuint(1);
    out += "NZ";
    varuint(1);
    varuint(0);
    text(QString());
    varuint(places.size());
    for (int column : {1, 2}) {
        qint64 previous = 0;
        for (const auto& place : places) {
            const qint64 units = qRound64((column == 1 ? std::get<1>(place) : std::get<2>(place)) * 100000);
            varint(units - previous);
            previous = units;
        }
    }
    for (qsizetype i = 0; i < places.size(); ++i)
        varuint(0);
    for (const auto& place : places)
        text(std::get<0>(place));
    return test_support::zlibCompress(out);
}

std::optional<QString> nearestName(const OfflineReverseGeocoder::PlaceTable& table, double latitude, double longitude) {
    const std::optional<Place> place = table.nearest(latitude, longitude, OfflineReverseGeocoder::maxKilometres);
    return place ? std::optional(place->name) : std::nullopt;
}

} // namespace

TEST(OfflineReverseGeocoder, NamesTheNearestShippedPlaceWithRegionAndCountry) {
    OfflineReverseGeocoder geocoder;
    const ReverseGeocoder::Answer sydney = geocoder.answer(-33.8688, 151.20931, QLocale(QLocale::English));
    EXPECT_FALSE(sydney.error);
    ASSERT_EQ(sydney.items.size(), 1);
    EXPECT_EQ(sydney.items[0].name, QStringLiteral("Sydney"));
    EXPECT_EQ(sydney.items[0].cityWithContext, QStringLiteral("New South Wales, Australia"));
    EXPECT_EQ(sydney.items[0].address->fullAddress, QStringLiteral("Sydney, New South Wales, Australia"));
    EXPECT_TRUE(sydney.items[0].isApproximate);

    // Far north, where a cell is narrow and the search takes more of them.
    const ReverseGeocoder::Answer svalbard = geocoder.answer(78.3, 16.0, QLocale(QLocale::English));
    ASSERT_EQ(svalbard.items.size(), 1);
    EXPECT_EQ(svalbard.items[0].name, QStringLiteral("Longyearbyen"));

    // The middle of the Pacific: nothing within 30 km, so no item.
    const ReverseGeocoder::Answer ocean = geocoder.answer(0, -140, QLocale(QLocale::English));
    EXPECT_FALSE(ocean.error);
    EXPECT_TRUE(ocean.items.isEmpty());

    // Country names in the locale's language.
    const ReverseGeocoder::Answer german = geocoder.answer(-33.8688, 151.20931, QLocale(QLocale::German));
    ASSERT_EQ(german.items.size(), 1);
    EXPECT_EQ(german.items[0].cityWithContext, QStringLiteral("New South Wales, Australien"));
}

TEST(OfflineReverseGeocoder, SearchesAcrossTheAntimeridianAndOverThePole) {
    // In cell order: by latitude band, then from 180° W.
    const auto table = OfflineReverseGeocoder::PlaceTable::decode(tableOf({
        {QStringLiteral("West of the line"), 10, -179.9},
        {QStringLiteral("East of the line"), 10, 179.9},
        {QStringLiteral("Across"), 20, -179.97},
        {QStringLiteral("Polar"), 89.85, -30},
    }));
    ASSERT_TRUE(table);
    EXPECT_EQ(table->size(), 4);
    EXPECT_EQ(nearestName(*table, 10, 179.99), QStringLiteral("East of the line"));
    EXPECT_EQ(nearestName(*table, 10, -179.99), QStringLiteral("West of the line"));
    // The only place near is on the other side of the line, 7 km away.
    EXPECT_EQ(nearestName(*table, 20, 179.97), QStringLiteral("Across"));
    // 28 km away over the pole, at the opposite longitude.
    EXPECT_EQ(nearestName(*table, 89.9, 150), QStringLiteral("Polar"));
    EXPECT_EQ(nearestName(*table, 30, 0), std::nullopt);
    EXPECT_EQ(nearestName(*table, 89.0, 150), std::nullopt); // 128 km
}

TEST(OfflineReverseGeocoder, ReadsTheTableOnceOffTheCallingThreadAndAnswersLater) {
    int reads = 0;
    Qt::HANDLE readingThread = nullptr;
    OfflineReverseGeocoder geocoder([&] {
        ++reads;
        readingThread = QThread::currentThreadId();
        return tableOf({{QStringLiteral("Zero"), 0.1, 0.1}});
    });
    QList<ReverseGeocoder::Answer> answers;
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(geocoder.lookUp(0, 0, QLocale(), [&](ReverseGeocoder::Answer a) { answers.append(std::move(a)); }));
    EXPECT_TRUE(answers.isEmpty()); // never inside the call
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.size() == 2; }, 10000));
    EXPECT_EQ(reads, 1);
    EXPECT_NE(readingThread, QThread::currentThreadId());
    EXPECT_EQ(answers[1].items.value(0).name, QStringLiteral("Zero"));

    // Positions no request can be made for.
    for (const auto& [latitude, longitude] :
         QList<std::pair<double, double>>{{std::nan(""), 0}, {0, INFINITY}, {90.5, 0}, {0, -180.5}})
        EXPECT_FALSE(geocoder.lookUp(latitude, longitude, QLocale(), [](ReverseGeocoder::Answer) { FAIL(); }));
}

TEST(OfflineReverseGeocoder, FinishingDeliversEveryAnswerStillOnItsWay) {
    // A waiting caller (a suspended lookup) must not be left waiting when the geocoder or the
    // application goes before the event loop delivered its answer.
    OfflineReverseGeocoder geocoder([] { return tableOf({{QStringLiteral("Zero"), 0.1, 0.1}}); });
    int answers = 0;
    ASSERT_TRUE(geocoder.lookUp(0, 0, QLocale(), [&](ReverseGeocoder::Answer) { ++answers; }));
    geocoder.finish();
    EXPECT_EQ(answers, 1);
    QCoreApplication::processEvents(); // the queued delivery finds nothing left
    EXPECT_EQ(answers, 1);
}

namespace {

// In a process of its own, under a user of its own that may start no thread: a lookup, its answer
// printed, then the geocoder goes. A geocoder that waits for a worker that never started is killed
// by the parent.
const bool lookUpWithoutThreads = test_support::registerChild("lookUpWithoutThreads", [](const QStringList&) {
    if (const int failed = test_support::limitThreadsAsOwnUser(test_support::currentThreadCount()))
        return failed;
    {
        OfflineReverseGeocoder geocoder([] { return tableOf({{QStringLiteral("Zero"), 0.1, 0.1}}); });
        std::optional<ReverseGeocoder::Answer> answer;
        if (!geocoder.lookUp(0, 0, QLocale(), [&](ReverseGeocoder::Answer a) { answer = std::move(a); }) || answer)
            return 4;
        if (!QTest::qWaitFor([&] { return answer.has_value(); }, 20000))
            return 5;
        std::printf("%s;%lld", qPrintable(answer->error.value_or(QString())),
                    static_cast<long long>(answer->items.size()));
    }
    return 0;
});

} // namespace

TEST(OfflineReverseGeocoder, ALookupWhoseWorkerCannotStartAnswersAnErrorAndNothingWaitsForIt) {
    if (!test_support::isRoot())
        GTEST_SKIP() << "only root can give the test process a user of its own, whose threads alone are counted";
    const test_support::ChildRun run = test_support::runChild("lookUpWithoutThreads", {}, 60000);
    ASSERT_TRUE(run.finished) << "the geocoder waited for a worker that never started";
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "Moltra could not start a worker thread;0");
}

TEST(OfflineReverseGeocoder, DamagedTableAnswersAnError) {
    const QByteArray whole = tableOf({{QStringLiteral("Zero"), 0.1, 0.1}});
    EXPECT_FALSE(OfflineReverseGeocoder::PlaceTable::decode(whole.left(whole.size() - 6)));
    EXPECT_FALSE(OfflineReverseGeocoder::PlaceTable::decode(test_support::zlibCompress("MOLTPLC1\x05")));
    // Out of cell order: the index would miss places.
    EXPECT_FALSE(OfflineReverseGeocoder::PlaceTable::decode(
        tableOf({{QStringLiteral("North"), 50, 0}, {QStringLiteral("South"), -50, 0}})));
    OfflineReverseGeocoder geocoder([] { return QByteArray("not a table"); });
    const ReverseGeocoder::Answer answer = geocoder.answer(0, 0, QLocale());
    EXPECT_TRUE(answer.error);
    EXPECT_TRUE(answer.items.isEmpty());
}

TEST(WorldOutline, ShippedOutlineHasLandLakesAndBorders) {
    const WorldOutline& outline = WorldOutline::shared();
    ASSERT_GT(outline.land.size(), 100);
    ASSERT_GT(outline.borders.size(), 100);
    QPainterPath land;
    land.setFillRule(Qt::OddEvenFill);
    for (const WorldOutline::Path& ring : outline.land)
        land.addPolygon(ring.points);
    // (longitude, latitude)
    EXPECT_TRUE(land.contains(QPointF(2.35, 48.86)));  // Paris
    EXPECT_TRUE(land.contains(QPointF(151.0, -33.8))); // Sydney
    EXPECT_FALSE(land.contains(QPointF(-30, 30)));     // the Atlantic
    EXPECT_FALSE(land.contains(QPointF(50.5, 42.0)));  // the Caspian Sea, a hole in the land
    // Where the data's rings step across the antimeridian or go round the South Pole.
    EXPECT_TRUE(land.contains(QPointF(-18.5, 65.3)));  // north Iceland, between Chukotka's two steps
    EXPECT_FALSE(land.contains(QPointF(-18.2, 67.5))); // the sea north of it
    EXPECT_TRUE(land.contains(QPointF(-178.2, 66.6))); // Chukotka, past the antimeridian
    EXPECT_TRUE(land.contains(QPointF(0.7, -88.3)));   // near the South Pole
    EXPECT_FALSE(land.contains(QPointF(180.0, 0.3)));  // the Pacific at the date line
    for (const WorldOutline::Path& ring : outline.land) {
        ASSERT_GE(ring.bounds.left(), -180 - 1e-6);
        ASSERT_LE(ring.bounds.right(), 180 + 1e-6);
        ASSERT_GE(ring.bounds.top(), -90 - 1e-6);
        ASSERT_LE(ring.bounds.bottom(), 90 + 1e-6);
        // No edge across the map but along a pole.
        for (qsizetype i = 1; i < ring.points.size(); ++i) {
            if (!WorldOutline::isCut(ring.points[i - 1], ring.points[i])) {
                ASSERT_LE(std::abs(ring.points[i].x() - ring.points[i - 1].x()), 180);
            }
        }
    }
    for (const WorldOutline::Path& border : outline.borders)
        for (qsizetype i = 1; i < border.points.size(); ++i)
            ASSERT_LE(std::abs(border.points[i].x() - border.points[i - 1].x()), 180);
    EXPECT_TRUE(WorldOutline::isCut(QPointF(180, 65), QPointF(180, 69)));
    EXPECT_TRUE(WorldOutline::isCut(QPointF(-30, -90), QPointF(40, -90)));
    EXPECT_FALSE(WorldOutline::isCut(QPointF(179.9, 65), QPointF(180, 69)));

    const QByteArray damaged("\x78\x9c\x03\x00\x00\x00\x00\x01", 8); // an empty zlib stream
    EXPECT_TRUE(WorldOutline::decode(damaged).land.isEmpty());
}
