#pragma once

#include <QHash>
#include <QList>
#include <QWidget>

namespace moltra {

// A page of rows stacked top to bottom at the page's width, `spacing` apart: a long list in the
// inspector (a category's fields, a clean's removed fields) is built a page at a time. It places
// its rows only when its width or a row's height changes. Whenever a page joins its list, Qt lays
// out every visible ancestor at once, with the heights they had before the pane grew, and then
// again at the right heights: a box layout would squeeze and restore every row of every page each
// time, so building a list page by page would cost the square of its rows.
class RowPage : public QWidget {
    Q_OBJECT

public:
    explicit RowPage(int spacing = 0, QWidget* parent = nullptr);

    // Before the page is shown.
    void addRow(QWidget* row);
    const QList<QWidget*>& rows() const { return rows_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    static int rowHeight(const QWidget* row, int width);
    void place();

    const int spacing_;
    QList<QWidget*> rows_;
    mutable QHash<int, int> heights_; // height by width
};

} // namespace moltra
