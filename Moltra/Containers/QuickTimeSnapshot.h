#pragma once

#include "Moltra/Containers/ISOBMFFDocument.h"
#include "Moltra/Model/GeoCoordinate.h"

#include <QString>
#include <functional>
#include <optional>

namespace moltra {

// The pieces of MetadataSnapshot::fromQuickTime that tests and other builders reach directly.
namespace QuickTimeSnapshot {

// The visitor fromQuickTime hands to ISOBMFFDocument::walkBoxes: collects every box's entries into
// `entries`, which must outlive the visitor. The parent type is not looked at.
ISOBMFFDocument::BoxVisitor quickTimeEntryVisitor(QList<ISOBMFFDocument::QuickTimeEntry>& entries);

// A position from an ISO 6709 text ("+37.3349-122.0090+010.000/"): signed latitude and longitude
// at the start, an optional signed altitude in metres, anything after them ignored. Nothing for a
// text that does not start that way, a latitude beyond 90, a longitude beyond 180, or 0, 0.
std::optional<GeoCoordinate> iso6709Coordinate(const QString& text);

} // namespace QuickTimeSnapshot
} // namespace moltra
