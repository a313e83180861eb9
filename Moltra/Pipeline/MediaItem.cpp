#include "Moltra/Pipeline/MediaItem.h"

#include "Moltra/Pipeline/ErrorBoundary.h"
#include "Moltra/Pipeline/MediaLoader.h"

#include <QCoreApplication>
#include <QMultiHash>
#include <QSet>
#include <QThread>

#include <climits>

namespace moltra {
namespace {

// A text of its own, in this thread's memory and no larger than it is.
QString copied(const QString& text) { return text.isEmpty() ? QString() : QString(text.constData(), text.size()); }

// Texts many snapshots repeat (identifiers, labels, notes), held once for the process. Values are
// not: most differ from file to file. A text past the pool's bound is copied but not pooled.
QString pooled(const QString& text) {
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    static constexpr qsizetype kLimit = 100'000;
    static QSet<QString> pool;
    if (text.isEmpty())
        return {};
    if (const auto found = pool.constFind(text); found != pool.constEnd())
        return *found;
    QString own = copied(text);
    if (pool.size() < kLimit)
        pool.insert(own);
    return own;
}

// What a load found, copied on the GUI thread: the loader's thread parses and decodes between
// these allocations, and memory it held for thousands of items could never go back to the system.
MetadataField kept(const MetadataField& field) {
    MetadataField own = field;
    own.identifier = pooled(field.identifier);
    own.label = pooled(field.label);
    own.displayValue = copied(field.displayValue);
    if (field.note)
        own.note = pooled(*field.note);
    return own;
}

// `snapshot`'s fields made by `keep`, its warnings pooled.
template <typename Keep>
MetadataSnapshot kept(const MetadataSnapshot& snapshot, const Keep& keep) {
    MetadataSnapshot copy = snapshot;
    copy.fields = QList<MetadataField>();
    copy.fields.reserve(snapshot.fields.size());
    for (const MetadataField& field : snapshot.fields)
        copy.fields.append(keep(field));
    copy.warnings = QStringList();
    for (const QString& warning : snapshot.warnings)
        copy.warnings.append(pooled(warning));
    if (snapshot.damage)
        copy.damage = pooled(*snapshot.damage);
    return copy;
}

MetadataSnapshot kept(const MetadataSnapshot& snapshot) {
    return kept(snapshot, [](const MetadataField& field) { return kept(field); });
}

// The fields of a snapshot, lent to the fields of an outcome equal to one of them: an outcome's
// removed and kept fields, and most of what a file holds once cleaned, are fields it held before.
class FieldsOf {
public:
    explicit FieldsOf(const std::optional<MetadataSnapshot>& snapshot) {
        if (!snapshot)
            return;
        fields_ = snapshot->fields;
        byIdentifier_.reserve(fields_.size());
        for (const MetadataField& field : std::as_const(fields_))
            byIdentifier_.insert(field.identifier, &field);
    }

    MetadataField operator()(const MetadataField& field) const {
        for (auto it = byIdentifier_.constFind(field.identifier);
             it != byIdentifier_.constEnd() && it.key() == field.identifier; ++it)
            if (**it == field)
                return **it;
        return kept(field);
    }

    QList<MetadataField> operator()(const QList<MetadataField>& fields) const {
        QList<MetadataField> own;
        own.reserve(fields.size());
        for (const MetadataField& field : fields)
            own.append((*this)(field));
        return own;
    }

private:
    QList<MetadataField> fields_; // held, so that the pointers below stay valid
    QMultiHash<QString, const MetadataField*> byIdentifier_;
};

// A thumbnail without alpha keeps three bytes a pixel.
std::optional<QImage> kept(const std::optional<QImage>& thumbnail) {
    if (!thumbnail)
        return std::nullopt;
    for (int y = 0; y < thumbnail->height(); ++y)
        for (int x = 0; x < thumbnail->width(); ++x)
            if (qAlpha(thumbnail->pixel(x, y)) != 255)
                return thumbnail->copy();
    return thumbnail->convertToFormat(QImage::Format_RGB888);
}

} // namespace

MediaItem::MediaItem(MediaSource source, QString displayName, QObject* parent)
    : QObject(parent), id_(QUuid::createUuid()), source_(std::move(source)), displayName_(std::move(displayName)) {}

MediaItem::~MediaItem() {
    // Not the shared loader for an item whose own loader is gone with what it was waiting for.
    if (thumbnailPending_ && (loader_ || !hasOwnLoader_))
        loader().forget(id_);
}

void MediaItem::setDisplayName(QString name) {
    if (name == displayName_)
        return;
    displayName_ = std::move(name);
    emit displayNameChanged();
    notify(Aspect::displayName);
}

void MediaItem::setKind(ContainerKind kind) {
    if (kind == kind_)
        return;
    kind_ = kind;
    emit kindChanged();
    notify(Aspect::kind);
}

void MediaItem::setByteCount(qint64 count) {
    if (count == byteCount_)
        return;
    byteCount_ = count;
    emit byteCountChanged();
    notify(Aspect::byteCount);
}

void MediaItem::setThumbnail(std::optional<QImage> thumbnail) {
    const bool changed = thumbnail.has_value() != thumbnail_.has_value() || (thumbnail && *thumbnail != *thumbnail_);
    thumbnail_ = std::move(thumbnail);
    if (changed) {
        emit thumbnailChanged();
        notify(Aspect::thumbnail);
    }
}

const std::optional<MetadataSnapshot>& MediaItem::snapshot() const {
    static const std::optional<MetadataSnapshot> none;
    return snapshot_ ? *snapshot_ : none;
}

void MediaItem::setSnapshot(std::optional<MetadataSnapshot> snapshot) {
    if (snapshot)
        snapshot_ = std::make_unique<std::optional<MetadataSnapshot>>(std::move(snapshot));
    else
        snapshot_.reset();
    emit snapshotChanged();
    notify(Aspect::snapshot);
}

KelvoOutcome MediaItem::keptOutcome(KelvoOutcome outcome) const {
    if (outcome.sourceName == displayName_)
        outcome.sourceName = displayName_;
    else
        outcome.sourceName = copied(outcome.sourceName);
    outcome.status.reason = pooled(outcome.status.reason);
    if (outcome.before) {
        if (snapshot() && *outcome.before == *snapshot())
            outcome.before = snapshot();
        else
            outcome.before = kept(*outcome.before);
    }
    const FieldsOf before(outcome.before);
    if (outcome.after) {
        if (outcome.before && *outcome.after == *outcome.before)
            outcome.after = outcome.before;
        else
            outcome.after = kept(*outcome.after, before);
    }
    outcome.removedFields = before(outcome.removedFields);
    outcome.removedAlongside = before(outcome.removedAlongside);
    for (RetainedField& retained : outcome.retainedFields) {
        retained.field = before(retained.field);
        retained.reason = pooled(retained.reason);
    }
    QHash<QString, QString> reasons;
    for (auto it = outcome.removalReasons.cbegin(); it != outcome.removalReasons.cend(); ++it)
        reasons.insert(pooled(it.key()), pooled(it.value()));
    outcome.removalReasons = std::move(reasons);
    if (outcome.verification)
        for (VerificationReport::Check& check : outcome.verification->checks) {
            check.name = pooled(check.name);
            check.detail = pooled(check.detail);
        }
    if (outcome.outputURL)
        if (QUrl own = QUrl::fromEncoded(outcome.outputURL->toEncoded()); own == *outcome.outputURL)
            outcome.outputURL = std::move(own);
    return outcome;
}

const std::optional<KelvoOutcome>& MediaItem::outcome() const {
    static const std::optional<KelvoOutcome> none;
    return outcome_ ? *outcome_ : none;
}

void MediaItem::setOutcome(std::optional<KelvoOutcome> outcome) {
    if (outcome)
        outcome_ = std::make_unique<std::optional<KelvoOutcome>>(std::move(outcome));
    else
        outcome_.reset();
    emit outcomeChanged();
    notify(Aspect::outcome);
}

void MediaItem::setLoadState(LoadState state) {
    const bool changed = !(state == loadState_);
    loadState_ = std::move(state);
    if (changed) {
        emit loadStateChanged();
        notify(Aspect::loadState);
    }
}

void MediaItem::setLoader(MediaLoader* loader) {
    loader_ = loader;
    hasOwnLoader_ = loader != nullptr;
}

MediaLoader& MediaItem::loader() const { return loader_ ? *loader_ : MediaLoader::shared(); }

void MediaItem::markInSight() {
    if (thumbnailPending_)
        loader().inSight(id_);
}

qint64 MediaItem::thumbnailEstimate() const {
    std::optional<QSize> size;
    if (const std::optional<MetadataSnapshot>& read = snapshot(); read && read->pixelWidth && read->pixelHeight)
        size = QSize(int(std::min<qint64>(*read->pixelWidth, INT_MAX)),
                     int(std::min<qint64>(*read->pixelHeight, INT_MAX)));
    return MediaLoader::decodeEstimate(kind_, byteCount_, size);
}

void MediaItem::notify(Aspect aspect) {
    if (follower_)
        follower_->followedItemChanged(this, aspect);
    emit changed(aspect);
}

QCoro::Task<std::optional<QImage>> MediaItem::picture(int side) const {
    // Only locals after the wait: the item may be gone by then.
    MediaLoader& from = loader();
    MediaSource source = source_;
    co_return co_await from.thumbnail(std::move(source), side);
}

QCoro::Task<void> MediaItem::load() {
    // The item may be deleted while the load is suspended: only `self` is used after it.
    const QPointer<MediaItem> self(this);
    if (loadState_.kind == LoadState::Kind::loading || snapshot_)
        co_return;
    setLoadState(LoadState::loading());
    MediaLoader& from = loader();
    std::optional<QString> failure;
    try {
        MediaLoader::Loaded loaded = co_await from.load(source_);
        if (!self)
            co_return;
        self->setKind(loaded.kind);
        self->setByteCount(loaded.snapshot.byteCount);
        // What a damaged file holds could not all be read: it gets no verdict, only the reason.
        if (loaded.snapshot.damage && !self->snapshot_) {
            self->setLoadState(LoadState::failed(*loaded.snapshot.damage));
            co_return;
        }
        // A run may have cleaned the file while this load read it, and stored what the cleaned
        // file holds: the snapshot read before the clean must not bring removed fields back.
        if (!self->snapshot_)
            self->setSnapshot(kept(loaded.snapshot));
        self->thumbnailPending_ = true;
        self->setLoadState(LoadState::ready());
    } catch (...) {
        // Whatever the load threw (a library's own exception, memory exhausted) ends it: an item
        // left loading would never be loaded again.
        failure = currentErrorReport().message;
    }
    if (failure) {
        if (self)
            self->setLoadState(LoadState::failed(*failure));
        co_return;
    }
    if (!self || !self->thumbnailPending_)
        co_return;
    // The picture comes after the snapshot: the item is shown and can be cleaned meanwhile. The
    // loader ends it with nothing rather than throw.
    std::optional<QImage> thumbnail;
    try {
        thumbnail = co_await from.itemThumbnail(source_, id_, thumbnailEstimate());
    } catch (...) {
        thumbnail.reset();
    }
    if (!self)
        co_return;
    self->thumbnailPending_ = false;
    if (thumbnail)
        self->setThumbnail(kept(thumbnail));
}

} // namespace moltra
