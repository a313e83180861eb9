/*
 * Shows a media item as a square tile: the picture is painted by the widget itself, while the busy
 * bar, placeholder, risk badge and movie mark are child widgets above it. Signals of the item lead
 * to refresh(), which works out the layers anew, shows or hides the children and drops the scaled
 * picture; the next paint asks ItemPictures for a source and scales it again. The static functions
 * draw the same picture layer for painters that have no widget per item, with the scaled pixmap
 * kept by the caller.
 */
#include "Moltra/App/Components/ItemThumbnail.h"

#include "Moltra/App/Components/ItemPictures.h"
#include "Moltra/App/Components/RiskBadge.h"
#include "Moltra/App/Components/SymbolView.h"
#include "Moltra/App/Components/Symbols.h"
#include "Moltra/App/Components/Theme.h"
#include "Moltra/Pipeline/MediaItem.h"
#include "Moltra/Platform/Localization.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QtMath>

namespace moltra {
namespace {

constexpr qreal kTileRadius = 10;
constexpr int kBadgeInset = 5;
constexpr int kMarkPadding = 4;

// "video.fill" in white on a black circle at half opacity.
class MovieMark : public SymbolView {
public:
    explicit MovieMark(QWidget* parent)
        : SymbolView(QStringLiteral("video.fill"), Theme::Color::secondary, TextStyle::caption2, parent) {
        setFixedColor(QColor(Qt::white));
    }
    // Padding on both sides keeps the hint square, so the ellipse drawn in the widget's rect is a
    // circle.
    QSize sizeHint() const override { return {side() + 2 * kMarkPadding, side() + 2 * kMarkPadding}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override {
        {
            // The scope ends this painter before the base class paints the symbol over the circle:
            // a widget takes only one active painter at a time.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0, 0, 0, 128));
            painter.drawEllipse(rect());
        }
        SymbolView::paintEvent(event);
    }
};

} // namespace

ItemThumbnail::ItemThumbnail(std::shared_ptr<MediaItem> item, int size, QWidget* parent)
    : QWidget(parent), item_(std::move(item)), size_(size) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("thumbnail-progress"));
    // An empty range turns the bar into a busy indicator, as no load progress is known here.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);

    placeholder_ = new SymbolView(QStringLiteral("photo"), Theme::Color::tertiary, TextStyle::title2, this);
    placeholder_->setObjectName(QStringLiteral("thumbnail-placeholder"));
    // A title-sized symbol, but never more than a third of a small tile.
    placeholder_->setMaximumSide(qMax(8, size / 3));

    risk_ = new RiskBadge(PrivacyRisk::none, true, this);
    risk_->setObjectName(QStringLiteral("thumbnail-risk"));
    risk_->setBacked(true);

    movieMark_ = new MovieMark(this);
    movieMark_->setObjectName(QStringLiteral("thumbnail-movie-mark"));
    const QString video = L10n::text(QStringLiteral("ui.thumbnail.video"), QStringLiteral("Video file"));
    movieMark_->setAccessibleName(video);
    movieMark_->setToolTip(video);

    const MediaItem* observed = item_.get();
    // All four signals share one slot that reads the item's whole state, so the order in which
    // they arrive does not matter.
    for (auto signal : {&MediaItem::thumbnailChanged, &MediaItem::loadStateChanged, &MediaItem::snapshotChanged,
                        &MediaItem::kindChanged})
        connect(observed, signal, this, &ItemThumbnail::refresh);
    // The signal is sent for every item, hence the test of the id. A repaint is enough: paintEvent
    // sees that the new picture has another cache key and scales it then.
    connect(&ItemPictures::shared(), &ItemPictures::pictureMade, this, [this](const QUuid& id) {
        if (id == item_->id())
            update();
    });
    refresh();
}

ItemThumbnail::Layers ItemThumbnail::layers(const MediaItem& item) {
    Layers layers;
    // A thumbnail wins over the load state, so an item that loads while it has one keeps showing
    // its picture rather than the busy bar.
    if (item.thumbnail() && !item.thumbnail()->isNull())
        layers.picture = Picture::thumbnail;
    else if (item.loadState().kind == MediaItem::LoadState::Kind::loading)
        layers.picture = Picture::progress;
    else
        layers.picture = item.kind() == ContainerKind::quickTime ? Picture::filmPlaceholder : Picture::photoPlaceholder;
    if (item.snapshot())
        layers.risk = item.snapshot()->risk();
    layers.movieMark = item.kind() == ContainerKind::quickTime;
    return layers;
}

QSize ItemThumbnail::sizeHint() const { return {size_, size_}; }

QSize ItemThumbnail::minimumSizeHint() const { return sizeHint(); }

void ItemThumbnail::refresh() {
    layers_ = layers(*item_);
    scaled_ = QPixmap();
    progress_->setVisible(layers_.picture == Picture::progress);
    placeholder_->setVisible(layers_.picture == Picture::filmPlaceholder
                             || layers_.picture == Picture::photoPlaceholder);
    placeholder_->setSymbol(layers_.picture == Picture::filmPlaceholder ? QStringLiteral("film")
                                                                        : QStringLiteral("photo"));
    risk_->setVisible(layers_.risk.has_value());
    if (layers_.risk)
        risk_->setRisk(*layers_.risk);
    movieMark_->setVisible(layers_.movieMark);
    // The symbol and the risk may just have changed, and the children are placed by their size
    // hints, so they are placed again.
    placeChildren();
    update();
}

void ItemThumbnail::placeChildren() {
    const QRect tile = rect();
    // Half the tile with at least 8 pixels free on each side, but never under 8 wide: a tile of 64
    // gives min(48, 32) = 32, one of 20 gives min(4, 10) = 4, raised to 8.
    const int barWidth = qMax(8, qMin(tile.width() - 16, tile.width() / 2));
    const int barHeight = qMin(progress_->sizeHint().height(), qMax(4, tile.height() / 8));
    progress_->setGeometry(
        QRect(0, 0, barWidth, barHeight).translated(tile.center() - QPoint(barWidth / 2, barHeight / 2)));
    const QSize symbol = placeholder_->sizeHint();
    placeholder_->setGeometry(QRect(tile.center() - QPoint(symbol.width() / 2, symbol.height() / 2), symbol));
    const QSize badge = risk_->sizeHint();
    // QRect::right() is the last pixel inside, so 1 is added to reach the edge. In a tile of 64 a
    // badge 20 wide starts at 63 + 1 - 5 - 20 = 39 and leaves 5 pixels free.
    risk_->setGeometry(QRect(tile.right() + 1 - kBadgeInset - badge.width(),
                             tile.bottom() + 1 - kBadgeInset - badge.height(), badge.width(), badge.height()));
    movieMark_->setGeometry(QRect(QPoint(kMarkPadding, kMarkPadding), movieMark_->sizeHint()));
}

void ItemThumbnail::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The source's cache key stays the same when only the size changes, so the scaled picture has
    // to be dropped here for paintEvent to make it anew.
    scaled_ = QPixmap();
    placeChildren();
}

void ItemThumbnail::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath tile;
    const qreal radius = cornerRadius(qMin(width(), height()));
    tile.addRoundedRect(rect(), radius, radius);
    painter.fillPath(tile, Theme::quaternary(palette()));
    if (layers_.picture != Picture::thumbnail || !item_->thumbnail())
        return;
    // ItemPictures counts in device pixels: a tile of 64 at a ratio of 1.5 asks for 96. The longer
    // side is passed because pictures are measured by their shorter one, which then covers the
    // tile both ways.
    const qreal scale = devicePixelRatioF();
    const QSize target = size() * scale;
    const QImage source = ItemPictures::shared().picture(item_, std::max(target.width(), target.height()));
    if (source.isNull())
        return;
    if (scaled_.isNull() || scaledFrom_ != source.cacheKey()) {
        // Fills the tile keeping the aspect ratio; the overflow is clipped.
        QImage image = source.scaled(target, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        // A 400 by 300 source for a 96 by 96 target is scaled to 128 by 96, and the copy starts at
        // (128 - 96) / 2 = 16, keeping the centre.
        image = image.copy((image.width() - target.width()) / 2, (image.height() - target.height()) / 2, target.width(),
                           target.height());
        scaled_ = QPixmap::fromImage(std::move(image));
        scaled_.setDevicePixelRatio(scale);
        scaledFrom_ = source.cacheKey();
    }
    painter.setClipPath(tile);
    painter.drawPixmap(0, 0, scaled_);
}

// A quarter of the side up to 40, where it reaches the full radius: 24 gives 6, 64 gives 10.
qreal ItemThumbnail::cornerRadius(int side) { return qMin(kTileRadius, side / 4.0); }

QPixmap ItemThumbnail::scaledThumbnail(const QImage& thumbnail, int side, qreal devicePixelRatio) {
    if (thumbnail.isNull() || side <= 0)
        return {};
    // Rounded up so that the pixmap never falls short of the square: 33 at 1.5 is 49.5, made 50.
    const int pixels = qCeil(side * devicePixelRatio);
    QImage image = thumbnail.scaled(pixels, pixels, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    image = image.copy((image.width() - pixels) / 2, (image.height() - pixels) / 2, pixels, pixels);
    QImage rounded(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, and the clip leaves the corners untouched, so they
    // must be cleared first.
    rounded.fill(Qt::transparent);
    {
        QPainter painter(&rounded);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath tile;
        // This painter works in raw pixels of the image, so the radius is scaled by hand; the
        // pixmap gets its ratio only at the end.
        const qreal radius = cornerRadius(side) * devicePixelRatio;
        tile.addRoundedRect(QRectF(0, 0, pixels, pixels), radius, radius);
        painter.setClipPath(tile);
        painter.drawImage(0, 0, image);
    }
    QPixmap pixmap = QPixmap::fromImage(std::move(rounded));
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

void ItemThumbnail::paintPicture(QPainter& painter, const QRect& square, Picture picture, const QPixmap& scaled,
                                 const QPalette& palette) {
    // The painter belongs to the caller, so its render hints, and whatever else changes here, are
    // put back at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath tile;
    const qreal radius = cornerRadius(square.width());
    tile.addRoundedRect(QRectF(square), radius, radius);
    painter.fillPath(tile, Theme::quaternary(palette));
    // The pixmap is drawn unclipped, so it must come with its corners already rounded, as
    // scaledThumbnail makes it. A thumbnail without a pixmap yet falls through to the photo
    // placeholder.
    if (picture == Picture::thumbnail && !scaled.isNull()) {
        painter.drawPixmap(square.topLeft(), scaled);
    } else {
        // The placeholder of the widget: a title-sized symbol, never more than a third of the tile.
        const int side = qMin(QFontMetrics(Theme::font(TextStyle::title2)).height(), qMax(8, square.width() / 3));
        // Rendered at the ratio of the device painted on, so the symbol stays sharp there while
        // taking up `side` logical pixels.
        const QPixmap symbol =
            Symbols::pixmap(picture == Picture::filmPlaceholder ? QStringLiteral("film") : QStringLiteral("photo"),
                            side, Theme::color(Theme::Color::tertiary, palette), painter.device()->devicePixelRatioF());
        QRect target(0, 0, side, side);
        target.moveCenter(square.center());
        painter.drawPixmap(target.topLeft(), symbol);
    }
    painter.restore();
}

} // namespace moltra
