#pragma once

#include "Moltra/Model/ContainerKind.h"
#include "Moltra/Model/MetadataCategory.h"
#include "Moltra/Model/MetadataField.h"
#include "Moltra/Model/RemovalCapability.h"
#include "Moltra/Pipeline/KelvoPlan.h"

#include <QHash>
#include <QList>
#include <QString>
#include <array>
#include <memory>
#include <optional>

namespace moltra {

class MediaItem;

// The counts AppModel's queries answer, kept up to date item by item as items come and go, are
// read, cleaned, renamed, selected or filtered, so that a change costs what it changed rather than
// a walk over every item's fields. AppModel's own; GUI thread only.
//
// Two scopes are kept side by side: every held item and the selected ones, so that a click that
// selects one item of thousands costs that item, not all the others leaving the target set.
// Which fields the plan removes depends on the plan only through a category mask and the overrides:
// a plan change decides again per item (a walk over fields only where overrides exist), and the
// category counts are worked out from one table per scope, of how many fields carry each identifier in
// each category.
class DerivedFigures {
public:
    struct CategoryCount {
        MetadataCategory category;
        qint64 count;
        bool operator==(const CategoryCount&) const = default;
    };

    // The target scope's cleanable items, as the clean sheet shows them.
    struct Cleanable {
        qint64 items = 0;    // no snapshot yet, or a field the plan removes
        qint64 rawFiles = 0; // of those, read and a protected format
        qint64 reencodeOnly = 0;
        qint64 pdfs = 0; // by kind, read or not
    };

    // Takes an item in once more (an item object is held once unless setItems repeats it).
    void insert(const MediaItem& item, bool selected, bool visible);
    // Takes every copy of an item out.
    void erase(const MediaItem& item);
    void clear();
    // Room for that many items at once, rather than growing step by step as thousands come.
    void reserve(qsizetype items) { records_.reserve(items); }
    // The item's snapshot or kind changed.
    void refresh(const MediaItem& item);
    void setSelected(const MediaItem& item, bool selected);
    void setVisible(const MediaItem& item, bool visible);
    void setPlan(const KelvoPlan& plan);
    bool contains(const MediaItem& item) const { return records_.contains(&item); }

    qint64 removableFieldCount() const { return removableFields_; }
    qint64 locatedItemCount() const { return located_; }
    qint64 visibleItemCount() const { return visible_; }
    // Held items whose identifier is in the selection.
    qint64 selectedItemCount() const { return selected_.items; }
    // Of the target scope: every item without a selection, else the selected ones.
    Cleanable cleanable(bool selectionEmpty) const;
    // Whether the item has no snapshot or one with a field the plan removes.
    bool isCleanable(const MediaItem& item) const;
    // The distinct identifiers the plan removes from the target scope's items, counted under the
    // category of their first removed field in list order, in display order, categories without one
    // left out. `items` is the held list, walked only for an identifier the plan removes in more than
    // one category (rare: a GIF comment is identity or other by its text).
    QList<CategoryCount> categoryCounts(bool selectionEmpty, const QList<std::shared_ptr<MediaItem>>& items) const;
    // The identifiers of fields of a category in the target scope's items, protected or not.
    QList<QString> identifiers(bool selectionEmpty, MetadataCategory category) const;

private:
    static constexpr int kCategories = int(MetadataCategory::other) + 1;
    // Fields per category: unprotected ones outside a maker note, protected ones, then unprotected
    // ones of a maker note (whether the plan removes those depends on the file's other fields).
    using CategoryFields = std::array<qint32, 3 * kCategories>;
    // Of a maker note's fields, those the plan removes, per category.
    using RemovedNotes = std::array<qint32, kCategories>;

    struct Record {
        int copies = 0;
        QList<MetadataField> fields; // the snapshot's, shared with it
        bool hasSnapshot = false;
        bool located = false;
        RemovalCapability capability = RemovalCapability::unsupported;
        ContainerKind kind = ContainerKind::unknown;
        qint64 unprotected = 0;
        quint32 categories = 0; // a bit per category of an unprotected field
        bool anyProtected = false;
        bool makerNote = false; // a field of a maker note, protected or not
        // The maker-note fields the plan removes from this file (plan_rule::removesField).
        QList<std::pair<QString, MetadataCategory>> removedNotes;
        bool removesAny = false;
        bool selected = false;
        bool visible = false;
        bool cleanable() const { return !hasSnapshot || removesAny; }
    };

    struct Scope {
        qint64 items = 0;
        Cleanable cleanable;
        QHash<QString, CategoryFields> identifiers;
        QHash<QString, RemovedNotes> removedNotes;
        mutable std::optional<QList<CategoryCount>> counts; // until the scope or the plan changes
    };

    void take(const MediaItem& item, Record& record) const;
    bool removesAny(const Record& record) const;
    bool removes(const QString& identifier, MetadataCategory category) const;
    bool removesField(const MetadataField& field, const QList<MetadataField>& fields) const;
    void decideNotes(Record& record) const;
    void count(const Record& record, int sign);
    static void countIn(Scope& scope, const Record& record, int sign);
    static void countNotes(Scope& scope, const Record& record, int sign);
    static void countCleanable(Cleanable& cleanable, const Record& record, int sign);
    const Scope& target(bool selectionEmpty) const { return selectionEmpty ? all_ : selected_; }

    QHash<const MediaItem*, Record> records_;
    Scope all_;
    Scope selected_;
    qint64 removableFields_ = 0;
    qint64 located_ = 0;
    qint64 visible_ = 0;
    KelvoPlan plan_;
    quint32 planCategories_ = 0;
};

} // namespace moltra
