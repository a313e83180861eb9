#pragma once

#include <QWidget>

namespace moltra {

// "A row when it fits, else a column": the one container for content that sits side by side
// while there is room and stacks when there is not (a narrow pane, or a large desktop font).
// The row is used when every child at its preferred width fits the width given; the column
// otherwise. Switching only moves the same child widgets: nothing is recreated, so focus and
// state survive, and a change of width or font rearranges them at once.
//
// In the row each child takes its preferred width (children that expand share what is left)
// and is centred vertically (or top-aligned, setRowAlignment); in the column each is aligned leading and takes its
// preferred width, or the whole width when it expands or wraps its text. The container reports the height each
// arrangement needs for a width, so enclosing layouts size it correctly.
class FitRow : public QWidget {
    Q_OBJECT

public:
    explicit FitRow(QWidget* parent = nullptr);

    // Appends a child, taking ownership.
    void addWidget(QWidget* widget);
    void setSpacing(int horizontal, int vertical);
    // Where the children of the row sit vertically: Qt::AlignVCenter (the default) or Qt::AlignTop.
    void setRowAlignment(Qt::Alignment alignment);
    // Whether the children are laid out in a row at the current width.
    bool isRow() const;
};

} // namespace moltra
