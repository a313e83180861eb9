#include "Moltra/App/Library/LibraryGridView.h"

#include "Moltra/App/AppModel.h"
#include "Moltra/App/Components/Symbols.h"
#include "Moltra/App/Library/LibraryTile.h"
#include "Moltra/App/Library/MediaItemListModel.h"
#include "Moltra/Pipeline/MediaItem.h"
#include "Moltra/Platform/Localization.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineF>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>

#include <QSortFilterProxyModel>
#include <algorithm>

namespace moltra {
namespace {

constexpr int kColumnGap = 8;
constexpr int kRowGap = 16;
constexpr int kPadding = 16;

// The shared rows as tiles: the name column alone (assistive technology reads every column a
// view's model has as a cell), read out by the tile's own name and the keys it takes, where the
// table reads a name cell by the name alone. It never sorts or filters rows.
class TileRows : public QSortFilterProxyModel {
public:
    TileRows(MediaItemListModel* rows, QObject* parent) : QSortFilterProxyModel(parent), rows_(rows) {
        setSourceModel(rows);
    }

    bool filterAcceptsColumn(int column, const QModelIndex&) const override {
        return column == int(MediaItemListModel::Column::name);
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (index.isValid() && role == Qt::AccessibleTextRole)
            return LibraryTile::accessibilityText(*rows_->itemAt(mapToSource(index).row()));
        if (index.isValid() && role == Qt::AccessibleDescriptionRole)
            return LibraryTile::accessibleDescription(*rows_->itemAt(mapToSource(index).row()));
        return QSortFilterProxyModel::data(index, role);
    }

private:
    MediaItemListModel* rows_;
};

bool isGridKey(const QKeyEvent* event) {
    const int key = event->key();
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    return key == Qt::Key_Delete || event->matches(QKeySequence::Delete)
           || ((key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) && modifiers == Qt::NoModifier)
           || key == Qt::Key_Menu || (key == Qt::Key_F10 && modifiers == Qt::ShiftModifier)
           || (key == Qt::Key_A && (modifiers & Qt::ControlModifier));
}

} // namespace

LibraryGridView::LibraryGridView(AppModel& model, MediaItemListModel* rows, int tileSize, QWidget* parent)
    : QListView(parent), model_(model), rows_(rows), tileSize_(tileSize) {
    setObjectName(QStringLiteral("library-grid"));
    setAccessibleName(L10n::text(QStringLiteral("ui.mac.view.gallery"), QStringLiteral("Gallery")));

    // Rows going away or moving change the view's selection too; that is no choice of the user's.
    // Marked from the shared rows' first signal, before the tiles or the selection hear of it,
    // until the tiles' last.
    connect(rows_, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this] { rowsChanging_ = true; });
    connect(rows_, &QAbstractItemModel::rowsAboutToBeMoved, this, [this] { rowsChanging_ = true; });
    connect(rows_, &QAbstractItemModel::layoutAboutToBeChanged, this, [this] { rowsChanging_ = true; });
    connect(rows_, &QAbstractItemModel::modelAboutToBeReset, this, [this] { rowsChanging_ = true; });
    tiles_ = new TileRows(rows_, this);
    setModel(tiles_);
    connect(tiles_, &QAbstractItemModel::rowsRemoved, this, [this] { rowsChanging_ = false; });
    connect(tiles_, &QAbstractItemModel::rowsMoved, this, [this] { rowsChanging_ = false; });
    connect(tiles_, &QAbstractItemModel::layoutChanged, this, [this] { rowsChanging_ = false; });
    connect(tiles_, &QAbstractItemModel::modelReset, this, [this] { rowsChanging_ = false; });
    delegate_ = new LibraryTile(model_, rows_, tileSize_, this);
    setItemDelegate(delegate_);

    setViewMode(QListView::IconMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    setUniformItemSizes(true);
    setLayoutMode(QListView::Batched);
    setBatchSize(500);
    setSelectionRectVisible(false);
    // MultiSelection only for what assistive technology reports; selectionCommand keeps the view
    // from changing the selection itself.
    setSelectionMode(QAbstractItemView::MultiSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    setMouseTracking(false);
    verticalScrollBar()->setSingleStep(24);
    // A tile sits at the top of its grid cell, centred across it: half a column gap lies on each
    // side and the rest of the row gap below. The margins bring the edges to the full padding, in
    // the colour of the grid.
    setSpacing(0);
    setViewportMargins(kPadding - kColumnGap / 2, kPadding - LibraryTile::focusMargin, kPadding - kColumnGap / 2, 0);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);

    holdTimer_.setSingleShot(true);
    holdTimer_.setInterval(longPressMilliseconds);
    connect(&holdTimer_, &QTimer::timeout, this, &LibraryGridView::longPressed);

    connect(&model_, &AppModel::selectionChanged, this, &LibraryGridView::applyModelSelection);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &LibraryGridView::takeViewSelection);
    connect(&model_, &AppModel::inspectedItemIDChanged, viewport(), qOverload<>(&QWidget::update));
    // Rows the filter brings back are selected again.
    connect(tiles_, &QAbstractItemModel::rowsInserted, this, &LibraryGridView::applyModelSelection);
    connect(tiles_, &QAbstractItemModel::modelReset, this, &LibraryGridView::applyModelSelection);
    connect(tiles_, &QAbstractItemModel::layoutChanged, this, &LibraryGridView::applyModelSelection);
    layOutGrid();
    applyModelSelection();
}

// --- The select-all rule ----------------------------------------------------------------------------

bool LibraryGridView::handleSelectAllKey(AppModel& model, QKeyCombination key) {
    const Qt::KeyboardModifiers modifiers =
        key.keyboardModifiers() & ~(Qt::AltModifier | Qt::MetaModifier | Qt::KeypadModifier | Qt::GroupSwitchModifier);
    const bool platformDeselect = QKeySequence::keyBindings(QKeySequence::Deselect).contains(QKeySequence(key));
    if (!platformDeselect && (key.key() != Qt::Key_A || !(modifiers & Qt::ControlModifier)))
        return false;
    if (platformDeselect || (modifiers & Qt::ShiftModifier)) {
        model.clearSelection();
        return true;
    }
    QSet<QUuid> visible;
    for (const std::shared_ptr<MediaItem>& item : model.visibleItems())
        visible.insert(item->id());
    model.setSelection(std::move(visible));
    return true;
}

// --- Operations --------------------------------------------------------------------------------------

std::optional<QUuid> LibraryGridView::idAt(const QModelIndex& index) const {
    if (!index.isValid())
        return std::nullopt;
    return index.data(MediaItemListModel::ItemIDRole).toUuid();
}

void LibraryGridView::inspect(const QUuid& id) {
    model_.setInspectedItemID(id);
    emit opened(id);
}

void LibraryGridView::toggle(const QUuid& id) { model_.toggleSelection(id); }

void LibraryGridView::remove(const QUuid& id) { model_.removeItems({id}); }

void LibraryGridView::applyModelSelection() {
    QList<int> rows;
    rows.reserve(model_.selection().size());
    for (const QUuid& id : model_.selection())
        if (const int row = rows_->rowOf(id); row >= 0)
            rows.append(row);
    std::sort(rows.begin(), rows.end());
    // Runs of rows as one range each (the tiles keep the rows' order): selecting many items stays
    // a few ranges.
    QItemSelection selection;
    for (qsizetype i = 0; i < rows.size();) {
        qsizetype j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1)
            ++j;
        selection.append(QItemSelectionRange(tiles_->index(rows[i], 0), tiles_->index(rows[j], 0)));
        i = j + 1;
    }
    applyingModelSelection_ = true;
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    applyingModelSelection_ = false;
}

void LibraryGridView::takeViewSelection(const QItemSelection& selected, const QItemSelection& deselected) {
    if (applyingModelSelection_ || rowsChanging_)
        return;
    QSet<QUuid> selection = model_.selection();
    for (const QModelIndex& index : selected.indexes())
        if (const std::optional<QUuid> id = idAt(index))
            selection.insert(*id);
    for (const QModelIndex& index : deselected.indexes())
        if (const std::optional<QUuid> id = idAt(index))
            selection.remove(*id);
    model_.setSelection(std::move(selection));
}

QItemSelectionModel::SelectionFlags LibraryGridView::selectionCommand(const QModelIndex&, const QEvent*) const {
    return QItemSelectionModel::NoUpdate;
}

// --- Keys ----------------------------------------------------------------------------------------------

bool LibraryGridView::event(QEvent* event) {
    // The gallery's own keys win over shortcuts of the window's menus while it has focus.
    if (event->type() == QEvent::ShortcutOverride && isGridKey(static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QListView::event(event);
}

void LibraryGridView::keyPressEvent(QKeyEvent* event) {
    if (handleSelectAllKey(model_, event->keyCombination())) {
        event->accept();
        return;
    }
    const int key = event->key();
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const std::optional<QUuid> focused = idAt(currentIndex());
    if (key == Qt::Key_Delete || event->matches(QKeySequence::Delete)) {
        if (focused)
            remove(*focused);
        event->accept();
        return;
    }
    if (modifiers == Qt::NoModifier && (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter)) {
        if (focused) {
            if (key == Qt::Key_Space)
                toggle(*focused);
            else
                inspect(*focused);
        }
        event->accept();
        return;
    }
    // Some platforms send the Menu key as a context menu event, which opens the menu before the
    // key arrives (the open menu then takes it); others send the key alone.
    if (key == Qt::Key_Menu || (key == Qt::Key_F10 && modifiers == Qt::ShiftModifier)) {
        openMenu(currentIndex(), viewport()->mapToGlobal(visualRect(currentIndex()).center()));
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

// --- Mouse ---------------------------------------------------------------------------------------------

void LibraryGridView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QListView::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    pressed_ = indexAt(event->position().toPoint());
    pressPosition_ = event->position().toPoint();
    pressMoved_ = false;
    pressHeld_ = false;
    if (pressed_.isValid()) {
        selectionModel()->setCurrentIndex(pressed_, QItemSelectionModel::NoUpdate);
        holdTimer_.start();
    }
    event->accept();
}

void LibraryGridView::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click is one more click.
    mousePressEvent(event);
}

void LibraryGridView::mouseMoveEvent(QMouseEvent* event) {
    if (pressed_.isValid() && QLineF(event->position(), pressPosition_).length() > longPressSlop) {
        pressMoved_ = true;
        holdTimer_.stop();
    }
    event->accept();
}

void LibraryGridView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QListView::mouseReleaseEvent(event);
        return;
    }
    holdTimer_.stop();
    const QModelIndex released = indexAt(event->position().toPoint());
    const bool click = pressed_.isValid() && !pressMoved_ && !pressHeld_ && released == pressed_;
    const std::optional<QUuid> id = idAt(pressed_);
    pressed_ = QPersistentModelIndex();
    if (click && id) {
        if (event->modifiers() & Qt::ControlModifier)
            toggle(*id);
        else
            inspect(*id);
    }
    event->accept();
}

void LibraryGridView::longPressed() {
    if (!pressed_.isValid() || pressMoved_)
        return;
    pressHeld_ = true;
    if (const std::optional<QUuid> id = idAt(pressed_))
        toggle(*id);
}

// --- Context menu --------------------------------------------------------------------------------------

void LibraryGridView::contextMenuEvent(QContextMenuEvent* event) {
    if (event->reason() == QContextMenuEvent::Mouse) {
        const QModelIndex index = indexAt(event->pos());
        if (index.isValid())
            selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        openMenu(index, event->globalPos());
    } else {
        // The Menu key: the focused tile, at its place on screen.
        openMenu(currentIndex(), viewport()->mapToGlobal(visualRect(currentIndex()).center()));
    }
    event->accept();
}

void LibraryGridView::openMenu(const QModelIndex& index, const QPoint& globalPosition) {
    const std::optional<QUuid> id = idAt(index);
    if (!id)
        return;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("library-grid-menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QUuid target = *id;
    connect(menu->addAction(L10n::text(QStringLiteral("ui.library.inspect"), QStringLiteral("Inspect"))),
            &QAction::triggered, this, [this, target] { inspect(target); });
    connect(menu->addAction(LibraryTile::selectionActionTitle(model_.selection().contains(target))),
            &QAction::triggered, this, [this, target] { toggle(target); });
    menu->addSeparator();
    connect(menu->addAction(Symbols::icon(QStringLiteral("trash.fill")),
                            L10n::text(QStringLiteral("ui.library.remove"), QStringLiteral("Remove from Moltra"))),
            &QAction::triggered, this, [this, target] { remove(target); });
    menu->popup(globalPosition);
}

// --- Layout --------------------------------------------------------------------------------------------

// As many columns of at least tileSize as fit with 8 pixels between them, sharing what is left.
void LibraryGridView::layOutGrid() {
    const int available = viewport()->width() - 2 * kPadding;
    const int columns = qMax(1, (available + kColumnGap) / (tileSize_ + kColumnGap));
    const int columnWidth = qMax(tileSize_, (available - (columns - 1) * kColumnGap) / columns);
    delegate_->setColumnWidth(columnWidth);
    const QSize tile = delegate_->tileSizeHint();
    // The tile's height holds a focus margin above and below its parts.
    setGridSize(QSize(columnWidth + kColumnGap, tile.height() + kRowGap - 2 * LibraryTile::focusMargin));
}

void LibraryGridView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    layOutGrid();
}

void LibraryGridView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LocaleChange || event->type() == QEvent::LanguageChange)
        rows_->retranslate();
    if (event->type() == QEvent::FontChange || event->type() == QEvent::ApplicationFontChange)
        layOutGrid();
    QListView::changeEvent(event);
}

} // namespace moltra
