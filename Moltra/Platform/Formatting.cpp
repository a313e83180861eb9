/*
 * Turns numbers, byte sizes, lists and dates into text for the current locale through ICU. The
 * number functions describe a formatter by its style and digit settings, fetch it from a
 * per-thread cache that builds it on first use, and format with it. Lists and dates build their
 * ICU formatter on each call. Where ICU reports an error or yields no formatter, the functions
 * that check for it fall back to plainer Qt text instead of failing.
 */
#include "Moltra/Platform/Formatting.h"

#include "Moltra/Platform/IcuSupport.h"

#include <QLocale>
#include <cmath>
#include <map>
#include <memory>
#include <tuple>
#include <unicode/datefmt.h>
#include <unicode/listformatter.h>
#include <unicode/numberformatter.h>

namespace moltra::Formatting {
namespace {

using namespace icu::number;

// Building an ICU number formatter costs far more than formatting one number, and a field list
// formats dozens, so each thread keeps the formatters it made for the current locale. ICU's
// localized formatters are immutable; the cache is dropped when the locale changes.
enum class Style { fixedFraction, significantDigits, integer, byteCount };

// `style`, `a` and `b` must together cover everything `make` depends on, because a later call with
// the same three values gets the first formatter and its `make` is never run. The reference points
// into the calling thread's map: adding entries leaves it valid, but a later call after a locale
// change clears the map, so use it at once and do not store it.
template <typename Make>
const LocalizedNumberFormatter& cachedFormatter(Style style, int a, int b, Make make) {
    struct Cache {
        std::optional<QLocale> locale;
        icu::Locale icuLocale;
        std::map<std::tuple<Style, int, int>, LocalizedNumberFormatter> formatters;
    };
    thread_local Cache cache;
    const QLocale current;
    // Both locales are refreshed together with the clearing, so no cached formatter outlives the
    // locale it was built for.
    if (!cache.locale || *cache.locale != current) {
        cache.formatters.clear();
        cache.locale = current;
        cache.icuLocale = icu_support::currentLocale();
    }
    const auto key = std::make_tuple(style, a, b);
    auto it = cache.formatters.find(key);
    if (it == cache.formatters.end())
        it = cache.formatters.emplace(key, make(NumberFormatter::withLocale(cache.icuLocale))).first;
    return it->second;
}

// One status serves both calls, as ICU functions do nothing once it holds a failure. The fallback
// is not localized and keeps six significant digits: 1234567 becomes "1.23457e+06".
QString formatWith(const LocalizedNumberFormatter& formatter, double value) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString text = formatter.formatDouble(value, status).toString(status);
    if (U_FAILURE(status))
        return QString::number(value);
    return icu_support::toQString(text);
}

} // namespace

QString list(const QStringList& items) {
    if (items.isEmpty())
        return {};
    if (items.size() == 1)
        return items.first();
    // From here there are at least two items. The locale supplies the separators and the final
    // "and", as in "A, B, and C" for US English; the fallbacks below have commas only.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::ListFormatter> formatter(icu::ListFormatter::createInstance(
        icu_support::currentLocale(), ULISTFMT_TYPE_AND, ULISTFMT_WIDTH_WIDE, status));
    if (U_FAILURE(status) || !formatter)
        return items.join(QStringLiteral(", "));
    std::vector<icu::UnicodeString> parts;
    parts.reserve(items.size());
    for (const QString& s : items)
        parts.push_back(icu_support::toUnicodeString(s));
    icu::UnicodeString result;
    formatter->format(parts.data(), int32_t(parts.size()), result, status);
    if (U_FAILURE(status))
        return items.join(QStringLiteral(", "));
    return icu_support::toQString(result);
}

// Pads as well as rounds: with two digits 1.5 gives "1.50" in English. ICU rounds exact halves to
// the even digit by default, so 0.125 gives "0.12".
QString fixedFraction(double value, int digits) {
    const auto& formatter = cachedFormatter(Style::fixedFraction, digits, 0, [&](LocalizedNumberFormatter f) {
        return f.precision(Precision::fixedFraction(digits)).grouping(UNUM_GROUPING_OFF);
    });
    return formatWith(formatter, value);
}

// Digits are counted from the first nonzero one, on both sides of the decimal point: with 2 to 3
// digits, 5 gives "5.0" and 1234.5 gives "1230" in English.
QString significantDigits(double value, int minDigits, int maxDigits) {
    const auto& formatter =
        cachedFormatter(Style::significantDigits, minDigits, maxDigits, [&](LocalizedNumberFormatter f) {
            return f.precision(Precision::minMaxSignificantDigits(minDigits, maxDigits))
                .grouping(UNUM_GROUPING_OFF)
                .notation(Notation::simple());
        });
    return formatWith(formatter, value);
}

// Uses formatInt instead of formatWith because a double cannot hold every integer above 2^53
// exactly.
QString integer(qint64 value, bool grouping) {
    const auto& formatter = cachedFormatter(Style::integer, grouping ? 1 : 0, 0, [&](LocalizedNumberFormatter f) {
        return f.precision(Precision::integer()).grouping(grouping ? UNUM_GROUPING_AUTO : UNUM_GROUPING_OFF);
    });
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString text = formatter.formatInt(value, status).toString(status);
    if (U_FAILURE(status))
        return QString::number(value);
    return icu_support::toQString(text);
}

QString byteCount(qint64 bytes) {
    if (bytes == 0)
        return QStringLiteral("Zero KB");
    // Converted to double before the sign is dropped, since negating the smallest qint64 would
    // overflow.
    const double magnitude = std::fabs(double(bytes));
    if (magnitude < 1000)
        return integer(bytes) + (magnitude == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
    static const char* const units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    double scaled = double(bytes) / 1000.0;
    int unit = 0;
    // Round first so that 999,999 bytes reads "1 MB" rather than "1,000 KB".
    auto digitsFor = [](int u) { return u == 0 ? 0 : (u == 1 ? 1 : 2); };
    // Tests the value as rounded for the current unit. 999,999 bytes is 999.999 KB, which rounds
    // to 1000 with no decimals, so it moves on to 0.999999 MB, rounds to 1.0 and stops. The limit
    // of 5 is the last index of `units`.
    while (unit < 5) {
        const double factor = std::pow(10.0, digitsFor(unit));
        if (std::round(std::fabs(scaled) * factor) / factor < 1000.0)
            break;
        scaled /= 1000.0;
        ++unit;
    }
    // KB shows no decimals, MB up to one and larger units up to two. As this is a maximum,
    // trailing zeros are dropped: 1,234,567 bytes reads "1.2 MB" and 2,000,000 reads "2 MB".
    const int fraction = digitsFor(unit);
    const auto& formatter = cachedFormatter(Style::byteCount, fraction, 0, [&](LocalizedNumberFormatter f) {
        return f.precision(Precision::maxFraction(fraction)).grouping(UNUM_GROUPING_AUTO);
    });
    return formatWith(formatter, scaled) + u' ' + QLatin1StringView(units[unit]);
}

namespace {
// `timeStyle` varies only the time; the date is medium. The fallback is a single Qt format
// covering both parts, so there the date's length changes too.
QString formattedDate(const QDateTime& date, icu::DateFormat::EStyle timeStyle, QLocale::FormatType fallback) {
    std::unique_ptr<icu::DateFormat> formatter(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, timeStyle, icu_support::currentLocale()));
    if (!formatter)
        return QLocale().toString(date.toLocalTime(), fallback);
    // UDate counts milliseconds since the epoch in UTC, so the zone attached to `date` has no
    // effect and the text shows ICU's default time zone.
    icu::UnicodeString text;
    formatter->format(UDate(date.toMSecsSinceEpoch()), text);
    return icu_support::toQString(text);
}
} // namespace

QString mediumDateShortTime(const QDateTime& date) {
    return formattedDate(date, icu::DateFormat::kShort, QLocale::ShortFormat);
}

// The medium time style adds the seconds that the short one leaves out.
QString mediumDateMediumTime(const QDateTime& date) {
    return formattedDate(date, icu::DateFormat::kMedium, QLocale::LongFormat);
}

} // namespace moltra::Formatting
