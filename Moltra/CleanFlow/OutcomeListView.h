#pragma once

#include <QListView>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTimer>
#include <vector>

namespace moltra {

class OutcomeListModel;
class OutcomeRow;

// Row heights kept in blocks with their sums: a row inserted or removed anywhere, or found at a
// height, costs one block and a walk over the blocks' sums, however many rows there are. A height
// is measured (exact) or estimated; the blocks count the estimated ones, so the next one is found
// past the measured blocks at once.
class RowHeights {
public:
    qsizetype size() const { return size_; }
    qint64 total() const { return total_; }
    void clear();
    void insert(qsizetype row, const std::vector<int>& heights, bool measured = true);
    void remove(qsizetype row, qsizetype count);
    // Sets a measured height.
    void set(qsizetype row, int height);
    int at(qsizetype row) const;
    bool isMeasured(qsizetype row) const;
    // How many heights are estimates, and the first from `row` on; -1 when none.
    qsizetype estimatedCount() const { return estimated_; }
    qsizetype nextEstimated(qsizetype row) const;
    // Every height becomes an estimate again (the width changed), kept as it is until measured.
    void forgetMeasures();
    // The sum of the rows before `row`.
    qint64 offset(qsizetype row) const;
    // The row that holds `y` (clamped to the first and the last); -1 without rows.
    qsizetype rowAt(qint64 y) const;

private:
    struct Block {
        std::vector<int> heights;
        std::vector<char> measured;
        qint64 sum = 0;
        qsizetype estimated = 0;
    };
    // The block holding `row` and the row's place in it; `row` == size() is one past the last.
    std::pair<std::size_t, qsizetype> locate(qsizetype row) const;

    std::vector<Block> blocks_;
    qsizetype size_ = 0;
    qint64 total_ = 0;
    qsizetype estimated_ = 0;
};

// The list of the run screens: an OutcomeListModel's rows drawn by an OutcomeRow, as long as the
// run. A row costs its height when it arrives and its drawing while it is on screen; no widget
// stands for it. Optionally a widget above the rows scrolls with them (the results' summary).
// Rows that arrive together, or a list made whole (the results of ten thousand files), are laid
// out by estimate and measured a few milliseconds at a time, the rows on screen first, so the
// window never waits on the list; rows arriving one by one (the progress) are drawn at most every
// refreshInterval, however fast they come. The row at the top of what a reader scrolled to stays
// there while rows arrive or are measured above it; at the very top the newest shows.
//
// One stop for Tab: the arrows, Page Up and Down, Home and End move between the outcomes (the
// row the keyboard is on is ringed while the list has the focus). On a row with a cleaned file,
// Return, Space or the Copy key copy that file, as its copy control does on a click; pressing and
// dragging the control drags the file out; the context menu offers the copy too. Assistive
// technology reads each row as one cell: its name, status, metrics and reason.
//
// A QListView for what assistive technology and the style know of it (a list, read row by row),
// laid out and drawn by this class alone: QListView's own layout walks every row whenever one is
// added, so none of its layout code is reached.
class OutcomeListView : public QListView {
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
    // Whether every row is measured and the list shows what its model holds.
    bool isSettled() const;

    static constexpr int refreshInterval = 33; // milliseconds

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

    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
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
    QStyleOptionViewItem rowOption() const;
    std::vector<int> estimatesOf(int first, int last) const;
    // Measures the estimated rows among those from `first` to content height `bottom`.
    void measureDown(qsizetype first, qint64 bottom);
    // Measures estimated rows for about `budget` milliseconds, from the top.
    void measureFor(int budget);
    // Every row's height again, at the width the viewport has now: the rows on screen measured,
    // the others estimated (or as they were) until measured.
    void layOut();
    // Scroll range, the reader's row kept in place, the rows on screen measured and drawn; with
    // `measure`, estimated rows measured for a moment first. More measuring is scheduled.
    void refresh(bool measure = true);
    void scheduleRefresh(int delay);
    // The row at the top of the viewport, remembered while the reader is scrolled into the rows.
    void rememberAnchor();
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
    QPersistentModelIndex anchor_; // the reader's top row; none at the top of the list
    int anchorWithin_ = 0;
    bool refreshing_ = false;
    QTimer* refreshTimer_;
    QPersistentModelIndex hotCopy_;
    QPersistentModelIndex pressedCopy_;
    QPoint pressPosition_;
};

} // namespace moltra
