#pragma once

#include <QFont>
#include <QRect>
#include <QString>

class QPainter;
class QPaintDevice;

namespace moltra {

// One line of text as it is drawn. A character the font lacks is drawn in a fallback font, whose
// line (ascent and descent) is often taller: DejaVu Sans lacks the isolates that displayText puts
// around every name (U+2068, U+2069), and a name in another script takes the font of that script.
// The laid-out line then sits its baseline under the tallest of them, and a box as tall as the
// font's own height loses the descenders and underscores. These measure the line in every font
// that draws a part of it, at the size it is drawn on `device` (the screen's when none), and draw
// it on a whole-pixel baseline where that measure says. GUI thread only.
class TextLine {
public:
    // Pixels from the baseline, up and down: the laid-out line's ascent and descent and its glyphs'
    // ink, each at least the font's own (its ascent, its descent and its lowest letters, an
    // underscore among them), so that a line's height does not change with the letters it holds.
    struct Metrics {
        qreal ascent = 0;
        qreal descent = 0;
        qreal inkAbove = 0;
        qreal inkBelow = 0;
        qreal width = 0; // the line's advance

        // Rows above the baseline and the rows the whole line needs.
        int above() const;
        int height() const;
        bool operator==(const Metrics&) const = default;
    };

    static Metrics measure(const QString& text, const QFont& font, const QPaintDevice* device = nullptr);
    // The rows one line of `text` needs in `font`: nothing of it is cut in a box this tall.
    static int height(const QString& text, const QFont& font, const QPaintDevice* device = nullptr);

    // Where the baseline of a line goes in a box `boxHeight` rows tall: under its ascent, the rest of
    // the box shared above and below; in a box too short for the whole line (a gallery line sized
    // for the usual fonts, holding a name in a taller one) raised until its ink's bottom is inside,
    // as far as its ink's top allows.
    static int baseline(const Metrics& metrics, int boxHeight);

    // Draws `text` on one line in `box` with the painter's font and pen, at baseline(), placed
    // horizontally by `alignment` (leading, centre or trailing, in the painter's layout direction).
    static void draw(QPainter& painter, const QRect& box, Qt::Alignment alignment, const QString& text);
};

} // namespace moltra
