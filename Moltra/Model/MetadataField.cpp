/*
 * Hashes a metadata field over the same members its defaulted equality compares, so equal fields
 * hash equal.
 */
#include "Moltra/Model/MetadataField.h"

namespace moltra {

size_t qHash(const MetadataField& f, size_t seed) {
    QtPrivate::QHashCombine combine;
    seed = combine(seed, f.identifier);
    seed = combine(seed, f.label);
    seed = combine(seed, f.displayValue);
    seed = combine(seed, f.category);
    seed = combine(seed, f.block);
    // The presence flag goes in first, so an absent size feeds different input than a size of 0.
    seed = combine(seed, f.byteSize.has_value() ? 1 : 0);
    if (f.byteSize)
        seed = combine(seed, *f.byteSize);
    seed = combine(seed, f.note.has_value() ? 1 : 0);
    if (f.note)
        seed = combine(seed, *f.note);
    seed = combine(seed, f.isProtected);
    return seed;
}

} // namespace moltra
