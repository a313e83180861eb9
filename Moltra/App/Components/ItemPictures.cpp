#include "Moltra/App/Components/ItemPictures.h"

#include "Moltra/Pipeline/ErrorBoundary.h"
#include "Moltra/Pipeline/MediaItem.h"

#include <QCoreApplication>
#include <QDebug>
#include <QThread>

#include <algorithm>

namespace moltra {
namespace {

int shorterSide(const QImage& image) { return std::min(image.width(), image.height()); }

qint64 imageBytes(const QImage& image) { return std::max<qint64>(1, image.sizeInBytes()); }

} // namespace

ItemPictures& ItemPictures::shared() {
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    // Never destroyed: a request may still be running when the application quits.
    static ItemPictures* const pictures = new ItemPictures;
    return *pictures;
}

QImage ItemPictures::picture(const std::shared_ptr<MediaItem>& item, int pixels) {
    if (!item)
        return {};
    if (!item->thumbnail() || item->thumbnail()->isNull()) {
        // Asked for because it is drawn: its own thumbnail, still to be made, goes first.
        item->markInSight();
        return {};
    }
    const QImage& own = *item->thumbnail();
    if (shorterSide(own) >= pixels)
        return own;
    // A read picture no larger than the item's thumbnail is all there is.
    if (const std::optional<MetadataSnapshot>& snapshot = item->snapshot();
        snapshot && snapshot->pixelWidth && snapshot->pixelHeight
        && std::min(*snapshot->pixelWidth, *snapshot->pixelHeight) <= shorterSide(own))
        return own;
    const qint64 key = own.cacheKey();
    const Made* made = made_.object(item->id());
    if (made && made->thumbnailKey != key) {
        made_.remove(item->id()); // the item was read again
        made = nullptr;
    }
    if (made && (made->whole || shorterSide(made->image) >= pixels))
        return made->image;
    const bool failed = failed_.value(item->id(), 0) == key;
    if (!failed && item->loadState().kind == MediaItem::LoadState::Kind::ready)
        want(item, pixels);
    return made && shorterSide(made->image) > shorterSide(own) ? made->image : own;
}

void ItemPictures::want(const std::shared_ptr<MediaItem>& item, int pixels) {
    const auto same =
        std::find_if(pending_.begin(), pending_.end(), [&](const Wanted& wanted) { return wanted.id == item->id(); });
    if (same != pending_.end()) {
        pixels = std::max(pixels, same->pixels);
        pending_.erase(same);
    }
    pending_.push_front(Wanted{item, item->id(), pixels});
    while (pending_.size() > size_t(pendingLimit))
        pending_.pop_back();
    startNext();
}

void ItemPictures::startNext() {
    if (running_ || pending_.empty())
        return;
    Wanted next = std::move(pending_.front());
    pending_.pop_front();
    running_ = true;
    ErrorReporter report = [this](const ErrorReport& error) {
        qWarning().noquote() << "A thumbnail could not be made:" << error.message << error.detail;
        running_ = false;
        startNext();
    };
    guardedTask(make(std::move(next)), std::move(report));
}

QCoro::Task<> ItemPictures::make(Wanted wanted) {
    const std::shared_ptr<MediaItem> item = wanted.item.lock();
    if (item && item->thumbnail()) {
        const qint64 key = item->thumbnail()->cacheKey();
        const std::optional<QImage> image = co_await item->picture(wanted.pixels);
        // Kept only while the item still shows the thumbnail it was asked beside.
        if (item->thumbnail() && item->thumbnail()->cacheKey() == key) {
            // A picture past the whole budget is not kept, and not asked for again.
            if (image && !image->isNull()
                && made_.insert(wanted.id, new Made{*image, shorterSide(*image) < wanted.pixels, key},
                                imageBytes(*image))) {
                failed_.remove(wanted.id);
                emit pictureMade(wanted.id);
            } else {
                failed_.insert(wanted.id, key);
            }
        }
    }
    running_ = false;
    startNext();
}

} // namespace moltra
