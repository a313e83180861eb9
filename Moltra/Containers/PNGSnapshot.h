#pragma once

#include "Moltra/Containers/PNGDocument.h"
#include "Moltra/Model/MetadataCategory.h"

#include <QByteArrayView>
#include <QString>

namespace moltra {

// The pieces of MetadataSnapshot::fromPNG that tests reach directly.
namespace PNGSnapshot {

// By the first rule the lower-cased keyword meets: xml, creation, date, software, source, gps,
// location; identity otherwise.
MetadataCategory pngTextCategory(const PNGDocument::TextEntry& entry);

// A tIME chunk's UTC moment in the user's time zone and locale; the byte-count text for data
// shorter than 7 bytes or components that form no date (month 13, hour 24 ...).
QString pngTimeValue(QByteArrayView data);

} // namespace PNGSnapshot
} // namespace moltra
