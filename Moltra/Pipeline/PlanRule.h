#pragma once

#include "Moltra/Model/MetadataCategory.h"
#include "Moltra/Model/MetadataSnapshot.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <algorithm>

namespace moltra::plan_rule {

// Whether a plan removes one field: its override when there is one, else its category.
inline bool removes(const QString& identifier, MetadataCategory category, const QSet<MetadataCategory>& categories,
                    const QHash<QString, bool>& overrides) {
    const auto decision = overrides.constFind(identifier);
    if (decision != overrides.constEnd())
        return *decision;
    return categories.contains(category);
}

// Whether a plan removes one field of a file whose fields are `fields`. A maker note cannot be
// edited inside, so it goes whole when the plan removes an owner's name or serial number read
// from it, or the field that stands for what of it could not be read (both are identity); a note
// the user chose to keep keeps those too, unless one of them was chosen itself.
inline bool removesField(const MetadataField& field, const QList<MetadataField>& fields,
                         const QSet<MetadataCategory>& categories, const QHash<QString, bool>& overrides) {
    if (field.isProtected)
        return false;
    const bool own = removes(field.identifier, field.category, categories, overrides);
    if (field.block != MetadataBlockKind::makerNote)
        return own;
    bool held = false;
    bool chosen = false;
    QList<const MetadataField*> notes;
    for (const MetadataField& other : fields) {
        if (MetadataSnapshot::isMakerNoteField(other.identifier)) {
            if (removes(other.identifier, other.category, categories, overrides)) {
                held = true;
                chosen = chosen || overrides.value(other.identifier, false);
            }
        } else if (other.block == MetadataBlockKind::makerNote && !other.isProtected) {
            notes.append(&other);
        }
    }
    const bool noteKeptByChoice = std::any_of(notes.cbegin(), notes.cend(), [&](const MetadataField* note) {
        return !removes(note->identifier, note->category, categories, overrides)
               && overrides.contains(note->identifier);
    });
    if (MetadataSnapshot::isMakerNoteField(field.identifier))
        return own && (chosen || !noteKeptByChoice);
    return own || (held && (chosen || !overrides.contains(field.identifier)));
}

} // namespace moltra::plan_rule
