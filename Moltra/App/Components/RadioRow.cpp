/*
 * Draws and drives a selectable row whose checked state comes from the owner alone. The setters
 * store what to show and ask for a repaint, and for a new layout where the size may change;
 * metrics() divides the width into columns that the size hints, heightForWidth() and painting
 * share, so what is measured is what is drawn. Rows under one parent form a group that is looked
 * up afresh on each use, not stored. setSelected() and a change of parent both end in
 * updateGroupTabStops(), which keeps a single Tab stop in the group.
 */
#include "Moltra/App/Components/RadioRow.h"

#include "Moltra/App/Components/ComponentAccessibility.h"
#include "Moltra/App/Components/Symbols.h"

#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace moltra {
namespace {

constexpr int kHorizontalMargin = 10;
constexpr int kVerticalMargin = 7;
constexpr int kSymbolSpacing = 12;     // symbol to texts
constexpr int kCheckSpacing = 8;       // texts to the check mark, at least
constexpr int kSubtitleSpacing = 2;    // title to subtitle
constexpr int kPreferredSubtitle = 36; // average characters a subtitle line takes in the size hint
constexpr int kMinimumText = 10;       // average characters the texts can narrow to
constexpr int kCornerRadius = 6;

constexpr int kWrap = Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop;

// The rectangle is so tall that only the width limits the text. A width below 1 is raised to 1, so
// narrow rows still get a usable measurement.
int wrappedHeight(const QFont& font, int width, const QString& text) {
    return QFontMetrics(font).boundingRect(QRect(0, 0, qMax(1, width), 1 << 20), kWrap, text).height();
}

// Sibling rows of one group (one parent), in the order they are laid out.
QList<RadioRow*> groupOf(const QWidget* row) {
    // A row without a parent has no group: the list is empty and does not even hold the row
    // itself, which callers must allow for.
    if (!row->parentWidget())
        return {};
    QList<RadioRow*> rows = row->parentWidget()->findChildren<RadioRow*>(Qt::FindDirectChildrenOnly);
    // Rows not laid out yet share the same y; the stable sort leaves those in child order.
    std::stable_sort(rows.begin(), rows.end(), [](const RadioRow* a, const RadioRow* b) { return a->y() < b->y(); });
    return rows;
}

} // namespace

RadioRow::RadioRow(QWidget* parent) : QRadioButton(parent) {
    installComponentAccessibility();
    Theme::setTextStyle(this, TextStyle::body);
    setAttribute(Qt::WA_Hover);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The texts wrap, so the height depends on the width the layout gives.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    updateGroupTabStops();
}

void RadioRow::setTitle(const QString& title) {
    if (title == title_)
        return;
    title_ = title;
    // An ampersand would make a shortcut of the next letter; the title is text, never a mnemonic.
    QString escaped = title;
    // "Cut & Keep" is handed to the button as "Cut && Keep", while title_ keeps the plain form
    // that is measured and painted.
    setText(escaped.replace(u'&', QStringLiteral("&&")));
    setAccessibleName(title);
    updateGeometry();
    update();
}

void RadioRow::setSubtitle(const QString& subtitle) {
    if (subtitle == subtitle_)
        return;
    subtitle_ = subtitle;
    updateGeometry();
    update();
}

void RadioRow::setSymbol(const QString& symbol) {
    symbol_ = symbol;
    update();
}

void RadioRow::setSymbolTint(SymbolTint tint) {
    symbolTint_ = tint;
    update();
}

void RadioRow::setTitleColor(std::optional<Theme::Color> color) {
    titleColor_ = color;
    update();
}

void RadioRow::setEmphasizesSelection(bool emphasizes) {
    emphasizesSelection_ = emphasizes;
    // A semibold title is wider and may wrap onto another line, so the height can change too.
    updateGeometry();
    update();
}

void RadioRow::setSymbolFrameWidth(int width) {
    symbolFrameWidth_ = width;
    updateGeometry();
    update();
}

void RadioRow::setSelected(bool selected) {
    // Choosing a row needs no special case, since Qt's auto-exclusion unchecks the sibling that
    // was checked. Only unchoosing has to lift that rule for a moment.
    if (selected != isChecked()) {
        if (!selected && autoExclusive()) {
            // An auto-exclusive group keeps its checked button checked; the model may choose none.
            setAutoExclusive(false);
            setChecked(false);
            setAutoExclusive(true);
        } else {
            setChecked(selected);
        }
        if (emphasizesSelection_)
            updateGeometry();
        update();
    }
    // Runs even when the state was already right, so a repeated call still brings the group's Tab
    // stop up to date.
    updateGroupTabStops();
}

QColor RadioRow::effectiveSymbolColor() const {
    if (symbolTint_ == SymbolTint::title)
        return effectiveTitleColor();
    return Theme::color(isChecked() ? Theme::Color::accent : Theme::Color::secondary, palette());
}

QColor RadioRow::effectiveTitleColor() const {
    // An explicit colour wins in every state, the disabled one included.
    if (titleColor_)
        return Theme::color(*titleColor_, palette());
    // An enabled row takes the active colours even in a window that is not active, so its title
    // does not change when the window loses focus.
    return palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text);
}

QFont RadioRow::titleFont() const {
    QFont f = font();
    if (emphasizesSelection_ && isChecked())
        f.setWeight(QFont::DemiBold);
    return f;
}

// Splits a width into margin, symbol, texts, check mark and margin. With a symbol 16 wide, a check
// mark 12 wide and a row of 300, the texts start at 10 + 16 + 12 = 38 and get 300 - 38 - 8 - 12 -
// 10 = 232. The check mark's place is reserved on unchosen rows too, so choosing one does not
// narrow its texts.
RadioRow::Metrics RadioRow::metrics(int width) const {
    Metrics m;
    m.symbolSide = QFontMetrics(font()).height();
    m.symbolFrame = symbol_.isEmpty() ? 0 : qMax(symbolFrameWidth_, m.symbolSide);
    m.checkSide = QFontMetrics(Theme::font(TextStyle::caption)).height();
    m.textLeft = kHorizontalMargin + (m.symbolFrame ? m.symbolFrame + kSymbolSpacing : 0);
    m.textWidth = qMax(1, width - m.textLeft - kCheckSpacing - m.checkSide - kHorizontalMargin);
    return m;
}

// Uses the same fonts and spacing as paintEvent(); a change to one has to be made in the other, or
// texts get clipped.
int RadioRow::textHeight(int textWidth) const {
    int height = wrappedHeight(titleFont(), textWidth, title_);
    if (!subtitle_.isEmpty())
        height += kSubtitleSpacing + wrappedHeight(Theme::font(TextStyle::caption), textWidth, subtitle_);
    return height;
}

bool RadioRow::hasHeightForWidth() const { return true; }

int RadioRow::heightForWidth(int width) const {
    const Metrics m = metrics(width);
    // The symbol sets the least height, so a row with an empty title does not collapse.
    return kVerticalMargin + qMax(textHeight(m.textWidth), m.symbolSide) + kVerticalMargin;
}

QSize RadioRow::sizeHint() const {
    QFont bold = font();
    // Measured in semibold whether or not the row is chosen, so the preferred width stays the same
    // when the selection moves.
    bold.setWeight(QFont::DemiBold);
    const QFontMetrics caption(Theme::font(TextStyle::caption));
    int text = QFontMetrics(bold).horizontalAdvance(title_);
    // A long subtitle should wrap, not stretch the row: at an average character width of 6 it
    // counts for at most 36 * 6 = 216, though a longer title still widens the row.
    if (!subtitle_.isEmpty())
        text = qMax(text, qMin(caption.horizontalAdvance(subtitle_), kPreferredSubtitle * caption.averageCharWidth()));
    // Width 0 is enough here, because only textWidth depends on it and that field is not read.
    const Metrics m = metrics(0);
    const int width = m.textLeft + text + kCheckSpacing + m.checkSide + kHorizontalMargin;
    return {width, heightForWidth(width)};
}

QSize RadioRow::minimumSizeHint() const {
    const Metrics m = metrics(0);
    const int text = kMinimumText * QFontMetrics(font()).averageCharWidth();
    // As low as the row can be, its subtitle on one line: the height at a width is heightForWidth(),
    // which layouts ask, and a taller minimum would leave a scrolled page taller than its rows.
    return {m.textLeft + text + kCheckSpacing + m.checkSide + kHorizontalMargin, heightForWidth(QWIDGETSIZE_MAX / 2)};
}

void RadioRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    const QRectF frame = QRectF(rect()).adjusted(1, 1, -1, -1);

    if (isEnabled() && (isDown() || underMouse())) {
        QColor fill = Theme::quaternary(pal);
        if (isDown())
            fill.setAlphaF(fill.alphaF() * 2);
        QPainterPath shape;
        shape.addRoundedRect(frame, kCornerRadius, kCornerRadius);
        painter.fillPath(shape, fill);
    }
    // The focus ring only once the keyboard moved the focus, as the desktop's styles draw it.
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        painter.setPen(QPen(Theme::color(Theme::Color::accent, pal), 2));
        painter.setBrush(Qt::NoBrush);
        // Inset by a further half so that the 2-wide pen covers 0.5 to 2.5 from the edge and stays
        // inside the widget.
        painter.drawRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);
    }

    const Metrics m = metrics(width());
    const QFont title = titleFont();
    const int lineHeight = QFontMetrics(title).height();
    const qreal ratio = devicePixelRatioF();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // Positions are laid out left to right and mirrored for a right-to-left language.
    const auto placed = [&](int x, int w) { return rtl ? width() - x - w : x; };

    if (m.symbolFrame) {
        const QPixmap pixmap = Symbols::pixmap(symbol_, m.symbolSide, effectiveSymbolColor(), ratio);
        // Centred in its frame: a symbol of 16 in a frame of 24 starts at 10 + 4 = 14. Vertically
        // it follows the title's first line, not the middle of a wrapped row.
        const int x = kHorizontalMargin + (m.symbolFrame - m.symbolSide) / 2;
        painter.drawPixmap(placed(x, m.symbolSide), kVerticalMargin + (lineHeight - m.symbolSide) / 2, pixmap);
    }
    if (isChecked()) {
        const QPixmap check =
            Symbols::pixmap(QStringLiteral("checkmark"), m.checkSide, Theme::color(Theme::Color::accent, pal), ratio);
        // In a row of 300 a check mark of 12 starts at 278; mirrored, it starts at 300 - 278 - 12
        // = 10, the same margin on the other side.
        const int x = width() - kHorizontalMargin - m.checkSide;
        painter.drawPixmap(placed(x, m.checkSide), kVerticalMargin + (lineHeight - m.checkSide) / 2, check);
    }

    const int align = Qt::TextWordWrap | Qt::AlignTop | (rtl ? Qt::AlignRight : Qt::AlignLeft);
    // The title's wrapped height decides where the subtitle begins, so it is measured at the width
    // it is drawn in.
    const int titleHeight = wrappedHeight(title, m.textWidth, title_);
    painter.setFont(title);
    painter.setPen(effectiveTitleColor());
    painter.drawText(QRect(placed(m.textLeft, m.textWidth), kVerticalMargin, m.textWidth, titleHeight), align, title_);
    if (!subtitle_.isEmpty()) {
        const QFont caption = Theme::font(TextStyle::caption);
        const int top = kVerticalMargin + titleHeight + kSubtitleSpacing;
        painter.setFont(caption);
        painter.setPen(Theme::color(Theme::Color::secondary, pal));
        painter.drawText(QRect(placed(m.textLeft, m.textWidth), top, m.textWidth, height() - top), align, subtitle_);
    }
}

void RadioRow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Left:
    case Qt::Key_Down:
    case Qt::Key_Right: {
        const bool back = event->key() == Qt::Key_Up || event->key() == Qt::Key_Left;
        // At either end of the group the key goes on to the parent (a scroll area scrolls).
        if (!moveFocus(back ? -1 : 1))
            event->ignore();
        return;
    }
    default:
        QRadioButton::keyPressEvent(event);
    }
}

// Returns false when there is no row to go to, which keyPressEvent() turns into an ignored event.
bool RadioRow::moveFocus(int step) {
    QList<RadioRow*> rows = groupOf(this);
    // Hidden and disabled siblings are skipped, but this row always stays: without it indexOf()
    // would give -1, and a step of 1 would land on the first row.
    rows.removeIf([this](const RadioRow* row) { return row != this && (!row->isVisible() || !row->isEnabled()); });
    const qsizetype next = rows.indexOf(this) + step;
    if (next < 0 || next >= rows.size())
        return false;
    // Rows that are no Tab stop can still be reached, as setFocus() works under Qt::ClickFocus.
    rows[next]->setFocus(step < 0 ? Qt::BacktabFocusReason : Qt::TabFocusReason);
    return true;
}

// Sets the policy of the whole group, so a call on any one of its rows is enough.
void RadioRow::updateGroupTabStops() {
    const QList<RadioRow*> rows = groupOf(this);
    if (rows.isEmpty()) {
        // With no group around it, the row is its own Tab stop.
        setFocusPolicy(Qt::StrongFocus);
        return;
    }
    const auto chosen = std::find_if(rows.begin(), rows.end(), [](const RadioRow* row) { return row->isChecked(); });
    const RadioRow* stop = chosen != rows.end() ? *chosen : rows.first();
    for (RadioRow* row : rows)
        row->setFocusPolicy(row == stop ? Qt::StrongFocus : Qt::ClickFocus);
}

// A plain radio button reacts only on its indicator and label as the style places them.
bool RadioRow::hitButton(const QPoint& pos) const { return rect().contains(pos); }

// The checked state follows the owner's model only (setSelected).
void RadioRow::nextCheckState() {}

void RadioRow::changeEvent(QEvent* event) {
    // Row height and columns are computed from the font, so the layout has to ask again.
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QRadioButton::changeEvent(event);
}

bool RadioRow::event(QEvent* event) {
    // The event comes after the new parent is set, so groupOf() already finds the new siblings.
    if (event->type() == QEvent::ParentChange)
        updateGroupTabStops();
    return QRadioButton::event(event);
}

} // namespace moltra
