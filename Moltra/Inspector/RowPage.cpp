/*
 * Stacks rows by hand instead of through a layout. Measuring and placing both go through
 * rowHeight, so the height the page reports agrees with where its rows end. Totals are cached by
 * width until a row asks for a new layout.
 */
#include "Moltra/Inspector/RowPage.h"

#include <QEvent>
#include <QResizeEvent>

namespace moltra {

RowPage::RowPage(int spacing, QWidget* parent) : QWidget(parent), spacing_(spacing) {
    setObjectName(QStringLiteral("category-page"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void RowPage::addRow(QWidget* row) {
    row->setParent(this);
    rows_.append(row);
}

int RowPage::heightForWidth(int width) const {
    if (const auto known = heights_.constFind(width); known != heights_.constEnd())
        return *known;
    // The spacing lies between rows only: three rows 8 apart add 16.
    int height = rows_.isEmpty() ? 0 : spacing_ * int(rows_.size() - 1);
    for (const QWidget* row : rows_)
        height += rowHeight(row, width);
    // Keeps at most four widths, so dragging a pane edge does not grow the cache.
    if (heights_.size() >= 4)
        heights_.clear();
    heights_.insert(width, height);
    return height;
}

QSize RowPage::sizeHint() const {
    int width = 0;
    for (const QWidget* row : rows_)
        width = qMax(width, row->sizeHint().width());
    return {width, heightForWidth(width)};
}

bool RowPage::event(QEvent* event) {
    // A row's height changed (it posts this to a parent without a layout).
    if (event->type() == QEvent::LayoutRequest) {
        // Cleared before updateGeometry, which leads the parent to ask for the height again.
        heights_.clear();
        place();
        updateGeometry();
        return true;
    }
    return QWidget::event(event);
}

void RowPage::resizeEvent(QResizeEvent* event) {
    // A change of height alone moves no row.
    if (event->oldSize().width() != width())
        place();
    QWidget::resizeEvent(event);
}

void RowPage::showEvent(QShowEvent* event) {
    place();
    QWidget::showEvent(event);
}

int RowPage::rowHeight(const QWidget* row, int width) {
    // heightForWidth is -1 for a plain widget whose height does not depend on its width; the
    // minimum hint then decides.
    return qMax(row->minimumSizeHint().height(), row->heightForWidth(width));
}

void RowPage::place() {
    int y = 0;
    for (QWidget* row : rows_) {
        const int height = rowHeight(row, width());
        row->setGeometry(0, y, width(), height);
        y += height + spacing_;
    }
}

} // namespace moltra
