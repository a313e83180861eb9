/*
 * Draws a piece of the world map around a position, with a pin on it, from the outlines in
 * WorldOutline. region() chooses which degrees the panel shows and position() turns degrees into
 * panel coordinates; painting and the tooltip's hit test both go through them, so the pin and its
 * tooltip stay together. setCoordinate() stores the position and asks for a repaint. paintEvent()
 * calls drawMap() when something the map depends on has changed, otherwise reuses the cached
 * image, and paints the pin on top each time.
 */
#include "Moltra/Inspector/MapPanel.h"

#include "Moltra/App/Components/Symbols.h"
#include "Moltra/App/Components/Theme.h"
#include "Moltra/Platform/Localization.h"
#include "Moltra/Platform/WorldOutline.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace moltra {
namespace {

constexpr double kCornerRadius = 14; // the card's
constexpr double kMarkerRadius = 12;
constexpr double kMarkerLift = 20; // from the position to the marker's centre

// [-180, 180)
double wrapped(double longitude) {
    // fmod() keeps the sign of its first argument, hence the correction for negative results. 190
    // gives 10 and then -170; -200 gives -20, then 340 and 160; 180 itself becomes -180.
    const double w = std::fmod(longitude + 180, 360);
    return (w < 0 ? w + 360 : w) - 180;
}

// A step of the graticule giving a handful of lines over a span.
double graticuleStep(double span) {
    // Takes the finest step that cuts the span into at most 8 parts: a span of 10 skips 1 (10
    // parts) and gets 2 (5 parts). A full 360 still gets 45.
    for (double step : {1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 45.0})
        if (span / step <= 8)
            return step;
    return 90;
}

// The map is decoration for assistive technology: the caption reads out what it shows.
class HiddenAccessible : public QAccessibleWidget {
public:
    explicit HiddenAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Graphic) {}
    // Reporting the widget as invisible makes assistive technology pass over it, though it is on
    // screen.
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.invisible = true;
        return s;
    }
};

// Qt asks with the class name from the meta-object, namespace included, so renaming the class or
// its namespace means changing this string too. Null leaves other classes to the other factories.
QAccessibleInterface* accessibleFactory(const QString& className, QObject* object) {
    if (className == u"moltra::MapPanel" && object && object->isWidgetType())
        return new HiddenAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

} // namespace

// The palette matters here through isDark() alone, which is why the cache key in paintEvent() can
// hold just that flag. The values are matched by position, so both lists must keep the same order.
MapPanel::Colors MapPanel::colors(const QPalette& palette) {
    if (Theme::isDark(palette))
        return {QColor(0x1c, 0x2a, 0x35), QColor(0x3b, 0x3f, 0x3b), QColor(0x6e, 0x7a, 0x80), QColor(0x82, 0x7a, 0x70),
                QColor(255, 255, 255, 26)};
    return {QColor(0xc6, 0xdd, 0xec), QColor(0xf1, 0xee, 0xe4), QColor(0x8f, 0xa6, 0xb4), QColor(0xb0, 0x9c, 0x90),
            QColor(0, 0, 0, 22)};
}

// West can be greater than east: a centre of 179 with a span of 10 gives 174 and -176. Code that
// needs a continuous range works from the centre and half the span, as drawMap() does.
double MapPanel::Region::west() const { return wrapped(centerLongitude - longitudeSpan / 2); }

double MapPanel::Region::east() const { return wrapped(centerLongitude + longitudeSpan / 2); }

MapPanel::Region MapPanel::region(double latitude, double longitude, QSizeF panelSize) {
    Region region;
    region.latitudeSpan = latitudeSpan;
    // Keeps the region from reaching past a pole. Near one the centre stops half a span short, so
    // the marker leaves the middle; at latitude 90 it lies on the top edge.
    region.centerLatitude = std::clamp(latitude, -90 + latitudeSpan / 2, 90 - latitudeSpan / 2);
    region.centerLongitude = wrapped(longitude);
    const double aspect = panelSize.height() > 0 ? panelSize.width() / panelSize.height() : 1;
    // A degree of longitude shrinks with the cosine of the latitude, so more of them fit the same
    // width: at 60 degrees the cosine is 0.5 and the span doubles. The clamp above keeps the
    // centre off the poles, where the cosine would be 0.
    const double shrink = std::cos(region.centerLatitude * std::numbers::pi / 180);
    region.longitudeSpan = std::min(360.0, latitudeSpan * aspect / shrink);
    return region;
}

QPointF MapPanel::position(const Region& region, QSizeF panelSize, double latitude, double longitude) {
    // Wrapping the difference takes the short way across the antimeridian: with the centre at 179,
    // longitude -179 gives -358, which wraps to 2 degrees east of it.
    const double x = wrapped(longitude - region.centerLongitude) / region.longitudeSpan;
    // The subtraction is turned round because y grows downwards while latitude grows upwards.
    const double y = (region.centerLatitude - latitude) / region.latitudeSpan;
    return {panelSize.width() / 2 + x * panelSize.width(), panelSize.height() / 2 + y * panelSize.height()};
}

MapPanel::MapPanel(QWidget* parent) : QWidget(parent) {
    // A static initialiser runs once, so the factory is installed a single time however many
    // panels are made.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(accessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setObjectName(QStringLiteral("location-map"));
    setFixedHeight(panelHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);
}

void MapPanel::setCoordinate(double latitude, double longitude) {
    // The card calls this on each refresh, also when just a text changed; an unchanged position
    // needs no repaint.
    if (latitude == latitude_ && longitude == longitude_)
        return;
    latitude_ = latitude;
    longitude_ = longitude;
    update();
}

QPointF MapPanel::markerPoint() const {
    return position(region(latitude_, longitude_, size()), size(), latitude_, longitude_);
}

QRectF MapPanel::markerRect() const {
    const QPointF point = markerPoint();
    // Reaches from the top of the circle to the tip: 24 wide and 20 + 12 = 32 high, ending at the
    // position.
    return {point.x() - kMarkerRadius, point.y() - kMarkerLift - kMarkerRadius, 2 * kMarkerRadius,
            kMarkerLift + kMarkerRadius};
}

QSize MapPanel::sizeHint() const { return {320, panelHeight}; }

QSize MapPanel::minimumSizeHint() const { return {0, panelHeight}; }

bool MapPanel::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (markerRect().contains(help->pos()))
            QToolTip::showText(help->globalPos(),
                               L10n::text(QStringLiteral("ui.map.marker"), QStringLiteral("Taken here")), this,
                               markerRect().toAlignedRect());
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

QImage MapPanel::drawMap(QSize size, qreal scale) const {
    // The image has device pixels, while the ratio set below lets the painter work in the widget's
    // units: a width of 320 at scale 2 gives 640 pixels.
    QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const Colors c = colors(palette());
    const QRectF bounds(QPointF(0, 0), QSizeF(size));

    // The card's rounded top corners; the caption below continues the card.
    QPainterPath clip;
    // The rectangle is 28 higher than the panel, so its lower rounded corners fall outside and
    // only the upper ones clip.
    clip.addRoundedRect(QRectF(0, 0, size.width(), size.height() + 2 * kCornerRadius), kCornerRadius, kCornerRadius);
    painter.setClipPath(clip);
    painter.fillRect(bounds, c.water);

    const Region shown = region(latitude_, longitude_, QSizeF(size));
    const double sx = size.width() / shown.longitudeSpan, sy = size.height() / shown.latitudeSpan;
    // Left unwrapped, so it may run past 180, for instance from 174 to 184; the shifted copies of
    // the world below fill that part.
    const QRectF visible(shown.centerLongitude - shown.longitudeSpan / 2, shown.south(), shown.longitudeSpan,
                         shown.latitudeSpan);
    const WorldOutline& outline = WorldOutline::shared();
    // The world three times side by side, so a region across the antimeridian finds its land.
    for (const double offset : {-360.0, 0.0, 360.0}) {
        QTransform toPanel;
        // The steps apply to a point from the last to the first: move the centre to the origin,
        // scale degrees to pixels with north up, then move to the panel's middle. This must agree
        // with position(), or the pin would miss its place.
        toPanel.translate(size.width() / 2.0, size.height() / 2.0);
        toPanel.scale(sx, -sy);
        toPanel.translate(-shown.centerLongitude + offset, -shown.centerLatitude);
        const QRectF seen = visible.translated(-offset, 0);

        QPainterPath land;
        // With this rule a ring lying inside another cuts a hole in it.
        land.setFillRule(Qt::OddEvenFill);
        QPainterPath coast;
        for (const WorldOutline::Path& ring : outline.land) {
            if (!ring.bounds.intersects(seen))
                continue;
            const QPolygonF points = toPanel.map(ring.points);
            land.addPolygon(points);
            // The coast is the ring but where the outline was cut at the antimeridian or a pole.
            for (qsizetype i = 0; i < points.size(); ++i) {
                const qsizetype next = (i + 1) % points.size();
                if (WorldOutline::isCut(ring.points[i], ring.points[next]))
                    continue;
                // Starts a new piece only after a skipped edge or at a new ring, so connected
                // edges are stroked as one line. An empty path reports (0, 0) as its position,
                // hence the count.
                if (coast.currentPosition() != points[i] || coast.elementCount() == 0)
                    coast.moveTo(points[i]);
                coast.lineTo(points[next]);
            }
        }
        painter.fillPath(land, c.land);
        painter.strokePath(coast, QPen(c.coast, 1));

        painter.setPen(QPen(c.border, 1, Qt::DashLine));
        for (const WorldOutline::Path& border : outline.borders)
            if (border.bounds.intersects(seen))
                painter.drawPolyline(toPanel.map(border.points));
    }

    // Graticule.
    painter.setPen(QPen(c.graticule, 1));
    const double latitudeStep = graticuleStep(shown.latitudeSpan);
    // Starts at the first multiple of the step inside the region, so the lines fall on round
    // degrees: a south edge of -43.9 with step 5 starts at -40.
    for (double lat = std::ceil(shown.south() / latitudeStep) * latitudeStep; lat <= shown.north();
         lat += latitudeStep) {
        const double y = size.height() / 2.0 + (shown.centerLatitude - lat) * sy;
        painter.drawLine(QPointF(0, y), QPointF(size.width(), y));
    }
    const double longitudeStep = graticuleStep(shown.longitudeSpan);
    const double westmost = shown.centerLongitude - shown.longitudeSpan / 2;
    for (double lon = std::ceil(westmost / longitudeStep) * longitudeStep; lon <= westmost + shown.longitudeSpan;
         lon += longitudeStep) {
        const double x = size.width() / 2.0 + (lon - shown.centerLongitude) * sx;
        painter.drawLine(QPointF(x, 0), QPointF(x, size.height()));
    }
    return image;
}

void MapPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const qreal scale = devicePixelRatioF();
    // The key must name everything drawMap() depends on, or an outdated map would stay on screen.
    // Seventeen digits tell any two different doubles apart.
    const QString key = QStringLiteral("%1:%2:%3:%4:%5:%6")
                            .arg(width())
                            .arg(height())
                            .arg(scale)
                            .arg(latitude_, 0, 'g', 17)
                            .arg(longitude_, 0, 'g', 17)
                            .arg(Theme::isDark(palette()));
    if (key != cacheKey_) {
        cache_ = drawMap(size(), scale);
        cacheKey_ = key;
    }
    painter.drawImage(QPointF(0, 0), cache_);

    // The marker: a red pin over the position with a camera in it.
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF point = markerPoint();
    const QColor red = Theme::color(Theme::Color::red, palette());
    const QPointF centre(point.x(), point.y() - kMarkerLift);
    QPainterPath pin;
    pin.addEllipse(centre, kMarkerRadius, kMarkerRadius);
    QPainterPath tip;
    tip.moveTo(point);
    // The triangle's base corners lie 7.2 to the side and 8.4 below the centre, about 11.1 away
    // and so inside the circle of 12, which leaves no gap between the shapes.
    tip.lineTo(centre.x() - kMarkerRadius * 0.6, centre.y() + kMarkerRadius * 0.7);
    tip.lineTo(centre.x() + kMarkerRadius * 0.6, centre.y() + kMarkerRadius * 0.7);
    tip.closeSubpath();
    // Merged into one outline, so that the white pen draws no line where circle and tip overlap.
    pin = pin.united(tip);
    painter.setPen(QPen(Qt::white, 2));
    painter.setBrush(red);
    painter.drawPath(pin);
    const int side = 14;
    const QPixmap camera = Symbols::pixmap(QStringLiteral("camera.fill"), side, Qt::white, scale);
    painter.drawPixmap(QPointF(centre.x() - side / 2.0, centre.y() - side / 2.0), camera);
}

} // namespace moltra
