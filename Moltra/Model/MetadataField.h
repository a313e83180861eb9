#pragma once

#include "Moltra/Model/MetadataBlockKind.h"
#include "Moltra/Model/MetadataCategory.h"

#include <QString>
#include <optional>

namespace moltra {

// One piece of metadata. Plans refer to it by `identifier`, which need not be unique in a snapshot.
struct MetadataField {
    QString identifier;
    QString label;
    QString displayValue;
    MetadataCategory category = MetadataCategory::other;
    MetadataBlockKind block = MetadataBlockKind::containerOther;
    std::optional<qint64> byteSize;
    std::optional<QString> note;
    bool isProtected = false;

    bool operator==(const MetadataField&) const = default;
    const QString& id() const { return identifier; }
};

size_t qHash(const MetadataField& field, size_t seed = 0);

} // namespace moltra
