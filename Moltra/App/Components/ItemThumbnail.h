#pragma once

#include "Moltra/Model/PrivacyRisk.h"

#include <QPixmap>
#include <QWidget>
#include <memory>
#include <optional>

class QPainter;
class QProgressBar;

namespace moltra {

class MediaItem;
class RiskBadge;
class SymbolView;

// A square picture of an imported file: on a rounded tile, the file's thumbnail, else a busy
// indicator while it loads, else a "film" or "photo" placeholder; a compact risk badge in the
// bottom-trailing corner once its metadata has been read; and for a movie a "Video file" mark in
// the top-leading corner. Holds the item and follows its thumbnail, load state, snapshot and
// kind. The picture comes from ItemPictures at the tile's size (the item's own thumbnail is small).
// The thumbnail itself is decorative.
class ItemThumbnail : public QWidget {
    Q_OBJECT

public:
    ItemThumbnail(std::shared_ptr<MediaItem> item, int size, QWidget* parent = nullptr);

    enum class Picture { thumbnail, progress, filmPlaceholder, photoPlaceholder };
    struct Layers {
        Picture picture = Picture::photoPlaceholder;
        std::optional<PrivacyRisk> risk; // the badge, only with a snapshot
        bool movieMark = false;
        bool operator==(const Layers&) const = default;
    };
    // What an item shows: the first picture that applies, the badge and the mark.
    static Layers layers(const MediaItem& item);

    // The picture layer for painters that hold no widget per item (the file list's rows and
    // tiles). `scaledThumbnail` fills a square of `side` with the thumbnail, cropped to its centre
    // and with the tile's rounded corners: made once and kept by the caller. `paintPicture` draws
    // the tile and on it that picture, or without one the placeholder of `picture` (a loading
    // item too: a list cannot run a busy indicator per row).
    static QPixmap scaledThumbnail(const QImage& thumbnail, int side, qreal devicePixelRatio);
    static void paintPicture(QPainter& painter, const QRect& square, Picture picture, const QPixmap& scaled,
                             const QPalette& palette);
    // The corner radius of a tile of that side: 10, less on small tiles.
    static qreal cornerRadius(int side);

    const std::shared_ptr<MediaItem>& item() const { return item_; }
    const Layers& currentLayers() const { return layers_; }
    int side() const { return size_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void placeChildren();

    std::shared_ptr<MediaItem> item_;
    int size_;
    Layers layers_;
    QPixmap scaled_;        // the picture filling the tile, made when the picture or the size changes
    qint64 scaledFrom_ = 0; // the key of the picture scaled_ was made from
    QProgressBar* progress_;
    SymbolView* placeholder_;
    RiskBadge* risk_;
    SymbolView* movieMark_;
};

} // namespace moltra
