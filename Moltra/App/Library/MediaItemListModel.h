#pragma once

#include "Moltra/App/Library/MediaItemRow.h"

#include <QAbstractTableModel>
#include <QCache>
#include <QHash>
#include <QList>
#include <QPixmap>
#include <QSet>
#include <QUuid>
#include <array>
#include <memory>

namespace moltra {

class AppModel;
class MediaItem;

// The file list as one Qt item model, shared by the file table and the gallery: one row per item
// that passes the filter (AppModel::visibleItems, in the model's order), one column per table
// column. It follows the application model: a change of the item list or of the filter inserts
// and removes rows (a reset only when held items change their order), and a change of one item
// (name, kind, size, snapshot, outcome, thumbnail) gives dataChanged for that row alone. Each
// row's values are worked out once per change of its item, and its texts when a cell is first read
// after that, so reading cells costs no formatting. GUI thread only.
class MediaItemListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum class Column { name, risk, reveals, format, size, method, status };
    static constexpr int columnTotal = 7;

    enum Role {
        ItemIDRole = Qt::UserRole + 1, // QUuid
        RiskRole,                      // int: the risk's raw value; none until the file was read
        CapabilityRole,                // int: the RemovalCapability case; none until the file was read
        HasLocationRole,               // bool
    };

    // The side of a table row's thumbnail, in logical pixels.
    static constexpr int rowThumbnailSide = 26;

    explicit MediaItemListModel(AppModel& model, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    AppModel& appModel() const { return model_; }
    const std::shared_ptr<MediaItem>& itemAt(int row) const { return entries_.at(row).item; }
    const MediaItemRow& rowAt(int row) const { return entries_.at(row).row; }
    // The row showing the item, or -1 when it is not shown.
    int rowOf(const QUuid& id) const;

    // The row's picture filling a square of `side` with rounded corners, scaled once from the
    // picture ItemPictures gives for that size and kept (within a memory budget) until that picture
    // changes; null without a thumbnail.
    QPixmap thumbnail(int row, int side, qreal devicePixelRatio) const;

    // Makes every row's texts again, after a change of language or locale.
    void retranslate();

    // "Name", "Risk", "Reveals", "Format", "Size", "Method", "Status".
    static QString columnTitle(Column column);
    // "Contains GPS location": the tooltip and accessible text of the location mark.
    static QString locationMarkText();

private:
    struct Texts {
        std::array<QString, columnTotal> cells;
        QString detail; // the row's status detail, as shown
    };
    struct Entry {
        std::shared_ptr<MediaItem> item;
        MediaItemRow row;
        // Made when a cell is first read: thousands of rows come at once, and most are not drawn yet.
        mutable std::shared_ptr<const Texts> texts;
    };
    static Entry entryFor(std::shared_ptr<MediaItem> item);
    static Texts textsFor(const MediaItemRow& row);
    const Texts& textsAt(int row) const;

    void syncRows();
    void nameChanged(const MediaItem* item);
    void thumbnailChanged(const MediaItem* item);
    void pictureMade(const QUuid& id);
    void refreshRow(const MediaItem* item);
    int indexedRow(const QUuid& id) const;
    void dropThumbnails(const QUuid& id);

    AppModel& model_;
    QList<Entry> entries_;
    mutable QHash<QUuid, int> rowIndex_; // item identifier to row, made again after rows move
    mutable bool rowIndexStale_ = true;
    struct Scaled {
        QPixmap pixmap;
        qint64 sourceKey = 0; // the picture it was scaled from
    };
    mutable QCache<QPair<QUuid, int>, Scaled> thumbnails_; // by item and side; cost in bytes
    mutable QSet<int> thumbnailSides_;
};

} // namespace moltra
