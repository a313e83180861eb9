/*
 * Shows where a photo was taken: a map on top, then a caption with the place, the coordinates, the
 * altitude, the date and a button for a map application. Position, date and place name are kept as
 * fields, and refresh() writes them into the widgets, so a setter changes its field and then calls
 * it. A new position also starts a lookup, a coroutine that refers to the card weakly while it
 * waits for the geocoder. Its answer is used if the card still exists and shows the same position;
 * placeTitle() then turns it into the caption's title.
 */
#include "Moltra/Inspector/LocationCard.h"

#include "Moltra/App/Components/FitRow.h"
#include "Moltra/App/Components/PlainText.h"
#include "Moltra/App/Components/Symbols.h"
#include "Moltra/App/Components/WrappedText.h"
#include "Moltra/Inspector/MapPanel.h"
#include "Moltra/Pipeline/ErrorBoundary.h"
#include "Moltra/Platform/ExternalLinks.h"
#include "Moltra/Platform/Formatting.h"
#include "Moltra/Platform/Localization.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>
#include <coroutine>

namespace moltra {
namespace {

// Equal as the card compares them: a not-a-number altitude equals itself, so showing the same
// file again does not look its place up again.
bool sameCoordinate(const GeoCoordinate& a, const GeoCoordinate& b) {
    if (a.latitude != b.latitude || a.longitude != b.longitude || a.altitude.has_value() != b.altitude.has_value())
        return false;
    // Both altitudes are present or both are missing by now, so testing a's alone is enough before
    // b's is dereferenced.
    return !a.altitude || *a.altitude == *b.altitude || (std::isnan(*a.altitude) && std::isnan(*b.altitude));
}

// One lookup as an awaitable: suspends until the geocoder answers (exactly once, on the GUI
// thread), or does not suspend at all when no request can be made for the position.
class PlaceLookup {
public:
    PlaceLookup(std::shared_ptr<ReverseGeocoder> geocoder, GeoCoordinate coordinate)
        : geocoder_(std::move(geocoder)), coordinate_(coordinate) {}

    // Not ready at first, so that await_suspend() runs and makes the request; whether to wait is
    // decided there.
    bool await_ready() const noexcept { return false; }
    // Passes on the result of lookUp(): true keeps the coroutine suspended until the callback
    // resumes it, false lets it go on at once with answer_ still empty. The callback captures
    // this, so the object must stay where it is meanwhile; as a local of the coroutine it lives in
    // the coroutine's frame.
    bool await_suspend(std::coroutine_handle<> waiting) {
        return geocoder_->lookUp(coordinate_.latitude, coordinate_.longitude, QLocale(),
                                 [this, waiting](ReverseGeocoder::Answer answer) {
                                     // Stored before resuming, because await_resume() reads it
                                     // within resume(). The coroutine may also run to its end
                                     // there and destroy this object, so no member may be touched
                                     // afterwards.
                                     answer_ = std::move(answer);
                                     waiting.resume();
                                 });
    }
    std::optional<ReverseGeocoder::Answer> await_resume() { return std::move(answer_); }

private:
    std::shared_ptr<ReverseGeocoder> geocoder_;
    GeoCoordinate coordinate_;
    std::optional<ReverseGeocoder::Answer> answer_;
};

// The parameters are taken by value because the coroutine can outlive the call that started it,
// and references could dangle once it suspends. The QPointer turns null when the card is
// destroyed. The store callback is written inside LocationCard, since setPlaceName() is private
// and out of reach here.
QCoro::Task<> lookUpPlaceName(QPointer<LocationCard> card, GeoCoordinate coordinate,
                              std::shared_ptr<ReverseGeocoder> geocoder,
                              std::function<void(LocationCard&, std::optional<QString>)> store) {
    PlaceLookup lookup(std::move(geocoder), coordinate);
    const std::optional<ReverseGeocoder::Answer> answer = co_await lookup;
    // A card gone, or showing another position since, takes nothing from this answer.
    if (!answer || answer->error || !card || !sameCoordinate(card->coordinate(), coordinate))
        co_return;
    // Items that give no title leave the card's present one in place.
    if (std::optional<QString> title = LocationCard::placeTitle(answer->items))
        store(*card, std::move(title));
}

} // namespace

LocationCard::LocationCard(GeoCoordinate coordinate, std::optional<QDateTime> captureDate,
                           std::shared_ptr<ReverseGeocoder> geocoder, QWidget* parent)
    : CardFrame(Theme::Color::red, parent), coordinate_(coordinate), captureDate_(std::move(captureDate)),
      geocoder_(geocoder ? std::move(geocoder) : ReverseGeocoder::shared()) {
    setObjectName(QStringLiteral("location-card"));
    auto* layout = new QVBoxLayout(this);
    // No margins here, so the map reaches the card's edges; the caption brings its own 12 on each
    // side.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Created without a parent: adding it to the layout makes it a child of the card, which then
    // deletes it. The caption and its contents are owned the same way.
    map_ = new MapPanel;
    layout->addWidget(map_);

    auto* caption = new QWidget;
    caption->setObjectName(QStringLiteral("location-caption"));
    auto* lines = new QVBoxLayout(caption);
    lines->setContentsMargins(12, 12, 12, 12);
    lines->setSpacing(4);
    title_ = new WrappedText;
    title_->setObjectName(QStringLiteral("location-title"));
    Theme::setTextStyle(title_, TextStyle::callout, QFont::Medium);
    lines->addWidget(title_);

    coordinateLine_ = new FitRow;
    coordinateLine_->setObjectName(QStringLiteral("location-coordinate-line"));
    coordinateLine_->setSpacing(6, 6);
    pair_ = plainLabel(QString());
    pair_->setObjectName(QStringLiteral("location-coordinate"));
    pair_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    Theme::setNumberFont(pair_);
    Theme::setForeground(pair_, Theme::Color::secondary);
    coordinateLine_->addWidget(pair_);
    altitude_ = plainLabel(QString());
    altitude_->setObjectName(QStringLiteral("location-altitude"));
    Theme::setNumberFont(altitude_);
    Theme::setForeground(altitude_, Theme::Color::secondary);
    coordinateLine_->addWidget(altitude_);
    lines->addWidget(coordinateLine_);

    date_ = plainLabel(QString());
    date_->setObjectName(QStringLiteral("location-date"));
    Theme::setTextStyle(date_, TextStyle::caption);
    Theme::setForeground(date_, Theme::Color::secondary);
    lines->addWidget(date_);

    openInMaps_ = new QPushButton;
    openInMaps_->setObjectName(QStringLiteral("location-open-in-maps"));
    openInMaps_->setIcon(Symbols::icon(QStringLiteral("location.fill")));
    // Keeps the button from becoming a dialog's default button, which Enter would press.
    openInMaps_->setAutoDefault(false);
    connect(openInMaps_, &QPushButton::clicked, this, &LocationCard::openInMaps);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(0, 4, 0, 0);
    buttonRow->addWidget(openInMaps_);
    buttonRow->addStretch(1);
    lines->addLayout(buttonRow);
    layout->addWidget(caption);

    // refresh() dereferences the child widgets, so it has to come after all of them are created.
    refresh();
    startLookup();
}

// The new position is stored before the lookup starts, since the lookup copies it and later
// compares its copy with the card's. A change of altitude alone also counts as a new position.
void LocationCard::setCoordinate(GeoCoordinate coordinate) {
    if (sameCoordinate(coordinate, coordinate_))
        return;
    coordinate_ = coordinate;
    placeName_.reset();
    // Enabled before refresh(), which picks the tooltip by the button's state.
    openInMaps_->setEnabled(true);
    refresh();
    startLookup();
}

void LocationCard::setCaptureDate(std::optional<QDateTime> captureDate) {
    captureDate_ = std::move(captureDate);
    refresh();
}

void LocationCard::setPlaceName(std::optional<QString> placeName) {
    placeName_ = std::move(placeName);
    refresh();
}

QString LocationCard::title() const { return title_->text(); }

void LocationCard::openInMaps() {
    if (ExternalLinks::open(geoURI(coordinate_)))
        return;
    // Same order as in setCoordinate(): the state first, then refresh() for the matching tooltip.
    openInMaps_->setEnabled(false);
    refresh();
}

// QString::number() ignores the locale, so the decimal sign is a dot even where the caption shows
// a comma, which would be read as the separator between the two numbers. The format 'f' also rules
// out an exponent for tiny values.
QUrl LocationCard::geoURI(const GeoCoordinate& coordinate) {
    return QUrl(QStringLiteral("geo:%1,%2")
                    .arg(QString::number(coordinate.latitude, 'f', 6), QString::number(coordinate.longitude, 'f', 6)));
}

// An earlier lookup is not cancelled; its answer is dropped on arrival if the position differs.
// After a change from A to B and back to A, the first answer for A is still accepted, as it fits
// what is shown.
void LocationCard::startLookup() {
    guardedTask(
        lookUpPlaceName(this, coordinate_, geocoder_,
                        [](LocationCard& card, std::optional<QString> name) { card.setPlaceName(std::move(name)); }),
        [](const ErrorReport&) {}); // a failed lookup keeps the title, and says nothing
}

// Rewrites the widgets from the fields and changes none of the fields, so it can be called at any
// time after construction.
void LocationCard::refresh() {
    map_->setCoordinate(coordinate_.latitude, coordinate_.longitude);
    // placeName_ holds the finished title from placeTitle(), such as "Taken at …", not a bare
    // name.
    title_->setText(captionTitle(placeName_));

    pair_->setText(coordinate_.formatted());
    pair_->setAccessibleName(accessibilityCoordinate(coordinate_));
    const std::optional<qint64> meters = altitudeMeters(coordinate_.altitude);
    // A missing, infinite, not-a-number or too large altitude hides the label. Its old text stays
    // in it, unseen, until a usable altitude replaces it.
    altitude_->setVisible(bool(meters));
    if (meters) {
        altitude_->setText(L10n::format(QStringLiteral("ui.map.altitude"), QStringLiteral("\u00B7 %lld m"), {*meters}));
        altitude_->setAccessibleName(L10n::plural(QStringLiteral("ui.map.altitude.a11y"),
                                                  QStringLiteral("Altitude %lld meter"),
                                                  QStringLiteral("Altitude %lld meters"), *meters, {*meters}));
    }

    openInMaps_->setText(L10n::text(QStringLiteral("ui.map.openInMaps"), QStringLiteral("Open in Map App")));
    setPlainToolTip(openInMaps_, openInMaps_->isEnabled()
                                     ? L10n::text(QStringLiteral("ui.map.openInMaps.help"),
                                                  QStringLiteral("Opens this place in your map application"))
                                     : L10n::text(QStringLiteral("ui.map.noMapApp"),
                                                  QStringLiteral("No map application is set up")));

    date_->setVisible(bool(captureDate_));
    if (captureDate_)
        date_->setText(L10n::format(QStringLiteral("ui.map.takenOn"), QStringLiteral("On %@"),
                                    {Formatting::mediumDateShortTime(*captureDate_)}));
}

// The texts are looked up and formatted when they are set, so a change of language or locale needs
// them set again.
void LocationCard::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LocaleChange || event->type() == QEvent::LanguageChange)
        refresh();
    CardFrame::changeEvent(event);
}

// The sign is spoken as a hemisphere, so the number is formatted without it: -33.8688 gives
// "33.8688" in the south phrase. Each hemisphere has its own whole phrase, which leaves the word
// order to the translation.
QString LocationCard::accessibilityCoordinate(const GeoCoordinate& coordinate) {
    const QString latitude = Formatting::fixedFraction(std::abs(coordinate.latitude), 4);
    const QString longitude = Formatting::fixedFraction(std::abs(coordinate.longitude), 4);
    const QString latitudePhrase = coordinate.latitude < 0
                                       ? L10n::format(QStringLiteral("ui.map.latitude.south"),
                                                      QStringLiteral("Latitude %@ degrees south"), {latitude})
                                       : L10n::format(QStringLiteral("ui.map.latitude.north"),
                                                      QStringLiteral("Latitude %@ degrees north"), {latitude});
    const QString longitudePhrase = coordinate.longitude < 0
                                        ? L10n::format(QStringLiteral("ui.map.longitude.west"),
                                                       QStringLiteral("Longitude %@ degrees west"), {longitude})
                                        : L10n::format(QStringLiteral("ui.map.longitude.east"),
                                                       QStringLiteral("Longitude %@ degrees east"), {longitude});
    return Formatting::list({latitudePhrase, longitudePhrase});
}

std::optional<qint64> LocationCard::altitudeMeters(const std::optional<double>& altitude) {
    if (!altitude || !std::isfinite(*altitude))
        return std::nullopt;
    const double truncated = std::trunc(*altitude);
    // 2^63 is exactly representable; every double below it fits.
    if (truncated < -9223372036854775808.0 || truncated >= 9223372036854775808.0)
        return std::nullopt;
    // Converting a double outside the integer's range is undefined behaviour, so the cast has to
    // stay behind both checks. 12.9 gives 12, and -0.5 gives 0.
    return qint64(truncated);
}

std::optional<QString> LocationCard::placeTitle(const QList<ReverseGeocoder::MapItem>& items) {
    if (items.isEmpty())
        return std::nullopt;
    const ReverseGeocoder::MapItem& item = items.first();
    // The city is preferred, then the short address, then the full one; a later choice is taken
    // when the earlier ones are absent.
    std::optional<QString> locality = item.cityWithContext;
    if (!locality && item.address)
        locality = item.address->shortAddress ? item.address->shortAddress : item.address->fullAddress;
    QStringList parts;
    // Missing and empty parts are skipped, so no stray separator appears: a name "Pier" with the
    // locality "Sydney" joins to "Pier, Sydney", and without a name "Sydney" stands alone.
    for (const std::optional<QString>& part : {item.name, locality})
        if (part && !part->isEmpty())
            parts.append(*part);
    if (parts.isEmpty())
        return std::nullopt;
    const QString joined = parts.join(L10n::text(QStringLiteral("list.separator"), QStringLiteral(", ")));
    return item.isApproximate
               ? L10n::format(QStringLiteral("ui.map.takenNear"), QStringLiteral("Taken near %@"), {joined})
               : L10n::format(QStringLiteral("ui.map.takenAt"), QStringLiteral("Taken at %@"), {joined});
}

QString LocationCard::captionTitle(const std::optional<QString>& placeName) {
    return placeName ? *placeName
                     : L10n::text(QStringLiteral("ui.map.fallbackTitle"),
                                  QStringLiteral("This photo records exactly where it was taken"));
}

} // namespace moltra
