#include "Moltra/App/Components/ElidedLabel.h"

#include "Moltra/App/Components/PlainText.h"
#include "Moltra/App/Components/Theme.h"

#include <QEvent>
#include <QFontMetrics>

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
    elide();
    updateGeometry();
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    const QMargins m = contentsMargins();
    return {metrics.horizontalAdvance(fullText_) + m.left() + m.right() + 2 * margin() + 1,
            Theme::lineHeight(metrics) + m.top() + m.bottom() + 2 * margin()};
}

QSize ElidedLabel::minimumSizeHint() const {
    const QFontMetrics metrics(font());
    const QMargins m = contentsMargins();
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
        elide();
        updateGeometry();
    }
}

void ElidedLabel::elide() {
    const QString shown = QFontMetrics(font()).elidedText(fullText_, Qt::ElideMiddle, contentsRect().width());
    if (shown != text())
        setText(shown);
}

} // namespace moltra
