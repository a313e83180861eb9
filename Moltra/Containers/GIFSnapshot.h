#pragma once

#include "Moltra/Containers/GIFDocument.h"
#include "Moltra/Model/MetadataField.h"

namespace moltra {

// The pieces of MetadataSnapshot::fromGIF that tests reach directly.
namespace GIFSnapshot {

// The field of the annotation at `index` among the document's annotations. The animation
// control blocks (NETSCAPE, ANIMEXTS) are kept by every cleaning, so their fields are protected.
MetadataField gifField(qint64 index, const GIFDocument::Annotation& annotation);

} // namespace GIFSnapshot
} // namespace moltra
