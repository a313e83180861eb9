/*
 * Hashes a PDF revision over the same members its defaulted equality compares, so equal revisions
 * hash equal.
 */
#include "Moltra/Model/PDFRevision.h"

namespace moltra {

size_t qHash(const PDFRevision& r, size_t seed) {
    QtPrivate::QHashCombine combine;
    // Mixes in a presence flag before the value, so an absent author and an empty one feed
    // different input.
    auto optional = [&](const auto& value) {
        seed = combine(seed, value.has_value() ? 1 : 0);
        if (value)
            seed = combine(seed, *value);
    };
    seed = combine(seed, r.number);
    seed = combine(seed, r.byteLength);
    seed = combine(seed, r.pageCount);
    optional(r.savedDate);
    optional(r.author);
    optional(r.title);
    optional(r.producer);
    for (const QString& line : r.removedText)
        seed = combine(seed, line);
    seed = combine(seed, r.removedLineCount);
    return seed;
}

} // namespace moltra
