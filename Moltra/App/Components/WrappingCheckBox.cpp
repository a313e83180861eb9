#include "Moltra/App/Components/WrappingCheckBox.h"

#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <QTextLayout>
#include <QTextOption>
#include <cmath>

namespace moltra {
namespace {

// The size the style gives `text`, as QCheckBox measures its text.
QSize textSize(const QWidget& widget, const QString& text) {
    return widget.style()->itemTextRect(widget.fontMetrics(), QRect(), Qt::TextShowMnemonic, false, text).size();
}

} // namespace

WrappingCheckBox::WrappingCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred, QSizePolicy::CheckBox);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int WrappingCheckBox::extraWidth() const { return QCheckBox::sizeHint().width() - textSize(*this, text()).width(); }

QStringList WrappingCheckBox::lines(int width) const {
    const QString shown = text();
    if (shown.isEmpty())
        return {};
    const int room = width - extraWidth();
    // Measured as the one-line size hint measures it, so that the preferred width is one line.
    if (textSize(*this, shown).width() <= room)
        return {shown};
    QTextLayout layout(shown, font());
    QTextOption option;
    // A word longer than the line (a narrow window's) breaks rather than being cut.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList result;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(qMax(1, room));
        result.append(shown.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return result;
}

QSize WrappingCheckBox::minimumSizeHint() const {
    const QSize oneLine = QCheckBox::sizeHint();
    if (text().isEmpty())
        return oneLine;
    // The widest piece the text cannot break inside: a word.
    QTextLayout layout(text(), font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
        line.setLineWidth(0);
    layout.endLayout();
    const int word = int(std::ceil(layout.minimumWidth()));
    // As low as one line: the height at a width is heightForWidth(), which layouts ask.
    return {qMin(oneLine.width(), extraWidth() + word), oneLine.height()};
}

int WrappingCheckBox::heightForWidth(int width) const {
    const QStringList shown = lines(width);
    const int oneLine = QCheckBox::sizeHint().height();
    if (shown.size() < 2)
        return oneLine;
    return oneLine + textSize(*this, shown.join(u'\n')).height() - textSize(*this, shown.first()).height();
}

void WrappingCheckBox::layOut(QRect& indicator, QStyleOptionButton& text) const {
    initStyleOption(&text);
    const QStringList shown = lines(width());
    // The box where a check box of the first line alone has it.
    QStyleOptionButton firstLine = text;
    firstLine.rect.setHeight(QCheckBox::sizeHint().height());
    firstLine.text = shown.value(0);
    indicator = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &firstLine, this);
    text.text = shown.join(u'\n');
    text.rect.setHeight(qMin(height(), heightForWidth(width())));
}

void WrappingCheckBox::paintEvent(QPaintEvent*) {
    QRect indicator;
    QStyleOptionButton option;
    layOut(indicator, option);
    // What the style's own check box draws, with the box beside the first line.
    QStylePainter painter(this);
    QStyleOptionButton part = option;
    part.rect = indicator;
    painter.drawPrimitive(QStyle::PE_IndicatorCheckBox, part);
    part.rect = style()->subElementRect(QStyle::SE_CheckBoxContents, &option, this);
    painter.drawControl(QStyle::CE_CheckBoxLabel, part);
    if (option.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(option);
        focus.rect = style()->subElementRect(QStyle::SE_CheckBoxFocusRect, &option, this);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

bool WrappingCheckBox::hitButton(const QPoint& pos) const {
    QRect indicator;
    QStyleOptionButton option;
    layOut(indicator, option);
    return indicator.united(style()->subElementRect(QStyle::SE_CheckBoxClickRect, &option, this)).contains(pos);
}

} // namespace moltra
