/*
 * Keeps each text under its key in a hash: a later write replaces the earlier one, and a missing
 * key reads as absent.
 */
#include "Moltra/Platform/InMemoryUserDefaults.h"

namespace moltra {

std::optional<QString> InMemoryUserDefaults::text(const QString& key) const {
    const auto found = values_.constFind(key);
    return found == values_.constEnd() ? std::nullopt : std::optional<QString>(*found);
}

void InMemoryUserDefaults::setText(const QString& key, const QString& value) { values_.insert(key, value); }

void InMemoryUserDefaults::remove(const QString& key) { values_.remove(key); }

} // namespace moltra
