#pragma once

#include "Moltra/Model/MetadataField.h"

#include <QString>

namespace moltra {

// A field a rewriter kept although the block holding it would otherwise have gone, with the
// sentence that tells the user why.
struct RetainedField {
    MetadataField field;
    QString reason;

    bool operator==(const RetainedField&) const = default;
};

inline size_t qHash(const RetainedField& retained, size_t seed = 0) {
    return qHashMulti(seed, retained.field, retained.reason);
}

} // namespace moltra
