/*
 * Shows a single line of text, shortened in the middle to the width at hand. The full text is kept
 * apart from the label's text, which holds only what is shown; a new text, size or font runs
 * elide() again. Sizes come from the full text, so being shortened does not reduce the width the
 * label asks for.
 */
#include "Moltra/App/Components/ElidedLabel.h"

#include "Moltra/App/Components/PlainText.h"
#include "Moltra/App/Components/TextLine.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

namespace moltra {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFullText(text);
}

void ElidedLabel::setFullText(const QString& text) {
    fullText_ = text;
    setPlainToolTip(this, text);
    setAccessibleName(text);
    // Measured before updateGeometry, because the size hint reads the stored line height.
    measure();
    elide();
    updateGeometry();
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    const QMargins m = contentsMargins();
    return {metrics.horizontalAdvance(fullText_) + m.left() + m.right() + 2 * margin() + 1,
            lineHeight_ + m.top() + m.bottom() + 2 * margin()};
}

QSize ElidedLabel::minimumSizeHint() const {
    const QFontMetrics metrics(font());
    const QMargins m = contentsMargins();
    // The smaller of the two, so a short text such as "a.txt" does not demand more than its own
    // full width.
    return {qMin(sizeHint().width(), metrics.horizontalAdvance(QStringLiteral("MM…MM")) + m.left() + m.right()),
            sizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        measure();
        elide();
        updateGeometry();
    }
}

// Shortened, the text keeps its characters and gains "…", which may come from another font.
void ElidedLabel::measure() { lineHeight_ = TextLine::height(fullText_ + QChar(0x2026), font(), this); }

QRect ElidedLabel::textBox() const { return contentsRect().adjusted(margin(), margin(), -margin(), -margin()); }

int ElidedLabel::baseline() const {
    const QRect box = textBox();
    // Found with the same box and text that paintEvent draws, so the answer matches the painted
    // line.
    return box.top() + TextLine::baseline(TextLine::measure(text(), font(), this), box.height());
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawFrame(&painter);
    painter.setPen(palette().color(foregroundRole()));
    TextLine::draw(painter, textBox(), alignment(), text());
}

void ElidedLabel::elide() {
    const QString shown = QFontMetrics(font()).elidedText(fullText_, Qt::ElideMiddle, contentsRect().width());
    // Setting a label's text can start another layout pass, so an unchanged result is left alone.
    if (shown != text())
        setText(shown);
}

} // namespace moltra
