/*
 * Lays out, measures, paints and selects plain text that wraps to the widget's width. Painting,
 * hit testing and height queries all go through layoutAt(), which keeps one layout for the last
 * width asked and redoes it when the width differs or invalidate() has dropped it. Selection is a
 * pair of positions in the original text, while the layout may hold extra zero-width spaces, so
 * positions pass through toLayout() and fromLayout() whenever they cross between the two.
 */
#include "Moltra/App/Components/WrappedText.h"

#include "Moltra/App/Components/ComponentAccessibility.h"
#include "Moltra/App/Components/NameLines.h"
#include "Moltra/App/Components/Theme.h"
#include "Moltra/Platform/Localization.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace moltra {
namespace {

// What sizeHint measures of a long text unless told otherwise: the preferred width is at most this
// many average characters, since the text wraps anyway and a long value must not ask for the
// whole screen.
constexpr int kPreferredCharacters = 40;

} // namespace

WrappedText::WrappedText(QString text, QWidget* parent) : QWidget(parent), preferredCharacters_(kPreferredCharacters) {
    setAccessibleStaticText(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setText(std::move(text));
}

void WrappedText::setText(QString text) {
    if (text == text_)
        return;
    // The text names the element unless the owner gave it another name.
    if (accessibleName().isEmpty() || accessibleName() == text_)
        setAccessibleName(text);
    // Replaced only after the comparison above, which needs the old text to tell a name set here
    // from one the owner gave. The selection is cleared because its positions may lie past the end
    // of the new text.
    text_ = std::move(text);
    anchor_ = cursor_ = 0;
    invalidate();
}

void WrappedText::setAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    invalidate();
}

void WrappedText::setPreferredCharacters(int characters) {
    preferredCharacters_ = characters;
    // Only sizeHint() uses this number, so the layout and the cached heights stay valid.
    updateGeometry();
}

void WrappedText::setBreaksAtSeparators(bool breaks) {
    breaksAtSeparators_ = breaks;
    invalidate();
}

QStringList WrappedText::lines() const {
    const QTextLayout& layout = layoutAt(width());
    QStringList lines;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        const int start = fromLayout(line.textStart());
        // Both ends are converted before subtracting, so zero-width spaces inside or at the end of
        // the line do not count towards its length in text_.
        lines.append(text_.mid(start, fromLayout(line.textStart() + line.textLength()) - start));
    }
    return lines;
}

qreal WrappedText::lastBaseline() const {
    const QTextLayout& layout = layoutAt(width());
    if (layout.lineCount() == 0)
        return 0;
    const QTextLine last = layout.lineAt(layout.lineCount() - 1);
    return last.y() + last.ascent();
}

// Adds one for each break at or before the position, so a position at a break lands after its
// zero-width space. With breaks_ {3, 7}, 2 stays 2, 3 becomes 4 and 7 becomes 9.
int WrappedText::toLayout(int position) const {
    const auto before = std::upper_bound(breaks_.begin(), breaks_.end(), position);
    return position + int(before - breaks_.begin());
}

// Both sides of a zero-width space give the same position in the text: with breaks_ {3, 7}, layout
// positions 3 and 4 both give 3, and 8 and 9 both give 7.
int WrappedText::fromLayout(int position) const {
    // The i-th break stands at breaks_[i] + i in the layout's text.
    int inserted = 0;
    while (inserted < breaks_.size() && breaks_[inserted] + inserted < position)
        ++inserted;
    return position - inserted;
}

void WrappedText::setSelectable(bool selectable) {
    selectable_ = selectable;
    // Focus by click lets keyPressEvent() receive the copy and select-all keys after a click,
    // without making the text a Tab stop.
    setFocusPolicy(selectable ? Qt::ClickFocus : Qt::NoFocus);
    setCursor(selectable ? Qt::IBeamCursor : Qt::ArrowCursor);
    if (!selectable)
        anchor_ = cursor_ = 0;
    update();
}

QString WrappedText::selectedText() const { return text_.mid(qMin(anchor_, cursor_), qAbs(cursor_ - anchor_)); }

void WrappedText::selectAll() {
    if (!selectable_)
        return;
    anchor_ = 0;
    cursor_ = int(text_.size());
    update();
}

// Needed after any change that can move a line: text, alignment, break mode, font or direction.
// The width -1 never matches in layoutAt(), which clamps its argument to at least 1, so the next
// call lays the text out again.
void WrappedText::invalidate() {
    layoutWidth_ = -1;
    heights_.clear();
    updateGeometry();
    update();
}

// The returned reference is the shared layout_, so a later call with another width changes it
// under the caller. A height query may leave it at a width other than the widget's, which is why
// users of the lines ask again with width().
const QTextLayout& WrappedText::layoutAt(int width) const {
    width = qMax(1, width);
    if (width == layoutWidth_)
        return layout_;
    layout_.clearLayout();
    // A name's breaks become zero-width spaces, which the layout takes as its word boundaries: it
    // then ends a line at the last one that fits, and inside a word only when none does.
    breaks_.clear();
    QString shown = text_;
    if (breaksAtSeparators_) {
        // Runs from the end so that an insertion does not shift the positions still to be visited;
        // prepending then leaves breaks_ ascending, as the binary search in toLayout() requires.
        for (int position = int(text_.size()) - 1; position > 0; --position) {
            if (isNameBreak(text_, position)) {
                breaks_.prepend(position);
                shown.insert(position, QChar(0x200B));
            }
        }
    }
    layout_.setText(shown);
    layout_.setFont(font());
    QTextOption option(alignment_ | Qt::AlignTop);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(layoutDirection());
    layout_.setTextOption(option);
    layout_.setCacheEnabled(true);
    qreal y = 0;
    layout_.beginLayout();
    for (QTextLine line = layout_.createLine(); line.isValid(); line = layout_.createLine()) {
        line.setLeadingIncluded(true);
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout_.endLayout();
    layoutWidth_ = width;
    // Room under the last line for ink below the descent (an underscore).
    const QFontMetrics metrics(font());
    const int ink = qMax(0, Theme::lineHeight(metrics) - metrics.lineSpacing());
    // With a line spacing of 16 and a lineHeight of 17, ink is 1, and three lines ending at y = 48
    // make 49. The lower bound keeps an empty text one line high.
    layoutHeight_ = qMax(int(std::ceil(y)) + ink, Theme::lineHeight(metrics));
    return layout_;
}

QSize WrappedText::sizeHint() const {
    const QFontMetrics metrics(font());
    const int cap = metrics.averageCharWidth() * preferredCharacters_;
    // Measuring stops at the cap: a value may be tens of thousands of characters.
    const int width = qMin(cap, metrics.horizontalAdvance(text_.left(preferredCharacters_ * 4)) + 1);
    return {qMax(1, width), heightForWidth(qMax(1, width))};
}

QSize WrappedText::minimumSizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.averageCharWidth() * 4, Theme::lineHeight(metrics)};
}

int WrappedText::heightForWidth(int width) const {
    width = qMax(1, width);
    if (const auto known = heights_.constFind(width); known != heights_.constEnd())
        return *known;
    layoutAt(width);
    // Layouts ask for a few widths over and over; a long value is laid out once for each.
    if (heights_.size() >= 8)
        heights_.clear();
    heights_.insert(width, layoutHeight_);
    return layoutHeight_;
}

void WrappedText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    const QTextLayout& layout = layoutAt(width());
    QList<QTextLayout::FormatRange> selections;
    if (anchor_ != cursor_) {
        QTextLayout::FormatRange range;
        // The anchor may lie after the cursor, hence the minimum and maximum. The length is taken
        // between converted ends to cover the zero-width spaces within: with breaks_ {3, 7}, a
        // selection from 2 to 5 becomes start 2, length 4.
        range.start = toLayout(qMin(anchor_, cursor_));
        range.length = toLayout(qMax(anchor_, cursor_)) - range.start;
        range.format.setBackground(palette().brush(QPalette::Highlight));
        range.format.setForeground(palette().brush(QPalette::HighlightedText));
        selections.append(range);
    }
    layout.draw(&painter, QPointF(0, 0), selections);
}

void WrappedText::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::LayoutDirectionChange)
        invalidate();
    QWidget::changeEvent(event);
}

// Takes the first line whose bottom lies below the point. A point above the text thus uses the
// first line, and one below it the last, so a drag may leave the widget and still select.
int WrappedText::positionAt(const QPoint& point) const {
    const QTextLayout& layout = layoutAt(width());
    if (layout.lineCount() == 0)
        return 0;
    QTextLine line = layout.lineAt(0);
    for (int i = 0; i < layout.lineCount(); ++i) {
        line = layout.lineAt(i);
        if (point.y() < line.rect().bottom())
            break;
    }
    return fromLayout(line.xToCursor(point.x()));
}

void WrappedText::mousePressEvent(QMouseEvent* event) {
    if (!selectable_ || event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    cursor_ = positionAt(event->position().toPoint());
    // With Shift held the anchor stays, and the click extends the selection; otherwise both ends
    // meet and the old selection is gone.
    if (!(event->modifiers() & Qt::ShiftModifier))
        anchor_ = cursor_;
    update();
}

void WrappedText::mouseMoveEvent(QMouseEvent* event) {
    if (!selectable_ || !(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    cursor_ = positionAt(event->position().toPoint());
    update();
}

void WrappedText::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!selectable_ || event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    // The word under the pointer, as text views select it.
    const QTextLayout& layout = layoutAt(width());
    const int position = positionAt(event->position().toPoint());
    // Searching back from one past the pointer keeps a click at a word's start on that word. In
    // "red fox", position 4 is searched from 5 and gives 4, whereas from 4 it would give 0, the
    // word before.
    const int start =
        layout.previousCursorPosition(toLayout(qMin(int(text_.size()), position + 1)), QTextLayout::SkipWords);
    anchor_ = fromLayout(start);
    cursor_ = fromLayout(layout.nextCursorPosition(start, QTextLayout::SkipWords));
    update();
}

void WrappedText::keyPressEvent(QKeyEvent* event) {
    if (selectable_ && event->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    if (selectable_ && event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    QWidget::keyPressEvent(event);
}

void WrappedText::contextMenuEvent(QContextMenuEvent* event) {
    if (!selectable_) {
        QWidget::contextMenuEvent(event);
        return;
    }
    QMenu menu(this);
    QAction* copyAction =
        menu.addAction(L10n::text(QStringLiteral("ui.text.copy"), QStringLiteral("Copy")), this, &WrappedText::copy);
    // The shortcut shows the key beside the entry; the action goes away with the menu, and
    // keyPressEvent() handles the keys at other times.
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setEnabled(anchor_ != cursor_);
    QAction* all = menu.addAction(L10n::text(QStringLiteral("ui.text.selectAll"), QStringLiteral("Select All")), this,
                                  &WrappedText::selectAll);
    all->setShortcut(QKeySequence::SelectAll);
    menu.exec(event->globalPos());
}

// An empty selection leaves the clipboard as it was. The text comes from text_, so the layout's
// inserted zero-width spaces are not copied.
void WrappedText::copy() {
    if (anchor_ != cursor_)
        QApplication::clipboard()->setText(selectedText());
}

} // namespace moltra
