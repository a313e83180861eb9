/*
 * Supplies the fonts and colours of the views and keeps styled widgets up to date. The setters
 * record a widget's style in dynamic properties and apply it at once; ThemeFollower reads those
 * properties again when the application's font or palette changes. Colours come from a table with
 * a light and a dark value per role, except the accent, which is derived from the palette's
 * highlight and adjusted until it contrasts with every entry of surfaces(). That list is computed
 * from the same card layers that paintCardBackground() draws, so the two must change together.
 */
#include "Moltra/App/Components/Theme.h"

#include "Moltra/Platform/Enumeration.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>
#include <array>
#include <cmath>

namespace moltra {
namespace {

// Written without an alpha byte; QColor::fromRgb() ignores it and makes the colour opaque.
struct ColorPair {
    QRgb light;
    QRgb dark;
};

// Chosen for contrast (see the class comment); ThemeContrast tests hold them to it.
constexpr EnumTable<Theme::Color::accent, ColorPair> kColors{{
    {0xb0231c, 0xff8a80}, // red
    {0x954500, 0xffaa50}, // orange
    {0x156a2c, 0x5ad886}, // green
    {0x725c00, 0xe6c64a}, // lowRisk
    {0x565b62, 0xb0b5bb}, // secondary
    {0x74797f, 0x8a8f95}, // tertiary
    {0xcc2f6a, 0xff7aab}, // pink
    {0x1a6bd1, 0x5aa9ff}, // blue
    {0x4b47c9, 0x9896ff}, // indigo
    {0x8b3bb8, 0xcf8ef7}, // purple
    {0x0c7f8a, 0x3ccbd8}, // teal
    {0x0e8565, 0x3cd6a6}, // mint
    {0x6b7077, 0x9ea3a9}, // gray
    {0x1762c4, 0x62adff}, // systemBlue
    {0, 0},               // accent: the palette's highlight
}};

// Ratios to the application font. The smallest styles stay readable at a desktop's 9 or 10 points.
constexpr EnumTable<TextStyle::caption2, qreal> kRatios{{
    2.0,  // largeTitle
    1.5,  // title2
    1.25, // title3
    1.0,  // headline (semibold)
    1.0,  // body
    0.95, // callout
    0.9,  // subheadline
    0.85, // caption
    0.8,  // caption2
}};

// A font has its size in points or in pixels, and the unused unit reads as -1, so the unit in use
// is the one scaled. At ratio 0.85, 10 points become 8.5, and 13 pixels become 11 after rounding.
QFont scaled(QFont font, qreal ratio) {
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * ratio);
    else if (font.pixelSize() > 0)
        font.setPixelSize(qMax(1, qRound(font.pixelSize() * ratio)));
    return font;
}

// What a widget was given through setTextStyle / setNumberFont / setForeground, kept as dynamic
// properties so that any widget can take part without a subclass.
constexpr char kFontProperty[] = "_moltra_font";             // int: a TextStyle, kNumberFont, or kMonospaced + style
constexpr char kWeightProperty[] = "_moltra_font_weight";    // int: a QFont::Weight, absent for the style's own
constexpr char kStrikeOutProperty[] = "_moltra_strike_out";  // bool
constexpr char kForegroundProperty[] = "_moltra_foreground"; // int: a Theme::Color
// One int holds three kinds of font: small values are a TextStyle, 100 is the number font, and 200
// and up is a monospaced style. TextStyle values must therefore stay below 100.
constexpr int kNumberFont = 100;
constexpr int kMonospaced = 200;

QFont fontFor(const QWidget* widget) {
    const int key = widget->property(kFontProperty).toInt();
    QFont font;
    // The exact value is tested first, then the range; what is left is a plain TextStyle. Callers
    // make sure the property is set, since a missing one would read as 0 and pass for the first
    // style.
    if (key == kNumberFont) {
        font = Theme::numberFont();
    } else if (key >= kMonospaced) {
        font = Theme::monospacedFont(TextStyle(key - kMonospaced));
    } else {
        const QVariant weight = widget->property(kWeightProperty);
        font =
            Theme::font(TextStyle(key), weight.isValid() ? std::optional(QFont::Weight(weight.toInt())) : std::nullopt);
    }
    // Strike-out lives in its own property, so it survives when the font is rebuilt after a change
    // of the application font.
    font.setStrikeOut(widget->property(kStrikeOutProperty).toBool());
    return font;
}

void applyForeground(QWidget* widget) {
    const QColor color = Theme::color(Theme::Color(widget->property(kForegroundProperty).toInt()));
    QPalette palette = widget->palette();
    // The disabled group is left out, so a disabled widget keeps the palette's own dimmed text.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            palette.setColor(group, role, color);
    widget->setPalette(palette);
}

// Qt tells only top-level widgets that the application font or palette changed, and a widget
// with a font of its own keeps it; this filter gives every styled widget its style again.
class ThemeFollower : public QObject {
public:
    static void ensure() {
        // The follower belongs to the application and dies with it. The QPointer then becomes
        // null, so a later application object gets a new follower instead of a dangling pointer.
        static QPointer<ThemeFollower> follower;
        if (!follower && qApp) {
            follower = new ThemeFollower(qApp);
            qApp->installEventFilter(follower);
        }
    }

    bool eventFilter(QObject*, QEvent* event) override {
        // An application-wide filter sees this event once for each object that receives it.
        // Comparing with the remembered font lets the first one restyle all widgets and the rest
        // pass cheaply; the palette branch does the same with the cache key.
        if (event->type() == QEvent::ApplicationFontChange && QApplication::font() != font_) {
            font_ = QApplication::font();
            for (QWidget* widget : QApplication::allWidgets())
                if (widget->property(kFontProperty).isValid())
                    widget->setFont(fontFor(widget));
        } else if (event->type() == QEvent::ApplicationPaletteChange
                   && QApplication::palette().cacheKey() != paletteKey_) {
            paletteKey_ = QApplication::palette().cacheKey();
            for (QWidget* widget : QApplication::allWidgets())
                if (widget->property(kForegroundProperty).isValid())
                    applyForeground(widget);
        }
        // The event is only observed; returning true would keep it from its receiver.
        return false;
    }

private:
    explicit ThemeFollower(QObject* parent)
        : QObject(parent), font_(QApplication::font()), paletteKey_(QApplication::palette().cacheKey()) {}

    QFont font_;
    qint64 paletteKey_;
};

} // namespace

namespace {

// Blends one colour onto an opaque one, channel by channel: white at 0.25 over black gives a grey
// of 0.25. The alpha of `top` is not looked at, so a caller has to multiply it into `opacity`.
QColor over(const QColor& top, qreal opacity, const QColor& below) {
    return QColor::fromRgbF(top.redF() * opacity + below.redF() * (1 - opacity),
                            top.greenF() * opacity + below.greenF() * (1 - opacity),
                            top.blueF() * opacity + below.blueF() * (1 - opacity));
}

// The highlight, lighter in a dark palette and darker in a light one, until it reads as text on
// every surface. A desktop's highlight is chosen as a fill behind white text, and many a dark
// theme's is too dark to read on its own window. The last palette's answer is kept: views ask for
// it on every paint.
QColor accentForeground(const QPalette& palette) {
    static std::array<QRgb, 4> key{};
    static QColor answer;
    const QColor highlight = palette.color(QPalette::Highlight);
    // These four colours are all that the answer depends on: surfaces() and isDark() read only
    // Window, Base and WindowText, and the highlight is the start. If surfaces() comes to use
    // another role, it must join the key.
    const std::array<QRgb, 4> now{highlight.rgba(), palette.color(QPalette::Window).rgba(),
                                  palette.color(QPalette::Base).rgba(), palette.color(QPalette::WindowText).rgba()};
    if (answer.isValid() && now == key)
        return answer;
    const QList<QColor> surfaces = Theme::surfaces(palette);
    const bool dark = Theme::isDark(palette);
    QColor face = highlight;
    const auto worst = [&surfaces](const QColor& c) {
        // 21 is the highest ratio there can be, black against white, so the first surface can only
        // lower it.
        qreal least = 21;
        for (const QColor& surface : surfaces)
            least = qMin(least, Theme::contrastRatio(c, surface));
        return least;
    };
    // Each step changes the brightness by about 8 percent, and the loop stops at the first face
    // that reaches 4.5 on the worst surface. A highlight that already passes is returned
    // unchanged; the limit of 24 ends the search when the ratio cannot be reached.
    for (int step = 0; step < 24 && worst(face) < 4.5; ++step)
        face = dark ? face.lighter(108) : face.darker(108);
    key = now;
    answer = face;
    return face;
}

} // namespace

bool Theme::isDark(const QPalette& palette) { return palette.color(QPalette::Window).lightnessF() < 0.5; }

QColor Theme::color(Color role, const QPalette& palette) {
    // The accent's row in kColors is only a filler, so this role has to leave before the lookup.
    if (role == Color::accent)
        return accentForeground(palette);
    const ColorPair& pair = kColors[role];
    return QColor::fromRgb(isDark(palette) ? pair.dark : pair.light);
}

QColor Theme::color(Color role) { return color(role, QGuiApplication::palette()); }

Theme::Color Theme::riskColor(PrivacyRisk risk) {
    switch (risk) {
    case PrivacyRisk::none:
        return Color::secondary;
    case PrivacyRisk::low:
        return Color::lowRisk;
    case PrivacyRisk::medium:
        return Color::orange;
    case PrivacyRisk::high:
        return Color::red;
    }
    // Reached only by a value outside the enumerators, which is then shown as neutral as no risk.
    return Color::secondary;
}

QFont Theme::font(TextStyle style, std::optional<QFont::Weight> weight) {
    QFont font = scaled(QGuiApplication::font(), kRatios[style]);
    // Without a given weight only the headline is semibold; the application font's own weight is
    // not carried over.
    font.setWeight(weight.value_or(style == TextStyle::headline ? QFont::DemiBold : QFont::Normal));
    return font;
}

int Theme::lineHeight(const QFontMetrics& metrics) {
    int below = metrics.descent();
    // Some fonts draw underscores or tails lower than their descent. QRect::bottom() is the last
    // row inside the rectangle, hence the + 1: a bottom of 4 means rows 0 to 4, five in all, and
    // beats a descent of 4.
    for (const char16_t low : {u'_', u'g', u'j', u'p', u'q', u'y'})
        below = qMax(below, metrics.boundingRect(QChar(low)).bottom() + 1);
    return metrics.ascent() + below + qMax(0, metrics.leading());
}

QFont Theme::numberFont() { return monospacedFont(TextStyle::callout); }

QFont Theme::monospacedFont(TextStyle style) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Only the size is taken from this font, in whichever unit it has; the family is the system's
    // fixed one.
    const QFont sized = Theme::font(style, QFont::Normal);
    if (sized.pointSizeF() > 0)
        font.setPointSizeF(sized.pointSizeF());
    else
        font.setPixelSize(sized.pixelSize());
    return font;
}

QFont Theme::roundedFont() { return font(TextStyle::callout); }

void Theme::setTextStyle(QWidget* widget, TextStyle style, std::optional<QFont::Weight> weight) {
    ThemeFollower::ensure();
    widget->setProperty(kFontProperty, int(style));
    // Setting an invalid QVariant removes the dynamic property, so a weight from an earlier call
    // does not linger under the new style.
    widget->setProperty(kWeightProperty, weight ? QVariant(int(*weight)) : QVariant());
    widget->setFont(fontFor(widget));
}

void Theme::setNumberFont(QWidget* widget) {
    ThemeFollower::ensure();
    widget->setProperty(kFontProperty, kNumberFont);
    widget->setProperty(kWeightProperty, QVariant());
    widget->setFont(numberFont());
}

void Theme::setMonospacedTextStyle(QWidget* widget, TextStyle style) {
    ThemeFollower::ensure();
    widget->setProperty(kFontProperty, kMonospaced + int(style));
    widget->setProperty(kWeightProperty, QVariant());
    widget->setFont(fontFor(widget));
}

void Theme::setStrikeOut(QWidget* widget, bool strikeOut) {
    // A missing property reads as false, so clearing strike-out on a widget that never had it
    // changes nothing.
    if (widget->property(kStrikeOutProperty).toBool() == strikeOut)
        return;
    widget->setProperty(kStrikeOutProperty, strikeOut);
    if (widget->property(kFontProperty).isValid()) {
        widget->setFont(fontFor(widget));
    } else {
        // A widget without a style of ours keeps its own font, with just this one attribute
        // changed.
        QFont font = widget->font();
        font.setStrikeOut(strikeOut);
        widget->setFont(font);
    }
}

void Theme::setForeground(QWidget* widget, std::optional<Color> role) {
    ThemeFollower::ensure();
    if (!role) {
        // Only a palette that came from a role is reset, so a widget that never had one keeps its
        // own. The empty palette lets the widget inherit its colours again.
        if (widget->property(kForegroundProperty).isValid()) {
            widget->setProperty(kForegroundProperty, QVariant());
            widget->setPalette(QPalette());
        }
        return;
    }
    widget->setProperty(kForegroundProperty, int(*role));
    applyForeground(widget);
}

QColor Theme::accentFill(const QPalette& palette, QPalette::ColorGroup group) {
    const QColor text = palette.color(group, QPalette::HighlightedText);
    QColor face = palette.color(group, QPalette::Highlight);
    // The face moves away from the text: darker under light text, lighter under dark text. Going
    // the other way would lower the contrast with each step. After 16 steps the last face is used,
    // whatever its ratio.
    const bool lightText = text.lightnessF() > face.lightnessF();
    for (int step = 0; step < 16 && contrastRatio(face, text) < 4.5; ++step)
        face = lightText ? face.darker(110) : face.lighter(110);
    return face;
}

// The WCAG contrast ratio, from 1 for equal colours to 21 for black and white: (1 + 0.05) / (0 +
// 0.05). The order of the arguments does not matter, and alpha is ignored.
qreal Theme::contrastRatio(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& c) {
        const auto channel = [](float v) { return v <= 0.04045f ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        const QColor rgb = c.toRgb();
        return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
    };
    const qreal la = luminance(a), lb = luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

QColor Theme::panelColor(const QPalette& palette) {
    return isDark(palette) ? palette.color(QPalette::Window).lighter(120) : palette.color(QPalette::Base);
}

QList<QColor> Theme::surfaces(const QPalette& palette) {
    const QColor window = palette.color(QPalette::Window);
    QList<QColor> list{window, palette.color(QPalette::Base), panelColor(palette)};
    // The accent must stay the last role and out of this loop: its colour is worked out from this
    // list, so asking for it here would recurse without end.
    for (int tint = 0; tint < int(Color::accent); ++tint) {
        const CardBackground card = cardBackground(Color(tint), palette);
        // The painter multiplies its opacity with the colour's alpha, so the blend does too: 0.4 ×
        // 0.1 leaves the grey at 0.04.
        const QColor grey = over(card.grey.color, card.grey.opacity * card.grey.color.alphaF(), window);
        list.append(over(card.tint.color, card.tint.opacity, grey));
    }
    return list;
}

QColor Theme::quaternary(const QPalette& palette) {
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.1f);
    return color;
}

Theme::CardBackground Theme::cardBackground(Color tint, const QPalette& palette) {
    return {{quaternary(palette), 0.4}, {color(tint, palette), 0.08}, 14};
}

void Theme::paintCardBackground(QPainter& painter, const QRectF& rect, Color tint, const QPalette& palette) {
    const CardBackground card = cardBackground(tint, palette);
    QPainterPath shape;
    shape.addRoundedRect(rect, card.radius, card.radius);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Grey goes first and the tint over it, the order surfaces() assumes. setOpacity() replaces
    // the painter's opacity, and restore() gives the caller's back.
    for (const CardLayer& layer : {card.grey, card.tint}) {
        painter.setOpacity(layer.opacity);
        painter.fillPath(shape, layer.color);
    }
    painter.restore();
}

} // namespace moltra
