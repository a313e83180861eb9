#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace moltra {

// One pattern for every enumeration without payload: free functions beside the enum.
//   rawValue(e)                 the raw value (a text, or an integer where the type says so)
//   fromRawValue<E>(raw)        the case for a raw value, or nothing
//   allCases<E>()               every case in declaration order
//   title(e), explanation(e)    user-visible texts where the type has them
// Each enum specialises the templates it supports; the rest stay undefined.
template <typename E>
std::optional<E> fromRawValue(const QString& raw);

template <typename E>
std::optional<E> fromRawValue(int raw);

template <typename E>
QList<E> allCases();

} // namespace moltra
