/*
 * Paints a push button by hand and sizes it to match: the size hint reserves the padding and a
 * margin for the focus ring, and painting takes the same margin off again to find the face. The
 * enabled, pressed and hovered states only change the fill, so the layout stays still.
 */
#include "Moltra/App/Components/ProminentButton.h"

#include "Moltra/App/Components/Theme.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace moltra {
namespace {
constexpr int kHorizontalPadding = 18;
constexpr int kVerticalPadding = 7;
constexpr qreal kRadius = 6;
constexpr int kRing = 3; // room for the focus ring outside the face
} // namespace

ProminentButton::ProminentButton(const QString& title, QWidget* parent) : QPushButton(title, parent) {
    setAutoDefault(false);
    setAttribute(Qt::WA_Hover);
    Theme::setTextStyle(this, TextStyle::body, QFont::DemiBold);
}

QSize ProminentButton::sizeHint() const {
    const QFontMetrics metrics(font());
    // A title 60 wide asks for 60 + 2 * (18 + 3) = 102, ring margin included.
    return {metrics.horizontalAdvance(text()) + 2 * (kHorizontalPadding + kRing),
            metrics.height() + 2 * (kVerticalPadding + kRing)};
}

QSize ProminentButton::minimumSizeHint() const { return sizeHint(); }

void ProminentButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& p = palette();
    const QRectF face = QRectF(rect()).adjusted(kRing, kRing, -kRing, -kRing);
    QPainterPath shape;
    shape.addRoundedRect(face, kRadius, kRadius);

    QColor fill;
    QColor ink;
    if (!isEnabled()) {
        fill = p.color(QPalette::Disabled, QPalette::Button);
        ink = p.color(QPalette::Disabled, QPalette::ButtonText);
    } else {
        fill = Theme::accentFill(p);
        ink = p.color(QPalette::HighlightedText);
        // Hover and press move the fill away from the text's lightness, darker under light text
        // and lighter under dark, so feedback never costs contrast.
        const bool lightText = ink.lightnessF() > fill.lightnessF();
        if (isDown())
            fill = lightText ? fill.darker(115) : fill.lighter(115);
        else if (underMouse())
            fill = lightText ? fill.darker(106) : fill.lighter(106);
    }
    painter.fillPath(shape, fill);
    if (hasFocus()) {
        // The 2-wide pen runs 1 inside the widget's edge and so covers 0 to 2, which leaves a gap
        // of 1 before the face starts at 3.
        QPen ring(p.color(QPalette::Highlight), 2);
        painter.setPen(ring);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), kRadius + 2, kRadius + 2);
    }
    painter.setPen(ink);
    painter.setFont(font());
    painter.drawText(face, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextShowMnemonic, text());
}

} // namespace moltra
