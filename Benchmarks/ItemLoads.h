#pragma once

// Loads as the window's items make them: the snapshot, then the thumbnail.

#include "Moltra/Pipeline/MediaLoader.h"

#include <QUuid>

namespace moltra::bench {

// Reads the source as an item does: its snapshot, then its thumbnail. Whether one was made.
inline QCoro::Task<bool> loadWithThumbnail(MediaLoader* loader, MediaSource source) {
    const MediaLoader::Loaded loaded = co_await loader->load(source);
    std::optional<QSize> size;
    if (loaded.snapshot.pixelWidth && loaded.snapshot.pixelHeight)
        size = QSize(int(*loaded.snapshot.pixelWidth), int(*loaded.snapshot.pixelHeight));
    const std::optional<QImage> thumbnail = co_await loader->itemThumbnail(
        source, QUuid::createUuid(), MediaLoader::decodeEstimate(loaded.kind, loaded.snapshot.byteCount, size));
    co_return thumbnail.has_value();
}

} // namespace moltra::bench
