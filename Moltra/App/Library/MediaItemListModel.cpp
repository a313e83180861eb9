/*
 * Turns the application model's visible items into table rows and tells views what changed. Its
 * signals lead either to syncRows, which inserts and removes entries, or to a handler for a single
 * item, which finds the row by identifier and emits dataChanged. Views then come back through
 * data(), which reads the entry's stored values, makes its texts on first use and asks thumbnail()
 * for the picture. Remaking an entry also discards its texts, so the two stay in step. The texts,
 * the identifier index and the scaled pictures are caches filled from const methods.
 */
#include "Moltra/App/Library/MediaItemListModel.h"

#include "Moltra/App/AppModel.h"
#include "Moltra/App/Components/ItemPictures.h"
#include "Moltra/App/Components/ItemThumbnail.h"
#include "Moltra/App/Components/PlainText.h"
#include "Moltra/App/Components/RiskBadge.h"
#include "Moltra/App/Components/Theme.h"
#include "Moltra/Pipeline/MediaItem.h"
#include "Moltra/Platform/Formatting.h"
#include "Moltra/Platform/Localization.h"

#include <QGuiApplication>
#include <QTextDocument>
#include <QtMath>

namespace moltra {
namespace {

// Scaled thumbnails kept for the table and the gallery: about 500 gallery tiles or 12,000 rows at a
// device pixel ratio of 1. What scrolled out of sight longest is scaled again when it returns.
constexpr qint64 kThumbnailCacheBytes = 32LL * 1024 * 1024;

// Serves as both the model's column number and the index into Texts::cells. The cases run from 0
// to 6 and columnTotal is 7, so a new case needs a larger columnTotal, or the array is indexed
// past its end.
int column(MediaItemListModel::Column c) { return int(c); }

} // namespace

MediaItemListModel::MediaItemListModel(AppModel& model, QObject* parent)
    : QAbstractTableModel(parent), model_(model), thumbnails_(kThumbnailCacheBytes) {
    connect(&model_, &AppModel::itemsChanged, this, &MediaItemListModel::syncRows);
    connect(&model_, &AppModel::searchTextChanged, this, &MediaItemListModel::syncRows);
    // Every held item, also a hidden one: a renamed item may come to pass the filter.
    connect(&model_, &AppModel::itemChanged, this, [this](MediaItem* item, MediaItem::Aspect aspect) {
        // A name can alter which rows exist and a thumbnail touches only the decoration, so each
        // has its own path; any other aspect remakes the whole row.
        if (aspect == MediaItem::Aspect::displayName)
            nameChanged(item);
        else if (aspect == MediaItem::Aspect::thumbnail)
            thumbnailChanged(item);
        else
            refreshRow(item);
    });
    connect(&ItemPictures::shared(), &ItemPictures::pictureMade, this, &MediaItemListModel::pictureMade);
    // Takes up the items the application model holds already, since the signals above report only
    // later changes.
    syncRows();
}

// --- Rows ---------------------------------------------------------------------------------------

MediaItemListModel::Entry MediaItemListModel::entryFor(std::shared_ptr<MediaItem> item) {
    Entry entry;
    // The values are read before the pointer is moved on the next line; the other way round would
    // dereference an empty pointer. The texts stay null, which tells textsAt to make them.
    entry.row = MediaItemRow::make(*item);
    entry.item = std::move(item);
    return entry;
}

MediaItemListModel::Texts MediaItemListModel::textsFor(const MediaItemRow& row) {
    Texts texts;
    texts.cells[column(Column::name)] = displayText(row.name);
    // Without a snapshot there is no verdict to show: those cells stay empty.
    if (row.isRead()) {
        texts.cells[column(Column::risk)] = RiskBadge::title(row.risk);
        texts.cells[column(Column::reveals)] = Formatting::integer(row.fieldCount);
        texts.cells[column(Column::method)] = title(row.capability);
    }
    texts.cells[column(Column::format)] = row.kind;
    // An unknown size leaves the cell empty, while a known size of zero is still formatted.
    if (row.byteCount)
        texts.cells[column(Column::size)] = Formatting::byteCount(*row.byteCount);
    texts.cells[column(Column::status)] = row.status;
    // Reasons name files: shown as the inspector shows them.
    if (!row.statusDetail.isEmpty())
        texts.detail = displayText(row.statusDetail);
    return texts;
}

// Fills the cache although the method is const, as the texts are mutable. The reference points
// into the entry's shared object, so it must not be kept across a refresh or retranslation, which
// replaces the entry.
const MediaItemListModel::Texts& MediaItemListModel::textsAt(int row) const {
    const Entry& entry = entries_.at(row);
    if (!entry.texts)
        entry.texts = std::make_shared<const Texts>(textsFor(entry.row));
    return *entry.texts;
}

// Brings the rows in line with the visible items: removed runs first, then inserted runs, so
// that views keep their selection and scroll position. Held items never change their order
// (only setItems could do that), and only then is the model reset.
void MediaItemListModel::syncRows() {
    const QList<std::shared_ptr<MediaItem>> next = model_.visibleItems();
    QSet<const MediaItem*> nextSet;
    nextSet.reserve(next.size());
    for (const std::shared_ptr<MediaItem>& item : next)
        nextSet.insert(item.get());
    QSet<const MediaItem*> currentSet;
    currentSet.reserve(entries_.size());
    for (const Entry& entry : entries_)
        currentSet.insert(entry.item.get());

    // The rows that stay must come in the same order in both lists.
    bool sameOrder = true;
    {
        // Walks both lists at once, passing over new items in one and leaving rows in the other.
        // With rows A B C, the next list A C X passes: B is skipped and X ignored. The next list C
        // A fails at once, because C meets A, which also stays.
        qsizetype j = 0;
        for (const std::shared_ptr<MediaItem>& item : next) {
            if (!currentSet.contains(item.get()))
                continue;
            while (j < entries_.size() && !nextSet.contains(entries_[j].item.get()))
                ++j;
            if (j == entries_.size() || entries_[j].item != item) {
                sameOrder = false;
                break;
            }
            ++j;
        }
    }
    rowIndexStale_ = true;
    if (!sameOrder) {
        beginResetModel();
        entries_.clear();
        entries_.reserve(next.size());
        for (const std::shared_ptr<MediaItem>& item : next)
            entries_.append(entryFor(item));
        // A reset does not single out the rows that left, so every scaled picture goes; those
        // still needed are scaled again when drawn.
        thumbnails_.clear();
        endResetModel();
        return;
    }

    // Goes from the end so that a removal never shifts the rows still to be looked at. With A B C
    // D E where only A and E stay, D is met at row 3, the run grows back to row 1, and rows 1 to 3
    // go in one signal. The loop then continues at row 0.
    for (qsizetype last = entries_.size() - 1; last >= 0; --last) {
        if (nextSet.contains(entries_[last].item.get()))
            continue;
        qsizetype first = last;
        while (first > 0 && !nextSet.contains(entries_[first - 1].item.get()))
            --first;
        beginRemoveRows({}, int(first), int(last));
        for (qsizetype row = first; row <= last; ++row)
            dropThumbnails(entries_[row].item->id());
        entries_.remove(first, last - first + 1);
        endRemoveRows();
        last = first;
    }

    // The rows left are now a subsequence of the next list, so one pass over both finds the gaps.
    // With rows A C D and the next list A C X D, X meets D at row 2 and is inserted there, and D
    // then matches at row 3.
    qsizetype row = 0;
    for (qsizetype i = 0; i < next.size();) {
        if (row < entries_.size() && entries_[row].item == next[i]) {
            ++row;
            ++i;
            continue;
        }
        // An item that differs from the row here must be new, given the order check and the
        // removals. The run therefore holds at least one item, which the insert range and the
        // loop's progress both depend on.
        qsizetype end = i;
        while (end < next.size() && !currentSet.contains(next[end].get()))
            ++end;
        const qsizetype count = end - i;
        beginInsertRows({}, int(row), int(row + count - 1));
        if (row == entries_.size()) {
            // Files added at the end, as dropped files are: no second list of thousands of rows.
            entries_.reserve(entries_.size() + count);
            for (qsizetype k = i; k < end; ++k)
                entries_.append(entryFor(next[k]));
        } else {
            // Opens the gap once with blank entries and moves the new ones in, so the rows behind
            // shift once and not once per item.
            QList<Entry> added;
            added.reserve(count);
            for (qsizetype k = i; k < end; ++k)
                added.append(entryFor(next[k]));
            entries_.insert(row, count, Entry{});
            std::move(added.begin(), added.end(), entries_.begin() + row);
        }
        endInsertRows();
        row += count;
        i = end;
    }
}

int MediaItemListModel::rowOf(const QUuid& id) const { return indexedRow(id); }

// Builds the whole index at the first lookup after it was marked stale, so later lookups cost one
// hash access. Gives -1 for an item the filter hides, which callers must check before using the
// row.
int MediaItemListModel::indexedRow(const QUuid& id) const {
    if (rowIndexStale_) {
        rowIndex_.clear();
        rowIndex_.reserve(entries_.size());
        for (qsizetype row = 0; row < entries_.size(); ++row)
            rowIndex_.insert(entries_[row].item->id(), int(row));
        rowIndexStale_ = false;
    }
    return rowIndex_.value(id, -1);
}

void MediaItemListModel::refreshRow(const MediaItem* item) {
    const int row = indexedRow(item->id());
    if (row < 0)
        return;
    Entry& entry = entries_[row];
    // Replacing the entry also drops its cached texts, so the views told below read fresh ones.
    entry = entryFor(entry.item);
    emit dataChanged(index(row, 0), index(row, columnTotal - 1));
}

void MediaItemListModel::nameChanged(const MediaItem* item) {
    // A new name may take the item into or out of the filter's result.
    if (!model_.searchText().isEmpty())
        syncRows();
    // Comes after the sync so that the lookup sees the new rows. An item the filter now hides has
    // no row, and nothing happens.
    refreshRow(item);
}

void MediaItemListModel::thumbnailChanged(const MediaItem* item) {
    dropThumbnails(item->id());
    const int row = indexedRow(item->id());
    if (row >= 0)
        emit dataChanged(index(row, column(Column::name)), index(row, column(Column::name)), {Qt::DecorationRole});
}

// No scaled picture needs dropping here: thumbnail() compares the source's cache key and scales
// again when the picture is a different one.
void MediaItemListModel::pictureMade(const QUuid& id) {
    const int row = indexedRow(id);
    if (row >= 0)
        emit dataChanged(index(row, column(Column::name)), index(row, column(Column::name)), {Qt::DecorationRole});
}

void MediaItemListModel::retranslate() {
    for (Entry& entry : entries_)
        entry = entryFor(entry.item);
    // An empty list has no last row to name, but the column titles change with the language all
    // the same.
    if (!entries_.isEmpty())
        emit dataChanged(index(0, 0), index(int(entries_.size()) - 1, columnTotal - 1));
    emit headerDataChanged(Qt::Horizontal, 0, columnTotal - 1);
}

// --- Thumbnails ---------------------------------------------------------------------------------

QPixmap MediaItemListModel::thumbnail(int row, int side, qreal devicePixelRatio) const {
    const std::shared_ptr<MediaItem>& item = entries_.at(row).item;
    // Asked every time, so that a picture dropped before it was made is asked for again.
    const QImage source = ItemPictures::shared().picture(item, qCeil(side * devicePixelRatio));
    if (source.isNull())
        return {};
    const QPair<QUuid, int> key(item->id(), side);
    // The key holds only item and side, so a hit must also match the pixel ratio and the source
    // picture. A mismatch falls through, and the insert below replaces the old entry.
    if (const Scaled* cached = thumbnails_.object(key);
        cached && cached->pixmap.devicePixelRatio() == devicePixelRatio && cached->sourceKey == source.cacheKey())
        return cached->pixmap;
    QPixmap scaled = ItemThumbnail::scaledThumbnail(source, side, devicePixelRatio);
    // The cache cannot be searched by item alone, so dropThumbnails tries every side recorded
    // here.
    thumbnailSides_.insert(side);
    // Four bytes a pixel: a 26 by 26 pixmap costs 2704, and 52 by 52 at a ratio of 2 costs 10816.
    const qint64 bytes = qint64(scaled.width()) * scaled.height() * 4;
    // The cache owns the new object and may delete it at once if it exceeds the budget, so the
    // local pixmap is returned and not the cached one.
    thumbnails_.insert(key, new Scaled{scaled, source.cacheKey()}, qMax<qint64>(1, bytes));
    return scaled;
}

void MediaItemListModel::dropThumbnails(const QUuid& id) {
    for (const int side : std::as_const(thumbnailSides_))
        thumbnails_.remove({id, side});
}

// --- Item model ---------------------------------------------------------------------------------

int MediaItemListModel::rowCount(const QModelIndex& parent) const {
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : int(entries_.size());
}

int MediaItemListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columnTotal; }

Qt::ItemFlags MediaItemListModel::flags(const QModelIndex& index) const {
    if (!index.isValid() || !checkIndex(index, CheckIndexOption::IndexIsValid))
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

QVariant MediaItemListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const MediaItemRow& row = entries_.at(index.row()).row;
    const auto c = Column(index.column());
    // Only the roles that show texts make them.
    const auto texts = [&]() -> const Texts& { return textsAt(index.row()); };
    switch (role) {
    case Qt::DisplayRole:
        return texts().cells[index.column()];
    case Qt::ToolTipRole:
        // Tooltips are rich text: a name like "<b>x</b>.jpg" must show its brackets.
        switch (c) {
        case Column::name:
            // A failed or skipped file says why wherever the pointer rests on its name.
            return Qt::convertFromPlainText(texts().detail.isEmpty()
                                                ? texts().cells[index.column()]
                                                : texts().cells[index.column()] + u'\n' + texts().detail,
                                            Qt::WhiteSpaceNormal);
        case Column::risk:
            // An unread row still carries the default risk, so the state is asked first; otherwise
            // it would claim a verdict.
            return row.isRead() ? Qt::convertFromPlainText(RiskBadge::accessibleText(row.risk)) : QVariant();
        case Column::reveals:
            return row.hasLocation ? Qt::convertFromPlainText(locationMarkText()) : QVariant();
        case Column::method:
            return row.isRead() ? Qt::convertFromPlainText(explanation(row.capability), Qt::WhiteSpaceNormal)
                                : QVariant();
        case Column::status:
            return texts().detail.isEmpty() ? QVariant()
                                            : Qt::convertFromPlainText(texts().detail, Qt::WhiteSpaceNormal);
        default:
            return {};
        }
    case Qt::AccessibleTextRole:
        return c == Column::risk && row.isRead() ? RiskBadge::accessibleText(row.risk) : texts().cells[index.column()];
    case Qt::AccessibleDescriptionRole:
        if (c == Column::reveals && row.hasLocation)
            return locationMarkText();
        if (c == Column::method && row.isRead())
            return explanation(row.capability);
        if ((c == Column::name || c == Column::status) && !texts().detail.isEmpty())
            return texts().detail;
        return {};
    case Qt::ForegroundRole:
        // A skipped file has a reason too but is no failure, so it keeps the normal colour.
        if (c == Column::status && row.isFailure)
            return Theme::color(Theme::Color::red, QGuiApplication::palette());
        return {};
    case Qt::DecorationRole:
        if (c != Column::name)
            return {};
        // A null picture gives no decoration; pictureMade has the views ask again once there is
        // one.
        if (const QPixmap pixmap = thumbnail(index.row(), rowThumbnailSide, qApp->devicePixelRatio()); !pixmap.isNull())
            return pixmap;
        return {};
    case Qt::FontRole:
        if (c == Column::reveals || c == Column::size)
            return Theme::numberFont();
        return {};
    case ItemIDRole:
        return row.id;
    case RiskRole:
        return row.isRead() ? QVariant(rawValue(row.risk)) : QVariant();
    case CapabilityRole:
        return row.isRead() ? QVariant(int(row.capability)) : QVariant();
    case HasLocationRole:
        return row.hasLocation;
    default:
        return {};
    }
}

QVariant MediaItemListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Row headers and sections out of range go to the base class, which keeps the cast to Column
    // below within its cases.
    if (orientation != Qt::Horizontal || section < 0 || section >= columnTotal)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return columnTitle(Column(section));
    return {};
}

QString MediaItemListModel::columnTitle(Column column) {
    switch (column) {
    case Column::name:
        return L10n::text(QStringLiteral("ui.column.name"), QStringLiteral("Name"));
    case Column::risk:
        return L10n::text(QStringLiteral("ui.column.risk"), QStringLiteral("Risk"));
    case Column::reveals:
        return L10n::text(QStringLiteral("ui.column.reveals"), QStringLiteral("Reveals"));
    case Column::format:
        return L10n::text(QStringLiteral("ui.column.format"), QStringLiteral("Format"));
    case Column::size:
        return L10n::text(QStringLiteral("ui.column.size"), QStringLiteral("Size"));
    case Column::method:
        return L10n::text(QStringLiteral("ui.column.method"), QStringLiteral("Method"));
    case Column::status:
        return L10n::text(QStringLiteral("ui.column.status"), QStringLiteral("Status"));
    }
    // Reached only by a value outside the enumeration, as every case returns.
    return {};
}

QString MediaItemListModel::locationMarkText() {
    return L10n::text(QStringLiteral("ui.location.embedded"), QStringLiteral("Contains GPS location"));
}

} // namespace moltra
