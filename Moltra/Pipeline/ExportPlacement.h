#pragma once

#include <QString>
#include <QUrl>
#include <optional>

namespace moltra {

// Where one cleaned file ended up.
struct ExportPlacement {
    std::optional<QUrl> url; // the file on disk holding the cleaned bytes
    std::optional<QString> photoLibraryIdentifier;
    bool replacedOriginal = false;

    bool operator==(const ExportPlacement&) const = default;
};

} // namespace moltra
