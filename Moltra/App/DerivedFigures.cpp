/*
 * Keeps running sums over the held items by adding and subtracting whole records. Each item has
 * one record, a cached reading of its snapshot together with the plan's decisions on it. A change
 * takes the record's old share out of the sums, alters the record and puts the new share in, which
 * balances only if the subtraction runs while the record still holds what was added. A plan change
 * redoes the decisions but leaves the identifier tables alone; category counts are worked out from
 * those tables on demand and cached per scope.
 */
#include "Moltra/App/DerivedFigures.h"

#include "Moltra/Pipeline/MediaItem.h"
#include "Moltra/Pipeline/PlanRule.h"

#include <algorithm>
#include <bit>

namespace moltra {
namespace {

// Category 3 gives 1u << 3, which is 8. The masks have 32 bits, so a category's value must stay
// below 32.
quint32 bit(MetadataCategory category) { return 1u << int(category); }

} // namespace

// --- Items --------------------------------------------------------------------------------------

void DerivedFigures::take(const MediaItem& item, Record& record) const {
    // Sets again all that comes from the item or the plan, since the record may hold an earlier
    // reading. It leaves copies, selected and visible as they are, so refresh keeps them.
    const std::optional<MetadataSnapshot>& snapshot = item.snapshot();
    record.kind = item.kind();
    record.hasSnapshot = snapshot.has_value();
    record.fields = snapshot ? snapshot->fields : QList<MetadataField>();
    record.located = snapshot && snapshot->coordinate.has_value();
    record.capability = snapshot ? snapshot->capability : RemovalCapability::unsupported;
    record.unprotected = 0;
    record.categories = 0;
    record.anyProtected = false;
    record.makerNote = false;
    for (const MetadataField& field : std::as_const(record.fields)) {
        // Tested before the protected branch skips the rest, so a maker note with only protected
        // fields still sets the flag.
        record.makerNote = record.makerNote || field.block == MetadataBlockKind::makerNote;
        if (field.isProtected) {
            record.anyProtected = true;
            continue;
        }
        ++record.unprotected;
        record.categories |= bit(field.category);
    }
    // Both decisions read the flags and the mask the loop has gathered, so they come after it.
    decideNotes(record);
    record.removesAny = removesAny(record);
}

void DerivedFigures::decideNotes(Record& record) const {
    record.removedNotes.clear();
    if (!record.makerNote)
        return;
    // One entry per field, not per identifier: an identifier removed twice in a file is listed
    // twice, and countNotes adds and subtracts it twice.
    for (const MetadataField& field : std::as_const(record.fields))
        if (field.block == MetadataBlockKind::makerNote && removesField(field, record.fields))
            record.removedNotes.append({field.identifier, field.category});
}

void DerivedFigures::insert(const MediaItem& item, bool selected, bool visible) {
    // The key is the item's address, so an item has to be erased before its object is destroyed; a
    // later object at the same address would find the old record.
    Record& record = records_[&item];
    // Only the first copy reads the item. For a repeat, the selected and visible arguments are
    // ignored and the record's own flags count.
    if (record.copies == 0) {
        take(item, record);
        record.selected = selected;
        record.visible = visible;
    }
    ++record.copies;
    count(record, 1);
}

void DerivedFigures::erase(const MediaItem& item) {
    const auto found = records_.find(&item);
    if (found == records_.end())
        return;
    // Takes all copies out at once: an item inserted twice with 5 unprotected fields lowers
    // removableFields_ by 10.
    count(*found, -found->copies);
    records_.erase(found);
}

void DerivedFigures::clear() {
    // The plan and its mask stay, so items inserted afterwards are still judged by the current
    // plan.
    records_.clear();
    all_ = Scope();
    selected_ = Scope();
    removableFields_ = 0;
    located_ = 0;
    visible_ = 0;
}

void DerivedFigures::refresh(const MediaItem& item) {
    const auto found = records_.find(&item);
    if (found == records_.end())
        return;
    // Has to run before take, which overwrites the fields this subtraction walks.
    count(*found, -found->copies);
    take(item, *found);
    count(*found, found->copies);
}

void DerivedFigures::setSelected(const MediaItem& item, bool selected) {
    // An unchanged flag returns early, since counting the same selection twice would unbalance the
    // selected scope. The scope of all items does not depend on the flag and is not touched.
    const auto found = records_.find(&item);
    if (found == records_.end() || found->selected == selected)
        return;
    found->selected = selected;
    countIn(selected_, *found, selected ? found->copies : -found->copies);
}

void DerivedFigures::setVisible(const MediaItem& item, bool visible) {
    const auto found = records_.find(&item);
    if (found == records_.end() || found->visible == visible)
        return;
    found->visible = visible;
    visible_ += visible ? found->copies : -found->copies;
}

// --- The plan -------------------------------------------------------------------------------------

void DerivedFigures::setPlan(const KelvoPlan& plan) {
    plan_ = plan;
    // The mask and plan_ are both in place before the loop, because the decisions below read them.
    planCategories_ = 0;
    for (const MetadataCategory category : plan_.categories)
        planCategories_ |= bit(category);
    // The cleanable figures start from zero and the loop adds each record back, whereas the
    // maker-note tables are corrected record by record.
    all_.cleanable = {};
    selected_.cleanable = {};
    all_.counts.reset();
    selected_.counts.reset();
    for (Record& record : records_) {
        if (record.makerNote) {
            // The old list leaves the tables before decideNotes replaces it; otherwise its counts
            // would stay behind with nothing left to subtract them.
            countNotes(all_, record, -record.copies);
            if (record.selected)
                countNotes(selected_, record, -record.copies);
            decideNotes(record);
            countNotes(all_, record, record.copies);
            if (record.selected)
                countNotes(selected_, record, record.copies);
        }
        record.removesAny = removesAny(record);
        // Only the cleanable figures depend on the plan; the identifier tables do not.
        countCleanable(all_.cleanable, record, record.copies);
        if (record.selected)
            countCleanable(selected_.cleanable, record, record.copies);
    }
}

bool DerivedFigures::removes(const QString& identifier, MetadataCategory category) const {
    // An override settles the matter in both directions: it can keep a field of a removed category
    // or remove one of a kept category.
    if (!plan_.fieldOverrides.isEmpty()) {
        const auto decision = plan_.fieldOverrides.constFind(identifier);
        if (decision != plan_.fieldOverrides.constEnd())
            return *decision;
    }
    return (planCategories_ & bit(category)) != 0;
}

bool DerivedFigures::removesField(const MetadataField& field, const QList<MetadataField>& fields) const {
    // A maker-note field is judged together with the file's other fields, hence the whole list.
    // For other fields protection wins even over an override.
    if (field.block == MetadataBlockKind::makerNote)
        return plan_rule::removesField(field, fields, plan_.categories, plan_.fieldOverrides);
    return !field.isProtected && removes(field.identifier, field.category);
}

bool DerivedFigures::removesAny(const Record& record) const {
    if (!record.hasSnapshot)
        return false;
    // Without overrides a maker note goes only with a field the plan removes by its category.
    if (plan_.fieldOverrides.isEmpty() && !record.makerNote)
        return (record.categories & planCategories_) != 0;
    return std::any_of(record.fields.begin(), record.fields.end(),
                       [&](const MetadataField& field) { return removesField(field, record.fields); });
}

// --- Sums ---------------------------------------------------------------------------------------

void DerivedFigures::count(const Record& record, int sign) {
    // Despite its name, sign is a signed number of copies: 1 from insert, plus or minus the copies
    // elsewhere. This sum takes unprotected fields whatever the plan says.
    removableFields_ += sign * record.unprotected;
    located_ += record.located ? sign : 0;
    visible_ += record.visible ? sign : 0;
    countIn(all_, record, sign);
    if (record.selected)
        countIn(selected_, record, sign);
}

void DerivedFigures::countCleanable(Cleanable& cleanable, const Record& record, int sign) {
    if (!record.cleanable())
        return;
    // An unread item counts here and, by its kind, perhaps among the PDFs, but not in the two
    // figures that need a snapshot's capability.
    cleanable.items += sign;
    if (record.hasSnapshot && record.capability == RemovalCapability::protectedFormat)
        cleanable.rawFiles += sign;
    if (record.hasSnapshot && record.capability == RemovalCapability::reencodeOnly)
        cleanable.reencodeOnly += sign;
    if (record.kind == ContainerKind::pdf)
        cleanable.pdfs += sign;
}

void DerivedFigures::countIn(Scope& scope, const Record& record, int sign) {
    scope.items += sign;
    countCleanable(scope.cleanable, record, sign);
    // A record without fields changes neither table, so the cached category counts stay valid.
    if (record.unprotected == 0 && !record.anyProtected)
        return;
    scope.counts.reset();
    for (const MetadataField& field : record.fields) {
        const auto found = scope.identifiers.find(field.identifier);
        CategoryFields& perCategory =
            found != scope.identifiers.end() ? *found : *scope.identifiers.insert(field.identifier, CategoryFields{});
        // Protection is tested first, so a protected maker-note field goes to slot 1, not 2. The
        // index is the category plus the slot times kCategories: category 2 in slot 1 sits at
        // kCategories + 2.
        const int slot = field.isProtected ? 1 : field.block == MetadataBlockKind::makerNote ? 2 : 0;
        perCategory[int(field.category) + slot * kCategories] += sign;
    }
    countNotes(scope, record, sign);
    if (sign > 0)
        return;
    // Identifiers no item carries any more go, so that the table holds what the items hold.
    for (const MetadataField& field : record.fields) {
        // Looked up again for each field, as an earlier field with the same identifier may already
        // have erased the entry.
        const auto found = scope.identifiers.find(field.identifier);
        if (found != scope.identifiers.end()
            && std::all_of(found->begin(), found->end(), [](qint32 fields) { return fields == 0; }))
            scope.identifiers.erase(found);
    }
}

void DerivedFigures::countNotes(Scope& scope, const Record& record, int sign) {
    if (record.removedNotes.isEmpty())
        return;
    // Reset here as well, because setPlan calls this without going through countIn.
    scope.counts.reset();
    for (const auto& [identifier, category] : record.removedNotes)
        scope.removedNotes[identifier][int(category)] += sign;
    if (sign > 0)
        return;
    for (const auto& [identifier, category] : record.removedNotes) {
        const auto found = scope.removedNotes.find(identifier);
        if (found != scope.removedNotes.end()
            && std::all_of(found->begin(), found->end(), [](qint32 fields) { return fields == 0; }))
            scope.removedNotes.erase(found);
    }
}

// --- Queries ------------------------------------------------------------------------------------

DerivedFigures::Cleanable DerivedFigures::cleanable(bool selectionEmpty) const {
    return target(selectionEmpty).cleanable;
}

bool DerivedFigures::isCleanable(const MediaItem& item) const {
    const auto found = records_.constFind(&item);
    // An item that is not held is not cleanable.
    return found != records_.constEnd() && found->cleanable();
}

QList<DerivedFigures::CategoryCount> DerivedFigures::categoryCounts(
    bool selectionEmpty, const QList<std::shared_ptr<MediaItem>>& items) const {
    const Scope& scope = target(selectionEmpty);
    if (scope.counts)
        return *scope.counts;
    std::array<qint64, kCategories> perCategory{};
    for (auto it = scope.identifiers.constBegin(); it != scope.identifiers.constEnd(); ++it) {
        quint32 removed = 0;
        // Reads only the first slot, the unprotected fields outside maker notes, where identifier
        // and category are enough to decide.
        for (int c = 0; c < kCategories; ++c)
            if (it.value()[c] > 0 && removes(it.key(), MetadataCategory(c)))
                removed |= 1u << c;
        // Maker-note fields were decided file by file, so a positive count here already means
        // removed.
        if (const auto notes = scope.removedNotes.constFind(it.key()); notes != scope.removedNotes.constEnd())
            for (int c = 0; c < kCategories; ++c)
                if ((*notes)[c] > 0)
                    removed |= 1u << c;
        if (removed == 0)
            continue;
        // One bit means one category, and its position is the index: 0b1000 gives 3. The
        // identifier adds one however many fields carry it.
        if (std::has_single_bit(removed)) {
            ++perCategory[std::countr_zero(removed)];
            continue;
        }
        // Removed under several categories: the first removed field in list order names it.
        const auto first = [&]() -> std::optional<MetadataCategory> {
            // The order of items decides the category here, and items outside the scope are passed
            // over so that they cannot name it.
            for (const std::shared_ptr<MediaItem>& item : items) {
                const auto record = records_.constFind(item.get());
                if (record == records_.constEnd() || (!selectionEmpty && !record->selected))
                    continue;
                for (const MetadataField& field : record->fields)
                    if (field.identifier == it.key() && removesField(field, record->fields))
                        return field.category;
            }
            return std::nullopt;
        }();
        // If no item in the list yields a removed field, the identifier is left out of the counts.
        if (first)
            ++perCategory[int(*first)];
    }
    QList<CategoryCount> counts;
    for (const MetadataCategory category : metadataCategoryDisplayOrder())
        if (perCategory[int(category)] > 0)
            counts.append({category, perCategory[int(category)]});
    scope.counts = counts;
    return counts;
}

QList<QString> DerivedFigures::identifiers(bool selectionEmpty, MetadataCategory category) const {
    QList<QString> found;
    const Scope& scope = target(selectionEmpty);
    // Checks the category in all three slots without asking the plan. The result follows the
    // hash's order, which is not sorted.
    for (auto it = scope.identifiers.constBegin(); it != scope.identifiers.constEnd(); ++it)
        if (it.value()[int(category)] > 0 || it.value()[kCategories + int(category)] > 0
            || it.value()[2 * kCategories + int(category)] > 0)
            found.append(it.key());
    return found;
}

} // namespace moltra
