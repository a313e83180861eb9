// The three cards in the inspector: placed in card order, reused from item to item.

#include "Inspector/CardTestSupport.h"
#include "Inspector/InspectorTestSupport.h"
#include "Moltra/App/Components/WrappedText.h"
#include "Moltra/Inspector/CleanResultCard.h"
#include "Moltra/Inspector/LocationCard.h"
#include "Moltra/Inspector/PDFHistoryCard.h"
#include "Moltra/Inspector/PrivacyHeadlineCard.h"

#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace moltra;
using namespace moltra::test_support;

namespace {

class GeocoderScope {
public:
    GeocoderScope() : fake(std::make_shared<FakeGeocoder>()) { ReverseGeocoder::install(fake); }
    ~GeocoderScope() {
        fake->failAll();
        ReverseGeocoder::install(nullptr);
    }
    std::shared_ptr<FakeGeocoder> fake;
};

MetadataSnapshot located(double latitude, double longitude) {
    MetadataSnapshot snapshot;
    snapshot.kind = ContainerKind::jpeg;
    snapshot.coordinate = GeoCoordinate{latitude, longitude, std::nullopt};
    snapshot.fields = {fieldOf(QStringLiteral("exif.gps.latitude"), QStringLiteral("GPS Latitude"),
                               QString::number(latitude), MetadataCategory::location)};
    return snapshot;
}

int top(const QWidget* widget, const QWidget* in) { return widget->mapTo(in, QPoint(0, 0)).y(); }

} // namespace

TEST(InspectorCards, PlacedInCardOrderAndReusedAcrossItems) {
    GeocoderScope geocoder;
    ModelHarness h;
    MetadataSnapshot first = located(-33.8688, 151.20931);
    PDFRevision revision;
    revision.number = 1;
    revision.pageCount = 1;
    first.pdfRevisions = {revision};
    auto a = modelItem(h, QStringLiteral("a.jpg"), first);
    KelvoOutcome outcome;
    outcome.status = KelvoOutcome::Status::cleaned();
    a->setOutcome(outcome);
    auto b = modelItem(h, QStringLiteral("b.jpg"), located(51.5, -0.12));
    auto c = modelItem(h, QStringLiteral("c.jpg"), MetadataSnapshot());

    Pane pane(h.model);
    pane.view.setItem(a);
    pane.settle();
    CleanResultCard* result = pane.view.resultCard();
    LocationCard* location = pane.view.locationCard();
    PDFHistoryCard* history = pane.view.historyCard();
    ASSERT_TRUE(shown(result) && shown(location) && shown(history));
    const auto* headline = pane.view.findChild<PrivacyHeadlineCard*>();
    const QWidget* content = pane.view.widget();
    EXPECT_LT(top(result, content), top(headline, content));
    EXPECT_LT(top(headline, content), top(location, content));
    EXPECT_LT(top(location, content), top(history, content));
    const QString longName = QStringLiteral("Sydney Harbour National Park and the Royal Botanic Garden");
    geocoder.fake->answer(0, {FakeGeocoder::named(longName, true)});
    EXPECT_EQ(location->title(), QStringLiteral("Taken near ") + longName);
    // A name arriving after the card was laid out still gets every line it needs.
    pane.settle();
    const auto* title = location->findChild<WrappedText*>(QStringLiteral("location-title"));
    EXPECT_GE(title->height(), title->heightForWidth(title->width()));
    EXPECT_GT(title->heightForWidth(title->width()), title->fontMetrics().height());

    // Tab goes from the result card's controls to the map button, then to the search.
    EXPECT_EQ(location->openInMapsButton()->nextInFocusChain(), pane.view.findChild<QLineEdit*>());

    // Another photo: the same location card, its place name gone until its own lookup answers.
    pane.view.setItem(b);
    pane.settle();
    EXPECT_EQ(pane.view.locationCard(), location);
    EXPECT_EQ(location->placeName(), std::nullopt);
    EXPECT_EQ(location->coordinate().latitude, 51.5);
    EXPECT_FALSE(shown(result));
    EXPECT_FALSE(shown(history));

    // A file without a position shows no location card.
    pane.view.setItem(c);
    pane.settle();
    EXPECT_FALSE(shown(location));
}
