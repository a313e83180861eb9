#include "Moltra/App/AppModel.h"

#include "Moltra/Pipeline/ErrorBoundary.h"
#include "Moltra/Pipeline/PlanRule.h"
#include "Moltra/Platform/FileNames.h"
#include "Moltra/Platform/Localization.h"
#include "Moltra/Platform/Unicode.h"

#include <QDebug>
#include <QDir>

#include <algorithm>

namespace moltra {
namespace {

constexpr EnumNames<AppModel::Route::confirmReplaceOriginal> kRoutes{
    {"clean", "run", "settings", "confirmReplaceOriginal"}};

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
    return FileNames::fileURL(QDir::cleanPath(path));
}

bool removesAnyField(const KelvoPlan& plan, const MetadataSnapshot& snapshot) {
    return std::any_of(snapshot.fields.begin(), snapshot.fields.end(), [&](const MetadataField& field) {
        return !field.isProtected
               && plan_rule::removes(field.identifier, field.category, plan.categories, plan.fieldOverrides);
    });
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
    for (const auto changed : {&AppModel::itemsChanged, &AppModel::selectionChanged, &AppModel::planChanged,
                               &AppModel::searchTextChanged, &AppModel::inspectedItemIDChanged})
        connect(this, changed, this, &AppModel::scheduleDerivedChanged);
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
    emit itemsChanged();
}

void AppModel::setSelection(QSet<QUuid> selection) {
    if (selection == selection_)
        return;
    selection_ = std::move(selection);
    emit selectionChanged();
}

void AppModel::toggleSelection(const QUuid& id) {
    if (!selection_.remove(id))
        selection_.insert(id);
    emit selectionChanged();
}

void AppModel::clearSelection() {
    selection_.clear();
    emit selectionChanged();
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

void AppModel::follow(MediaItem* item) {
    for (const auto changed : {&MediaItem::snapshotChanged, &MediaItem::displayNameChanged, &MediaItem::kindChanged})
        connect(item, changed, this, &AppModel::scheduleDerivedChanged);
}

void AppModel::unfollow(MediaItem* item) { disconnect(item, nullptr, this, nullptr); }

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
        if (Unicode::containsIgnoringCase(item->displayName(), searchText_))
            visible.append(item);
    return visible;
}

QList<std::shared_ptr<MediaItem>> AppModel::cleanableItems() const {
    QList<std::shared_ptr<MediaItem>> cleanable;
    for (const std::shared_ptr<MediaItem>& item : targetItems())
        if (!item->snapshot() || removesAnyField(plan_, *item->snapshot()))
            cleanable.append(item);
    return cleanable;
}

qint64 AppModel::locatedItemCount() const {
    return std::count_if(items_.begin(), items_.end(), [](const std::shared_ptr<MediaItem>& item) {
        return item->snapshot() && item->snapshot()->coordinate;
    });
}

qint64 AppModel::removableFieldCount() const {
    qint64 count = 0;
    for (const std::shared_ptr<MediaItem>& item : items_)
        if (item->snapshot())
            count += std::count_if(item->snapshot()->fields.begin(), item->snapshot()->fields.end(),
                                   [](const MetadataField& field) { return !field.isProtected; });
    return count;
}

// --- Items --------------------------------------------------------------------------------------

void AppModel::addSources(const QList<MediaSource>& sources) {
    QSet<MediaSource> held;
    held.reserve(items_.size());
    for (const std::shared_ptr<MediaItem>& item : items_)
        held.insert(item->source());
    QList<std::shared_ptr<MediaItem>> added;
    for (const MediaSource& source : sources) {
        if (held.contains(source))
            continue;
        auto item = std::make_shared<MediaItem>(source, displayName(source));
        if (loader_)
            item->setLoader(loader_);
        follow(item.get());
        added.append(std::move(item));
    }
    if (added.isEmpty())
        return;

    items_.append(added);
    emit itemsChanged();
    if (!inspectedItemID_)
        setInspectedItemID(added.first()->id());
    for (const std::shared_ptr<MediaItem>& item : added)
        startLoading(item);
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
        if (ids.contains(item->id()))
            unfollow(item.get());
        else
            remaining.append(std::move(item));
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
    for (const std::shared_ptr<MediaItem>& item : targetItems())
        if (item->snapshot())
            for (const MetadataField& field : item->snapshot()->fields)
                if (field.category == category)
                    identifiers.insert(field.identifier);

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
    if (cleanableItems().isEmpty()) {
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
    coordinator_->start(cleanableItems(), std::move(request));
    setRoute(Route::run);
}

} // namespace moltra
