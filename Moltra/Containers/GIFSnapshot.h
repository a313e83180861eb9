#pragma once

#include "Moltra/Containers/GIFDocument.h"
#include "Moltra/Model/MetadataField.h"

namespace moltra {

// The pieces of MetadataSnapshot::fromGIF that tests reach directly.
namespace GIFSnapshot {

// The field of a comment or application extension. The animation control blocks (NETSCAPE,
// ANIMEXTS) are kept by every cleaning, so their fields are protected.
MetadataField gifField(const GIFDocument::Annotation& annotation);

// The identifier of a comment or application extension's field: "gif.comment" for every comment,
// "gif.application." and the application's identifier for an application extension. It names the
// kind of block, not its position, so removing one block does not rename those after it.
QString fieldIdentifier(quint8 label, const std::optional<QString>& applicationIdentifier);

// The packet of the first XMP extension that holds properties, and that block: it is listed and
// cleaned property by property like any packet. Nothing when no XMP extension holds properties.
struct XMPExtension {
    const GIFDocument::Block::ExtensionBlock* block = nullptr;
    QString text;
};
std::optional<XMPExtension> xmpExtension(const GIFDocument& document);

} // namespace GIFSnapshot
} // namespace moltra
