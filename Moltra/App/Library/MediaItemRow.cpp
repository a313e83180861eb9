#include "Moltra/App/Library/MediaItemRow.h"

#include "Moltra/Model/ContainerKind.h"
#include "Moltra/Pipeline/MediaItem.h"
#include "Moltra/Platform/FileNames.h"
#include "Moltra/Platform/Localization.h"

#include <QFileInfo>
#include <algorithm>

namespace moltra {
namespace {

// The size of the file behind a source not read yet: what the list can say of it at once. Only
// a regular file has one (a folder's is no size of anything it would clean); a photo-library
// asset is sized when it is read.
std::optional<qint64> sizeOnDisk(const MediaSource& source) {
    const QUrl* url = nullptr;
    if (const auto* file = source.as<MediaSource::File>())
        url = &file->url;
    else if (const auto* copy = source.as<MediaSource::TemporaryCopy>())
        url = &copy->url;
    if (!url || !url->isLocalFile())
        return std::nullopt;
    const QFileInfo info(FileNames::localPath(*url));
    if (!info.isFile())
        return std::nullopt;
    return info.size();
}

} // namespace

MediaItemRow MediaItemRow::make(const MediaItem& item) {
    MediaItemRow row;
    row.id = item.id();
    row.name = item.displayName();
    if (const std::optional<MetadataSnapshot>& snapshot = item.snapshot()) {
        row.state = State::read;
        row.kind = displayName(item.kind());
        row.byteCount = item.byteCount();
        row.fieldCount = std::count_if(snapshot->fields.begin(), snapshot->fields.end(),
                                       [](const MetadataField& field) { return !field.isProtected; });
        row.risk = snapshot->risk();
        row.hasLocation = snapshot->coordinate.has_value();
        row.capability = snapshot->capability;
    } else {
        row.state = item.loadState().kind == MediaItem::LoadState::Kind::failed ? State::failed : State::reading;
        row.byteCount = item.byteCount() > 0 ? std::optional(item.byteCount()) : sizeOnDisk(item.source());
    }
    using Kind = KelvoOutcome::Status::Kind;
    if (const std::optional<KelvoOutcome>& outcome = item.outcome()) {
        row.status = title(outcome->status);
        if (outcome->status.kind == Kind::skipped || outcome->status.kind == Kind::failed)
            row.statusDetail = outcome->status.reason;
        row.isFailure = outcome->status.kind == Kind::failed;
    } else if (row.state == State::failed) {
        row.status = title(KelvoOutcome::Status::failed({}));
        row.statusDetail = item.loadState().message;
        row.isFailure = true;
    } else if (row.state == State::reading) {
        row.status = L10n::text(QStringLiteral("ui.mac.reading"), QStringLiteral("Reading\u2026"));
    }
    return row;
}

} // namespace moltra
