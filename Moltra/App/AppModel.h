#pragma once

#include "Moltra/App/DerivedFigures.h"
#include "Moltra/App/ReviewPrompter.h"
#include "Moltra/Model/MetadataCategory.h"
#include "Moltra/Model/MetadataField.h"
#include "Moltra/Pipeline/CleanCoordinator.h"
#include "Moltra/Pipeline/ExportDestination.h"
#include "Moltra/Pipeline/KelvoPlan.h"
#include "Moltra/Pipeline/MediaItem.h"
#include "Moltra/Pipeline/MediaLoader.h"
#include "Moltra/Pipeline/MediaSource.h"
#include "Moltra/Platform/Enumeration.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <deque>
#include <memory>
#include <optional>

namespace moltra {

// The one state every window, menu and sheet reads: the imported files, what is selected and
// inspected, the preset and plan, where cleaned files go, the filter, and which sheet or alert is
// up. Lives on the GUI thread; nothing of it is saved.
//
// Each tracked property has a getter, a setter and a <name>Changed signal. A setter stays silent
// for an equal value (sets compare as sets, the plan by categories and overrides, the destination
// by case and payload), except `items` and `alert`, which notify on every assignment; a change
// made in place (adding or removing items, editing the selection or the plan) always notifies.
//
// The lists the queries below answer are made on every call, from figures kept item by item (see
// DerivedFigures), and the counts are kept as they are: a change costs what it changed, never a
// walk over every item's fields. Views learn that any of them may have changed from
// `derivedChanged`, emitted once per turn of the event loop after a change of the items, the
// selection, the plan, the filter, the inspected identifier, or an item's snapshot, name or kind.
class AppModel : public QObject, private MediaItem::Follower {
    Q_OBJECT

public:
    // The one sheet shown; none means no sheet.
    enum class Route { clean, run, settings, confirmReplaceOriginal };

    struct AlertContent {
        QUuid id; // new for every alert
        QString title;
        QString message;

        bool operator==(const AlertContent&) const = default;
    };

    // The quality every run re-encodes at.
    static constexpr double reencodeQuality = 0.95;

    // Items load through `loader` when given (tests), else through the shared loader.
    explicit AppModel(std::unique_ptr<ReviewPrompter> reviewPrompter, MediaLoader* loader = nullptr,
                      QObject* parent = nullptr);
    ~AppModel() override;

    // --- Tracked properties ---------------------------------------------------------------------

    const QList<std::shared_ptr<MediaItem>>& items() const { return items_; }
    void setItems(QList<std::shared_ptr<MediaItem>> items);

    const QSet<QUuid>& selection() const { return selection_; }
    void setSelection(QSet<QUuid> selection);
    // In place: inserts the identifier, or removes it when present; always notifies. With
    // clearSelection, the members added for a view (the gallery's toggle and its select-none key)
    // rather than for the model's own rules.
    void toggleSelection(const QUuid& id);
    // In place: empties the selection; notifies even when it was empty.
    void clearSelection();

    const std::optional<QUuid>& inspectedItemID() const { return inspectedItemID_; }
    void setInspectedItemID(std::optional<QUuid> id);

    // A named preset puts its plan in place after every assignment, also of the same preset.
    KelvoPlan::Preset preset() const { return preset_; }
    void setPreset(KelvoPlan::Preset preset);

    const KelvoPlan& plan() const { return plan_; }
    void setPlan(KelvoPlan plan);

    const ExportDestination& destination() const { return destination_; }
    void setDestination(ExportDestination destination);

    bool allowReencoding() const { return allowReencoding_; }
    void setAllowReencoding(bool allow);

    const std::optional<Route>& route() const { return route_; }
    void setRoute(std::optional<Route> route);

    const std::optional<AlertContent>& alert() const { return alert_; }
    void setAlert(std::optional<AlertContent> alert);

    const QString& searchText() const { return searchText_; }
    void setSearchText(QString text);

    CleanCoordinator& coordinator() const { return *coordinator_; }
    ReviewPrompter& reviewPrompter() const { return *reviewPrompter_; }

    // --- Derived queries --------------------------------------------------------------------------

    // What a clean acts on: every item without a selection, else the selected ones, in list order.
    QList<std::shared_ptr<MediaItem>> targetItems() const;
    // How many: the files the clean sheet names, each of which a run accounts for.
    qint64 targetItemCount() const { return selection_.isEmpty() ? items_.size() : selectedItemCount(); }
    // The item whose identifier is inspectedItemID; null when none has it.
    std::shared_ptr<MediaItem> inspectedItem() const;
    // The items whose name contains the filter, ignoring case (the filter is not trimmed).
    QList<std::shared_ptr<MediaItem>> visibleItems() const;
    // The targets not read yet (or whose reading failed) and those carrying a field the plan removes.
    QList<std::shared_ptr<MediaItem>> cleanableItems() const;
    // Items whose snapshot has a coordinate, regardless of selection and filter.
    qint64 locatedItemCount() const { return figures_.locatedItemCount(); }
    // Unprotected fields of every read item, regardless of the plan, selection and filter.
    qint64 removableFieldCount() const { return figures_.removableFieldCount(); }

    // The same figures without making a list: how many items cleanableItems() and visibleItems()
    // hold, held items that are selected, and of the cleanable items how many are read camera RAW
    // files, read files only re-encoding cleans, and PDFs (by kind).
    qint64 cleanableItemCount() const { return cleanableFigures().items; }
    DerivedFigures::Cleanable cleanableFigures() const { return figures_.cleanable(selection_.isEmpty()); }
    qint64 visibleItemCount() const { return figures_.visibleItemCount(); }
    qint64 selectedItemCount() const { return figures_.selectedItemCount(); }
    // The distinct fields the plan removes from the target items (one per identifier, the first in
    // list order), by category in display order; categories without one are left out.
    using CategoryCount = DerivedFigures::CategoryCount;
    QList<CategoryCount> categoryCounts() const { return figures_.categoryCounts(selection_.isEmpty(), items_); }

    // --- Items ----------------------------------------------------------------------------------

    // Appends an item for each source not held when the call starts (a source twice in one call
    // is added twice), inspects the first new item when nothing is inspected, and loads each new
    // item: a few at a time, in order, each next one as an earlier one ends (an item removed before
    // its turn is not read). The byte count of each new local file not read yet is its size on disk,
    // looked up on a worker thread afterwards. A call that adds nothing changes and notifies nothing.
    void addSources(const QList<MediaSource>& sources);
    // Adds file URLs as file sources, each named by its cleaned absolute path; nothing filtered.
    void addFiles(const QList<QUrl>& urls);
    // Removes those items, drops them from the selection and, when the inspected one goes, inspects
    // the first remaining item. Loads and runs of removed items go on.
    void removeItems(const QSet<QUuid>& ids);
    void removeAll();
    // Starts the item's load where nobody awaits it: holds the item until the load returns and
    // fails it with the report of anything the load throws. The model's loads of new items and
    // the inspector's load of the item it shows go through it.
    static void startLoading(const std::shared_ptr<MediaItem>& item);

    // --- Plan editing and the clean request -------------------------------------------------------

    // Puts the category in or out of the plan, drops the overrides of that category's fields in
    // the target items' snapshots, and sets the preset that now matches.
    void setCategory(MetadataCategory category, bool remove);
    // Records an override for an unprotected field and makes the preset custom; a protected field
    // changes nothing.
    void setField(const MetadataField& field, bool remove);
    // Whether the current plan removes the field; never a protected one. A maker note's fields
    // follow the inspected file's other maker-note fields (plan_rule::removesField).
    bool willRemove(const MetadataField& field) const;
    // The "Nothing to remove" alert when no item is cleanable, the confirmation when originals
    // would be replaced, else beginClean().
    void requestClean();
    // Starts a run over the target items with the current plan, destination and re-encoding
    // choice, and shows the run. The run accounts for each of them: those read whole and carrying
    // nothing the plan removes are already clean without being read again; the others (the
    // cleanable items, and files our parsers could not read) are cleaned, or fail with a reason.
    void beginClean();

signals:
    void itemsChanged();
    void selectionChanged();
    void inspectedItemIDChanged();
    void presetChanged();
    void planChanged();
    void destinationChanged();
    void allowReencodingChanged();
    void routeChanged();
    void alertChanged();
    void searchTextChanged();
    // Queued and coalesced: at most once per turn of the event loop.
    void derivedChanged();
    // An aspect of a held item changed (MediaItem::changed), once the figures above follow it: one
    // connection for a view that follows every item, rather than one to each of thousands.
    void itemChanged(moltra::MediaItem* item, moltra::MediaItem::Aspect aspect);

private:
    void scheduleDerivedChanged();
    void followedItemChanged(MediaItem* item, MediaItem::Aspect aspect) override;
    void follow(MediaItem* item);
    void unfollow(MediaItem* item);
    void take(const std::shared_ptr<MediaItem>& item);
    void release(const MediaItem* item);
    bool passesFilter(const MediaItem& item) const;
    void selectionEdited(const QSet<QUuid>& added, const QSet<QUuid>& removed);
    void startQueuedLoads();
    void loadInTurn(const std::shared_ptr<MediaItem>& item);

    std::unique_ptr<ReviewPrompter> reviewPrompter_;
    std::unique_ptr<CleanCoordinator> coordinator_;
    QPointer<MediaLoader> loader_;

    QList<std::shared_ptr<MediaItem>> items_;
    QSet<QUuid> selection_;
    std::optional<QUuid> inspectedItemID_;
    KelvoPlan::Preset preset_ = KelvoPlan::Preset::shareSafely;
    KelvoPlan plan_;
    ExportDestination destination_;
    bool allowReencoding_ = false;
    std::optional<Route> route_;
    std::optional<AlertContent> alert_;
    QString searchText_;

    // New items wait here for their load rather than each in the loader's queue: thousands of
    // waiting loads would cost their frames, and a dropped item would still be read.
    int loadsAhead() const;
    std::deque<std::weak_ptr<MediaItem>> loadQueue_;
    int loadsRunning_ = 0;
    DerivedFigures figures_;
    // Held items by identifier; an item held twice is there once. Not a multi-hash: that allocates
    // each value apart, for every one of thousands of dropped files.
    QHash<QUuid, const MediaItem*> byID_;
    bool derivedChangePending_ = false;
};

QString rawValue(AppModel::Route route);
template <>
std::optional<AppModel::Route> fromRawValue<AppModel::Route>(const QString& raw);
template <>
QList<AppModel::Route> allCases<AppModel::Route>();
inline size_t qHash(AppModel::Route route, size_t seed = 0) { return ::qHash(int(route), seed); }

} // namespace moltra
