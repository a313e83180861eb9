#include "Moltra/Platform/WorldOutline.h"

#include "Moltra/Platform/Compression.h"
#include "Moltra/Platform/PackedReader.h"

#include <QFile>
#include <algorithm>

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
        outline.land.append(pathOf(std::move(ring)));
    }

    const qsizetype borderCount = in.count();
    qint64 index = 0;
    for (qsizetype b = 0; b < borderCount && !in.failed(); ++b) {
        index += qint64(in.varuint());
        if (index >= arcs.size())
            return {};
        outline.borders.append(pathOf(arcs[index]));
    }
    if (in.failed() || !in.atEnd())
        return {};
    return outline;
}

const WorldOutline& WorldOutline::shared() {
    static const WorldOutline outline = [] {
        QFile file(QStringLiteral(":/moltra/Map/world-outline.bin"));
        return file.open(QIODevice::ReadOnly) ? decode(file.readAll()) : WorldOutline();
    }();
    return outline;
}

} // namespace moltra
