#pragma once

#include <QImage>
#include <QPointF>
#include <QSizeF>
#include <QWidget>

namespace moltra {

// The location card's map: land, country borders and a graticule drawn from the outline shipped
// with Moltra (WorldOutline), and a red marker with a camera where the photo was taken. No map
// service is asked, so the position never leaves the computer. At this data's scale a street
// cannot be shown: the panel shows a region 8° of latitude tall (about 900 km) around the
// position. It takes no pointer input but the marker's tooltip, and is hidden from assistive
// technology (the card's caption says everything it shows).
class MapPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr int panelHeight = 170;
    static constexpr double latitudeSpan = 8;

    // The part of the world shown: centred on the position, as tall as `latitudeSpan` and as wide
    // as the panel's aspect gives at the centre's latitude (at most the whole world). Near a pole
    // the centre moves away from it so the region ends at the pole.
    struct Region {
        double centerLatitude = 0;
        double centerLongitude = 0;
        double latitudeSpan = 0;
        double longitudeSpan = 0;

        double south() const { return centerLatitude - latitudeSpan / 2; }
        double north() const { return centerLatitude + latitudeSpan / 2; }
        // The edges as longitudes in [-180, 180): west is greater than east across the antimeridian.
        double west() const;
        double east() const;
        bool crossesAntimeridian() const { return west() > east() || longitudeSpan >= 360; }
        bool operator==(const Region&) const = default;
    };

    // The map's colours in a light or a dark palette.
    struct Colors {
        QColor water, land, coast, border, graticule;
    };
    static Colors colors(const QPalette& palette);

    static Region region(double latitude, double longitude, QSizeF panelSize);
    // Where a position falls in a panel of that size showing the region, the longitude taken on
    // the side of the antimeridian nearer the centre.
    static QPointF position(const Region& region, QSizeF panelSize, double latitude, double longitude);

    explicit MapPanel(QWidget* parent = nullptr);

    void setCoordinate(double latitude, double longitude);
    double latitude() const { return latitude_; }
    double longitude() const { return longitude_; }
    // The marker's point (the position) in widget coordinates.
    QPointF markerPoint() const;
    // The marker's outline, for its tooltip.
    QRectF markerRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QImage drawMap(QSize size, qreal scale) const;

    double latitude_ = 0;
    double longitude_ = 0;
    mutable QImage cache_;
    mutable QString cacheKey_;
};

} // namespace moltra
