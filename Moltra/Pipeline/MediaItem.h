#pragma once

#include "Moltra/Model/ContainerKind.h"
#include "Moltra/Model/MetadataSnapshot.h"
#include "Moltra/Pipeline/KelvoOutcome.h"
#include "Moltra/Pipeline/MediaSource.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <memory>
#include <optional>

namespace moltra {

class MediaLoader;

// One file the user added: where its bytes come from, what was found in it, how far its
// loading got and the outcome of the last run that touched it. Lives on the GUI thread; views
// and the run share it by reference. Each observed property has a getter, a setter and a change
// signal; the setters of comparable values stay silent for an equal value, while a snapshot or
// an outcome notifies on every assignment.
class MediaItem : public QObject {
    Q_OBJECT

public:
    struct LoadState {
        enum class Kind { idle, loading, ready, failed };

        Kind kind = Kind::idle;
        QString message; // failed only: the error text to show

        static LoadState idle() { return {Kind::idle, {}}; }
        static LoadState loading() { return {Kind::loading, {}}; }
        static LoadState ready() { return {Kind::ready, {}}; }
        static LoadState failed(QString message) { return {Kind::failed, std::move(message)}; }

        // Same case and, for failed, the same text.
        bool operator==(const LoadState& other) const {
            return kind == other.kind && (kind != Kind::failed || message == other.message);
        }
    };

    // The observed properties, as changed() names them.
    enum class Aspect { displayName, kind, byteCount, thumbnail, snapshot, outcome, loadState };

    MediaItem(MediaSource source, QString displayName, QObject* parent = nullptr);
    // A thumbnail still waiting for the loader is not made.
    ~MediaItem() override;

    const QUuid& id() const { return id_; }
    const MediaSource& source() const { return source_; }

    const QString& displayName() const { return displayName_; }
    void setDisplayName(QString name);

    ContainerKind kind() const { return kind_; }
    void setKind(ContainerKind kind);

    qint64 byteCount() const { return byteCount_; }
    void setByteCount(qint64 count);

    // A small picture (MediaLoader::itemThumbnailSide): views showing the item larger ask for a
    // picture of their own (picture()). Compared with QImage's equality: the same image again stays
    // silent.
    const std::optional<QImage>& thumbnail() const { return thumbnail_; }
    void setThumbnail(std::optional<QImage> thumbnail);

    const std::optional<MetadataSnapshot>& snapshot() const;
    void setSnapshot(std::optional<MetadataSnapshot> snapshot);

    const std::optional<KelvoOutcome>& outcome() const;
    // `outcome`, equal to it, as a run that cleaned this item keeps it: its before snapshot this
    // item's own snapshot when they are the same, its other fields shared with that snapshot's
    // where equal, and the rest copied on the GUI thread as compactly as a load's, so that the
    // threads that cleaned keep nothing of thousands of outcomes.
    KelvoOutcome keptOutcome(KelvoOutcome outcome) const;
    void setOutcome(std::optional<KelvoOutcome> outcome);

    const LoadState& loadState() const { return loadState_; }
    void setLoadState(LoadState state);

    // Reads and inspects the source through the loader and publishes what it found, ending in the
    // ready state as soon as the snapshot is there; then has the loader make its thumbnail (after
    // the snapshots of other files, those in sight first) and publishes it, and returns. A failure
    // ends in the failed state with the error's text, keeping the other values, and so does a
    // damaged file (MetadataSnapshot::damage), with the sentence that says so and no snapshot. A snapshot stored
    // while it waited (a run's, of the cleaned file) is kept. Does nothing while a load runs or
    // once a snapshot is present. Throws only what is not a moltra::Error (memory exhausted).
    // What it keeps is copied on the GUI thread, compactly (texts snapshots repeat, identifiers,
    // labels and notes, held once), so that the loader's thread keeps none of thousands of items.
    QCoro::Task<void> load();

    // True from the ready state until the thumbnail the load asked for is made or found impossible.
    bool thumbnailPending() const { return thumbnailPending_; }
    // The item is shown (a row or tile drawn): its thumbnail, while pending, is made before others.
    void markInSight();

    // A picture of the source whose shorter side is `side` pixels, read again through the loader
    // load() goes through (MediaLoader::thumbnail), for a view showing the item larger than its own
    // thumbnail; nothing when none can be made. Changes nothing on the item.
    QCoro::Task<std::optional<QImage>> picture(int side) const;

    // The loader load() goes through: the shared one unless set (tests).
    void setLoader(MediaLoader* loader);

    // The holder that keeps figures on its items (the application model), told of every change
    // just before changed() goes out. A call rather than a connection: a connection costs each of
    // thousands of items its memory and allocations. One at a time; it unsets itself before it goes.
    class Follower {
    public:
        virtual void followedItemChanged(MediaItem* item, Aspect aspect) = 0;

    protected:
        ~Follower() = default;
    };
    Follower* follower() const { return follower_; }
    void setFollower(Follower* follower) { follower_ = follower; }

signals:
    void displayNameChanged();
    void kindChanged();
    void byteCountChanged();
    void thumbnailChanged();
    void snapshotChanged();
    void outcomeChanged();
    void loadStateChanged();
    // With each of the signals above, naming its property: one connection for an observer that
    // follows thousands of items (a connection costs memory, and one signal each would cost seven).
    void changed(MediaItem::Aspect aspect);

private:
    void notify(Aspect aspect);
    MediaLoader& loader() const;
    qint64 thumbnailEstimate() const;

    const QUuid id_;
    const MediaSource source_;
    QString displayName_;
    ContainerKind kind_ = ContainerKind::unknown;
    qint64 byteCount_ = 0;
    std::optional<QImage> thumbnail_;
    // Boxed, as the outcome: thousands of items are listed before any is read.
    std::unique_ptr<std::optional<MetadataSnapshot>> snapshot_;
    // Boxed: an outcome is large, and thousands of items hold none until a run reaches it.
    std::unique_ptr<std::optional<KelvoOutcome>> outcome_;
    LoadState loadState_;
    bool thumbnailPending_ = false;
    QPointer<MediaLoader> loader_;
    bool hasOwnLoader_ = false;
    Follower* follower_ = nullptr;
};

} // namespace moltra
