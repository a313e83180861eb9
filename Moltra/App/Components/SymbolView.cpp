/*
 * Shows one symbol centred in a square widget. Setters store what to draw and ask for a repaint;
 * side() works out the square from the font, a set side and a cap. The size hints and paintEvent()
 * share side(), so the layout and the drawing agree.
 */
#include "Moltra/App/Components/SymbolView.h"

#include "Moltra/App/Components/ComponentAccessibility.h"
#include "Moltra/App/Components/Symbols.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

namespace moltra {

SymbolView::SymbolView(QString symbol, Theme::Color color, TextStyle style, QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)), color_(color) {
    installComponentAccessibility();
    Theme::setTextStyle(this, style);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SymbolView::setSymbol(QString symbol) {
    if (symbol_ == symbol)
        return;
    symbol_ = std::move(symbol);
    update();
}

void SymbolView::setColor(Theme::Color color) {
    // A fixed colour wins in effectiveColor(), so it has to go for the role to show.
    color_ = color;
    fixedColor_.reset();
    update();
}

void SymbolView::setFixedColor(std::optional<QColor> color) {
    fixedColor_ = color;
    update();
}

void SymbolView::setSide(std::optional<int> side) {
    side_ = side;
    updateGeometry();
    update();
}

void SymbolView::setMaximumSide(std::optional<int> side) {
    maximumSide_ = side;
    updateGeometry();
    update();
}

int SymbolView::side() const {
    // The cap also limits a set side: 40 under a cap of 24 gives 24, while 17 stays 17.
    const int natural = side_.value_or(QFontMetrics(font()).height());
    return maximumSide_ ? qMin(natural, *maximumSide_) : natural;
}

QColor SymbolView::effectiveColor() const { return fixedColor_.value_or(Theme::color(color_, palette())); }

QSize SymbolView::sizeHint() const { return {side(), side()}; }

QSize SymbolView::minimumSizeHint() const { return sizeHint(); }

void SymbolView::paintEvent(QPaintEvent*) {
    const int s = side();
    const QPixmap pixmap = Symbols::pixmap(symbol_, s, effectiveColor(), devicePixelRatioF());
    if (pixmap.isNull())
        return;
    QPainter painter(this);
    painter.drawPixmap(QPoint((width() - s) / 2, (height() - s) / 2), pixmap);
}

void SymbolView::changeEvent(QEvent* event) {
    // The natural side is the font's line height, so the layout must ask again.
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}

} // namespace moltra
