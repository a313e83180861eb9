#pragma once

#include "Moltra/Model/PrivacyRisk.h"
#include "Moltra/Model/RemovalCapability.h"

#include <QString>
#include <QUuid>

namespace moltra {

class MediaItem;

// One row of the file table: the values its columns show and sort by, taken from an item as it
// is now. A row's identity is its item's.
struct MediaItemRow {
    QUuid id;
    QString name;                         // the display name as held (shown through displayText)
    QString kind;                         // the container kind's display name: "JPEG", "QuickTime", "Camera RAW"
    qint64 byteCount = 0;                 // 0 until the file was read
    qint64 fieldCount = 0;                // unprotected fields of the snapshot; 0 without one
    PrivacyRisk risk = PrivacyRisk::none; // the snapshot's risk, over every field, protected ones too
    bool hasLocation = false;             // the snapshot has a coordinate
    RemovalCapability capability = RemovalCapability::unsupported;
    QString status; // the outcome's title; "Reading…" without outcome and snapshot; else empty

    // The row of an item. Localized texts are made here, in the current language.
    static MediaItemRow make(const MediaItem& item);

    bool operator==(const MediaItemRow&) const = default;
};

} // namespace moltra
