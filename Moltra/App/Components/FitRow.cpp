/*
 * Lays children out side by side when their preferred widths fit, and stacked in a column when
 * they do not. A private layout does the work: arrange() both measures and places, so the height
 * promised for a width is the height used at that width. FitRow is a thin widget around it that
 * passes on settings and invalidates the layout when they change. Both rowWidth() and arrange()
 * leave out empty items, such as hidden widgets.
 */
#include "Moltra/App/Components/FitRow.h"

#include <QLayout>
#include <QList>
#include <QWidgetItem>

namespace moltra {
namespace {

class FitRowLayout : public QLayout {
public:
    explicit FitRowLayout(QWidget* parent) : QLayout(parent) { setContentsMargins(0, 0, 0, 0); }
    // Deletes the layout items only; the widgets they wrap belong to the parent widget.
    ~FitRowLayout() override { qDeleteAll(items_); }

    int horizontalSpacing = 8;
    int verticalSpacing = 6;
    bool topAligned = false;

    void addItem(QLayoutItem* item) override { items_.append(item); }
    int count() const override { return int(items_.size()); }
    // Gives null past the end, which is how Qt's layout code recognises the last item.
    QLayoutItem* itemAt(int index) const override { return items_.value(index); }
    QLayoutItem* takeAt(int index) override {
        return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
    }
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    // A dry run: the height passed in is ignored and nothing is moved.
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false).height(); }
    QSize sizeHint() const override {
        const QMargins m = contentsMargins();
        const int width = rowWidth() + m.left() + m.right();
        return {width, heightForWidth(width)};
    }
    // The least width is the widest child's; the least height is the row's, as a wrapping label's is
    // one line: enclosing layouts ask heightForWidth for the height a width needs. (The column's
    // height here would add up in every stack holding the row, and scroll a pane that fits.)
    QSize minimumSize() const override {
        const QMargins m = contentsMargins();
        int width = 0;
        for (const QLayoutItem* item : visible())
            width = qMax(width, item->minimumSize().width());
        width += m.left() + m.right();
        // With children preferring 100 and 60 and needing at least 50 each, the least width is 50,
        // but the height is taken at 100 + 8 + 60 = 168, where they fit in a row.
        return {width, heightForWidth(qMax(width, rowWidth() + m.left() + m.right()))};
    }
    void setGeometry(const QRect& rect) override {
        QLayout::setGeometry(rect);
        arrange(rect, true);
    }

    bool fitsInRow(int width) const {
        const QMargins m = contentsMargins();
        return rowWidth() <= width - m.left() - m.right();
    }

private:
    QList<QLayoutItem*> visible() const {
        QList<QLayoutItem*> list;
        for (QLayoutItem* item : items_)
            if (!item->isEmpty())
                list.append(item);
        return list;
    }

    int rowWidth() const {
        const QList<QLayoutItem*> items = visible();
        // Gaps lie only between items: three children have two, 16 in all at the default spacing.
        int width = items.isEmpty() ? 0 : horizontalSpacing * int(items.size() - 1);
        for (const QLayoutItem* item : items)
            width += item->sizeHint().width();
        return width;
    }

    static int heightAt(const QLayoutItem* item, int width) {
        return item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
    }

    // Places the items (when `apply`) and answers the size used.
    QSize arrange(const QRect& rect, bool apply) const {
        const QMargins m = contentsMargins();
        const QRect area = rect.marginsRemoved(m);
        const QList<QLayoutItem*> items = visible();
        if (items.isEmpty())
            return {0, m.top() + m.bottom()};
        // Takes the full width, since fitsInRow subtracts the margins itself; passing the area's
        // width would subtract them twice.
        if (fitsInRow(rect.width())) {
            int expanding = 0;
            for (const QLayoutItem* item : items)
                if (item->expandingDirections() & Qt::Horizontal)
                    ++expanding;
            // Spare width goes in equal shares to the items that expand horizontally. Division
            // drops the remainder: 41 spare for two items gives 20 each and leaves one pixel
            // unused. If none expands, the row stays packed to the left.
            const int extra = qMax(0, area.width() - rowWidth());
            int height = 0;
            QList<int> widths;
            for (const QLayoutItem* item : items) {
                int w = item->sizeHint().width();
                if (expanding > 0 && (item->expandingDirections() & Qt::Horizontal))
                    w += extra / expanding;
                widths.append(w);
                // Heights are asked for at the final width, because a wrapping child may need
                // fewer lines once widened.
                height = qMax(height, heightAt(item, w));
            }
            if (apply) {
                int x = area.x();
                for (qsizetype i = 0; i < items.size(); ++i) {
                    const int h = qMin(height, heightAt(items[i], widths[i]));
                    // A child 20 high in a row 30 high starts 5 down, or at the top when top
                    // aligned.
                    const int top = topAligned ? 0 : (height - h) / 2;
                    items[i]->setGeometry(QRect(x, area.y() + top, widths[i], h));
                    x += widths[i] + horizontalSpacing;
                }
            }
            return {rect.width(), height + m.top() + m.bottom()};
        }
        int y = area.y();
        for (QLayoutItem* item : items) {
            // In the column, expanding and wrapping children take the whole width; others keep
            // their preferred width, cut to the area if it is wider.
            const bool fill = (item->expandingDirections() & Qt::Horizontal) || item->hasHeightForWidth();
            const int w = fill ? area.width() : qMin(area.width(), item->sizeHint().width());
            const int h = heightAt(item, w);
            if (apply)
                item->setGeometry(QRect(area.x(), y, w, h));
            y += h + verticalSpacing;
        }
        // The loop adds a gap after the last item too, so one is taken off: two children 20 high
        // with a gap of 6 bring y to 52, and 46 is used.
        return {rect.width(), y - verticalSpacing - area.y() + m.top() + m.bottom()};
    }

    QList<QLayoutItem*> items_;
};

} // namespace

FitRow::FitRow(QWidget* parent) : QWidget(parent) {
    // Constructing the layout with this widget installs it, and the unchecked casts below rely on
    // it never being replaced.
    new FitRowLayout(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void FitRow::addWidget(QWidget* widget) { layout()->addWidget(widget); }

void FitRow::setSpacing(int horizontal, int vertical) {
    auto* fit = static_cast<FitRowLayout*>(layout());
    fit->horizontalSpacing = horizontal;
    fit->verticalSpacing = vertical;
    // The spacings are plain fields, so the layout must be told that its sizes are out of date.
    fit->invalidate();
}

void FitRow::setRowAlignment(Qt::Alignment alignment) {
    auto* fit = static_cast<FitRowLayout*>(layout());
    fit->topAligned = alignment.testFlag(Qt::AlignTop);
    fit->invalidate();
}

// Worked out from the current width and the children's present hints, not remembered from the last
// placement, so before the first layout it reflects a provisional width.
bool FitRow::isRow() const { return static_cast<const FitRowLayout*>(layout())->fitsInRow(width()); }

} // namespace moltra
