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

int CapsuleLabel::symbolSide() const { return QFontMetrics(font()).ascent(); }

QSize CapsuleLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    int width = 2 * look_.horizontalPadding + symbolSide();
    if (!look_.title.isEmpty())
        width += kSymbolSpacing + metrics.horizontalAdvance(look_.title);
    return {width, 2 * look_.verticalPadding + metrics.height()};
}

QSize CapsuleLabel::minimumSizeHint() const { return sizeHint(); }

void CapsuleLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = Theme::color(look_.color, palette());
    const QRectF bounds = rect();
    QPainterPath capsule;
    capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    if (backed_)
        painter.fillPath(capsule, palette().color(QPalette::Window));
    painter.setOpacity(Theme::capsuleOpacity);
    painter.fillPath(capsule, color);
    painter.setOpacity(1);

    const QFontMetrics metrics(font());
    const int side = symbolSide();
    const QRect content = rect().adjusted(look_.horizontalPadding, look_.verticalPadding, -look_.horizontalPadding,
                                          -look_.verticalPadding);
    const QPixmap symbol = Symbols::pixmap(look_.symbol, side, color, devicePixelRatioF());
    if (!symbol.isNull())
        painter.drawPixmap(QPoint(content.x(), content.y() + (content.height() - side) / 2), symbol);
    if (!look_.title.isEmpty()) {
        painter.setPen(color);
        painter.setFont(font());
        const QRect text = content.adjusted(side + kSymbolSpacing, 0, 0, 0);
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, look_.title);
    }
}

void CapsuleLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}

} // namespace moltra
