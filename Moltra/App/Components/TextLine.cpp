#include "Moltra/App/Components/TextLine.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QRawFont>
#include <QStyle>
#include <QTextLayout>
#include <cmath>

namespace moltra {
namespace {

// Rows a length in pixels covers; a hair over a whole pixel (rounding in the layout) is not a row.
int rows(qreal pixels) { return qMax(0, int(std::ceil(pixels - 1.0 / 64))); }

// Lays `text` out on one line, its left edge at 0 and its top on 0.
QTextLine layOut(QTextLayout& layout) {
    QTextOption option(Qt::AlignLeft | Qt::AlignAbsolute);
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) {
        line.setLineWidth(1e7);
        line.setPosition(QPointF(0, 0));
    }
    layout.endLayout();
    return line;
}

TextLine::Metrics metricsOf(const QTextLine& line, const QFont& font, const QPaintDevice* device) {
    const QFontMetricsF own(font, device);
    TextLine::Metrics metrics;
    metrics.ascent = own.ascent();
    metrics.descent = own.descent();
    metrics.inkBelow = own.descent();
    for (const char16_t low : {u'_', u'g', u'j', u'p', u'q', u'y'})
        metrics.inkBelow = qMax(metrics.inkBelow, own.boundingRect(QChar(low)).bottom());
    if (!line.isValid())
        return metrics;
    metrics.ascent = qMax(metrics.ascent, line.ascent());
    metrics.descent = qMax(metrics.descent, line.descent());
    metrics.width = line.naturalTextWidth();
    // Each glyph's ink in the font that draws it, placed on the line's baseline (line.ascent() under
    // its top). A run's own bounding rectangle is its font's line, not its ink.
    for (const QGlyphRun& run : line.glyphRuns()) {
        const QRawFont raw = run.rawFont();
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i) {
            const QRectF ink = raw.boundingRect(glyphs[i]);
            if (ink.isEmpty())
                continue;
            const qreal baseline = positions[i].y() - line.ascent();
            metrics.inkAbove = qMax(metrics.inkAbove, -(baseline + ink.top()));
            metrics.inkBelow = qMax(metrics.inkBelow, baseline + ink.bottom());
        }
    }
    return metrics;
}

} // namespace

int TextLine::Metrics::above() const { return rows(qMax(ascent, inkAbove)); }

int TextLine::Metrics::height() const { return above() + rows(qMax(descent, inkBelow)); }

TextLine::Metrics TextLine::measure(const QString& text, const QFont& font, const QPaintDevice* device) {
    QTextLayout layout(text, font, device);
    return metricsOf(text.isEmpty() ? QTextLine() : layOut(layout), font, device);
}

int TextLine::height(const QString& text, const QFont& font, const QPaintDevice* device) {
    return measure(text, font, device).height();
}

int TextLine::baseline(const Metrics& metrics, int boxHeight) {
    const int baseline = metrics.above() + qMax(0, boxHeight - metrics.height()) / 2;
    const int inkBelow = rows(metrics.inkBelow);
    if (baseline + inkBelow <= boxHeight)
        return baseline;
    return qMax(rows(metrics.inkAbove), boxHeight - inkBelow);
}

void TextLine::draw(QPainter& painter, const QRect& box, Qt::Alignment alignment, const QString& text) {
    if (text.isEmpty())
        return;
    QTextLayout layout(text, painter.font(), painter.device());
    const QTextLine line = layOut(layout);
    if (!line.isValid())
        return;
    const Metrics metrics = metricsOf(line, painter.font(), painter.device());
    const Qt::Alignment horizontal =
        QStyle::visualAlignment(painter.layoutDirection(), alignment) & Qt::AlignHorizontal_Mask;
    qreal x = box.left();
    if (horizontal & Qt::AlignRight)
        x = box.right() + 1 - metrics.width;
    else if (horizontal & Qt::AlignHCenter)
        x = box.left() + (box.width() - metrics.width) / 2;
    // A whole-pixel baseline: the glyphs land where the measure put them.
    line.draw(&painter, QPointF(std::round(x), box.top() + baseline(metrics, box.height()) - line.ascent()));
}

} // namespace moltra
