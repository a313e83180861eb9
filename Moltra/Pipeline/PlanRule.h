#pragma once

#include "Moltra/Model/MetadataCategory.h"

#include <QHash>
#include <QSet>
#include <QString>

namespace moltra::plan_rule {

// Whether a plan removes one field: its override when there is one, else its category.
inline bool removes(const QString& identifier, MetadataCategory category, const QSet<MetadataCategory>& categories,
                    const QHash<QString, bool>& overrides) {
    const auto decision = overrides.constFind(identifier);
    if (decision != overrides.constEnd())
        return *decision;
    return categories.contains(category);
}

} // namespace moltra::plan_rule
