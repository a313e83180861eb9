#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace moltra {

// The few values the application keeps between launches, by key. Every value is kept as text, so
// a store holds exactly what a person could write into its file; the typed reads answer nothing
// for a value that does not read as their type. Used on the GUI thread.
class UserDefaults {
public:
    virtual ~UserDefaults() = default;

    virtual std::optional<QString> text(const QString& key) const = 0;
    virtual void setText(const QString& key, const QString& value) = 0;
    virtual void remove(const QString& key) = 0;

    // A decimal integer; nothing for an absent key or any other text.
    std::optional<qint64> integer(const QString& key) const;
    void setInteger(const QString& key, qint64 value);

    // Kept as ISO 8601 text in UTC with milliseconds ("2024-05-01T09:30:00.000Z"); any ISO 8601
    // text with a zone reads back, in UTC. Nothing for an absent key, another text or a date
    // without a zone (its instant is unknown).
    std::optional<QDateTime> date(const QString& key) const;
    void setDate(const QString& key, const QDateTime& value);
};

} // namespace moltra
