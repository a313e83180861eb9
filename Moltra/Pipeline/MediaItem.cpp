#include "Moltra/Pipeline/MediaItem.h"

#include "Moltra/Pipeline/ErrorBoundary.h"
#include "Moltra/Pipeline/MediaLoader.h"

namespace moltra {

MediaItem::MediaItem(MediaSource source, QString displayName, QObject* parent)
    : QObject(parent), id_(QUuid::createUuid()), source_(std::move(source)), displayName_(std::move(displayName)) {}

void MediaItem::setDisplayName(QString name) {
    if (name == displayName_)
        return;
    displayName_ = std::move(name);
    emit displayNameChanged();
}

void MediaItem::setKind(ContainerKind kind) {
    if (kind == kind_)
        return;
    kind_ = kind;
    emit kindChanged();
}

void MediaItem::setByteCount(qint64 count) {
    if (count == byteCount_)
        return;
    byteCount_ = count;
    emit byteCountChanged();
}

void MediaItem::setThumbnail(std::optional<QImage> thumbnail) {
    const bool changed = thumbnail.has_value() != thumbnail_.has_value() || (thumbnail && *thumbnail != *thumbnail_);
    thumbnail_ = std::move(thumbnail);
    if (changed)
        emit thumbnailChanged();
}

void MediaItem::setSnapshot(std::optional<MetadataSnapshot> snapshot) {
    snapshot_ = std::move(snapshot);
    emit snapshotChanged();
}

void MediaItem::setOutcome(std::optional<KelvoOutcome> outcome) {
    outcome_ = std::move(outcome);
    emit outcomeChanged();
}

void MediaItem::setLoadState(LoadState state) {
    const bool changed = !(state == loadState_);
    loadState_ = std::move(state);
    if (changed)
        emit loadStateChanged();
}

void MediaItem::setLoader(MediaLoader* loader) { loader_ = loader; }

QCoro::Task<void> MediaItem::load() {
    // The item may be deleted while the load is suspended: only `self` is used after it.
    const QPointer<MediaItem> self(this);
    if (loadState_.kind == LoadState::Kind::loading || snapshot_)
        co_return;
    setLoadState(LoadState::loading());
    MediaLoader& loader = loader_ ? *loader_ : MediaLoader::shared();
    std::optional<QString> failure;
    try {
        MediaLoader::Loaded loaded = co_await loader.load(source_);
        if (!self)
            co_return;
        self->setKind(loaded.kind);
        self->setByteCount(loaded.snapshot.byteCount);
        // A run may have cleaned the file while this load read it, and stored what the cleaned
        // file holds: the snapshot read before the clean must not bring removed fields back.
        if (!self->snapshot_)
            self->setSnapshot(std::move(loaded.snapshot));
        self->setThumbnail(std::move(loaded.thumbnail));
        self->setLoadState(LoadState::ready());
    } catch (...) {
        // Whatever the load threw (a library's own exception, memory exhausted) ends it: an item
        // left loading would never be loaded again.
        failure = currentErrorReport().message;
    }
    if (failure && self)
        self->setLoadState(LoadState::failed(*failure));
}

} // namespace moltra
