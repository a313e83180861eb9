#pragma once

#include <QDateTime>
#include <QString>
#include <memory>
#include <optional>

namespace moltra {

// Reads dates written in one fixed pattern (ICU pattern syntax) and one fixed locale, strictly:
// every character of the text must be consumed and every field must be in range. A text is read
// as a wall-clock time in the system's current time zone (a change of TZ is followed at once, a
// change of the zone file within a second), so a time that the zone skips does not parse. One
// parser may be shared by several threads.
class FixedDateParser {
public:
    FixedDateParser(const QString& pattern, const char* localeId);
    ~FixedDateParser();
    FixedDateParser(const FixedDateParser&) = delete;
    FixedDateParser& operator=(const FixedDateParser&) = delete;

    // The point in time (in UTC), or nothing when the text does not match the pattern.
    std::optional<QDateTime> parse(const QString& text) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace moltra
