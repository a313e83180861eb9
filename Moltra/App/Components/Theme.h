#pragma once

#include "Moltra/Model/PrivacyRisk.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QList>
#include <QPalette>
#include <QRectF>
#include <optional>

class QPainter;
class QWidget;

namespace moltra {

// The text styles of the interface. Each is a fixed ratio of the application font, so the
// desktop's font size (the user's choice of a larger text) scales every style alike.
enum class TextStyle { largeTitle, title2, title3, headline, body, callout, subheadline, caption, caption2 };

// The shared look: colours with fixed roles, the text styles, and the tinted card background.
// Holds no state; GUI thread only.
//
// Colours are fixed values, each with a variant for light and one for dark palettes, chosen by
// the lightness of the palette's window colour. Text colours keep a contrast of at least 4.5:1,
// symbol colours (the category colours, system blue, tertiary) at least 3:1, against every
// surface the views draw on (surfaces()) and text colours also against their own 15 % capsule
// tint over the window and base. The accent follows the desktop's highlight, shaded until it
// reads as text on every surface too.
class Theme {
public:
    enum class Color {
        red,       // high risk, failures, location, the replace-original warning
        orange,    // medium risk, skipped files, warnings and notes
        green,     // cleaned files, passed verification
        lowRisk,   // low risk only
        secondary, // no risk, cancelled files, secondary text
        tertiary,  // placeholder and decorative symbols; never text
        pink,      // category colours, symbols only
        blue,
        indigo,
        purple,
        teal,
        mint,
        gray,
        systemBlue, // warning notes, symbols only
        accent,     // the palette's highlight, shaded to read on every surface
    };

    static bool isDark(const QPalette& palette);
    static QColor color(Color role, const QPalette& palette);
    // In the application palette.
    static QColor color(Color role);

    // none → secondary (not green), low → lowRisk, medium → orange, high → red.
    static Color riskColor(PrivacyRisk risk);

    // The style's font: the application font scaled by the style's ratio; headline is semibold
    // unless a weight is given.
    static QFont font(TextStyle style, std::optional<QFont::Weight> weight = std::nullopt);
    // The height one line of text takes in the font, ink included: its ascent, descent and
    // leading, or more where a low character draws below the descent (in DejaVu Sans at many
    // sizes the underscore sits one pixel under it, and a label just as tall cuts it off).
    static int lineHeight(const QFontMetrics& metrics);
    // Numbers that line up or must not jump: the system fixed-pitch font at callout size.
    static QFont numberFont();
    // The system fixed-pitch font at a style's size (technical identifiers).
    static QFont monospacedFont(TextStyle style);
    // Metadata values: the callout font (the desktop has no rounded design).
    static QFont roundedFont();

    // Sets the widget's font and keeps it following the application font: every widget given a
    // style here gets its style again when the application font changes.
    static void setTextStyle(QWidget* widget, TextStyle style, std::optional<QFont::Weight> weight = std::nullopt);
    static void setNumberFont(QWidget* widget);
    static void setMonospacedTextStyle(QWidget* widget, TextStyle style);
    // Strikes the widget's text through (in the text's own colour), keeping its style.
    static void setStrikeOut(QWidget* widget, bool strikeOut);
    // Draws the widget's text (window text, text and button text roles) in a theme colour, picked
    // again when the application palette changes between light and dark; none gives it back the
    // palette's own text colours.
    static void setForeground(QWidget* widget, std::optional<Color> role);

    // The card background behind the inspector's cards and the verification badge: a faint grey
    // layer (the palette's quaternary foreground at 0.4) with a wash of the tint (0.08) over it,
    // both the same rounded rectangle of radius 14; no border.
    struct CardLayer {
        QColor color;
        qreal opacity = 1;
        bool operator==(const CardLayer&) const = default;
    };
    struct CardBackground {
        CardLayer grey;
        CardLayer tint;
        qreal radius = 14;
        bool operator==(const CardBackground&) const = default;
    };
    static CardBackground cardBackground(Color tint, const QPalette& palette);
    static void paintCardBackground(QPainter& painter, const QRectF& rect, Color tint, const QPalette& palette);

    // The rounded panel behind a form section's rows (the clean sheet, settings).
    static QColor panelColor(const QPalette& palette);
    // What text and symbols stand on: the window, the base of lists, a form section's panel, and
    // the card background over the window in each tint.
    static QList<QColor> surfaces(const QPalette& palette);

    // The quaternary foreground: the palette's window text at 10 %, the faint grey of fills.
    static QColor quaternary(const QPalette& palette);

    // The palette's highlight (the accent) made darker, or lighter, until the highlighted text
    // colour on it keeps a contrast of 4.5:1: the face of a prominent button.
    static QColor accentFill(const QPalette& palette, QPalette::ColorGroup group = QPalette::Active);

    // The WCAG contrast ratio of two opaque colours, from 1 (equal) to 21 (black on white).
    static qreal contrastRatio(const QColor& a, const QColor& b);

    // Opacity of a capsule's fill under a badge drawn in the same colour.
    static constexpr qreal capsuleOpacity = 0.15;
};

} // namespace moltra
