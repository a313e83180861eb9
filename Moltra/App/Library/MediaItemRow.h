#pragma once

#include "Moltra/Model/PrivacyRisk.h"
#include "Moltra/Model/RemovalCapability.h"

#include <QString>
#include <QUuid>
#include <optional>

namespace moltra {

class MediaItem;

// One row of the file table: the values its columns show and sort by, taken from an item as it
// is now. A row's identity is its item's.
//
// What a file holds is known only once it was read: until then (and when reading failed) the row
// has no verdict, so risk, field count, location, format and method are left out rather than
// shown as "Clean", 0, "Unknown" and "Unsupported".
struct MediaItemRow {
    enum class State {
        reading, // no snapshot yet: not read, or being read
        read,    // the item has a snapshot
        failed,  // no snapshot, and reading failed
    };

    QUuid id;
    QString name; // the display name as held (shown through displayText)
    State state = State::reading;
    QString kind; // the container kind's display name ("JPEG", "QuickTime", "Camera RAW"); empty until read
    // The size read; before that the size of the file on disk the model looked up, once it has.
    std::optional<qint64> byteCount;
    qint64 fieldCount = 0;                // unprotected fields of the snapshot; 0 without one
    PrivacyRisk risk = PrivacyRisk::none; // the snapshot's risk, over every field, protected ones too
    bool hasLocation = false;             // the snapshot has a coordinate
    RemovalCapability capability = RemovalCapability::unsupported;
    // The outcome's title; without one "Reading…" until read, "Failed" when reading failed; else empty.
    QString status;
    // Why, as the pipeline put it: a skipped or failed outcome's reason, else a failed read's error.
    QString statusDetail;
    bool isFailure = false; // the status says a failure: a failed read or a failed outcome

    // The row of an item. Localized texts are made here, in the current language.
    static MediaItemRow make(const MediaItem& item);

    bool isRead() const { return state == State::read; }

    bool operator==(const MediaItemRow&) const = default;
};

} // namespace moltra
