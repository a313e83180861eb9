/*
 * Condenses an item's current state into the plain values a table row shows and sorts by. The
 * snapshot decides the state and the verdict values, and the outcome, if there is one, decides the
 * status ahead of the load state. The result is a copy, so it must be made again when the item or
 * the language changes.
 */
#include "Moltra/App/Library/MediaItemRow.h"

#include "Moltra/Model/ContainerKind.h"
#include "Moltra/Pipeline/MediaItem.h"
#include "Moltra/Platform/Localization.h"

#include <algorithm>

namespace moltra {

MediaItemRow MediaItemRow::make(const MediaItem& item) {
    MediaItemRow row;
    row.id = item.id();
    row.name = item.displayName();
    if (const std::optional<MetadataSnapshot>& snapshot = item.snapshot()) {
        row.state = State::read;
        row.kind = displayName(item.kind());
        row.byteCount = item.byteCount();
        // Protected fields are left out: five fields with two protected give 3.
        row.fieldCount = std::count_if(snapshot->fields.begin(), snapshot->fields.end(),
                                       [](const MetadataField& field) { return !field.isProtected; });
        row.risk = snapshot->risk();
        row.hasLocation = snapshot->coordinate.has_value();
        row.capability = snapshot->capability;
    } else {
        // Any load state other than failed counts as still reading.
        row.state = item.loadState().kind == MediaItem::LoadState::Kind::failed ? State::failed : State::reading;
        // Until it is read, the size on disk the model looked up for it (AppModel::addSources).
        if (item.byteCount() > 0)
            row.byteCount = item.byteCount();
    }
    using Kind = KelvoOutcome::Status::Kind;
    if (const std::optional<KelvoOutcome>& outcome = item.outcome()) {
        row.status = title(outcome->status);
        if (outcome->status.kind == Kind::skipped || outcome->status.kind == Kind::failed)
            row.statusDetail = outcome->status.reason;
        row.isFailure = outcome->status.kind == Kind::failed;
    } else if (row.state == State::failed) {
        // Only the title is wanted here, hence the empty reason; the real one comes from the load
        // state.
        row.status = title(KelvoOutcome::Status::failed({}));
        row.statusDetail = item.loadState().message;
        row.isFailure = true;
    } else if (row.state == State::reading) {
        row.status = L10n::text(QStringLiteral("ui.mac.reading"), QStringLiteral("Reading\u2026"));
    }
    return row;
}

} // namespace moltra
