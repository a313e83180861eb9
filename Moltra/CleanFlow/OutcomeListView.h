#pragma once

#include <QAbstractItemView>
#include <QPersistentModelIndex>
#include <QPointer>
#include <vector>

namespace moltra {

class OutcomeListModel;
class OutcomeRow;

// Row heights kept in blocks with their sums: a row inserted or removed anywhere, or found at a
// height, costs one block and a walk over the blocks' sums, however many rows there are.
class RowHeights {
public:
    qsizetype size() const { return size_; }
    qint64 total() const { return total_; }
    void clear();
    void insert(qsizetype row, const std::vector<int>& heights);
    void remove(qsizetype row, qsizetype count);
    void set(qsizetype row, int height);
    int at(qsizetype row) const;
    // The sum of the rows before `row`.
    qint64 offset(qsizetype row) const;
    // The row that holds `y` (clamped to the first and the last); -1 without rows.
    qsizetype rowAt(qint64 y) const;

private:
    struct Block {
        std::vector<int> heights;
        qint64 sum = 0;
    };
    // The block holding `row` and the row's place in it; `row` == size() is one past the last.
    std::pair<std::size_t, qsizetype> locate(qsizetype row) const;

    std::vector<Block> blocks_;
    qsizetype size_ = 0;
    qint64 total_ = 0;
};

// The list of the run screens: an OutcomeListModel's rows drawn by an OutcomeRow, as long as the
// run. A row costs its height when it arrives and its drawing while it is on screen; no widget
// stands for it. Optionally a widget above the rows scrolls with them (the results' summary).
//
// One stop for Tab: the arrows, Page Up and Down, Home and End move between the outcomes (the
// row the keyboard is on is ringed while the list has the focus). On a row with a cleaned file,
// Return, Space or the Copy key copy that file, as its copy control does on a click; pressing and
// dragging the control drags the file out; the context menu offers the copy too. Assistive
// technology reads each row as one cell: its name, status, metrics and reason.
class OutcomeListView : public QAbstractItemView {
    Q_OBJECT

public:
    explicit OutcomeListView(QWidget* parent = nullptr);

    // The model must be an OutcomeListModel; the view draws it with its own OutcomeRow.
    void setModel(QAbstractItemModel* model) override;
    OutcomeListModel* outcomes() const;
    OutcomeRow* row() const { return row_; }

    // A widget above the rows, scrolled with them; the view takes it. Null removes it.
    void setTopWidget(QWidget* widget);
    QWidget* topWidget() const { return top_; }
    // Space around the rows (and the top widget) that scrolls with them.
    void setContentMargins(const QMargins& margins);
    // How tall the list is drawn whole: the top widget, the rows and the margins.
    int contentHeight() const;

    // The copy control's rectangle of a row, in the viewport; null without one.
    QRect copyRect(const QModelIndex& index) const;
    // Copies the row's cleaned file, as its control does; false when it has none.
    bool copyFile(const QModelIndex& index) const;

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;
    void doItemsLayout() override;
    void reset() override;

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex&) const override { return false; }
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    QSize viewportSizeHint() const override;

    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Where the rows start below the top of the content.
    int rowsTop() const;
    int rowWidth() const;
    int heightOf(int row) const;
    std::vector<int> heightsOf(int first, int last) const;
    // Every row's height again, at the width the viewport has now.
    void layOut();
    void placeTopWidget();
    int topWidgetHeight() const;
    void setHotCopy(const QModelIndex& index, bool pressed);
    void rowsRemoved(const QModelIndex& parent, int first, int last);

    OutcomeRow* row_;
    RowHeights heights_;
    int laidOutWidth_ = -1; // the width the heights are for; -1 before the first layout
    QMargins margins_;
    QPointer<QWidget> top_;
    int topHeight_ = 0;
    QPersistentModelIndex hotCopy_;
    QPersistentModelIndex pressedCopy_;
    QPoint pressPosition_;
    int pendingRemoval_ = -1;
    int pendingRemovalCount_ = 0;
};

} // namespace moltra
