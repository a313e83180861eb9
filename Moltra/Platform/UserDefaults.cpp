/*
 * Typed values over a plain text store: the setters format a value and pass it to setText(), and
 * the getters parse what text() returns, so a subclass supplies just the text operations.
 */
#include "Moltra/Platform/UserDefaults.h"

#include <QTimeZone>

namespace moltra {

std::optional<qint64> UserDefaults::integer(const QString& key) const {
    const std::optional<QString> stored = text(key);
    if (!stored)
        return std::nullopt;
    bool ok = false;
    // A number outside the 64-bit range also clears `ok`.
    const qint64 value = stored->toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

void UserDefaults::setInteger(const QString& key, qint64 value) { setText(key, QString::number(value)); }

std::optional<QDateTime> UserDefaults::date(const QString& key) const {
    const std::optional<QString> stored = text(key);
    if (!stored)
        return std::nullopt;
    const QDateTime parsed = QDateTime::fromString(*stored, Qt::ISODateWithMs);
    // Without a zone the text names a wall-clock time, not an instant.
    if (!parsed.isValid() || parsed.timeSpec() == Qt::LocalTime)
        return std::nullopt;
    // An offset is converted: 09:30+02:00 comes back as 07:30 UTC.
    return parsed.toUTC();
}

void UserDefaults::setDate(const QString& key, const QDateTime& value) {
    setText(key, value.toUTC().toString(Qt::ISODateWithMs));
}

} // namespace moltra
