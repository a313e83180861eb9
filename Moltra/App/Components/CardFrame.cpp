/*
 * Fills the whole widget with the themed card background of its tint, and asks for a repaint only
 * when the tint really changes.
 */
#include "Moltra/App/Components/CardFrame.h"

#include <QPainter>

namespace moltra {

CardFrame::CardFrame(Theme::Color tint, QWidget* parent) : QWidget(parent), tint_(tint) {}

void CardFrame::setTint(Theme::Color tint) {
    if (tint == tint_)
        return;
    tint_ = tint;
    update();
}

void CardFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    Theme::paintCardBackground(painter, rect(), tint_, palette());
}

} // namespace moltra
