#include "Moltra/Platform/WorldOutline.h"

#include "Moltra/Platform/Compression.h"
#include "Moltra/Platform/PackedReader.h"

#include <QFile>
#include <algorithm>
#include <cmath>

namespace moltra {
namespace {

// The outline inflates to about 350 KB; a shipped file past this is not ours.
constexpr qsizetype kMaxInflatedBytes = 16 * 1024 * 1024;

WorldOutline::Path pathOf(QPolygonF points) {
    WorldOutline::Path path;
    path.bounds = points.boundingRect();
    path.points = std::move(points);
    return path;
}

// Where the edge from a to b crosses the vertical line at longitude x.
QPointF crossing(QPointF a, QPointF b, double x) {
    return {x, a.y() + (x - a.x()) * (b.y() - a.y()) / (b.x() - a.x())};
}

// The part of a ring on one side of a meridian (Sutherland-Hodgman against one edge). Where the
// ring leaves that side more than once, the pieces stay joined by edges along the meridian, which
// enclose nothing.
QPolygonF clipped(const QPolygonF& ring, double x, bool keepEast) {
    QPolygonF out;
    const auto kept = [&](QPointF p) { return keepEast ? p.x() >= x : p.x() <= x; };
    for (qsizetype i = 0; i < ring.size(); ++i) {
        const QPointF previous = ring[i == 0 ? ring.size() - 1 : i - 1];
        const QPointF current = ring[i];
        if (kept(current) != kept(previous))
            out.append(crossing(previous, current, x));
        if (kept(current))
            out.append(current);
    }
    return out;
}

// The data is drawn on a sphere: a ring may step across the antimeridian (from 179.9 to -180) and
// one (Antarctica) goes round a pole. Drawn flat, such a step is an edge across the whole map that
// turns everything between two of them inside out. So a ring that steps across is followed with
// continuous longitudes, closed along the pole it goes round, and cut at the antimeridian into
// the pieces that fall on each side, each moved back into [-180, 180].
QList<QPolygonF> flatRings(const QPolygonF& ring) {
    bool steps = false;
    for (qsizetype i = 1; i < ring.size() && !steps; ++i)
        steps = std::abs(ring[i].x() - ring[i - 1].x()) > 180;
    if (!steps)
        return {ring};
    QPolygonF continuous;
    continuous.reserve(ring.size() + 2);
    double shift = 0;
    for (const QPointF& point : ring) {
        if (!continuous.isEmpty()) {
            const double step = point.x() + shift - continuous.last().x();
            shift += step > 180 ? -360 : step < -180 ? 360 : 0;
        }
        continuous.append(QPointF(point.x() + shift, point.y()));
    }
    if (std::abs(continuous.last().x() - continuous.first().x()) > 180) {
        double latitudes = 0;
        for (const QPointF& point : continuous)
            latitudes += point.y();
        const double pole = latitudes < 0 ? -90 : 90;
        continuous.append(QPointF(continuous.last().x(), pole));
        continuous.append(QPointF(continuous.first().x(), pole));
    }
    QList<QPolygonF> pieces;
    const QRectF bounds = continuous.boundingRect();
    for (const double offset : {-360.0, 0.0, 360.0}) {
        if (bounds.right() <= offset - 180 || bounds.left() >= offset + 180)
            continue;
        QPolygonF piece = clipped(clipped(continuous, offset - 180, true), offset + 180, false);
        if (piece.size() >= 3)
            pieces.append(piece.translated(-offset, 0));
    }
    return pieces;
}

// A line that steps across the antimeridian, as two lines that end at it.
QList<QPolygonF> flatLines(const QPolygonF& line) {
    QList<QPolygonF> lines{QPolygonF()};
    for (const QPointF& point : line) {
        QPolygonF& current = lines.last();
        if (!current.isEmpty() && std::abs(point.x() - current.last().x()) > 180) {
            const double edge = current.last().x() < 0 ? -180 : 180;
            const QPointF shifted(point.x() + (edge < 0 ? -360 : 360), point.y());
            const QPointF at = crossing(current.last(), shifted, edge);
            current.append(at);
            lines.append(QPolygonF{QPointF(-edge, at.y())});
        }
        lines.last().append(point);
    }
    return lines;
}

} // namespace

WorldOutline WorldOutline::decode(QByteArrayView compressed) {
    const Compression::InflateResult inflated =
        Compression::inflate(compressed, Compression::Format::zlib, kMaxInflatedBytes);
    if (inflated.status != Compression::InflateResult::Status::complete)
        return {};
    PackedReader in(inflated.data);
    if (!in.expect("MOLTMAP1"))
        return {};
    const double scaleX = in.float64(), scaleY = in.float64();
    const double translateX = in.float64(), translateY = in.float64();

    // Arcs as points in degrees, undoing the differences.
    QList<QPolygonF> arcs(in.count());
    for (QPolygonF& arc : arcs) {
        arc.resize(in.count());
        qint64 x = 0, y = 0;
        for (QPointF& point : arc) {
            x += in.varint();
            y += in.varint();
            point = QPointF(x * scaleX + translateX, y * scaleY + translateY);
        }
    }

    WorldOutline outline;
    const qsizetype ringCount = in.count();
    outline.land.reserve(ringCount);
    for (qsizetype r = 0; r < ringCount && !in.failed(); ++r) {
        QPolygonF ring;
        const qsizetype references = in.count();
        for (qsizetype i = 0; i < references && !in.failed(); ++i) {
            const qint64 reference = in.varint();
            const qint64 index = reference < 0 ? ~reference : reference;
            if (index >= arcs.size())
                return {};
            QPolygonF arc = arcs[index];
            if (reference < 0)
                std::reverse(arc.begin(), arc.end());
            // Consecutive arcs share their joining point.
            if (!ring.isEmpty() && !arc.isEmpty())
                arc.removeFirst();
            ring += arc;
        }
        for (QPolygonF& piece : flatRings(ring))
            outline.land.append(pathOf(std::move(piece)));
    }

    const qsizetype borderCount = in.count();
    qint64 index = 0;
    for (qsizetype b = 0; b < borderCount && !in.failed(); ++b) {
        index += qint64(in.varuint());
        if (index >= arcs.size())
            return {};
        for (QPolygonF& piece : flatLines(arcs[index]))
            outline.borders.append(pathOf(std::move(piece)));
    }
    if (in.failed() || !in.atEnd())
        return {};
    return outline;
}

bool WorldOutline::isCut(QPointF a, QPointF b) {
    const auto on = [](double value, double line) { return std::abs(value - line) < 1e-9; };
    return (on(a.x(), b.x()) && (on(std::abs(a.x()), 180))) || (on(a.y(), b.y()) && on(std::abs(a.y()), 90));
}

const WorldOutline& WorldOutline::shared() {
    static const WorldOutline outline = [] {
        QFile file(QStringLiteral(":/moltra/Map/world-outline.bin"));
        return file.open(QIODevice::ReadOnly) ? decode(file.readAll()) : WorldOutline();
    }();
    return outline;
}

} // namespace moltra
