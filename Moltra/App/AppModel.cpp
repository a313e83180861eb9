#include "Moltra/App/AppModel.h"

#include "Moltra/Pipeline/ErrorBoundary.h"
#include "Moltra/Pipeline/PlanRule.h"
#include "Moltra/Pipeline/WorkerJob.h"
#include "Moltra/Platform/FileNames.h"
#include "Moltra/Platform/Localization.h"
#include "Moltra/Platform/Unicode.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <utility>

namespace moltra {
namespace {

constexpr EnumNames<AppModel::Route::confirmReplaceOriginal> kRoutes{
    {"clean", "run", "settings", "confirmReplaceOriginal"}};

// Whether what was read of a file tells all it carries. What our parsers could not read (a kind
// not known, a structure only the platform's reader opens) shows few or no fields whatever it
// holds: the cleaning engine never calls such a file clean, and neither does a run's account.
bool readWhole(const MetadataSnapshot& snapshot) {
    if (snapshot.kind == ContainerKind::pdf)
        return true;
    return snapshot.kind != ContainerKind::unknown && snapshot.capability != RemovalCapability::reencodeOnly
           && snapshot.capability != RemovalCapability::unsupported;
}

QString displayName(const MediaSource& source) {
    if (const auto* asset = source.as<MediaSource::PhotoAsset>())
        return asset->filename;
    if (const auto* copy = source.as<MediaSource::TemporaryCopy>())
        return copy->originalName;
    const QUrl& url = source.as<MediaSource::File>()->url;
    return FileNames::lastPathComponent(url.isLocalFile() ? url.toLocalFile() : url.path());
}

// One source for one file, however its path was written: "a/./b.jpg", "a//b.jpg" and "a/b.jpg"
// are the same file, and a folder keeps its name without the trailing slash. Through FileNames,
// so that a name whose bytes are not UTF-8 keeps them and does not become a look-alike's.
QUrl cleanedFileURL(const QUrl& url) {
    if (!url.isLocalFile())
        return url;
    QString path = FileNames::localPath(url);
    if (QDir::isRelativePath(path))
        path = QDir::currentPath() + u'/' + path;
    const QString cleaned = QDir::cleanPath(path);
    // A URL that names its file plainly already is kept: thousands are dropped at once, and a new
    // URL for each would cost its memory again.
    if (cleaned == path && url.host().isEmpty() && url.userInfo().isEmpty() && url.port() == -1 && !url.hasQuery()
        && !url.hasFragment() && !url.path(QUrl::FullyEncoded).contains(u'%'))
        return url;
    return FileNames::fileURL(cleaned);
}

// The file behind a source listed before it is read, when it is a local one.
std::optional<QString> localFile(const MediaSource& source) {
    const QUrl* url = nullptr;
    if (const auto* file = source.as<MediaSource::File>())
        url = &file->url;
    else if (const auto* copy = source.as<MediaSource::TemporaryCopy>())
        url = &copy->url;
    if (!url || !url->isLocalFile())
        return std::nullopt;
    return FileNames::localPath(*url);
}

// The size of each source's regular file; -1 for anything else (a folder's is no size of anything it
// would clean, and a missing file or a photo-library asset has none here).
QList<qint64> sizesOnDisk(const QList<MediaSource>& sources) {
    QList<qint64> sizes;
    sizes.reserve(sources.size());
    for (const MediaSource& source : sources) {
        const std::optional<QString> path = localFile(source);
        const QFileInfo info = path ? QFileInfo(*path) : QFileInfo();
        sizes.append(path && info.isFile() ? info.size() : -1);
    }
    return sizes;
}

// Made outside the coroutine: built by GCC 12 at -O2, a lambda in the coroutine's loop that
// captured the chunk handed the worker a corrupt copy of it.
WorkerJob<std::optional<QList<qint64>>> sizesOnDiskJob(const QList<MediaSource>& sources) {
    return {CleanCoordinator::worker(), [sources] { return std::optional(sizesOnDisk(sources)); }, std::nullopt};
}

// A listed file shows its size on disk until it is read. The sizes are looked up off the GUI thread,
// a chunk at a time: a look-up for each of thousands of dropped files would hold the window, and
// each chunk's rows then change a slice a turn, as every changed row is sorted and measured again.
// A size the item already has (from its read) is kept. The look-ups share the pipeline's worker
// thread rather than keep one of their own, which under a limit on threads could take the one a
// clean needs. Where that thread cannot start, each chunk is looked up here, in a turn of its own:
// the reads are then likely unable to start too, and the size on disk is all the rows can show.
QCoro::Task<> showSizesOnDisk(QList<std::shared_ptr<MediaItem>> added) {
    constexpr qsizetype kChunk = 256;
    constexpr qsizetype kSlice = 64;
    // From the next turn: the turn that adds thousands of files is the window's longest already.
    const EventLoopTurn afterTheAdd;
    co_await afterTheAdd;
    QList<std::weak_ptr<MediaItem>> items;
    QList<MediaSource> sources;
    items.reserve(added.size());
    sources.reserve(added.size());
    for (const std::shared_ptr<MediaItem>& item : added) {
        items.append(item);
        sources.append(item->source());
    }
    added.clear(); // held weakly from here: an item removed meanwhile goes
    for (qsizetype first = 0; first < sources.size(); first += kChunk) {
        const QList<MediaSource> chunk = sources.mid(first, kChunk);
        WorkerJob<std::optional<QList<qint64>>> measuring = sizesOnDiskJob(chunk);
        std::optional<QList<qint64>> measured = co_await measuring;
        if (!measured) {
            measured = sizesOnDisk(chunk);
            const EventLoopTurn next;
            co_await next;
        }
        const QList<qint64>& sizes = *measured;
        for (qsizetype i = 0; i < sizes.size(); ++i) {
            if (i > 0 && i % kSlice == 0) {
                const EventLoopTurn slice;
                co_await slice;
            }
            const std::shared_ptr<MediaItem> item = items[first + i].lock();
            if (item && sizes[i] > 0 && item->byteCount() == 0 && !item->snapshot())
                item->setByteCount(sizes[i]);
        }
    }
}

void logRunFailure(const ErrorReport& report) {
    qWarning().noquote() << "A clean run stopped early:" << report.message << report.detail;
}

} // namespace

QString rawValue(AppModel::Route route) { return kRoutes.rawValue(route); }

template <>
std::optional<AppModel::Route> fromRawValue<AppModel::Route>(const QString& raw) {
    return kRoutes.fromRawValue(raw);
}

template <>
QList<AppModel::Route> allCases<AppModel::Route>() {
    return kRoutes.all();
}

AppModel::AppModel(std::unique_ptr<ReviewPrompter> reviewPrompter, MediaLoader* loader, QObject* parent)
    : QObject(parent), reviewPrompter_(std::move(reviewPrompter)),
      coordinator_(std::make_unique<CleanCoordinator>(&logRunFailure)), loader_(loader),
      plan_(moltra::plan(KelvoPlan::Preset::shareSafely)),
      destination_(ExportDestination::alongsideOriginal(QStringLiteral(" (cleaned)"))) {
    // First, so that every view that follows these signals reads figures that already hold.
    figures_.setPlan(plan_);
    connect(this, &AppModel::planChanged, this, [this] { figures_.setPlan(plan_); });
    connect(this, &AppModel::searchTextChanged, this, [this] {
        for (const std::shared_ptr<MediaItem>& item : std::as_const(items_))
            figures_.setVisible(*item, passesFilter(*item));
    });
    for (const auto changed : {&AppModel::itemsChanged, &AppModel::selectionChanged, &AppModel::planChanged,
                               &AppModel::searchTextChanged, &AppModel::inspectedItemIDChanged})
        connect(this, changed, this, &AppModel::scheduleDerivedChanged);
}

AppModel::~AppModel() {
    // Items outlive the model where a load or a run still holds them.
    for (const std::shared_ptr<MediaItem>& item : std::as_const(items_))
        unfollow(item.get());
}

// --- Tracked properties -------------------------------------------------------------------------

void AppModel::setItems(QList<std::shared_ptr<MediaItem>> items) {
    QSet<MediaItem*> kept;
    for (const std::shared_ptr<MediaItem>& item : items)
        kept.insert(item.get());
    QSet<MediaItem*> followed;
    for (const std::shared_ptr<MediaItem>& item : items_) {
        followed.insert(item.get());
        if (!kept.contains(item.get()))
            unfollow(item.get());
    }
    for (MediaItem* item : kept)
        if (!followed.contains(item))
            follow(item);
    items_ = std::move(items);
    figures_.clear();
    byID_.clear();
    for (const std::shared_ptr<MediaItem>& item : std::as_const(items_))
        take(item);
    emit itemsChanged();
}

void AppModel::setSelection(QSet<QUuid> selection) {
    if (selection == selection_)
        return;
    const QSet<QUuid> added = QSet<QUuid>(selection).subtract(selection_);
    const QSet<QUuid> removed = QSet<QUuid>(selection_).subtract(selection);
    selection_ = std::move(selection);
    selectionEdited(added, removed);
    emit selectionChanged();
}

void AppModel::toggleSelection(const QUuid& id) {
    if (selection_.remove(id)) {
        selectionEdited({}, {id});
    } else {
        selection_.insert(id);
        selectionEdited({id}, {});
    }
    emit selectionChanged();
}

void AppModel::clearSelection() {
    const QSet<QUuid> removed = std::exchange(selection_, {});
    selectionEdited({}, removed);
    emit selectionChanged();
}

void AppModel::selectionEdited(const QSet<QUuid>& added, const QSet<QUuid>& removed) {
    for (const QUuid& id : added)
        if (const MediaItem* item = byID_.value(id))
            figures_.setSelected(*item, true);
    for (const QUuid& id : removed)
        if (const MediaItem* item = byID_.value(id))
            figures_.setSelected(*item, false);
}

void AppModel::setInspectedItemID(std::optional<QUuid> id) {
    if (id == inspectedItemID_)
        return;
    inspectedItemID_ = id;
    emit inspectedItemIDChanged();
}

void AppModel::setPreset(KelvoPlan::Preset preset) {
    if (preset != preset_) {
        preset_ = preset;
        emit presetChanged();
    }
    if (preset_ != KelvoPlan::Preset::custom)
        setPlan(moltra::plan(preset_));
}

void AppModel::setPlan(KelvoPlan plan) {
    if (plan == plan_)
        return;
    plan_ = std::move(plan);
    emit planChanged();
}

void AppModel::setDestination(ExportDestination destination) {
    if (destination == destination_)
        return;
    destination_ = std::move(destination);
    emit destinationChanged();
}

void AppModel::setAllowReencoding(bool allow) {
    if (allow == allowReencoding_)
        return;
    allowReencoding_ = allow;
    emit allowReencodingChanged();
}

void AppModel::setRoute(std::optional<Route> route) {
    if (route == route_)
        return;
    route_ = route;
    emit routeChanged();
}

void AppModel::setAlert(std::optional<AlertContent> alert) {
    alert_ = std::move(alert);
    emit alertChanged();
}

void AppModel::setSearchText(QString text) {
    if (text == searchText_)
        return;
    searchText_ = std::move(text);
    emit searchTextChanged();
}

void AppModel::scheduleDerivedChanged() {
    if (derivedChangePending_)
        return;
    derivedChangePending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            derivedChangePending_ = false;
            emit derivedChanged();
        },
        Qt::QueuedConnection);
}

void AppModel::follow(MediaItem* item) { item->setFollower(this); }

void AppModel::unfollow(MediaItem* item) {
    if (item->follower() == this)
        item->setFollower(nullptr);
}

void AppModel::followedItemChanged(MediaItem* item, MediaItem::Aspect aspect) {
    switch (aspect) {
    case MediaItem::Aspect::snapshot:
    case MediaItem::Aspect::kind:
        figures_.refresh(*item);
        scheduleDerivedChanged();
        break;
    case MediaItem::Aspect::displayName:
        figures_.setVisible(*item, passesFilter(*item));
        scheduleDerivedChanged();
        break;
    default:
        break;
    }
    emit itemChanged(item, aspect);
}

void AppModel::take(const std::shared_ptr<MediaItem>& item) {
    byID_.insert(item->id(), item.get());
    figures_.insert(*item, selection_.contains(item->id()), passesFilter(*item));
}

void AppModel::release(const MediaItem* item) {
    figures_.erase(*item);
    byID_.remove(item->id());
}

bool AppModel::passesFilter(const MediaItem& item) const {
    return searchText_.isEmpty() || Unicode::containsIgnoringCase(item.displayName(), searchText_);
}

// --- Derived queries ----------------------------------------------------------------------------

QList<std::shared_ptr<MediaItem>> AppModel::targetItems() const {
    if (selection_.isEmpty())
        return items_;
    QList<std::shared_ptr<MediaItem>> targets;
    for (const std::shared_ptr<MediaItem>& item : items_)
        if (selection_.contains(item->id()))
            targets.append(item);
    return targets;
}

std::shared_ptr<MediaItem> AppModel::inspectedItem() const {
    if (!inspectedItemID_)
        return nullptr;
    const auto found = std::find_if(items_.begin(), items_.end(), [&](const std::shared_ptr<MediaItem>& item) {
        return item->id() == *inspectedItemID_;
    });
    return found == items_.end() ? nullptr : *found;
}

QList<std::shared_ptr<MediaItem>> AppModel::visibleItems() const {
    if (searchText_.isEmpty())
        return items_;
    QList<std::shared_ptr<MediaItem>> visible;
    for (const std::shared_ptr<MediaItem>& item : items_)
        if (passesFilter(*item))
            visible.append(item);
    return visible;
}

QList<std::shared_ptr<MediaItem>> AppModel::cleanableItems() const {
    QList<std::shared_ptr<MediaItem>> cleanable;
    for (const std::shared_ptr<MediaItem>& item : targetItems())
        if (figures_.isCleanable(*item))
            cleanable.append(item);
    return cleanable;
}

// --- Items --------------------------------------------------------------------------------------

void AppModel::addSources(const QList<MediaSource>& sources) {
    QSet<MediaSource> held;
    held.reserve(items_.size());
    for (const std::shared_ptr<MediaItem>& item : items_)
        held.insert(item->source());
    QList<std::shared_ptr<MediaItem>> added;
    figures_.reserve(items_.size() + sources.size());
    byID_.reserve(items_.size() + sources.size());
    for (const MediaSource& source : sources) {
        if (held.contains(source))
            continue;
        auto item = std::make_shared<MediaItem>(source, displayName(source));
        if (loader_)
            item->setLoader(loader_);
        follow(item.get());
        take(item);
        added.append(std::move(item));
    }
    if (added.isEmpty())
        return;

    // The first loads start before the items are listed, so that their rows do not change again in
    // the change that lists them all; the others follow as earlier ones end.
    for (const std::shared_ptr<MediaItem>& item : added)
        loadQueue_.push_back(item);
    startQueuedLoads();
    items_.append(added);
    emit itemsChanged();
    if (!inspectedItemID_)
        setInspectedItemID(added.first()->id());

    guardedTask(showSizesOnDisk(std::move(added)), [](const ErrorReport&) {});
}

// Twice what the loader admits at once, so that a load is waiting whenever one ends.
int AppModel::loadsAhead() const {
    return 2 * (loader_ ? loader_->maximumConcurrent() : MediaLoader::shared().maximumConcurrent());
}

void AppModel::startQueuedLoads() {
    const int ahead = loadsAhead();
    while (loadsRunning_ < ahead && !loadQueue_.empty()) {
        const std::shared_ptr<MediaItem> item = loadQueue_.front().lock();
        loadQueue_.pop_front();
        // An item removed before its turn is not read: nothing shows it.
        if (!item || !figures_.contains(*item))
            continue;
        ++loadsRunning_;
        loadInTurn(item);
    }
}

// The next file's turn comes once this one is read (its thumbnail follows on its own, after the
// files still to be read), in a later turn. No coroutine waits for that: one whose resumption was
// still queued when the event loop ended would keep its item for good.
void AppModel::loadInTurn(const std::shared_ptr<MediaItem>& item) {
    startLoading(item);
    if (item->loadState().kind != MediaItem::LoadState::Kind::loading) {
        --loadsRunning_;
        QMetaObject::invokeMethod(this, &AppModel::startQueuedLoads, Qt::QueuedConnection);
        return;
    }
    struct Turn {
        QMetaObject::Connection read, gone;
    };
    auto turn = std::make_shared<Turn>();
    const auto next = [this, turn] {
        QObject::disconnect(turn->read);
        QObject::disconnect(turn->gone);
        --loadsRunning_;
        QMetaObject::invokeMethod(this, &AppModel::startQueuedLoads, Qt::QueuedConnection);
    };
    turn->read = connect(item.get(), &MediaItem::loadStateChanged, this, [raw = item.get(), next] {
        if (raw->loadState().kind != MediaItem::LoadState::Kind::loading)
            next();
    });
    // An item that goes while loading still gives its turn back.
    turn->gone = connect(item.get(), &QObject::destroyed, this, next);
}

void AppModel::startLoading(const std::shared_ptr<MediaItem>& item) {
    // load() gives a moltra::Error its own failed state; anything else (memory exhausted) would
    // leave the item loading for good. The reporter holds the item until its load has returned,
    // so an item removed meanwhile still finishes.
    ErrorReporter failItem = [item](const ErrorReport& report) {
        item->setLoadState(MediaItem::LoadState::failed(report.message));
    };
    guardedTask(item->load(), std::move(failItem));
}

void AppModel::addFiles(const QList<QUrl>& urls) {
    QList<MediaSource> sources;
    sources.reserve(urls.size());
    for (const QUrl& url : urls)
        sources.append(MediaSource::file(cleanedFileURL(url)));
    addSources(sources);
}

void AppModel::removeItems(const QSet<QUuid>& ids) {
    QList<std::shared_ptr<MediaItem>> remaining;
    remaining.reserve(items_.size());
    for (std::shared_ptr<MediaItem>& item : items_) {
        if (ids.contains(item->id())) {
            unfollow(item.get());
            release(item.get());
        } else {
            remaining.append(std::move(item));
        }
    }
    items_ = std::move(remaining);
    emit itemsChanged();

    selection_.subtract(ids);
    emit selectionChanged();

    if (inspectedItemID_ && ids.contains(*inspectedItemID_))
        setInspectedItemID(items_.isEmpty() ? std::nullopt : std::optional<QUuid>(items_.first()->id()));
}

void AppModel::removeAll() {
    setItems({});
    clearSelection();
    setInspectedItemID(std::nullopt);
}

// --- Plan editing and the clean request ---------------------------------------------------------

void AppModel::setCategory(MetadataCategory category, bool remove) {
    QSet<QString> identifiers;
    for (const QString& identifier : figures_.identifiers(selection_.isEmpty(), category))
        identifiers.insert(identifier);

    if (remove)
        plan_.categories.insert(category);
    else
        plan_.categories.remove(category);
    const auto keep = KelvoPlan::overrideFilter(std::move(identifiers));
    for (auto it = plan_.fieldOverrides.begin(); it != plan_.fieldOverrides.end();)
        it = keep(it.key(), it.value()) ? std::next(it) : plan_.fieldOverrides.erase(it);
    emit planChanged();

    setPreset(plan_.matchingPreset());
}

void AppModel::setField(const MetadataField& field, bool remove) {
    if (field.isProtected)
        return;
    plan_.fieldOverrides.insert(field.identifier, remove);
    emit planChanged();
    setPreset(KelvoPlan::Preset::custom);
}

bool AppModel::willRemove(const MetadataField& field) const {
    if (field.block == MetadataBlockKind::makerNote) {
        // A maker note and what is read from it go together: the inspected file's fields decide.
        const std::shared_ptr<MediaItem> item = inspectedItem();
        if (item && item->snapshot())
            return plan_rule::removesField(field, item->snapshot()->fields, plan_.categories, plan_.fieldOverrides);
    }
    return !field.isProtected
           && plan_rule::removes(field.identifier, field.category, plan_.categories, plan_.fieldOverrides);
}

void AppModel::requestClean() {
    if (cleanableItemCount() == 0) {
        setAlert(AlertContent{
            QUuid::createUuid(),
            L10n::text(QStringLiteral("ui.alert.nothingToRemove.title"), QStringLiteral("Nothing to remove")),
            L10n::text(QStringLiteral("ui.alert.nothingToRemove.message"),
                       QStringLiteral("The files you selected do not contain any of the metadata this plan targets.")),
        });
        return;
    }
    if (destination_ == ExportDestination::replaceOriginal()) {
        setRoute(Route::confirmReplaceOriginal);
        return;
    }
    beginClean();
}

void AppModel::beginClean() {
    CleanCoordinator::Request request{plan_, destination_, KelvoEngine::Options{allowReencoding_, reencodeQuality}};
    const QList<std::shared_ptr<MediaItem>> targets = targetItems();
    // Read whole and carrying nothing the plan removes: already clean, and not read again. The
    // others are cleaned, or fail with the reason the engine gives.
    QSet<QUuid> alreadyClean;
    for (const std::shared_ptr<MediaItem>& item : targets)
        if (!figures_.isCleanable(*item) && item->snapshot() && readWhole(*item->snapshot()))
            alreadyClean.insert(item->id());
    coordinator_->start(targets, std::move(request), alreadyClean);
    setRoute(Route::run);
}

} // namespace moltra
