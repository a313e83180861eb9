#pragma once

#include <QCache>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QUuid>
#include <deque>
#include <memory>

namespace moltra {

class MediaItem;

// Pictures of items larger than the small thumbnails items keep, made for what is shown: a view asks
// for the picture it draws an item with, at the size it draws it; one not made yet is asked of the
// item's loader (MediaItem::picture) while the item's own thumbnail stands in. Requests run one at a
// time, the most recently wanted first, and only `pendingLimit` wait: what scrolled out of sight
// before its turn is dropped, and asked for again when it shows again. Pictures are kept within
// `budgetBytes`, the least recently drawn going first. GUI thread only; one for the process.
class ItemPictures : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 budgetBytes = 32LL * 1024 * 1024;
    static constexpr int pendingLimit = 64;

    static ItemPictures& shared();

    // The picture to fill a square of `pixels` device pixels with: the item's own thumbnail where
    // it is that large or the whole picture, else a picture made for it, else (asking for one) the
    // largest there is. Null when the item has no picture (not read, its thumbnail not made yet, or
    // none could be made); an item whose thumbnail is still to be made has it made before those of
    // items not drawn. Items are asked for only once read, and not again after a request that came
    // back empty until the item's own thumbnail changes.
    QImage picture(const std::shared_ptr<MediaItem>& item, int pixels);

    // Whether a request waits or runs: a test ends its loader only after.
    bool isBusy() const { return running_ || !pending_.empty(); }
    // What the kept pictures hold, in bytes; at most the budget.
    qint64 keptBytes() const { return made_.totalCost(); }
    // Another budget than budgetBytes (tests); pictures past it go at once, least recently drawn first.
    void setBudget(qint64 bytes) { made_.setMaxCost(bytes); }

signals:
    // A picture of the item was made: views drawing it draw again.
    void pictureMade(const QUuid& id);

private:
    struct Made {
        QImage image;
        bool whole = false;      // the picture is no larger: never asked for again
        qint64 thumbnailKey = 0; // the item's own thumbnail it was made beside
    };
    struct Wanted {
        std::weak_ptr<MediaItem> item;
        QUuid id;
        int pixels = 0;
    };

    void want(const std::shared_ptr<MediaItem>& item, int pixels);
    void startNext();
    QCoro::Task<> make(Wanted wanted);

    QCache<QUuid, Made> made_{budgetBytes};
    QHash<QUuid, qint64> failed_; // items whose request came back empty, by their thumbnail's key
    std::deque<Wanted> pending_;  // most recently wanted first
    bool running_ = false;
};

} // namespace moltra
