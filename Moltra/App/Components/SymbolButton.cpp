/*
 * Draws a square button holding one tinted symbol, optionally rotated by a quarter turn. The font
 * decides both the button's side and the symbol's, so a new symbol or a turn only repaints, while
 * a font change also asks for a new layout.
 */
#include "Moltra/App/Components/SymbolButton.h"

#include "Moltra/App/Components/Symbols.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace moltra {

SymbolButton::SymbolButton(QString symbol, Theme::Color color, TextStyle style, QWidget* parent)
    : QAbstractButton(parent), symbol_(std::move(symbol)), color_(color) {
    Theme::setTextStyle(this, style);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SymbolButton::setSymbol(QString symbol, Theme::Color color) {
    if (symbol == symbol_ && color == color_)
        return;
    symbol_ = std::move(symbol);
    color_ = color;
    update();
}

void SymbolButton::setTurned(bool turned) {
    if (turned == turned_)
        return;
    turned_ = turned;
    update();
}

QSize SymbolButton::sizeHint() const {
    // A font 30 high asks for 30 + 8 = 38, unless minimumSide is larger.
    const int side = qMax(minimumSide, QFontMetrics(font()).height() + 8);
    return {side, side};
}

QSize SymbolButton::minimumSizeHint() const { return sizeHint(); }

void SymbolButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF face = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (isDown() || underMouse()) {
        QPainterPath shape;
        shape.addRoundedRect(face, 6, 6);
        painter.fillPath(shape, Theme::quaternary(palette()));
    }
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        // Drawn further in than the hover face, so the 2-wide pen is not cut at the widget's edge.
        painter.drawRoundedRect(face.adjusted(1, 1, -1, -1), 5, 5);
    }
    const int side = QFontMetrics(font()).height();
    const QPixmap pixmap = Symbols::pixmap(symbol_, side, Theme::color(color_, palette()), devicePixelRatioF());
    // Without a picture the button still shows its hover and focus feedback.
    if (pixmap.isNull())
        return;
    // The origin moves to the centre before the rotation, so the symbol turns in place; a side of
    // 16 is then drawn from -8 to 8. In the other order the symbol would swing out of the button.
    painter.translate(QRectF(rect()).center());
    if (turned_)
        painter.rotate(90);
    painter.drawPixmap(QPointF(-side / 2.0, -side / 2.0), pixmap);
}

void SymbolButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QAbstractButton::changeEvent(event);
}

} // namespace moltra
