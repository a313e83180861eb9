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
    row.kind = displayName(item.kind());
    row.byteCount = item.byteCount();
    if (const std::optional<MetadataSnapshot>& snapshot = item.snapshot()) {
        row.fieldCount = std::count_if(snapshot->fields.begin(), snapshot->fields.end(),
                                       [](const MetadataField& field) { return !field.isProtected; });
        row.risk = snapshot->risk();
        row.hasLocation = snapshot->coordinate.has_value();
        row.capability = snapshot->capability;
    }
    if (item.outcome())
        row.status = title(item.outcome()->status);
    else if (!item.snapshot())
        row.status = L10n::text(QStringLiteral("ui.mac.reading"), QStringLiteral("Reading\u2026"));
    return row;
}

} // namespace moltra
