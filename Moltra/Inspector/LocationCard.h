#pragma once

#include "Moltra/App/Components/CardFrame.h"
#include "Moltra/Model/GeoCoordinate.h"
#include "Moltra/Platform/ReverseGeocoder.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;

namespace moltra {

class FitRow;
class MapPanel;
class WrappedText;

// Where a photo was taken: a map with a marker (MapPanel), then a caption naming the place (once
// the place-name lookup found one, else a sentence that the photo records its position), the
// coordinate pair, selectable and read out in words, the altitude when the file has a usable one,
// and the capture date when it has one. Only shows; the one piece of work is the place-name
// lookup, started again whenever the coordinate changes. The card is reused from item to item:
// a new coordinate clears the place name at once, and an answer for an earlier coordinate is
// dropped, so one photo's place never shows on another.
class LocationCard : public CardFrame {
    Q_OBJECT

public:
    // `geocoder` null takes ReverseGeocoder::shared().
    LocationCard(GeoCoordinate coordinate, std::optional<QDateTime> captureDate,
                 std::shared_ptr<ReverseGeocoder> geocoder = nullptr, QWidget* parent = nullptr);

    const GeoCoordinate& coordinate() const { return coordinate_; }
    void setCoordinate(GeoCoordinate coordinate);
    void setCaptureDate(std::optional<QDateTime> captureDate);
    const std::optional<QString>& placeName() const { return placeName_; }
    // The caption's title as shown.
    QString title() const;

    MapPanel* map() const { return map_; }
    QPushButton* openInMapsButton() const { return openInMaps_; }
    // Hands the position to the desktop's map application as a "geo:" link, only on this
    // click. Where none takes it, the button is disabled with a tooltip saying so (until the
    // card shows another position).
    void openInMaps();

    // "geo:-33.868800,151.209310": the position as a geo URI (RFC 5870), without the altitude.
    static QUrl geoURI(const GeoCoordinate& coordinate);

    // "Latitude 33.8688 degrees south and Longitude 151.2093 degrees east": four fraction digits
    // of each absolute value in the current locale, joined by the locale's list; -0 reads north.
    static QString accessibilityCoordinate(const GeoCoordinate& coordinate);
    // The altitude truncated toward zero, when it is finite and fits a signed 64-bit integer.
    static std::optional<qint64> altitudeMeters(const std::optional<double>& altitude);
    // The caption title a lookup's items give: the first item's name and locality ("Taken at
    // …", or "Taken near …" for an approximate item), or nothing to keep the title as it is.
    static std::optional<QString> placeTitle(const QList<ReverseGeocoder::MapItem>& items);
    // The title for a place name, or the sentence shown without one.
    static QString captionTitle(const std::optional<QString>& placeName);

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void startLookup();
    void setPlaceName(std::optional<QString> placeName);

    GeoCoordinate coordinate_;
    std::optional<QDateTime> captureDate_;
    std::shared_ptr<ReverseGeocoder> geocoder_;
    std::optional<QString> placeName_;

    MapPanel* map_;
    WrappedText* title_;
    FitRow* coordinateLine_;
    QLabel* pair_;
    QLabel* altitude_;
    QLabel* date_;
    QPushButton* openInMaps_;
};

} // namespace moltra
