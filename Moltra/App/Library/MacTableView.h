#pragma once

#include "Moltra/App/Library/MediaItemListModel.h"
#include "Moltra/App/Library/MediaItemRow.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTimer>
#include <QUuid>
#include <array>
#include <memory>
#include <optional>
#include <unordered_map>

class QMenu;

namespace moltra {

class AppModel;

// The file list as a table: one row per item that passes the filter, in seven sortable columns
// (name with thumbnail, risk, what it reveals, format, size, method, status). Object name
// "file-table". Its selection is the model's selection, both ways; a change of the selection,
// whatever made it, inspects one of the selected items while the table is shown. Delete removes
// the selection; the context menu (right click, the Menu key, Shift+F10) offers Inspect and
// Remove from Moltra; a double click and Return inspect. Shares one MediaItemListModel with the
// gallery and sorts it through a proxy of its own.
class MacTableView : public QTableView {
    Q_OBJECT

public:
    using Column = MediaItemListModel::Column;

    // One comparator of the sort order: a column and its direction.
    struct SortDescriptor {
        Column column = Column::name;
        bool ascending = true;
        bool operator==(const SortDescriptor&) const = default;
    };
    // The first comparator decides; ties go to the next.
    using SortOrder = QList<SortDescriptor>;

    // The rows of a MediaItemListModel in a sort order. Rows equal under every comparator keep the
    // model's order, also when a row changes or rows come and go.
    class SortedRows : public QSortFilterProxyModel {
    public:
        explicit SortedRows(MediaItemListModel* rows, QObject* parent = nullptr);
        const SortOrder& sortOrder() const { return order_; }
        void setSortOrder(SortOrder order);
        // Takes up the current locale's collation again.
        void refresh();

    protected:
        bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

    private:
        friend class MacTableView;
        class Comparator;
        MediaItemListModel* rows_;
        SortOrder order_;
        std::shared_ptr<const Comparator> compare_;
    };

    MacTableView(AppModel& model, MediaItemListModel* rows, QWidget* parent = nullptr);

    // Starts as defaultSortOrder(); header clicks change it. Kept by the table, so it lasts while
    // the window switches to the gallery and back.
    const SortOrder& sortOrder() const { return sorted_->sortOrder(); }
    void setSortOrder(SortOrder order);

    // --- Decisions, without a screen -------------------------------------------------------------

    // Name, ascending.
    static SortOrder defaultSortOrder();
    // The rows sorted by the comparators of `order`; rows equal under all of them keep their
    // order (a stable sort). Name and Method compare as plain text (canonically equivalent texts
    // are equal, otherwise by Unicode scalar value, case-sensitive); Format and Status by the
    // current locale's collation, ignoring case, digit runs by their value; Risk, Reveals and Size
    // by number.
    static QList<MediaItemRow> sortRows(QList<MediaItemRow> rows, const SortOrder& order);
    // After a click on a column header: that column's comparator comes first; a click on the
    // column already first reverses its direction.
    static SortOrder clickedHeader(SortOrder order, Column column);
    // The item to inspect after the selection changed: the current row (the one just clicked)
    // when it is selected, else the first selected row on screen, else the first selected item of
    // the list. None for an empty selection, which leaves the inspected item as it is.
    static std::optional<QUuid> inspectedAfterSelection(const QSet<QUuid>& selection,
                                                        const std::optional<QUuid>& current,
                                                        const QList<QUuid>& rowsOnScreen, const QList<QUuid>& items);
    // What the context menu acts on, in order: the clicked row, followed by the rest of the
    // selection in screen order when it belongs to the selection; nothing on empty space.
    static QList<QUuid> menuTargets(const std::optional<QUuid>& clicked, const QSet<QUuid>& selection,
                                    const QList<QUuid>& rowsOnScreen);

signals:
    void sortOrderChanged();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void viewSelectionChanged();
    void currentRowChanged(const QModelIndex& current);
    void modelSelectionChanged();
    void applyModelSelection();
    void inspectAfterSelection();
    void inspect(const QList<QUuid>& targets);
    void openMenu(const std::optional<QUuid>& clicked, const QPoint& globalPosition);
    std::optional<QUuid> idAt(const QModelIndex& index) const;
    QList<QUuid> rowsOnScreen() const;
    void layOutColumns();
    // Every column but the name as wide as its title and its widest cell, up to columnCap(); then
    // the name's.
    void fitColumns();
    // The same from the timer: after thousands of rows came at once, their looks are taken a slice
    // a turn (kLooksInPlace rows), and the columns fitted once all are.
    void fitColumnsInTurns();
    // The look of a cell as far as its width goes (see fitColumns), and keeping them for each row.
    static QString cellLook(const QModelIndex& index);
    void addLooks(int sourceRow);
    void removeLooks(const QUuid& id);
    // The name takes the viewport's width left by the others, at least nameMinimum().
    void fitNameColumn();
    int columnCap() const;
    int nameMinimum() const;
    int headerWidth(Column column) const;
    void fitRowHeight();

    AppModel& model_;
    MediaItemListModel* rows_;
    SortedRows* sorted_;
    bool applying_ = false;   // the table's selection is being set from the model's
    bool writing_ = false;    // the model's selection is being set from the table's
    bool structural_ = false; // rows are coming, going or moving
    QTimer fitTimer_;
    // What the widths are worked out from, kept as rows come, change and go, so that fitting the
    // columns while thousands of files are read costs the rows that changed, not every row: per
    // column, how many rows show each look of cell and how wide it draws (measured once), and each
    // item's looks. Made again from every row after a reset or a change of font or style.
    struct Looks {
        std::array<QHash<QString, int>, MediaItemListModel::columnTotal> rows;
        std::array<QHash<QString, int>, MediaItemListModel::columnTotal> widths;
        // A node each, never moved as thousands of rows come at once (QHash moves its entries as it grows).
        struct IDHash {
            size_t operator()(const QUuid& id) const { return qHash(id); }
        };
        std::unordered_map<QUuid, std::array<QString, MediaItemListModel::columnTotal>, IDHash> byItem;
    };
    Looks looks_;
    static constexpr int kLooksInPlace = 1000; // rows inserted at once whose looks are taken as they come
    static constexpr int kFitInterval = 100;   // ms: fitting follows changing cells at most this often
    bool looksStale_ = true;
    int looksMeasured_ = 0; // while stale: the first rows whose looks are taken again already
};

} // namespace moltra
