/*
 * Draws a symbol and an optional title on a rounded, tinted background. The widget holds only a
 * look and the backed flag; sizing and drawing are static functions of the look and a font, so
 * code without a widget gets the same badge. sizeFor and paint must keep using the same paddings,
 * spacing and symbol side, or the title would be cut off.
 */
#include "Moltra/App/Components/CapsuleLabel.h"

#include "Moltra/App/Components/ComponentAccessibility.h"
#include "Moltra/App/Components/Symbols.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace moltra {
namespace {
constexpr int kSymbolSpacing = 4;
}

CapsuleLabel::CapsuleLabel(QWidget* parent) : QWidget(parent) {
    installComponentAccessibility();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    Theme::setTextStyle(this, look_.style, look_.weight);
}

void CapsuleLabel::setLook(Look look) {
    if (look == look_)
        return;
    // Compared before the move below replaces the old look.
    const bool fontChanged = look.style != look_.style || look.weight != look_.weight;
    look_ = std::move(look);
    if (fontChanged)
        Theme::setTextStyle(this, look_.style, look_.weight);
    updateGeometry();
    update();
}

void CapsuleLabel::setBacked(bool backed) {
    backed_ = backed;
    update();
}

QSize CapsuleLabel::sizeHint() const { return sizeFor(look_, font()); }

QSize CapsuleLabel::minimumSizeHint() const { return sizeHint(); }

void CapsuleLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, rect(), look_, font(), palette(), backed_, devicePixelRatioF());
}

QSize CapsuleLabel::sizeFor(const Look& look, const QFont& font) {
    const QFontMetrics metrics(font);
    // The symbol is a square as tall as the font's ascent. With an ascent of 12, default padding
    // and a title 30 wide, the width is 2 * 8 + 12 + 4 + 30 = 62.
    int width = 2 * look.horizontalPadding + metrics.ascent();
    if (!look.title.isEmpty())
        width += kSymbolSpacing + metrics.horizontalAdvance(look.title);
    return {width, 2 * look.verticalPadding + metrics.height()};
}

void CapsuleLabel::paint(QPainter& painter, const QRect& rect, const Look& look, const QFont& font,
                         const QPalette& palette, bool backed, qreal devicePixelRatio) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = Theme::color(look.color, palette);
    const QRectF bounds = rect;
    QPainterPath capsule;
    // A radius of half the height makes both ends half circles.
    capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    if (backed)
        painter.fillPath(capsule, palette.color(QPalette::Window));
    painter.setOpacity(Theme::capsuleOpacity);
    painter.fillPath(capsule, color);
    // Back to full opacity, or the symbol and title would be as faint as the tint.
    painter.setOpacity(1);

    const int side = QFontMetrics(font).ascent();
    const QRect content =
        rect.adjusted(look.horizontalPadding, look.verticalPadding, -look.horizontalPadding, -look.verticalPadding);
    const QPixmap symbol = Symbols::pixmap(look.symbol, side, color, devicePixelRatio);
    // A missing symbol leaves its space blank; the title does not move left.
    if (!symbol.isNull())
        painter.drawPixmap(QPoint(content.x(), content.y() + (content.height() - side) / 2), symbol);
    if (!look.title.isEmpty()) {
        painter.setPen(color);
        painter.setFont(font);
        const QRect text = content.adjusted(side + kSymbolSpacing, 0, 0, 0);
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, look.title);
    }
    painter.restore();
}

void CapsuleLabel::changeEvent(QEvent* event) {
    // The size hint is computed from the font, so the layout has to ask for it again.
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}

} // namespace moltra
