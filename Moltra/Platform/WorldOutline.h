#pragma once

#include <QByteArrayView>
#include <QList>
#include <QPolygonF>
#include <QRectF>

namespace moltra {

// The world's land and country borders, shipped with Moltra (Natural Earth 1:50m, see
// Moltra/Resources/Map/README.md), for drawing a map without asking any service. Points are
// (longitude, latitude) in degrees, and every ring is a plain polygon within [-180, 180]: the
// data's rings that step across the antimeridian or go round a pole are cut there when decoded,
// so some edges run along the meridian of ±180 or along a pole (isCut) and are no coast. Borders
// never cross the antimeridian either. Immutable once made; shared() may be read from any thread.
class WorldOutline {
public:
    struct Path {
        QPolygonF points;
        QRectF bounds; // in degrees, for skipping what a view cannot show
    };

    // The rings of the land, outer rings and holes (lakes) alike: fill them even-odd.
    QList<Path> land;
    // Lines between two countries (coasts are the land rings' edges).
    QList<Path> borders;

    // Whether the edge from a to b is one the decoding made along the antimeridian or a pole.
    static bool isCut(QPointF a, QPointF b);

    // The outline compiled into Moltra, decoded on first use.
    static const WorldOutline& shared();
    // Decodes the zlib-compressed outline (scripts/convert-map-outline); empty when damaged.
    static WorldOutline decode(QByteArrayView compressed);
};

} // namespace moltra
