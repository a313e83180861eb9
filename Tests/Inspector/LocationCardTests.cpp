/*
 * Checks the location card and the map panel it sits with, in two ways. Static helpers are run
 * through tables of inputs and expected results, while live widgets are built, changed and then
 * read back through child labels, the title or painted pixels. The fake geocoder records every
 * lookup the card starts and lets a test answer it later by index, in request order, so late,
 * failed, empty and orphaned answers can be staged exactly. The map tests first pin the geometry
 * of a region and then use that same geometry to find the pixels to sample.
 */
#include "Inspector/CardTestSupport.h"
#include "Moltra/App/Components/WrappedText.h"
#include "Moltra/Inspector/LocationCard.h"
#include "Moltra/Inspector/MapPanel.h"
#include "Moltra/Platform/ExternalLinksTesting.h"
#include "Moltra/Platform/Formatting.h"
#include "Support/Palettes.h"
#include "Support/Support.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

using namespace moltra;
using test_support::FakeGeocoder;
using MapItem = ReverseGeocoder::MapItem;

namespace {

// The title whenever no place name is known: before an answer, after a failed or empty one, and as
// soon as the coordinate changes.
const QString kFallback = QStringLiteral("This photo records exactly where it was taken");

GeoCoordinate at(double latitude, double longitude, std::optional<double> altitude = std::nullopt) {
    return {latitude, longitude, altitude};
}

} // namespace

TEST(LocationCard, SpeaksTheCoordinateInWords) {
    // Decimal separators follow the default locale, so the English expectations hold only while
    // this one is set.
    test_support::LocaleScope locale(QLocale(QLocale::English, QLocale::UnitedStates));
    // Numbers are rounded to four decimals, so 151.20931 is spoken as 151.2093. The direction
    // comes from the value before rounding: -0.00004 reads 0.0000 but is still west. Negative zero
    // is not less than zero, so it stays north, and a plain 0 longitude is east.
    const QList<std::pair<GeoCoordinate, QString>> cases{
        {at(-33.8688, 151.20931), QStringLiteral("Latitude 33.8688 degrees south and Longitude 151.2093 degrees east")},
        {at(-0.0, -0.00004), QStringLiteral("Latitude 0.0000 degrees north and Longitude 0.0000 degrees west")},
        {at(51.5, 0), QStringLiteral("Latitude 51.5000 degrees north and Longitude 0.0000 degrees east")},
    };
    for (const auto& [coordinate, spoken] : cases)
        EXPECT_EQ(LocationCard::accessibilityCoordinate(coordinate), spoken);
    // The decimal comma and the joining word follow the locale, while the direction words stay
    // English.
    test_support::LocaleScope german(QLocale(QLocale::German));
    EXPECT_EQ(LocationCard::accessibilityCoordinate(at(-33.8688, 151.20931)),
              QStringLiteral("Latitude 33,8688 degrees south und Longitude 151,2093 degrees east"));
}

TEST(LocationCard, AltitudeIsTruncatedAndLeftOutWhenUnusable) {
    // Truncation goes toward zero, so -3.7 gives -3 and not the -4 that rounding down would give.
    // NaN, the infinities and values beyond the range of qint64 give nothing: the lowest qint64 is
    // about -9.22e18, so -9.3e18 is out while 9.2e18 still fits. The range has to be checked
    // before the conversion, because casting an out-of-range double to an integer is undefined.
    const QList<std::pair<std::optional<double>, std::optional<qint64>>> cases{
        {12.9, 12},     {-3.7, -3},      {8848.9, 8848}, {0.4, 0},      {std::nullopt, {}},       {std::nan(""), {}},
        {INFINITY, {}}, {-INFINITY, {}}, {1e30, {}},     {-9.3e18, {}}, {9.2e18, qint64(9.2e18)},
    };
    for (const auto& [altitude, meters] : cases)
        EXPECT_EQ(LocationCard::altitudeMeters(altitude), meters) << altitude.value_or(-1);
}

TEST(LocationCard, PlaceTitleComesFromTheFirstMapItem) {
    MapItem nameAlone = FakeGeocoder::named(QStringLiteral("Opera House"));
    // The name is present but empty here and must count as absent. City text then wins over the
    // address, whose "short" and "full" strings must not show up in the title.
    MapItem city;
    city.name = QString();
    city.cityWithContext = QStringLiteral("Sydney, NSW");
    city.address = ReverseGeocoder::Address{QStringLiteral("short"), QStringLiteral("full")};
    MapItem shortAddress;
    shortAddress.address = ReverseGeocoder::Address{QStringLiteral("1 Macquarie St"), QStringLiteral("full")};
    // With no short address the full one is used; the item before this one has both and takes the
    // short one.
    MapItem fullAddress;
    fullAddress.address = ReverseGeocoder::Address{std::nullopt, QStringLiteral("1 Macquarie St, Sydney")};
    MapItem both = FakeGeocoder::named(QStringLiteral("Opera House"));
    both.cityWithContext = QStringLiteral("Sydney, NSW");
    // An empty name and an address without any text leave nothing to build a title from, so the
    // result is no title at all and not a bare "Taken at".
    MapItem neither;
    neither.name = QString();
    neither.address = ReverseGeocoder::Address{};
    // The second argument turns "Taken at" into "Taken near"; the city text is still appended
    // after a comma, as for an exact match.
    MapItem near = FakeGeocoder::named(QStringLiteral("Sydney"), true);
    near.cityWithContext = QStringLiteral("New South Wales, Australia");

    const QList<std::pair<QList<MapItem>, std::optional<QString>>> cases{
        {{nameAlone}, QStringLiteral("Taken at Opera House")},
        {{city}, QStringLiteral("Taken at Sydney, NSW")},
        {{shortAddress}, QStringLiteral("Taken at 1 Macquarie St")},
        {{fullAddress}, QStringLiteral("Taken at 1 Macquarie St, Sydney")},
        {{both}, QStringLiteral("Taken at Opera House, Sydney, NSW")},
        {{neither}, std::nullopt},
        {{}, std::nullopt},
        {{neither, nameAlone}, std::nullopt}, // only the first item counts
        {{near}, QStringLiteral("Taken near Sydney, New South Wales, Australia")},
    };
    for (qsizetype i = 0; i < cases.size(); ++i)
        EXPECT_EQ(LocationCard::placeTitle(cases[i].first), cases[i].second) << "case " << i;
}

TEST(LocationCard, ShowsTheCaptionLinesThatApply) {
    test_support::LocaleScope locale(QLocale(QLocale::English, QLocale::UnitedStates));
    auto geocoder = std::make_shared<FakeGeocoder>();
    const QDateTime date(QDate(2024, 4, 12), QTime(18, 30), Qt::UTC);
    LocationCard card(at(51.500733, -0.124625, 12.9), date, geocoder);
    card.resize(380, 300);
    // Children of a window that was never shown report isVisible() as false, so without this call
    // the visibility checks below would say nothing about the card.
    card.show();
    // The labels are looked up once and used again after setCoordinate, so the card has to update
    // them in place. Rebuilding them would leave these pointers dangling.
    auto* altitude = card.findChild<QLabel*>(QStringLiteral("location-altitude"));
    auto* pair = card.findChild<QLabel*>(QStringLiteral("location-coordinate"));
    auto* dateLine = card.findChild<QLabel*>(QStringLiteral("location-date"));
    EXPECT_EQ(pair->text(), at(51.500733, -0.124625).formatted());
    EXPECT_TRUE(pair->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(pair->accessibleName(), LocationCard::accessibilityCoordinate(at(51.500733, -0.124625)));
    // The altitude has its own label and is truncated like altitudeMeters: 12.9 is shown as 12.
    EXPECT_EQ(altitude->text(), QStringLiteral("\u00B7 12 m"));
    EXPECT_EQ(altitude->accessibleName(), QStringLiteral("Altitude 12 meters"));
    EXPECT_EQ(dateLine->text(), QStringLiteral("On ") + Formatting::mediumDateShortTime(date));
    // The geocoder has not answered yet, so the card shows its sentence.
    EXPECT_EQ(card.title(), kFallback);

    // The position stays the same and only the altitude becomes unusable, which must hide the
    // altitude label and leave the coordinate visible.
    card.setCoordinate(at(51.500733, -0.124625, std::nan("")));
    card.setCaptureDate(std::nullopt);
    EXPECT_FALSE(altitude->isVisible());
    EXPECT_FALSE(dateLine->isVisible());
    EXPECT_TRUE(pair->isVisible());
    // A NaN altitude equals itself: showing it again asks nothing more.
    const qsizetype asked = geocoder->requests.size();
    // In floating-point comparison NaN differs from itself, so a plain comparison of altitudes
    // would take this for a new position and start another lookup.
    card.setCoordinate(at(51.500733, -0.124625, std::nan("")));
    EXPECT_EQ(geocoder->requests.size(), asked);
    geocoder->failAll();
}

TEST(LocationCard, LooksThePlaceUpAndDropsAnswersForAnEarlierCoordinate) {
    auto geocoder = std::make_shared<FakeGeocoder>();
    LocationCard card(at(10, 20), std::nullopt, geocoder);
    // Constructing the card is enough to start a lookup; it does not have to be shown first.
    ASSERT_EQ(geocoder->requests.size(), 1);
    EXPECT_EQ(geocoder->requests[0].latitude, 10);
    EXPECT_EQ(geocoder->requests[0].locale, QLocale());

    // A answers after the card moved on to B: dropped.
    card.setCoordinate(at(30, 40));
    // Each new coordinate adds one request. Index 0 still belongs to (10, 20) and index 1 to (30,
    // 40), which lets the older one be answered late.
    ASSERT_EQ(geocoder->requests.size(), 2);
    geocoder->answer(0, {FakeGeocoder::named(QStringLiteral("A"))});
    // Without a check that the answer belongs to the current coordinate, the card would now name
    // the wrong place.
    EXPECT_EQ(card.placeName(), std::nullopt);
    EXPECT_EQ(card.title(), kFallback);
    geocoder->answer(1, {FakeGeocoder::named(QStringLiteral("B"))});
    EXPECT_EQ(card.title(), QStringLiteral("Taken at B"));

    // An altitude change alone is a new coordinate: looked up again, the name cleared meanwhile.
    card.setCoordinate(at(30, 40, 5));
    ASSERT_EQ(geocoder->requests.size(), 3);
    EXPECT_EQ(card.title(), kFallback);
    geocoder->answer(2, {FakeGeocoder::named(QStringLiteral("B"))});
    EXPECT_EQ(card.title(), QStringLiteral("Taken at B"));

    // C's lookup fails: C shows the sentence, not B's name.
    card.setCoordinate(at(-5, -6));
    // Index 3 is the request for (-5, -6). The old name had to be cleared when the coordinate
    // changed, since a failure brings no new text to replace it.
    geocoder->fail(3);
    EXPECT_EQ(card.title(), kFallback);
    // An empty answer, or one without usable text, keeps the title too.
    card.setCoordinate(at(-7, -8));
    // An empty list gives no title in placeTitle, so the sentence stays.
    geocoder->answer(4, {});
    EXPECT_EQ(card.title(), kFallback);
}

TEST(LocationCard, SurvivesALookupThatCannotStartOrOutlivesIt) {
    auto geocoder = std::make_shared<FakeGeocoder>();
    // A geocoder that refuses to start a lookup will not call back, so the card has to be complete
    // without an answer.
    geocoder->declines = true;
    {
        LocationCard card(at(10, 20), std::nullopt, geocoder);
        EXPECT_EQ(card.title(), kFallback);
    }
    geocoder->declines = false;
    { LocationCard card(at(10, 20), std::nullopt, geocoder); }
    // One request for two cards: the refused lookup left no record, so index 0 belongs to the
    // second card, which was destroyed while its lookup was pending.
    ASSERT_EQ(geocoder->requests.size(), 1);
    geocoder->answer(0, {FakeGeocoder::named(QStringLiteral("Gone"))}); // the card is gone: nothing happens
}

TEST(LocationCard, OpensThePlaceInTheMapApplicationOnlyOnClick) {
    auto geocoder = std::make_shared<FakeGeocoder>();
    {
        ExternalLinksTesting::Recorder links;
        LocationCard card(at(-33.8688, 151.20931, 40), std::nullopt, geocoder);
        // Building the card must not open anything; only the click below may.
        EXPECT_TRUE(links.urls().isEmpty());
        card.openInMapsButton()->click();
        // The link has six decimals, so 151.20931 becomes 151.209310, and the altitude of 40 is
        // left out.
        EXPECT_EQ(links.urls(), QList<QUrl>{QUrl(QStringLiteral("geo:-33.868800,151.209310"))});
        EXPECT_TRUE(card.openInMapsButton()->isEnabled());
    }
    // This recorder makes opening fail. The card answers by disabling the button and explaining
    // why in its tooltip, so the same position cannot be tried again in vain.
    ExternalLinksTesting::Recorder none(false);
    LocationCard card(at(1, 2), std::nullopt, geocoder);
    card.openInMapsButton()->click();
    EXPECT_FALSE(card.openInMapsButton()->isEnabled());
    EXPECT_EQ(card.openInMapsButton()->toolTip().contains(QStringLiteral("No map application is set up")), true);
    card.setCoordinate(at(3, 4)); // another position may be tried again
    EXPECT_TRUE(card.openInMapsButton()->isEnabled());
    geocoder->failAll();
}

TEST(MapPanel, RegionIsEightDegreesTallWrappedAndClampedAtThePoles) {
    const QSizeF size(340, 170); // twice as wide as tall
    struct Case {
        double latitude, longitude;
        double south, north, west, east;
        bool crosses;
    };
    // Eight degrees of height at an aspect of 2:1 make 16 degrees of width at the equator.
    // Meridians draw together away from it, so the span is divided by the cosine of the centre's
    // latitude, giving about 46.8 degrees at 70.
    const double at70 = 16 / std::cos(70 * M_PI / 180);
    // The centre stops at 86 degrees, because four more reach the pole. Both polar rows therefore
    // use the cosine of 86 and not that of their own latitude, which gives about 229.4 degrees.
    const double at86 = 16 / std::cos(86 * M_PI / 180);
    // Edges past 180 degrees wrap round: centred on 179, the east edge is 187, which becomes -173.
    // West is then greater than east, and crossesAntimeridian tells callers that the region is
    // still a single band.
    const QList<Case> cases{
        {0, 10, -4, 4, 2, 18, false},
        {70, 20, 66, 74, 20 - at70 / 2, 20 + at70 / 2, false},
        {0, 179, -4, 4, 171, -173, true},
        {0, -178, -4, 4, 174, -170, true},
        {90, 0, 82, 90, -at86 / 2, at86 / 2, false},
        {-89.5, 150, -90, -82, 150 - at86 / 2, 150 + at86 / 2 - 360, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.latitude << ", " << c.longitude);
        const MapPanel::Region region = MapPanel::region(c.latitude, c.longitude, size);
        EXPECT_NEAR(region.south(), c.south, 1e-9);
        EXPECT_NEAR(region.north(), c.north, 1e-9);
        EXPECT_NEAR(region.west(), c.west, 1e-9);
        EXPECT_NEAR(region.east(), c.east, 1e-9);
        EXPECT_EQ(region.crossesAntimeridian(), c.crosses);
    }
    // Never wider than the world.
    EXPECT_EQ(MapPanel::region(89.9, 0, QSizeF(1000, 170)).longitudeSpan, 360);

    // The position is the centre, but where a pole moved the centre.
    for (const auto& [latitude, longitude] : QList<std::pair<double, double>>{{0, 10}, {70, 20}, {0, 179}, {-50, -180}})
        EXPECT_EQ(MapPanel::position(MapPanel::region(latitude, longitude, size), size, latitude, longitude),
                  QPointF(170, 85));
    // The centre was held at 86, so the pole lies four degrees above it, half the height, and
    // lands on the top edge.
    EXPECT_EQ(MapPanel::position(MapPanel::region(90, 0, size), size, 90, 0), QPointF(170, 0));
}

TEST(MapPanel, DrawsTheMarkerAtTheCoordinate) {
    MapPanel panel;
    panel.resize(340, MapPanel::panelHeight);
    panel.setCoordinate(-33.8688, 151.20931);
    EXPECT_EQ(panel.markerPoint(), QPointF(170, 85));
    // grab() renders the widget without it being shown on screen.
    const QImage picture = panel.grab().toImage();
    // The red is taken from the panel's own palette, so the comparison holds under a light or a
    // dark theme.
    const QColor red = Theme::color(Theme::Color::red, panel.palette());
    const QRectF marker = panel.markerRect();
    // The pin's face, beside the camera in it, is red; a corner of the map is not.
    const QColor face = picture.pixelColor(QPointF(marker.center().x() - 8, marker.top() + 12).toPoint());
    EXPECT_EQ(face, red);
    EXPECT_NE(picture.pixelColor(10, 160), red);
    // Land is drawn: Sydney's west (Blue Mountains) is not the water's colour of the east (Pacific).
    EXPECT_NE(picture.pixelColor(60, 85), picture.pixelColor(320, 85));
}

// The outline's rings are drawn on a sphere: one steps across the antimeridian twice at Chukotka
// (65° and 69° N) and one goes round the South Pole. Drawn flat those steps once turned a band
// round the world inside out (north Iceland in the sea colour, the sea north of it in the land
// colour). Each place is sampled with the panel centred a little north of it, clear of the marker,
// and away from whole degrees where the graticule runs.
TEST(MapPanel, DrawsLandAsLandAndSeaAsSeaAtEveryLatitude) {
    struct Place {
        const char* name;
        double latitude, longitude;
        bool land;
    };
    const Place places[] = {
        {"central Iceland", 65.3, -18.5, true},
        {"the sea north of Iceland", 67.5, -18.2, false},
        {"Svalbard", 78.7, 16.3, true},
        {"inland Greenland", 72.3, -40.3, true},
        {"Antarctica at 80 S", -80.3, 30.3, true},
        {"near the South Pole", -88.3, 0.7, true},
        {"Tierra del Fuego", -54.2, -68.0, true},
        {"central Siberia at 70 N", 70.3, 101.3, true},
        {"Chukotka, past the antimeridian", 66.6, -178.2, true},
        {"the Norwegian Sea at 70 N", 70.3, 2.3, false},
        {"the Drake Passage", -58.3, -64.7, false},
        {"the Arctic Ocean at 85 N", 85.3, 40.3, false},
        {"the Pacific at the date line", 0.3, 180.0, false},
    };
    const QSize size(340, MapPanel::panelHeight);
    for (const auto& [variant, palette] :
         {std::pair{"light", test_support::lightPalette()}, {"dark", test_support::darkPalette()}}) {
        test_support::PaletteScope scope(palette);
        const MapPanel::Colors colors = MapPanel::colors(palette);
        // Sums the differences of the three channels. The pixel is assigned to whichever colour is
        // nearer, so it need not match land or water exactly.
        const auto distance = [](const QColor& a, const QColor& b) {
            return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
        };
        for (const Place& place : places) {
            SCOPED_TRACE(testing::Message() << variant << ": " << place.name);
            MapPanel panel;
            panel.resize(size);
            // Eight degrees span the panel's 170 pixels, so 1.5 degrees put the sampled place
            // about 32 pixels below the marker's point. Near a pole the centre is clamped but that
            // distance remains: for -88.3 the centre is -86, and marker and sample both move down.
            panel.setCoordinate(place.latitude + 1.5, place.longitude);
            // Must use the same latitude, longitude and size as the panel above, or the computed
            // point would belong to a different place than the one painted there.
            const MapPanel::Region region = MapPanel::region(place.latitude + 1.5, place.longitude, size);
            const QPoint point = MapPanel::position(region, size, place.latitude, place.longitude).toPoint();
            const QColor seen = panel.grab().toImage().pixelColor(point);
            const bool land = distance(seen, colors.land) < distance(seen, colors.water);
            EXPECT_EQ(land, place.land) << seen.name().toStdString() << " at " << point.x() << ", " << point.y();
        }
    }
}
