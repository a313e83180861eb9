/*
 * Lays out, scrolls and paints rows of differing heights itself, in place of QListView's own
 * layout. RowHeights holds one height per model row, at first often an estimate, and answers where
 * a row starts and which row lies at a given y. Model changes update those heights at once and
 * start a timer; refresh then measures some estimates, sets the scroll range, puts the reader's
 * row back in its place and repaints, again and again until no estimate is left. Painting, hit
 * testing and keyboard paging read the same heights, so their number must match the model's rows.
 * Mouse, keyboard and menu all copy a file through copyFile.
 */
#include "Moltra/CleanFlow/OutcomeListView.h"

#include "Moltra/App/Components/CopyFileButton.h"
#include "Moltra/CleanFlow/OutcomeListModel.h"
#include "Moltra/CleanFlow/OutcomeRow.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextDocument>
#include <QToolTip>
#include <algorithm>
#include <numeric>

namespace moltra {
namespace {

// Rows per block: a block is split once it holds twice as many.
constexpr qsizetype kBlockRows = 256;
// How long one turn of the event loop measures rows laid out by estimate.
constexpr int kMeasureMilliseconds = 12;
// Fewer rows than this arriving together are measured as they come.
constexpr int kMeasuredAtOnce = 64;

// Starts from a 64-bit zero so that the additions are made in 64 bits; an int start could overflow
// on a long list.
qint64 sum(const std::vector<int>& heights) { return std::accumulate(heights.begin(), heights.end(), qint64(0)); }

} // namespace

// --- Row heights ----------------------------------------------------------------------------------

void RowHeights::clear() {
    blocks_.clear();
    size_ = 0;
    total_ = 0;
    estimated_ = 0;
}

// Finds the block and the place in it by taking off the row count of one block after another. With
// blocks of 256 and 100 rows, row 300 is {1, 44}. Row 356, one past the end, is {1, 100}, the
// place where insert appends. Callers that read or change a row check its range first.
std::pair<std::size_t, qsizetype> RowHeights::locate(qsizetype row) const {
    for (std::size_t block = 0; block < blocks_.size(); ++block) {
        const auto rows = qsizetype(blocks_[block].heights.size());
        if (row < rows)
            return {block, row};
        row -= rows;
    }
    if (blocks_.empty())
        return {0, 0};
    return {blocks_.size() - 1, qsizetype(blocks_.back().heights.size()) + row};
}

void RowHeights::insert(qsizetype row, const std::vector<int>& heights, bool measured) {
    if (heights.empty())
        return;
    // locate needs a block to point into, even for the first rows.
    if (blocks_.empty())
        blocks_.emplace_back();
    const auto [block, at] = locate(std::clamp<qsizetype>(row, 0, size_));
    Block& target = blocks_[block];
    // All the new rows go into one block, however many they are; the split below restores the
    // block length. Heights and measured marks are parallel lists and must be changed together.
    target.heights.insert(target.heights.begin() + at, heights.begin(), heights.end());
    target.measured.insert(target.measured.begin() + at, heights.size(), char(measured));
    const qint64 added = sum(heights);
    const auto count = qsizetype(heights.size());
    target.sum += added;
    total_ += added;
    size_ += count;
    // The estimated counts are kept per block and for the whole list, so that nextEstimated can
    // pass over finished blocks.
    if (!measured) {
        target.estimated += count;
        estimated_ += count;
    }
    // A block of 512 rows stays whole; one of 600 becomes blocks of 256, 256 and 88.
    if (qsizetype(target.heights.size()) <= 2 * kBlockRows)
        return;
    // Too long: cut into blocks of the usual length.
    Block whole = std::move(target);
    std::vector<Block> pieces;
    for (qsizetype start = 0; start < qsizetype(whole.heights.size()); start += kBlockRows) {
        const qsizetype end = std::min(start + kBlockRows, qsizetype(whole.heights.size()));
        Block piece;
        piece.heights.assign(whole.heights.begin() + start, whole.heights.begin() + end);
        piece.measured.assign(whole.measured.begin() + start, whole.measured.begin() + end);
        piece.sum = sum(piece.heights);
        piece.estimated = qsizetype(std::count(piece.measured.begin(), piece.measured.end(), char(0)));
        pieces.push_back(std::move(piece));
    }
    // The pieces take the place of the emptied block. `target` must not be used after this erase.
    // The totals stay as they are, since the rows are the same.
    blocks_.erase(blocks_.begin() + qsizetype(block));
    blocks_.insert(blocks_.begin() + qsizetype(block), std::make_move_iterator(pieces.begin()),
                   std::make_move_iterator(pieces.end()));
}

void RowHeights::remove(qsizetype row, qsizetype count) {
    // Clipped to the rows there are; a row past the end makes the count negative and the loop does
    // not run.
    count = std::min(count, size_ - row);
    while (count > 0 && row >= 0 && row < size_) {
        // Located anew each turn, because later rows move up to `row`. Removing 10 rows at 250
        // from blocks of 256 and 100 takes 6 from the first, then 4 from the start of the second.
        const auto [block, at] = locate(row);
        Block& target = blocks_[block];
        const qsizetype taken = std::min(count, qsizetype(target.heights.size()) - at);
        const auto first = target.heights.begin() + at;
        const qint64 removed = std::accumulate(first, first + taken, qint64(0));
        const auto firstMeasured = target.measured.begin() + at;
        // Counted before the erase, which takes the marks away.
        const auto estimated = qsizetype(std::count(firstMeasured, firstMeasured + taken, char(0)));
        target.heights.erase(first, first + taken);
        target.measured.erase(firstMeasured, firstMeasured + taken);
        target.sum -= removed;
        target.estimated -= estimated;
        total_ -= removed;
        estimated_ -= estimated;
        size_ -= taken;
        count -= taken;
        // An emptied block goes, so blocks keep at least one row.
        if (target.heights.empty())
            blocks_.erase(blocks_.begin() + qsizetype(block));
    }
}

// Replaces a row's height and marks it measured. Going from an estimated 40 to 64 adds 24 to the
// block's sum and to the total, and the estimated counts drop by one; setting the same row again
// leaves those counts alone.
void RowHeights::set(qsizetype row, int height) {
    if (row < 0 || row >= size_)
        return;
    const auto [block, at] = locate(row);
    Block& target = blocks_[block];
    int& stored = target.heights[std::size_t(at)];
    target.sum += height - stored;
    total_ += height - stored;
    stored = height;
    if (!target.measured[std::size_t(at)]) {
        target.measured[std::size_t(at)] = 1;
        --target.estimated;
        --estimated_;
    }
}

int RowHeights::at(qsizetype row) const {
    if (row < 0 || row >= size_)
        return 0;
    const auto [block, at] = locate(row);
    return blocks_[block].heights[std::size_t(at)];
}

bool RowHeights::isMeasured(qsizetype row) const {
    if (row < 0 || row >= size_)
        return false;
    const auto [block, at] = locate(row);
    return blocks_[block].measured[std::size_t(at)] != 0;
}

// The first estimated row at or after `row`, or -1. Blocks without estimates are skipped by their
// count, so a search near the end of a long, mostly measured list stays short.
qsizetype RowHeights::nextEstimated(qsizetype row) const {
    if (estimated_ == 0)
        return -1;
    qsizetype start = 0;
    for (const Block& block : blocks_) {
        const auto rows = qsizetype(block.heights.size());
        if (block.estimated > 0 && row < start + rows) {
            // In a block that starts after `row` the difference is negative, so the search begins
            // at that block's first row.
            for (qsizetype at = std::max<qsizetype>(0, row - start); at < rows; ++at)
                if (!block.measured[std::size_t(at)])
                    return start + at;
        }
        start += rows;
    }
    return -1;
}

// The old heights stay as estimates, so the total and the offsets remain close to the truth until
// the rows are measured again; clear would drop them.
void RowHeights::forgetMeasures() {
    for (Block& block : blocks_) {
        std::fill(block.measured.begin(), block.measured.end(), char(0));
        block.estimated = qsizetype(block.heights.size());
    }
    estimated_ = size_;
}

// Adds the sums of the whole blocks above and then single heights within the row's block. For
// heights 20, 30 and 40, row 2 starts at 50. A row past the end gives the total height.
qint64 RowHeights::offset(qsizetype row) const {
    qint64 y = 0;
    for (const Block& block : blocks_) {
        const auto rows = qsizetype(block.heights.size());
        if (row < rows)
            return y
                   + std::accumulate(block.heights.begin(), block.heights.begin() + std::max<qsizetype>(0, row),
                                     qint64(0));
        y += block.sum;
        row -= rows;
    }
    return y;
}

// The inverse of offset: for heights 20, 30 and 40, a y of 49 is row 1 and 50 is row 2. A y past
// the end gives the last row, so callers that must tell the two apart compare with total first; -1
// means an empty list.
qsizetype RowHeights::rowAt(qint64 y) const {
    if (size_ == 0)
        return -1;
    qsizetype row = 0;
    for (const Block& block : blocks_) {
        if (y < block.sum) {
            for (const int height : block.heights) {
                if (y < height)
                    return row;
                y -= height;
                ++row;
            }
        }
        y -= block.sum;
        row += qsizetype(block.heights.size());
    }
    return size_ - 1;
}

// --- The view -------------------------------------------------------------------------------------

OutcomeListView::OutcomeListView(QWidget* parent)
    : QListView(parent), row_(new OutcomeRow(this)), refreshTimer_(new QTimer(this)) {
    // Single shot: refresh starts it again itself as long as estimates remain.
    refreshTimer_->setSingleShot(true);
    connect(refreshTimer_, &QTimer::timeout, this, [this] { refresh(); });
    setItemDelegate(row_);
    setSelectionMode(NoSelection);
    setEditTriggers(NoEditTriggers);
    setVerticalScrollMode(ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    // The dialog opens as tall as a short list needs (see viewportSizeHint).
    setSizeAdjustPolicy(AdjustToContentsOnFirstShow);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    // The rows stand on the window (the results' on their panels), as the form sections do.
    viewport()->setBackgroundRole(QPalette::Window);
    // Whatever the keyboard reaches in the top widget is scrolled into view.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (!top_ || !now || !top_->isAncestorOf(now))
            return;
        // Relative to the viewport, so the current scroll is already taken off: a control at -30
        // needs the value lowered by 30 to reach the top edge. Below the viewport, the value grows
        // by what sticks out.
        const int y = now->mapTo(viewport(), QPoint(0, 0)).y();
        if (y < 0)
            verticalScrollBar()->setValue(verticalScrollBar()->value() + y);
        else if (y + now->height() > viewport()->height())
            verticalScrollBar()->setValue(verticalScrollBar()->value() + y + now->height() - viewport()->height());
    });
}

void OutcomeListView::setModel(QAbstractItemModel* model) {
    // outcomes() casts the model without a check, so no other type may be set.
    Q_ASSERT(!model || qobject_cast<OutcomeListModel*>(model));
    // Ends the connection made below for the former model, whose signals would otherwise still
    // schedule refreshes.
    if (QAbstractItemModel* old = this->model())
        disconnect(old, nullptr, this, nullptr);
    // Resets the view, which lays the rows out.
    QAbstractItemView::setModel(model);
    // The base class has a virtual slot for rows about to be removed but none for afterwards, so
    // this one is connected by hand.
    if (model)
        connect(model, &QAbstractItemModel::rowsRemoved, this, &OutcomeListView::rowsRemoved);
}

OutcomeListModel* OutcomeListView::outcomes() const { return static_cast<OutcomeListModel*>(model()); }

void OutcomeListView::setTopWidget(QWidget* widget) {
    if (top_ == widget)
        return;
    if (top_) {
        // The view owns the top widget: setting another, or null, deletes the one before.
        top_->removeEventFilter(this);
        delete top_;
    }
    top_ = widget;
    if (top_) {
        // As a child of the viewport it is clipped to it and scrolls with the rows. setParent
        // hides a widget, hence the show below.
        top_->setParent(viewport());
        top_->installEventFilter(this);
        top_->show();
    }
    // Taken before the next two calls, which both read topHeight_.
    topHeight_ = topWidgetHeight();
    placeTopWidget();
    updateGeometries();
    viewport()->update();
}

void OutcomeListView::setContentMargins(const QMargins& margins) {
    margins_ = margins;
    // Other side margins change the row width, on which the heights depend.
    layOut();
    placeTopWidget();
}

// At least 1, so that no text is laid out for a zero or negative width while the view is very
// narrow.
int OutcomeListView::rowWidth() const { return std::max(1, viewport()->width() - margins_.left() - margins_.right()); }

int OutcomeListView::topWidgetHeight() const {
    if (!top_)
        return 0;
    const int width = rowWidth();
    const int height = top_->hasHeightForWidth() ? top_->heightForWidth(width) : top_->sizeHint().height();
    return std::max(height, top_->minimumSizeHint().height());
}

void OutcomeListView::placeTopWidget() {
    // In viewport coordinates: with a top margin of 10 and a scroll of 50 the widget stands at
    // -40.
    if (top_)
        top_->setGeometry(margins_.left(), margins_.top() - verticalOffset(), rowWidth(), topHeight_);
}

int OutcomeListView::rowsTop() const { return margins_.top() + (top_ ? topHeight_ : 0); }

int OutcomeListView::contentHeight() const {
    // Scroll bars count in int while the heights add up in 64 bits. Half of INT_MAX leaves room
    // for sums made with the result.
    return int(std::min<qint64>(INT_MAX / 2, rowsTop() + heights_.total() + margins_.bottom()));
}

int OutcomeListView::verticalOffset() const { return verticalScrollBar()->value(); }

QStyleOptionViewItem OutcomeListView::rowOption() const {
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = QRect(0, 0, rowWidth(), 0);
    return option;
}

std::vector<int> OutcomeListView::estimatesOf(int first, int last) const {
    std::vector<int> heights;
    // An empty model asks for rows 0 to -1.
    if (last < first)
        return heights;
    heights.reserve(std::size_t(last - first + 1));
    for (int row = first; row <= last; ++row)
        heights.push_back(row_->estimatedHeight(*outcomes(), row, rowWidth()));
    return heights;
}

// Measures the estimated rows from `first` on until one reaches `bottom`, a y counted from the top
// of the first row of the list. `first` is -1 when rowAt found no row.
void OutcomeListView::measureDown(qsizetype first, qint64 bottom) {
    if (first < 0 || heights_.estimatedCount() == 0)
        return;
    const QStyleOptionViewItem option = rowOption();
    // Measuring from here down leaves the heights above alone, so the start stays right while y
    // grows by the true heights.
    qint64 y = heights_.offset(first);
    for (qsizetype row = first; row < heights_.size() && y < bottom; ++row) {
        if (!heights_.isMeasured(row))
            heights_.set(row, row_->sizeHint(option, model()->index(int(row), 0, rootIndex())).height());
        y += heights_.at(row);
    }
}

void OutcomeListView::measureFor(int budget) {
    if (heights_.estimatedCount() == 0)
        return;
    const QStyleOptionViewItem option = rowOption();
    QElapsedTimer clock;
    clock.start();
    qsizetype row = heights_.nextEstimated(0);
    while (row >= 0 && clock.elapsed() < budget) {
        // The clock is read once per 64 rows, so a call measures at least one such batch and may
        // run past its budget by the rest of one.
        for (int n = 0; n < 64 && row >= 0; ++n) {
            heights_.set(row, row_->sizeHint(option, model()->index(int(row), 0, rootIndex())).height());
            row = heights_.nextEstimated(row + 1);
        }
    }
}

// Brings the heights in line with the model's row count and the row width. Another count starts
// over from estimates, another width keeps the heights as estimates, and with neither changed it
// returns at once, which lets paintEvent call it each time.
void OutcomeListView::layOut() {
    // The heights are for a width: none until the view is shown at its own.
    if (!model() || !isVisible())
        return;
    const int width = rowWidth();
    const int rows = model()->rowCount(rootIndex());
    if (heights_.size() != rows) {
        heights_.clear();
        heights_.insert(0, estimatesOf(0, rows - 1), false);
    } else if (width != laidOutWidth_) {
        heights_.forgetMeasures();
    } else {
        return;
    }
    // Set before the refresh below, which does nothing while the width is negative.
    laidOutWidth_ = width;
    topHeight_ = topWidgetHeight();
    // The rows on screen at once; the others a moment at a time, in the turns to come.
    const qint64 top = std::max<qint64>(0, qint64(verticalOffset()) - rowsTop());
    // Starts from the anchor row when there is one, because offsets made of estimates may put
    // another row at the current scroll value. Two viewport heights cover what shows and a page
    // beyond it.
    measureDown(anchor_.isValid() ? anchor_.row() : heights_.rowAt(top), top + 2 * qint64(viewport()->height()));
    // Without a timed turn of measuring, so that a resize stays quick; refresh schedules those
    // turns itself.
    refresh(false);
}

// Brings scroll range, position and screen up to date with the heights. With `measure` it first
// spends a short turn on estimated rows, which the timer asks for and direct callers leave out.
void OutcomeListView::refresh(bool measure) {
    // A direct call also does the work of a waiting one.
    refreshTimer_->stop();
    if (laidOutWidth_ < 0)
        return;
    if (measure)
        measureFor(kMeasureMilliseconds);
    // The scroll bar changes below come back through scrollContentsBy, which would take a new
    // anchor from a half-updated position.
    refreshing_ = true;
    // The range comes before the value: setValue clips to the range, so a row moved further down
    // could not be reached in the old one.
    updateGeometries();
    // The reader's row stays where it was, whatever arrived or was measured above it.
    if (anchor_.isValid())
        verticalScrollBar()->setValue(int(rowsTop() + heights_.offset(anchor_.row()) + anchorWithin_));
    const qint64 top = std::max<qint64>(0, qint64(verticalOffset()) - rowsTop());
    const qsizetype before = heights_.estimatedCount();
    // Putting the anchor back may bring estimated rows on screen; they are measured before the
    // repaint.
    measureDown(heights_.rowAt(top), top + qint64(viewport()->height()));
    // Those measures changed the total height, and with it the range.
    if (heights_.estimatedCount() != before)
        updateGeometries();
    refreshing_ = false;
    rememberAnchor();
    placeTopWidget();
    viewport()->update();
    // A delay of 0 returns to the event loop between turns, so input and painting are handled
    // while a long list is measured.
    if (heights_.estimatedCount() > 0)
        scheduleRefresh(0);
}

void OutcomeListView::scheduleRefresh(int delay) {
    // The earlier time wins: a request for 0 replaces a wait of 100 ms, but a later request never
    // puts off one already waiting. Rows arriving without pause therefore can't hold the refresh
    // back.
    if (!refreshTimer_->isActive() || refreshTimer_->remainingTime() > delay)
        refreshTimer_->start(delay);
}

// Notes the row at the top edge and how far into it the view is scrolled. If row 7 starts at 300
// and the edge is at 312, the anchor is row 7 with 12 pixels, and refresh scrolls back to just
// that point.
void OutcomeListView::rememberAnchor() {
    const qint64 inRows = qint64(verticalOffset()) - rowsTop();
    // At the very top the newest rows show; over the top widget nothing needs keeping.
    if (verticalOffset() <= 0 || inRows < 0 || heights_.size() == 0 || !model()) {
        // Without an anchor refresh leaves the scroll value alone, so at the top new rows come
        // into view and push the others down.
        anchor_ = QPersistentModelIndex();
        return;
    }
    const qsizetype row = heights_.rowAt(inRows);
    // A persistent index moves with its row when others are inserted above it; a plain row number
    // would soon mean another outcome.
    anchor_ = QPersistentModelIndex(model()->index(int(row), 0, rootIndex()));
    anchorWithin_ = int(inRows - heights_.offset(row));
}

// True once no height is an estimate and no refresh is waiting, so the scroll range is final for
// the present rows and width.
bool OutcomeListView::isSettled() const {
    return model() && laidOutWidth_ >= 0 && heights_.size() == model()->rowCount(rootIndex())
           && heights_.estimatedCount() == 0 && !refreshTimer_->isActive();
}

void OutcomeListView::doItemsLayout() {
    layOut();
    // Calls the grandparent on purpose: QListView's version would lay the items out its own way.
    // The other overrides here pass it by for the same reason.
    QAbstractItemView::doItemsLayout();
}

void OutcomeListView::reset() {
    QAbstractItemView::reset();
    heights_.clear();
    // Forces a new layout even if the new contents have as many rows at the same width. While the
    // view is hidden layOut does nothing, and showEvent makes up for it.
    laidOutWidth_ = -1;
    anchor_ = QPersistentModelIndex();
    layOut();
}

void OutcomeListView::updateGeometries() {
    const int page = viewport()->height();
    verticalScrollBar()->setSingleStep(std::max(1, QFontMetrics(font()).height() * 2));
    verticalScrollBar()->setPageStep(std::max(1, page));
    // Content of 1000 in a viewport of 400 scrolls from 0 to 600; content that fits gives an empty
    // range.
    verticalScrollBar()->setRange(0, std::max(0, contentHeight() - page));
    QAbstractItemView::updateGeometries();
}

void OutcomeListView::scrollContentsBy(int dx, int dy) {
    // The top widget is a child of the viewport: scrolling it moves it too.
    QAbstractItemView::scrollContentsBy(dx, dy);
    // Scrolling by the reader picks a new row to hold in place; scrolling done by refresh must
    // keep the one it is restoring.
    if (!refreshing_)
        rememberAnchor();
}

QSize OutcomeListView::viewportSizeHint() const {
    // As tall as the content, up to a dialog's height, so that a short list needs no scrolling;
    // before the rows are laid out, the first ones measured at that width.
    constexpr int width = 480;
    constexpr int tallest = 720;
    qint64 height = margins_.top() + margins_.bottom();
    const int rows = width - margins_.left() - margins_.right();
    if (top_)
        height += top_->hasHeightForWidth() ? top_->heightForWidth(rows) : top_->sizeHint().height();
    if (laidOutWidth_ >= 0) {
        height += heights_.total();
    } else if (model()) {
        QStyleOptionViewItem option = rowOption();
        option.rect.setWidth(rows);
        // Stops once the tallest size is reached, so a long list has only its first rows measured
        // here. The results are not stored, as this width need not be the view's own.
        for (int row = 0; row < model()->rowCount(rootIndex()) && height < tallest; ++row)
            height += row_->sizeHint(option, model()->index(row, 0, rootIndex())).height();
    }
    return {width, int(std::clamp<qint64>(height, 240, tallest))};
}

// From list to viewport coordinates: the row's offset plus what stands above the rows, less the
// scroll. Empty for an index of another model or a row without a height yet.
QRect OutcomeListView::visualRect(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != model() || index.row() >= heights_.size())
        return {};
    const qint64 y = rowsTop() + heights_.offset(index.row()) - verticalOffset();
    return {margins_.left(), int(y), rowWidth(), heights_.at(index.row())};
}

QModelIndex OutcomeListView::indexAt(const QPoint& point) const {
    if (!model() || point.x() < margins_.left() || point.x() >= margins_.left() + rowWidth())
        return {};
    const qint64 y = qint64(point.y()) + verticalOffset() - rowsTop();
    // rowAt would answer with the first or last row for a y outside the rows; over the top widget
    // or below the last row there must be none.
    if (y < 0 || y >= heights_.total())
        return {};
    return model()->index(int(heights_.rowAt(y)), 0, rootIndex());
}

void OutcomeListView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    // An estimated height could leave the end of the row off screen, so the target is measured
    // first and the range set to match.
    if (index.isValid() && index.row() < heights_.size() && !heights_.isMeasured(index.row())) {
        heights_.set(index.row(), row_->sizeHint(rowOption(), index).height());
        updateGeometries();
    }
    const QRect rect = visualRect(index);
    if (rect.isNull())
        return;
    const int page = viewport()->height();
    // Back from viewport to content coordinates, which is what the scroll bar counts in.
    const int top = rect.top() + verticalOffset();
    int value = verticalOffset();
    switch (hint) {
    case PositionAtTop:
        value = top;
        break;
    case PositionAtBottom:
        value = top + rect.height() - page;
        break;
    case PositionAtCenter:
        value = top + rect.height() / 2 - page / 2;
        break;
    case EnsureVisible:
        // A row taller than the page can't fit, so its top is shown. Otherwise a row at 380 with
        // height 60 in a page of 400 scrolls by 40, just enough to show its end.
        if (rect.top() < 0 || rect.height() > page)
            value = top;
        else if (rect.bottom() >= page)
            value = top + rect.height() - page;
        break;
    }
    verticalScrollBar()->setValue(value);
}

QModelIndex OutcomeListView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers) {
    if (!model())
        return {};
    const int rows = model()->rowCount(rootIndex());
    const QModelIndex current = currentIndex();
    // Section headers have no flags, so the keyboard passes over them.
    const auto usable = [&](int row) {
        return (model()->flags(model()->index(row, 0, rootIndex())) & Qt::ItemIsEnabled) != 0;
    };
    // The first row that can be current from `row` on, going by `step`; -1 when none.
    const auto from = [&](int row, int step) {
        for (; row >= 0 && row < rows; row += step)
            if (usable(row))
                return row;
        return -1;
    };
    int row = -1;
    const int at = current.isValid() ? current.row() : -1;
    switch (cursorAction) {
    case MoveUp:
    case MovePrevious:
        // Without a current row any move starts at the first usable one. At either end the search
        // gives -1 and the current row stays, as decided below.
        row = at < 0 ? from(0, 1) : from(at - 1, -1);
        break;
    case MoveDown:
    case MoveNext:
        row = at < 0 ? from(0, 1) : from(at + 1, 1);
        break;
    case MoveHome:
        row = from(0, 1);
        break;
    case MoveEnd:
        row = from(rows - 1, -1);
        break;
    case MovePageUp:
    case MovePageDown: {
        if (at < 0) {
            row = from(0, 1);
            break;
        }
        const int page = viewport()->height();
        // Aims one page away from the middle of the current row: a row at 1000 with height 40 and
        // a page of 400 gives 1420. The result is clamped to the rows below.
        const qint64 y = heights_.offset(at) + (cursorAction == MovePageDown ? page : -page) + heights_.at(at) / 2;
        const qsizetype target = heights_.rowAt(std::clamp<qint64>(y, 0, std::max<qint64>(0, heights_.total() - 1)));
        // When the target is a header the search goes back towards the starting row first, so as
        // not to move further than a page; only if that finds nothing does it go on outwards.
        row = cursorAction == MovePageDown ? from(int(target), -1) : from(int(target), 1);
        if (row < 0)
            row = cursorAction == MovePageDown ? from(int(target), 1) : from(int(target), -1);
        break;
    }
    case MoveLeft:
    case MoveRight:
        row = at;
        break;
    }
    if (row < 0)
        return current;
    return model()->index(row, 0, rootIndex());
}

void OutcomeListView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
    if (!selectionModel() || !model())
        return;
    const QModelIndex first = indexAt(rect.topLeft());
    const QModelIndex last = indexAt(rect.bottomLeft());
    if (!first.isValid() || !last.isValid())
        return;
    selectionModel()->select(QItemSelection(first, last), command);
}

QRegion OutcomeListView::visualRegionForSelection(const QItemSelection& selection) const {
    QRegion region;
    const QModelIndex first = indexAt({margins_.left(), 0});
    const QModelIndex last = indexAt({margins_.left(), viewport()->height() - 1});
    // Only rows on screen are added, so a large selection costs no more than a small one. A corner
    // with no row under it falls back to the first or last row.
    const int shownFirst = first.isValid() ? first.row() : 0;
    const int shownLast = last.isValid() ? last.row() : int(heights_.size()) - 1;
    for (const QItemSelectionRange& range : selection)
        for (int row = std::max(range.top(), shownFirst); row <= std::min(range.bottom(), shownLast); ++row)
            region += visualRect(model()->index(row, 0, rootIndex()));
    return region;
}

void OutcomeListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    // As QListView tells assistive technology, by the row rather than by its own layout.
    if (QAccessible::isActive() && current.isValid() && hasFocus()) {
        QAccessibleEvent event(this, QAccessible::Focus);
        event.setChild(current.row());
        QAccessible::updateAccessibility(&event);
    }
    QAbstractItemView::currentChanged(current, previous);
}

void OutcomeListView::rowsInserted(const QModelIndex& parent, int start, int end) {
    QAbstractItemView::rowsInserted(parent, start, end);
    if (parent.isValid())
        return;
    // Nothing is laid out yet: layOut takes the whole row count from the model, the new rows
    // included, so inserting them here as well would count them twice.
    if (laidOutWidth_ < 0) {
        layOut();
        return;
    }
    // A few rows (an outcome, as a run adds them) are measured as they come; many at once wait
    // their turn. Either way they show at the next refresh, which comes at most so often.
    if (end - start < kMeasuredAtOnce) {
        const QStyleOptionViewItem option = rowOption();
        std::vector<int> heights;
        for (int row = start; row <= end; ++row)
            heights.push_back(row_->sizeHint(option, model()->index(row, 0, rootIndex())).height());
        // The heights are entered at once, to keep one per model row, though the screen waits.
        // Inserting them as measured spares them a later turn.
        heights_.insert(start, heights, true);
        scheduleRefresh(refreshInterval);
    } else {
        heights_.insert(start, estimatesOf(start, end), false);
        scheduleRefresh(0);
    }
}

void OutcomeListView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
    // Before the heights go: clearing the highlight repaints the control's old place, which is
    // found through the row's height.
    if (!parent.isValid() && hotCopy_.isValid() && hotCopy_.row() >= start && hotCopy_.row() <= end)
        setHotCopy({}, false);
    // The refresh waits for rowsRemoved, when the model's row count has dropped too; until then
    // the two numbers differ and a layout would start over.
    if (!parent.isValid())
        heights_.remove(start, end - start + 1);
}

void OutcomeListView::rowsRemoved(const QModelIndex& parent, int, int) {
    if (!parent.isValid())
        scheduleRefresh(0);
}

void OutcomeListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
    // Before the first layout there are no heights to correct.
    if (laidOutWidth_ >= 0 && topLeft.isValid() && bottomRight.isValid() && !topLeft.parent().isValid()) {
        if (bottomRight.row() - topLeft.row() < kMeasuredAtOnce) {
            const QStyleOptionViewItem option = rowOption();
            for (int row = topLeft.row(); row <= bottomRight.row(); ++row)
                heights_.set(row, row_->sizeHint(option, model()->index(row, 0, rootIndex())).height());
        } else {
            // Too many to measure in one go, as after a change of language: the old heights serve
            // as estimates until the timed turns reach them.
            heights_.forgetMeasures();
        }
        scheduleRefresh(0);
    }
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
}

void OutcomeListView::paintEvent(QPaintEvent* event) {
    if (!model())
        return;
    // Catches a row count or width that changed without a layout since; it returns at once when
    // both are as before.
    layOut();
    QPainter painter(viewport());
    const QRect area = event->rect();
    const qint64 top = std::max<qint64>(0, qint64(area.top()) + verticalOffset() - rowsTop());
    qsizetype row = heights_.rowAt(top);
    if (row < 0)
        return;
    // Rows still estimated are measured before they are drawn; the scroll range follows later.
    const qsizetype estimated = heights_.estimatedCount();
    // The painted area in list coordinates. QRect's bottom is the last pixel inside while
    // measureDown stops before its limit, hence the 1.
    measureDown(row, qint64(area.bottom()) + verticalOffset() - rowsTop() + 1);
    // Changing the scroll bar in the middle of a paint could move the rows being drawn, so the new
    // range is left to the timer.
    if (heights_.estimatedCount() != estimated)
        scheduleRefresh(0);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QModelIndex current = currentIndex();
    const bool focused = hasFocus();
    qint64 y = rowsTop() + heights_.offset(row) - verticalOffset();
    for (; row < heights_.size() && y <= area.bottom(); ++row) {
        const int height = heights_.at(row);
        option.rect = QRect(margins_.left(), int(y), rowWidth(), height);
        y += height;
        if (!option.rect.intersects(area))
            continue;
        const QModelIndex index = model()->index(int(row), 0, rootIndex());
        // Set afresh for each row, so that the focus mark does not carry over to the rows after
        // the current one.
        option.state = QStyle::State_Enabled | QStyle::State_Active;
        if (focused && index == current)
            option.state |= QStyle::State_HasFocus;
        row_->paint(&painter, option, index);
    }
}

void OutcomeListView::resizeEvent(QResizeEvent* event) {
    QAbstractItemView::resizeEvent(event);
    topHeight_ = topWidgetHeight();
    layOut();
    // layOut does nothing when only the height changed, yet the scroll range and the rows on
    // screen depend on it.
    refresh(false);
}

void OutcomeListView::showEvent(QShowEvent* event) {
    QAbstractItemView::showEvent(event);
    // The first layout happens here, as layOut refuses to work while the view is hidden.
    layOut();
}

QRect OutcomeListView::copyRect(const QModelIndex& index) const {
    const QRect rect = visualRect(index);
    // An empty rectangle contains no point, so the mouse handlers need no check of their own.
    if (rect.isNull())
        return {};
    return row_->geometry(*outcomes(), index.row(), rect, layoutDirection()).copy;
}

// Puts the row's file on the clipboard. False means the row offers no copy, which lets
// keyPressEvent pass the key on.
bool OutcomeListView::copyFile(const QModelIndex& index) const {
    const KelvoOutcome* outcome = outcomes() && index.isValid() ? outcomes()->outcomeAt(index.row()) : nullptr;
    if (!outcome || !OutcomeRow::showsCopyButton(*outcome, outcomes()->showsDetail()))
        return false;
    // The clipboard takes ownership of the data, hence the release.
    QGuiApplication::clipboard()->setMimeData(CopyFileButton::mimeDataFor(*outcome->outputURL).release());
    return true;
}

void OutcomeListView::setHotCopy(const QModelIndex& index, bool pressed) {
    const QPersistentModelIndex hot(index);
    if (hot == hotCopy_ && pressed == (pressedCopy_.isValid() && pressedCopy_ == hot))
        return;
    // Found before hotCopy_ changes, so that both the place left and the place entered are
    // repainted.
    const QRect before = hotCopy_.isValid() ? copyRect(hotCopy_) : QRect();
    hotCopy_ = hot;
    row_->setHotCopy(hotCopy_, pressed);
    viewport()->update(before);
    if (hotCopy_.isValid())
        viewport()->update(copyRect(hotCopy_));
}

void OutcomeListView::keyPressEvent(QKeyEvent* event) {
    const QModelIndex current = currentIndex();
    // Enter on the number pad carries the keypad modifier and must still count as a plain key.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    const bool copyKey =
        event->matches(QKeySequence::Copy)
        || (plain
            && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space));
    if (copyKey && copyFile(current)) {
        event->accept();
        return;
    }
    // Shift+F10 opens the menu for the current row; the Keyboard reason makes contextMenuEvent
    // take that row and not the one under the pointer.
    if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier && current.isValid()) {
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, visualRect(current).center(),
                               viewport()->mapToGlobal(visualRect(current).center()));
        contextMenuEvent(&menu);
        event->accept();
        return;
    }
    // Return on a row without a file is the dialog's (its default button).
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // An ignored key goes on to the parent widget; the base class might use it up.
        event->ignore();
        return;
    }
    QAbstractItemView::keyPressEvent(event);
}

void OutcomeListView::mousePressEvent(QMouseEvent* event) {
    const QPoint position = event->position().toPoint();
    const QModelIndex index = indexAt(position);
    if (event->button() == Qt::LeftButton && index.isValid() && copyRect(index).contains(position)) {
        // Kept until the release or the start of a drag, which decide between a click and a drag.
        // The base class does not see this press.
        pressedCopy_ = index;
        pressPosition_ = position;
        setHotCopy(index, true);
        setCurrentIndex(index);
        event->accept();
        return;
    }
    QAbstractItemView::mousePressEvent(event);
}

void OutcomeListView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint position = event->position().toPoint();
    if (pressedCopy_.isValid() && (event->buttons() & Qt::LeftButton)) {
        // Small movements still belong to a click.
        if ((position - pressPosition_).manhattanLength() < QApplication::startDragDistance())
            return;
        // A drag is not a click: the release that ends it copies nothing.
        const QModelIndex dragged = pressedCopy_;
        // Cleared before the drag starts, because exec runs its own event loop and returns only
        // when the drag has ended.
        pressedCopy_ = QPersistentModelIndex();
        setHotCopy({}, false);
        const KelvoOutcome* outcome = outcomes()->outcomeAt(dragged.row());
        if (!outcome || !outcome->outputURL)
            return;
        auto* drag = new QDrag(this);
        // The drag takes ownership of the data, as the clipboard does.
        drag->setMimeData(CopyFileButton::mimeDataFor(*outcome->outputURL).release());
        drag->exec(Qt::CopyAction, Qt::CopyAction);
        return;
    }
    const QModelIndex index = indexAt(position);
    // Only the copy control lights up, not the row around it.
    setHotCopy(index.isValid() && copyRect(index).contains(position) ? index : QModelIndex(), false);
    QAbstractItemView::mouseMoveEvent(event);
}

void OutcomeListView::mouseReleaseEvent(QMouseEvent* event) {
    if (pressedCopy_.isValid()) {
        const QModelIndex pressed = pressedCopy_;
        pressedCopy_ = QPersistentModelIndex();
        const QPoint position = event->position().toPoint();
        // Worked out at the release: the persistent index has followed its row if outcomes arrived
        // since the press. Letting go elsewhere cancels the click.
        const bool inside = copyRect(pressed).contains(position);
        if (inside && event->button() == Qt::LeftButton)
            copyFile(pressed);
        setHotCopy(inside ? pressed : QModelIndex(), false);
        event->accept();
        return;
    }
    QAbstractItemView::mouseReleaseEvent(event);
}

void OutcomeListView::contextMenuEvent(QContextMenuEvent* event) {
    // A menu asked for by key belongs to the current row, one asked for by mouse to the row under
    // the pointer.
    const QModelIndex index = event->reason() == QContextMenuEvent::Keyboard ? currentIndex() : indexAt(event->pos());
    const KelvoOutcome* outcome = index.isValid() ? outcomes()->outcomeAt(index.row()) : nullptr;
    if (!outcome || !OutcomeRow::showsCopyButton(*outcome, outcomes()->showsDetail())) {
        event->ignore();
        return;
    }
    if (event->reason() != QContextMenuEvent::Keyboard)
        setCurrentIndex(index);
    QMenu menu(this);
    QString label = OutcomeRow::copyLabel(outcome->sourceName);
    // In a menu a single & marks a shortcut letter and is not shown; doubled, a file named "A&B"
    // reads as it is.
    QAction* copy = menu.addAction(label.replace(QLatin1Char('&'), QLatin1String("&&")));
    // The menu runs an event loop in which new outcomes can shift the rows, so the target is held
    // by a persistent index.
    const QPersistentModelIndex target(index);
    connect(copy, &QAction::triggered, this, [this, target] { copyFile(target); });
    menu.exec(event->globalPos());
    event->accept();
}

bool OutcomeListView::viewportEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::HoverLeave:
    case QEvent::Leave:
        // While the button is held the control keeps its look; the release or a drag settles it.
        if (!pressedCopy_.isValid())
            setHotCopy({}, false);
        break;
    case QEvent::ToolTip: {
        // The name in full, or what the copy control does; plain text, as names are shown.
        const auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        const KelvoOutcome* outcome = index.isValid() ? outcomes()->outcomeAt(index.row()) : nullptr;
        if (!outcome) {
            QToolTip::hideText();
            event->ignore();
            return true;
        }
        const QRect copy = copyRect(index);
        const bool onCopy = copy.contains(help->pos());
        const QString text =
            onCopy ? OutcomeRow::copyLabel(outcome->sourceName) : index.data(Qt::ToolTipRole).toString();
        // QToolTip shows text that looks like markup as rich text; converting it first keeps a
        // file name literal. The rectangle hides the tip once the pointer leaves the control or
        // the row.
        QToolTip::showText(help->globalPos(), Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal), viewport(),
                           onCopy ? copy : visualRect(index));
        return true;
    }
    default:
        break;
    }
    return QAbstractItemView::viewportEvent(event);
}

bool OutcomeListView::eventFilter(QObject* watched, QEvent* event) {
    // Posted when the widget's contents want another size. Only a changed height moves the rows,
    // so other requests cause no refresh.
    if (watched == top_ && event->type() == QEvent::LayoutRequest) {
        const int height = topWidgetHeight();
        if (height != topHeight_) {
            topHeight_ = height;
            refresh(false);
        }
    }
    return QAbstractItemView::eventFilter(watched, event);
}

void OutcomeListView::changeEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
        // The fonts come first, since the layout below measures with them.
        row_->refreshFonts();
        heights_.forgetMeasures();
        // The width is probably the same, and layOut would otherwise see nothing to do.
        laidOutWidth_ = -1;
        layOut();
        break;
    case QEvent::LanguageChange:
    case QEvent::LocaleChange:
        if (outcomes())
            outcomes()->retranslate();
        break;
    default:
        break;
    }
    QAbstractItemView::changeEvent(event);
}

} // namespace moltra
