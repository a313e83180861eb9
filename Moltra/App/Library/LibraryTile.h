#pragma once

#include "Moltra/App/Components/Theme.h"
#include "Moltra/Model/MetadataSnapshot.h"

#include <QStyledItemDelegate>
#include <optional>

namespace moltra {

class AppModel;
class MediaItem;
class MediaItemListModel;

// How the gallery draws one item: its thumbnail with the risk badge, a check mark when selected
// and a border when inspected (the border's place is always kept, so neither moves anything), the
// name on up to two lines, broken at a separator and shortened in the middle, and a caption of
// what the file reveals. The texts are static functions, tested without a screen. GUI thread only.
class LibraryTile : public QStyledItemDelegate {
    Q_OBJECT

public:
    // `rows` is the gallery's shared model; the indexes painted may come through a proxy of it
    // that keeps its rows (an identity proxy).
    LibraryTile(AppModel& model, const MediaItemListModel* rows, int tileSize, QObject* parent = nullptr);

    // Room around a tile's parts for the keyboard focus frame, which is the tile's whole rectangle.
    static constexpr int focusMargin = 4;

    int tileSize() const { return tileSize_; }
    // The tile's size: `tileSize` wide at least, its picture, two name lines and the caption high,
    // with the focus margin above and below.
    QSize tileSizeHint() const;
    void setColumnWidth(int width) { columnWidth_ = width; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Where a tile's texts are drawn: each line of its name and its caption, in the caption2 font,
    // each in a box as tall as the lines of every tile, TextLine placing it in there.
    struct TextBox {
        QString text;
        QRect box;
        std::optional<Theme::Color> color; // none: the palette's text colour
    };
    QList<TextBox> textBoxes(const QRect& tileRect, const MediaItem& item) const;
    // The item a tile of the grid's model (or of a proxy that keeps its rows) shows.
    const MediaItem* itemAt(const QModelIndex& index) const;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The name as a tile shows it, on at most two lines `width` wide: broken at a separator where
    // one fits, the rest shortened in its middle so that the extension stays in view.
    static QStringList nameLines(const QString& name, const QFont& font, int width);
    // " " without a snapshot (it keeps the tile's height); else by the number of unprotected
    // fields: "clean" for none, even with a coordinate; "%lld fields", or with a coordinate
    // "%lld fields · located".
    static QString caption(const std::optional<MetadataSnapshot>& snapshot);
    // What the tile's caption line shows: the snapshot's caption once the file was read, before
    // that "Reading…", and "Failed" in red when reading failed. A file not read has no verdict.
    struct Caption {
        QString text;
        Theme::Color color = Theme::Color::secondary;
        bool operator==(const Caption&) const = default;
    };
    static Caption captionOf(const MediaItem& item);
    // The tile's accessible name: "<name>, reading" without a snapshot ("<name>, failed" when
    // reading failed), else "<name>, %lld metadata fields", followed by ", includes location" when
    // the snapshot has a coordinate (whatever the count).
    static QString accessibilityText(const MediaItem& item);
    // The tile's accessible description: why reading failed, when it did, then which keys do what.
    static QString accessibleDescription(const MediaItem& item);
    // Which keys do what.
    static QString keyboardHint();
    // The context menu's entry for the selection: "Select", or "Deselect" when selected.
    static QString selectionActionTitle(bool selected);

private:
    AppModel& model_;
    const MediaItemListModel* rows_;
    int tileSize_;
    int columnWidth_ = 0;
};

} // namespace moltra
