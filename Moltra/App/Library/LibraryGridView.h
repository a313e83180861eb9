#pragma once

#include <QKeyCombination>
#include <QListView>
#include <QPersistentModelIndex>
#include <QPoint>
#include <QTimer>
#include <QUuid>
#include <optional>

class QAbstractProxyModel;

namespace moltra {

class AppModel;
class LibraryTile;
class MediaItemListModel;

// The file list as a gallery: one tile per item that passes the filter, in columns at least
// `tileSize` wide. Object name "library-grid". A click inspects a tile's item, Ctrl+click or a
// press held half a second toggles its selection; with a tile focused, Space toggles, Return
// inspects, Delete removes it from the list, the Menu key or Shift+F10 opens its menu (Inspect,
// Select or Deselect, Remove from Moltra). Ctrl+A selects the visible items, Ctrl+Shift+A none.
// The view's selection mirrors the model's and is never changed by the view itself. Shares one
// MediaItemListModel with the file table.
class LibraryGridView : public QListView {
    Q_OBJECT

public:
    LibraryGridView(AppModel& model, MediaItemListModel* rows, int tileSize = 120, QWidget* parent = nullptr);

    int tileSize() const { return tileSize_; }

    // The select-all rule, shared with the file table and the window's Select All and Deselect
    // All: with Ctrl (Alt and Meta ignored), "a" selects the visible items (replacing the
    // selection, so items the filter hides lose theirs) and Shift+"a" or the platform's Deselect
    // key selects none, notifying even when nothing was selected. Answers whether it took the key;
    // without Ctrl it changes nothing.
    static bool handleSelectAllKey(AppModel& model, QKeyCombination key);

    // The press-and-hold that toggles a tile's selection: held this long, moving at most
    // longPressSlop pixels.
    static constexpr int longPressMilliseconds = 500;
    static constexpr int longPressSlop = 10;

signals:
    // After every inspect action from a tile (also when that item already was the inspected one).
    void opened(const QUuid& id);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override;

private:
    std::optional<QUuid> idAt(const QModelIndex& index) const;
    void inspect(const QUuid& id);
    void toggle(const QUuid& id);
    void remove(const QUuid& id);
    void openMenu(const QModelIndex& index, const QPoint& globalPosition);
    void applyModelSelection();
    // A selection changed in the view other than by applyModelSelection: assistive technology
    // toggling a tile. The model is told, so that what the check mark says is what a clean takes.
    void takeViewSelection(const QItemSelection& selected, const QItemSelection& deselected);
    void layOutGrid();
    void longPressed();

    AppModel& model_;
    MediaItemListModel* rows_;
    QAbstractProxyModel* tiles_;
    LibraryTile* delegate_;
    int tileSize_;

    // The press being followed: its tile and place, and whether it became a hold or a drag.
    QPersistentModelIndex pressed_;
    QPoint pressPosition_;
    bool pressMoved_ = false;
    bool applyingModelSelection_ = false;
    bool rowsChanging_ = false;
    bool pressHeld_ = false;
    QTimer holdTimer_;
};

} // namespace moltra
