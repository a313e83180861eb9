#include "Moltra/App/Library/MacTableView.h"

#include "Moltra/App/AppModel.h"
#include "Moltra/App/Components/ItemThumbnail.h"
#include "Moltra/App/Components/LosslessBadge.h"
#include "Moltra/App/Components/RiskBadge.h"
#include "Moltra/App/Components/Symbols.h"
#include "Moltra/App/Components/Theme.h"
#include "Moltra/App/Library/LibraryGridView.h"
#include "Moltra/Pipeline/MediaItem.h"
#include "Moltra/Platform/Localization.h"
#include "Moltra/Platform/Unicode.h"

#include <QApplication>
#include <QCollator>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QStyleOptionHeader>
#include <QStyledItemDelegate>

#include <algorithm>
#include <array>

namespace moltra {
namespace {

using Column = MediaItemListModel::Column;

// --- Comparisons ----------------------------------------------------------------------------------

// Code unit order is scalar order except that surrogates (scalars above U+FFFF) must follow
// U+E000…U+FFFF: moving them up and those down gives scalar order without decoding.
char16_t scalarOrderKey(char16_t unit) {
    if (unit < 0xD800)
        return unit;
    return unit >= 0xE000 ? char16_t(unit - 0x800) : char16_t(unit + 0x2000);
}

int compareScalars(QStringView a, QStringView b) {
    const qsizetype n = qMin(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        if (x != y)
            return scalarOrderKey(x) < scalarOrderKey(y) ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// Characters below U+00C0 neither decompose nor combine, and no mark moves in front of them: two
// texts that agree up to a first difference made of such characters compare as their
// canonical decompositions would. Answers that comparison, or nothing when it cannot tell.
std::optional<int> compareWithoutDecomposing(QStringView a, QStringView b) {
    const qsizetype n = qMin(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        if (x >= 0xC0 || y >= 0xC0)
            return std::nullopt;
        if (x != y)
            return x < y ? -1 : 1;
    }
    // One is the start of the other: no character decomposes to nothing, so the longer follows.
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

template <typename T>
int compareValues(const T& a, const T& b) {
    return a < b ? -1 : b < a ? 1 : 0;
}

} // namespace

// One sort order as a comparison of rows, with the collation of the locale current when made.
class MacTableView::SortedRows::Comparator {
public:
    explicit Comparator(SortOrder order) : order_(std::move(order)) {
        collator_.setCaseSensitivity(Qt::CaseInsensitive);
        collator_.setNumericMode(true);
        for (const RemovalCapability capability : allCases<RemovalCapability>())
            methodTitles_[int(capability)] = title(capability);
    }

    int compare(const MediaItemRow& a, const MediaItemRow& b) const {
        for (const SortDescriptor& descriptor : order_) {
            const int result = compareColumn(descriptor.column, a, b);
            if (result != 0)
                return descriptor.ascending ? result : -result;
        }
        return 0;
    }

private:
    // Plain text order: canonically equivalent texts are equal, the rest go by scalar value.
    int comparePlain(const QString& a, const QString& b) const {
        if (const std::optional<int> quick = compareWithoutDecomposing(a, b))
            return *quick;
        return compareScalars(decomposed(a), decomposed(b));
    }

    // A sort compares each name many times: its decomposition is made once.
    const QString& decomposed(const QString& text) const {
        auto found = decompositions_.constFind(text);
        if (found == decompositions_.cend())
            found = decompositions_.insert(text, Unicode::canonicalDecomposition(text));
        return *found;
    }

    int compareColumn(Column column, const MediaItemRow& a, const MediaItemRow& b) const {
        switch (column) {
        case Column::name:
            return comparePlain(a.name, b.name);
        // Files not read yet have no risk, count or method: they come before every verdict.
        case Column::risk:
            return compareValues(a.isRead() ? rawValue(a.risk) : -1, b.isRead() ? rawValue(b.risk) : -1);
        case Column::reveals:
            return compareValues(a.isRead() ? a.fieldCount : -1, b.isRead() ? b.fieldCount : -1);
        case Column::format:
            return collator_.compare(a.kind, b.kind);
        case Column::size:
            return compareValues(a.byteCount, b.byteCount);
        case Column::method:
            return comparePlain(a.isRead() ? methodTitles_[int(a.capability)] : QString(),
                                b.isRead() ? methodTitles_[int(b.capability)] : QString());
        case Column::status:
            return collator_.compare(a.status, b.status);
        }
        return 0;
    }

    SortOrder order_;
    QCollator collator_; // of QLocale(), the current locale
    std::array<QString, 5> methodTitles_;
    mutable QHash<QString, QString> decompositions_; // of the names met, for as long as the order lasts
};

namespace {

// --- Cells ------------------------------------------------------------------------------------------

constexpr int kCellPadding = 6;
constexpr int kNameSpacing = 8;
constexpr int kRevealsSpacing = 4;
// The least the name shows, in characters, and the most any other column takes, in average
// characters of the table's font.
constexpr int kNameCharacters = 12;
constexpr int kCappedCharacters = 16;

// Draws the cells the default delegate cannot: the name beside its thumbnail, the badges, and the
// field count with its location mark. Every other cell is the style's own.
class FileTableDelegate : public QStyledItemDelegate {
public:
    FileTableDelegate(MediaItemListModel* rows, QObject* parent) : QStyledItemDelegate(parent), rows_(rows) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto column = Column(index.column());
        if (column == Column::format || column == Column::size || column == Column::status) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QString text = opt.text;
        opt.text.clear();
        opt.icon = QIcon();
        opt.features &= ~QStyleOptionViewItem::HasDecoration;
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

        const bool selected = option.state & QStyle::State_Selected;
        const QPalette::ColorGroup group = !(option.state & QStyle::State_Enabled) ? QPalette::Disabled
                                           : (option.state & QStyle::State_Active) ? QPalette::Active
                                                                                   : QPalette::Inactive;
        const QColor textColor = option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
        const QRect cell = option.rect.adjusted(kCellPadding, 0, -kCellPadding, 0);
        const qreal ratio = painter->device()->devicePixelRatioF();
        painter->save();
        painter->setClipRect(option.rect);
        switch (column) {
        case Column::name: {
            const int side = MediaItemListModel::rowThumbnailSide;
            const QRect square(cell.left(), cell.top() + (cell.height() - side) / 2, side, side);
            const QModelIndex source = static_cast<const QSortFilterProxyModel*>(index.model())->mapToSource(index);
            const MediaItem& item = *rows_->itemAt(source.row());
            const QPixmap scaled = index.data(Qt::DecorationRole).value<QPixmap>();
            ItemThumbnail::paintPicture(*painter, square, ItemThumbnail::layers(item).picture, scaled, option.palette);
            const QRect textRect = cell.adjusted(side + kNameSpacing, 0, 0, 0);
            painter->setFont(option.font);
            painter->setPen(textColor);
            painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                              option.fontMetrics.elidedText(text, Qt::ElideMiddle, textRect.width()));
            break;
        }
        case Column::risk:
        case Column::method: {
            // A file not read yet has no verdict: no badge.
            if (!index.data(column == Column::risk ? MediaItemListModel::RiskRole : MediaItemListModel::CapabilityRole)
                     .isValid())
                break;
            const CapsuleLabel::Look look =
                column == Column::risk
                    ? RiskBadge::look(PrivacyRisk(index.data(MediaItemListModel::RiskRole).toInt()), false)
                    : LosslessBadge::look(RemovalCapability(index.data(MediaItemListModel::CapabilityRole).toInt()));
            const QFont font = Theme::font(look.style, look.weight);
            const QSize size = CapsuleLabel::sizeFor(look, font);
            const QRect capsule(cell.left(), cell.top() + (cell.height() - size.height()) / 2,
                                qMin(size.width(), cell.width()), size.height());
            // On a selected row the capsule is laid on the window colour, or its tinted text would
            // stand on the highlight.
            CapsuleLabel::paint(*painter, capsule, look, font, option.palette, selected, ratio);
            break;
        }
        case Column::reveals: {
            const QFont font = index.data(Qt::FontRole).value<QFont>();
            const QFontMetrics metrics(font);
            painter->setFont(font);
            painter->setPen(textColor);
            const int width = metrics.horizontalAdvance(text);
            painter->drawText(cell, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
            if (index.data(MediaItemListModel::HasLocationRole).toBool()) {
                const int side = QFontMetrics(Theme::font(TextStyle::caption2)).height();
                const QColor color = selected ? textColor : Theme::color(Theme::Color::red, option.palette);
                const QPixmap mark = Symbols::pixmap(QStringLiteral("location.fill"), side, color, ratio);
                painter->drawPixmap(cell.left() + width + kRevealsSpacing, cell.top() + (cell.height() - side) / 2,
                                    mark);
            }
            break;
        }
        default:
            break;
        }
        painter->restore();
    }

    // As wide as what paint() draws, so that a column sized to its cells shows them whole.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(qMax(size.height(), MediaItemListModel::rowThumbnailSide + 8));
        const QString text = index.data(Qt::DisplayRole).toString();
        switch (Column(index.column())) {
        case Column::name:
            size.setWidth(2 * kCellPadding + MediaItemListModel::rowThumbnailSide + kNameSpacing
                          + option.fontMetrics.horizontalAdvance(text));
            break;
        case Column::risk:
        case Column::method: {
            if (!index
                     .data(Column(index.column()) == Column::risk ? MediaItemListModel::RiskRole
                                                                  : MediaItemListModel::CapabilityRole)
                     .isValid())
                break;
            const CapsuleLabel::Look look =
                Column(index.column()) == Column::risk
                    ? RiskBadge::look(PrivacyRisk(index.data(MediaItemListModel::RiskRole).toInt()), false)
                    : LosslessBadge::look(RemovalCapability(index.data(MediaItemListModel::CapabilityRole).toInt()));
            size.setWidth(2 * kCellPadding + CapsuleLabel::sizeFor(look, Theme::font(look.style, look.weight)).width());
            break;
        }
        case Column::reveals: {
            int width = QFontMetrics(index.data(Qt::FontRole).value<QFont>()).horizontalAdvance(text);
            if (index.data(MediaItemListModel::HasLocationRole).toBool())
                width += kRevealsSpacing + QFontMetrics(Theme::font(TextStyle::caption2)).height();
            size.setWidth(2 * kCellPadding + width);
            break;
        }
        default:
            // The style's text margins are narrow: room to tell one column from the next.
            size.rwidth() += kCellPadding;
            break;
        }
        return size;
    }

private:
    MediaItemListModel* rows_;
};

} // namespace

// --- Sorted rows ----------------------------------------------------------------------------------

MacTableView::SortedRows::SortedRows(MediaItemListModel* rows, QObject* parent)
    : QSortFilterProxyModel(parent), rows_(rows), order_(defaultSortOrder()),
      compare_(std::make_shared<Comparator>(order_)) {
    setSourceModel(rows_);
    setDynamicSortFilter(true);
    // The comparator holds the direction; the proxy always sorts "ascending" by it.
    sort(0, Qt::AscendingOrder);
}

void MacTableView::SortedRows::setSortOrder(SortOrder order) {
    if (order == order_)
        return;
    order_ = std::move(order);
    refresh();
}

void MacTableView::SortedRows::refresh() {
    compare_ = std::make_shared<Comparator>(order_);
    invalidate();
}

bool MacTableView::SortedRows::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    const int result = compare_->compare(rows_->rowAt(left.row()), rows_->rowAt(right.row()));
    // Rows equal under every comparator keep the model's order, also when re-sorted one by one.
    return result != 0 ? result < 0 : left.row() < right.row();
}

// --- Decisions ------------------------------------------------------------------------------------

MacTableView::SortOrder MacTableView::defaultSortOrder() { return {{Column::name, true}}; }

QList<MediaItemRow> MacTableView::sortRows(QList<MediaItemRow> rows, const SortOrder& order) {
    const SortedRows::Comparator compare(order);
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const MediaItemRow& a, const MediaItemRow& b) { return compare.compare(a, b) < 0; });
    return rows;
}

MacTableView::SortOrder MacTableView::clickedHeader(SortOrder order, Column column) {
    if (!order.isEmpty() && order.first().column == column) {
        order.first().ascending = !order.first().ascending;
        return order;
    }
    SortDescriptor descriptor{column, true};
    for (qsizetype i = 0; i < order.size(); ++i) {
        if (order[i].column == column) {
            descriptor = order.takeAt(i);
            break;
        }
    }
    order.prepend(descriptor);
    return order;
}

std::optional<QUuid> MacTableView::inspectedAfterSelection(const QSet<QUuid>& selection,
                                                           const std::optional<QUuid>& current,
                                                           const QList<QUuid>& rowsOnScreen,
                                                           const QList<QUuid>& items) {
    if (selection.isEmpty())
        return std::nullopt;
    if (current && selection.contains(*current))
        return current;
    for (const QUuid& id : rowsOnScreen)
        if (selection.contains(id))
            return id;
    for (const QUuid& id : items)
        if (selection.contains(id))
            return id;
    return std::nullopt;
}

QList<QUuid> MacTableView::menuTargets(const std::optional<QUuid>& clicked, const QSet<QUuid>& selection,
                                       const QList<QUuid>& rowsOnScreen) {
    if (!clicked)
        return {};
    if (!selection.contains(*clicked))
        return {*clicked};
    QList<QUuid> targets{*clicked};
    for (const QUuid& id : rowsOnScreen)
        if (id != *clicked && selection.contains(id))
            targets.append(id);
    // Selected items the filter hides are part of the selection too.
    if (targets.size() < selection.size()) {
        const QSet<QUuid> listed(targets.begin(), targets.end());
        for (const QUuid& id : selection)
            if (!listed.contains(id))
                targets.append(id);
    }
    return targets;
}

// --- The table ------------------------------------------------------------------------------------

MacTableView::MacTableView(AppModel& model, MediaItemListModel* rows, QWidget* parent)
    : QTableView(parent), model_(model), rows_(rows) {
    setObjectName(QStringLiteral("file-table"));
    setAccessibleName(L10n::text(QStringLiteral("ui.mac.view.list"), QStringLiteral("List")));

    // Rows coming, going or moving take rows out of the table's selection and put them back; none
    // of that is the user's choice. Connected before the proxy and the selection model see the
    // change, so the flag is up when the table's selection follows it.
    const auto moving = [this] { structural_ = true; };
    connect(rows_, &QAbstractItemModel::rowsAboutToBeInserted, this, moving);
    connect(rows_, &QAbstractItemModel::rowsAboutToBeRemoved, this, moving);
    connect(rows_, &QAbstractItemModel::modelAboutToBeReset, this, moving);
    connect(rows_, &QAbstractItemModel::layoutAboutToBeChanged, this, moving);
    sorted_ = new SortedRows(rows_, this);
    connect(sorted_, &QAbstractItemModel::layoutAboutToBeChanged, this, moving);
    setModel(sorted_);
    const auto moved = [this] {
        structural_ = false;
        applyModelSelection();
    };
    connect(rows_, &QAbstractItemModel::rowsInserted, this, moved);
    connect(rows_, &QAbstractItemModel::rowsRemoved, this, moved);
    connect(rows_, &QAbstractItemModel::modelReset, this, moved);
    connect(rows_, &QAbstractItemModel::layoutChanged, this, moved);
    connect(sorted_, &QAbstractItemModel::layoutChanged, this, moved);

    setItemDelegate(new FileTableDelegate(rows_, this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the list for the next pane; arrows move between rows.
    setTabKeyNavigation(false);
    setShowGrid(false);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setAlternatingRowColors(true);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);

    QHeaderView* header = horizontalHeader();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setHighlightSections(false);
    header->setStretchLastSection(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    connect(header, &QHeaderView::sectionClicked, this,
            [this](int section) { setSortOrder(clickedHeader(sortOrder(), Column(section))); });
    layOutColumns();
    // Cells change as files are read and cleaned; the columns follow at most a few times a second,
    // as measuring walks every row.
    fitTimer_.setSingleShot(true);
    fitTimer_.setInterval(kFitInterval);
    connect(&fitTimer_, &QTimer::timeout, this, &MacTableView::fitColumnsInTurns);
    const auto refit = [this] {
        if (!fitTimer_.isActive())
            fitTimer_.start();
    };
    for (const auto changed : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(sorted_, changed, this, refit);
    connect(sorted_, &QAbstractItemModel::modelReset, this, refit);
    connect(sorted_, &QAbstractItemModel::dataChanged, this, refit);
    connect(sorted_, &QAbstractItemModel::headerDataChanged, this, refit);
    connect(rows_, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
        if (looksStale_) {
            looksMeasured_ = 0; // rows measured so far may have moved
            return;
        }
        // Thousands of rows at once are measured when the columns are next fitted, a slice a turn,
        // rather than in the turn that lists them.
        if (last - first + 1 > kLooksInPlace) {
            looksStale_ = true;
            looksMeasured_ = 0;
            return;
        }
        looks_.byItem.reserve(looks_.byItem.size() + last - first + 1);
        for (int row = first; row <= last; ++row)
            addLooks(row);
    });
    connect(rows_, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this](const QModelIndex&, int first, int last) {
        if (looksStale_)
            looksMeasured_ = 0;
        for (int row = first; row <= last && !looksStale_; ++row)
            removeLooks(rows_->rowAt(row).id);
    });
    connect(rows_, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
                if (roles == QList<int>{Qt::DecorationRole})
                    return; // a picture: no width changes
                // While the looks are taken again, only the rows measured so far.
                const int end = looksStale_ ? qMin(bottomRight.row() + 1, looksMeasured_) : bottomRight.row() + 1;
                for (int row = topLeft.row(); row < end; ++row) {
                    removeLooks(rows_->rowAt(row).id);
                    addLooks(row);
                }
            });
    const auto stale = [this] {
        looksStale_ = true;
        looksMeasured_ = 0;
    };
    connect(rows_, &QAbstractItemModel::modelReset, this, stale);
    connect(rows_, &QAbstractItemModel::layoutChanged, this, stale);

    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &MacTableView::viewSelectionChanged);
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, &MacTableView::currentRowChanged);
    connect(&model_, &AppModel::selectionChanged, this, &MacTableView::modelSelectionChanged);
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        inspect(menuTargets(idAt(index), model_.selection(), rowsOnScreen()));
    });
    applyModelSelection();
}

void MacTableView::setSortOrder(SortOrder order) {
    if (order.isEmpty())
        order = defaultSortOrder();
    if (order == sorted_->sortOrder())
        return;
    sorted_->setSortOrder(std::move(order));
    const SortDescriptor& first = sorted_->sortOrder().first();
    horizontalHeader()->setSortIndicator(int(first.column), first.ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    fitColumns();
    emit sortOrderChanged();
}

void MacTableView::layOutColumns() {
    QHeaderView* header = horizontalHeader();
    // The name takes the room the others leave and elides, down to a dozen characters; the others
    // are as wide as their cells and title, up to a cap. Where the pane is narrower than all of
    // them the table scrolls sideways, and a wider window shows more.
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setMinimumSectionSize(2 * kCellPadding + MediaItemListModel::rowThumbnailSide);
    const SortDescriptor& first = sortOrder().first();
    header->setSortIndicator(int(first.column), first.ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    fitRowHeight();
    fitColumns();
}

int MacTableView::headerWidth(Column column) const {
    const QHeaderView* header = horizontalHeader();
    QStyleOptionHeader option;
    option.initFrom(header);
    option.section = int(column);
    option.orientation = Qt::Horizontal;
    option.text = MediaItemListModel::columnTitle(column);
    QSize size = header->style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), header);
    // Only the sorted column draws its indicator beside the title.
    if (header->sortIndicatorSection() == int(column))
        size.rwidth() += size.height() + header->style()->pixelMetric(QStyle::PM_HeaderMargin, &option, header);
    return size.width();
}

void MacTableView::fitColumnsInTurns() {
    fitTimer_.setInterval(kFitInterval);
    if (looksStale_ && rows_->rowCount() > kLooksInPlace) {
        if (looksMeasured_ == 0)
            looks_ = Looks();
        const int end = qMin(rows_->rowCount(), looksMeasured_ + kLooksInPlace);
        for (int row = looksMeasured_; row < end; ++row)
            addLooks(row);
        looksMeasured_ = end;
        if (end < rows_->rowCount()) {
            fitTimer_.start(0);
            return;
        }
        looksStale_ = false;
        looksMeasured_ = 0;
    }
    fitColumns();
}

void MacTableView::fitColumns() {
    fitTimer_.stop();
    if (looksStale_) {
        if (looksMeasured_ == 0)
            looks_ = Looks();
        for (int row = looksMeasured_; row < rows_->rowCount(); ++row)
            addLooks(row);
        looksStale_ = false;
        looksMeasured_ = 0;
    }
    for (int c = 0; c < MediaItemListModel::columnTotal; ++c) {
        const auto column = Column(c);
        if (column == Column::name)
            continue;
        int width = headerWidth(column);
        // While the filter hides rows the columns only grow, so they hold still as the user types.
        if (!model_.searchText().isEmpty())
            width = qMax(width, horizontalHeader()->sectionSize(c));
        for (auto it = looks_.rows[c].constBegin(); it != looks_.rows[c].constEnd(); ++it)
            width = qMax(width, looks_.widths[c].value(it.key()));
        horizontalHeader()->resizeSection(c, qMin(width, columnCap()));
    }
    fitNameColumn();
}

int MacTableView::columnCap() const {
    return 2 * kCellPadding + kCappedCharacters * QFontMetrics(font()).averageCharWidth();
}

int MacTableView::nameMinimum() const {
    // A dozen characters as wide as digits (a camera's names are mostly digits) and the ellipsis.
    const QString shown = QString(kNameCharacters, u'0') + QChar(0x2026);
    return 2 * kCellPadding + MediaItemListModel::rowThumbnailSide + kNameSpacing
           + QFontMetrics(font()).horizontalAdvance(shown);
}

void MacTableView::fitNameColumn() {
    QHeaderView* header = horizontalHeader();
    int others = 0;
    for (int c = 0; c < MediaItemListModel::columnTotal; ++c)
        if (Column(c) != Column::name)
            others += header->sectionSize(c);
    const int width = qMax(nameMinimum(), viewport()->width() - others);
    if (header->sectionSize(int(Column::name)) != width)
        header->resizeSection(int(Column::name), width);
}

bool MacTableView::viewportEvent(QEvent* event) {
    const bool handled = QTableView::viewportEvent(event);
    // Also when a scroll bar comes or goes, which resizes the viewport and not the table.
    if (event->type() == QEvent::Resize)
        fitNameColumn();
    return handled;
}

// Cells that look alike are measured once: the badges by their case, the sizes and counts (in the
// fixed-pitch number font) by their length, other texts by themselves.
QString MacTableView::cellLook(const QModelIndex& index) {
    switch (Column(index.column())) {
    case Column::risk:
        return index.data(MediaItemListModel::RiskRole).toString();
    case Column::method:
        return index.data(MediaItemListModel::CapabilityRole).toString();
    case Column::reveals:
        return QString::number(index.data().toString().size())
               + (index.data(MediaItemListModel::HasLocationRole).toBool() ? u'+' : u'-');
    case Column::size:
        return QString::number(index.data().toString().size());
    default:
        return index.data().toString();
    }
}

void MacTableView::addLooks(int sourceRow) {
    std::array<QString, MediaItemListModel::columnTotal>& looks = looks_.byItem[rows_->rowAt(sourceRow).id];
    std::optional<QStyleOptionViewItem> option;
    for (int c = 0; c < MediaItemListModel::columnTotal; ++c) {
        if (Column(c) == Column::name)
            continue;
        const QModelIndex index = rows_->index(sourceRow, c);
        looks[c] = cellLook(index);
        ++looks_.rows[c][looks[c]];
        if (!looks_.widths[c].contains(looks[c])) {
            if (!option) {
                option.emplace();
                initViewItemOption(&*option);
            }
            looks_.widths[c].insert(looks[c], itemDelegate()->sizeHint(*option, index).width());
        }
    }
}

void MacTableView::removeLooks(const QUuid& id) {
    const auto found = looks_.byItem.find(id);
    if (found == looks_.byItem.end())
        return;
    for (int c = 0; c < MediaItemListModel::columnTotal; ++c) {
        if (Column(c) == Column::name)
            continue;
        const auto count = looks_.rows[c].find(found->second.at(c));
        if (count != looks_.rows[c].end() && --*count == 0)
            looks_.rows[c].erase(count);
    }
    looks_.byItem.erase(found);
}

void MacTableView::fitRowHeight() {
    const int line = QFontMetrics(font()).height();
    verticalHeader()->setDefaultSectionSize(qMax(MediaItemListModel::rowThumbnailSide + 8, line + 10));
}

// --- Selection and inspection ---------------------------------------------------------------------

std::optional<QUuid> MacTableView::idAt(const QModelIndex& index) const {
    if (!index.isValid())
        return std::nullopt;
    return index.siblingAtColumn(0).data(MediaItemListModel::ItemIDRole).toUuid();
}

QList<QUuid> MacTableView::rowsOnScreen() const {
    QList<QUuid> ids;
    const int count = sorted_->rowCount();
    ids.reserve(count);
    for (int row = 0; row < count; ++row)
        ids.append(rows_->rowAt(sorted_->mapToSource(sorted_->index(row, 0)).row()).id);
    return ids;
}

void MacTableView::viewSelectionChanged() {
    if (applying_ || structural_)
        return;
    // What the user selects is what is selected: items the filter hides lose their selection, as
    // they do under Ctrl+A, so a clean never takes files the list does not show as selected.
    QSet<QUuid> next;
    for (const QItemSelectionRange& range : selectionModel()->selection())
        for (int row = range.top(); row <= range.bottom(); ++row)
            next.insert(rows_->rowAt(sorted_->mapToSource(sorted_->index(row, 0)).row()).id);
    writing_ = true;
    model_.setSelection(std::move(next));
    writing_ = false;
}

void MacTableView::currentRowChanged(const QModelIndex& current) {
    // Keys move the current row after selecting it: the row the cursor lands on, when selected, is
    // the one to inspect.
    if (applying_ || structural_ || !isVisible())
        return;
    if (const std::optional<QUuid> id = idAt(current); id && model_.selection().contains(*id))
        model_.setInspectedItemID(id);
}

void MacTableView::modelSelectionChanged() {
    if (!writing_)
        applyModelSelection();
    if (isVisible())
        inspectAfterSelection();
}

void MacTableView::inspectAfterSelection() {
    QList<QUuid> items;
    items.reserve(model_.items().size());
    for (const std::shared_ptr<MediaItem>& item : model_.items())
        items.append(item->id());
    const std::optional<QUuid> inspected =
        inspectedAfterSelection(model_.selection(), idAt(currentIndex()), rowsOnScreen(), items);
    if (inspected)
        model_.setInspectedItemID(inspected);
}

void MacTableView::applyModelSelection() {
    if (structural_)
        return;
    QList<int> rows;
    rows.reserve(model_.selection().size());
    for (const QUuid& id : model_.selection())
        if (const int source = rows_->rowOf(id); source >= 0)
            rows.append(sorted_->mapFromSource(rows_->index(source, 0)).row());
    std::sort(rows.begin(), rows.end());
    QItemSelection selection;
    const int lastColumn = MediaItemListModel::columnTotal - 1;
    for (qsizetype i = 0; i < rows.size();) {
        qsizetype j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1)
            ++j;
        selection.append(QItemSelectionRange(sorted_->index(rows[i], 0), sorted_->index(rows[j], lastColumn)));
        i = j + 1;
    }
    applying_ = true;
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    applying_ = false;
}

void MacTableView::inspect(const QList<QUuid>& targets) {
    model_.setInspectedItemID(targets.isEmpty() ? std::nullopt : std::optional<QUuid>(targets.first()));
}

// --- Keys and the context menu ----------------------------------------------------------------------

namespace {

bool isTableKey(const QKeyEvent* event) {
    const int key = event->key();
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    return event->matches(QKeySequence::Delete) || key == Qt::Key_Delete
           || ((key == Qt::Key_Return || key == Qt::Key_Enter) && modifiers == Qt::NoModifier) || key == Qt::Key_Menu
           || (key == Qt::Key_F10 && modifiers == Qt::ShiftModifier)
           || (key == Qt::Key_A && (modifiers & Qt::ControlModifier));
}

} // namespace

bool MacTableView::event(QEvent* event) {
    // The table's own keys win over shortcuts of the window's menus while it has focus.
    if (event->type() == QEvent::ShortcutOverride && isTableKey(static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QTableView::event(event);
}

void MacTableView::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (LibraryGridView::handleSelectAllKey(model_, event->keyCombination())) {
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Delete) || key == Qt::Key_Delete) {
        model_.removeItems(model_.selection());
        event->accept();
        return;
    }
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
        if (currentIndex().isValid())
            inspect(menuTargets(idAt(currentIndex()), model_.selection(), rowsOnScreen()));
        event->accept();
        return;
    }
    // Some platforms send the Menu key as a context menu event, which opens the menu before the
    // key arrives (the open menu then takes it); others send the key alone.
    if (key == Qt::Key_Menu || (key == Qt::Key_F10 && modifiers == Qt::ShiftModifier)) {
        const QRect row = visualRect(currentIndex().siblingAtColumn(0));
        openMenu(idAt(currentIndex()), viewport()->mapToGlobal(row.isValid() ? row.center() : QPoint()));
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void MacTableView::contextMenuEvent(QContextMenuEvent* event) {
    if (event->reason() == QContextMenuEvent::Mouse) {
        openMenu(idAt(indexAt(event->pos())), event->globalPos());
    } else {
        // The Menu key: the current row, at its place on screen.
        const QRect row = visualRect(currentIndex().siblingAtColumn(0));
        openMenu(idAt(currentIndex()), viewport()->mapToGlobal(row.isValid() ? row.center() : QPoint()));
    }
    event->accept();
}

void MacTableView::openMenu(const std::optional<QUuid>& clicked, const QPoint& globalPosition) {
    const QList<QUuid> targets = menuTargets(clicked, model_.selection(), rowsOnScreen());
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("file-table-menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* inspectAction =
        menu->addAction(L10n::text(QStringLiteral("ui.library.inspect"), QStringLiteral("Inspect")));
    connect(inspectAction, &QAction::triggered, this, [this, targets] { inspect(targets); });
    QAction* remove =
        menu->addAction(Symbols::icon(QStringLiteral("trash.fill")),
                        L10n::text(QStringLiteral("ui.library.remove"), QStringLiteral("Remove from Moltra")));
    connect(remove, &QAction::triggered, this,
            [this, targets] { model_.removeItems(QSet<QUuid>(targets.begin(), targets.end())); });
    menu->popup(globalPosition);
}

void MacTableView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LocaleChange || event->type() == QEvent::LanguageChange) {
        rows_->retranslate();
        sorted_->refresh();
    }
    if (event->type() == QEvent::FontChange)
        fitRowHeight();
    if (event->type() == QEvent::LocaleChange || event->type() == QEvent::LanguageChange
        || event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        looksStale_ = true; // the widths every look draws at
        looksMeasured_ = 0;
        fitColumns();
    }
    QTableView::changeEvent(event);
}

} // namespace moltra
