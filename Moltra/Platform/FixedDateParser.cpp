#include "Moltra/Platform/FixedDateParser.h"

#include "Moltra/Platform/IcuSupport.h"

#include <QTimeZone>
#include <chrono>
#include <mutex>
#include <optional>
#include <unicode/calendar.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

namespace moltra {

struct FixedDateParser::Impl {
    // ICU formats keep parse state, so concurrent parses take turns.
    std::mutex mutex;
    std::unique_ptr<icu::SimpleDateFormat> format;
    QByteArray zoneId;
    // Asking the system for its zone reads the file system, so it is asked again only when TZ
    // changes or a second has passed: a change of the system's zone file is noticed within a second.
    std::optional<std::chrono::steady_clock::time_point> zoneCheckedAt;
    QByteArray zoneVariable;
    // Set when ICU does not know the system zone (a POSIX TZ rule such as
    // "CET-1CEST,M3.5.0,M10.5.0/3", or a zone newer than ICU's data): ICU then reads the
    // wall-clock fields in GMT and Qt, which knows every zone the system knows, places them.
    std::optional<QTimeZone> wallClockZone;
    // Set for the EXIF pattern: a text with every digit in place is read by hand and placed by a
    // copy of the format's calendar, skipping ICU's number parsing, most of the cost of a parse.
    bool readsDigitsByHand = false;
    std::unique_ptr<icu::Calendar> calendar;
};

namespace {

// "dddd:dd:dd dd:dd:dd" with every field in range, placed by the calendar; anything else is
// left to the format, which gives the same answer, only slower.
std::optional<UDate> readExifDigits(icu::Calendar& calendar, const QString& text) {
    static constexpr char layout[] = "dddd:dd:dd dd:dd:dd";
    if (text.size() != qsizetype(sizeof layout - 1))
        return std::nullopt;
    int values[6] = {};
    int field = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (layout[i] == 'd') {
            if (c < u'0' || c > u'9')
                return std::nullopt;
            values[field] = values[field] * 10 + (c - u'0');
        } else if (c != char16_t(layout[i])) {
            return std::nullopt;
        } else {
            ++field;
        }
    }
    const auto [year, month, day, hour, minute, second] = values;
    if (year < 1900 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    calendar.clear();
    calendar.set(year, month - 1, day, hour, minute, second);
    UErrorCode status = U_ZERO_ERROR;
    const UDate date = calendar.getTime(status);
    if (U_FAILURE(status))
        return std::nullopt;
    return date;
}

} // namespace

FixedDateParser::FixedDateParser(const QString& pattern, const char* localeId) : d(std::make_unique<Impl>()) {
    UErrorCode status = U_ZERO_ERROR;
    d->format =
        std::make_unique<icu::SimpleDateFormat>(icu_support::toUnicodeString(pattern), icu::Locale(localeId), status);
    if (U_FAILURE(status))
        d->format.reset();
    else
        d->format->setLenient(false);
    d->readsDigitsByHand = d->format && pattern == QLatin1StringView("yyyy:MM:dd HH:mm:ss");
}

FixedDateParser::~FixedDateParser() = default;

std::optional<QDateTime> FixedDateParser::parse(const QString& text) const {
    std::lock_guard lock(d->mutex);
    if (!d->format || text.isEmpty())
        return std::nullopt;
    const auto now = std::chrono::steady_clock::now();
    QByteArray variable = qgetenv("TZ");
    const bool recheck =
        !d->zoneCheckedAt || now - *d->zoneCheckedAt >= std::chrono::seconds(1) || variable != d->zoneVariable;
    const QByteArray zone = recheck ? QTimeZone::systemTimeZoneId() : d->zoneId;
    if (recheck) {
        d->zoneCheckedAt = now;
        d->zoneVariable = std::move(variable);
    }
    if (recheck && (zone != d->zoneId || zone.isEmpty())) {
        icu::TimeZone* icuZone = zone.isEmpty()
                                     ? icu::TimeZone::detectHostTimeZone()
                                     : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone.constData()));
        d->wallClockZone.reset();
        if (!zone.isEmpty() && *icuZone == icu::TimeZone::getUnknown()) {
            const QTimeZone qtZone(zone);
            if (qtZone.isValid()) {
                delete icuZone;
                icuZone = icu::TimeZone::getGMT()->clone();
                d->wallClockZone = qtZone;
            }
        }
        d->format->adoptTimeZone(icuZone);
        d->zoneId = zone;
        if (d->readsDigitsByHand)
            d->calendar.reset(d->format->getCalendar()->clone());
    }
    std::optional<UDate> date = d->calendar ? readExifDigits(*d->calendar, text) : std::nullopt;
    if (!date) {
        const icu::UnicodeString input = icu_support::toUnicodeString(text);
        icu::ParsePosition position(0);
        date = d->format->parse(input, position);
        if (position.getErrorIndex() >= 0 || position.getIndex() != input.length())
            return std::nullopt;
    }
    const QDateTime instant = QDateTime::fromMSecsSinceEpoch(qint64(*date), QTimeZone::utc());
    if (!d->wallClockZone)
        return instant;
    const QDateTime wallClock(instant.date(), instant.time(), *d->wallClockZone);
    if (!wallClock.isValid() || wallClock.date() != instant.date() || wallClock.time() != instant.time())
        return std::nullopt; // a time the zone skips
    return wallClock.toUTC();
}

} // namespace moltra
