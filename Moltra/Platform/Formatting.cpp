#include "Moltra/Platform/Formatting.h"

#include "Moltra/Platform/IcuSupport.h"

#include <QLocale>
#include <cmath>
#include <memory>
#include <unicode/datefmt.h>
#include <unicode/listformatter.h>
#include <unicode/numberformatter.h>

namespace moltra::Formatting {
namespace {

using namespace icu::number;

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

QString fixedFraction(double value, int digits) {
    auto formatter = NumberFormatter::withLocale(icu_support::currentLocale())
                         .precision(Precision::fixedFraction(digits))
                         .grouping(UNUM_GROUPING_OFF);
    return formatWith(formatter, value);
}

QString significantDigits(double value, int minDigits, int maxDigits) {
    auto formatter = NumberFormatter::withLocale(icu_support::currentLocale())
                         .precision(Precision::minMaxSignificantDigits(minDigits, maxDigits))
                         .grouping(UNUM_GROUPING_OFF)
                         .notation(Notation::simple());
    return formatWith(formatter, value);
}

QString integer(qint64 value, bool grouping) {
    auto formatter = NumberFormatter::withLocale(icu_support::currentLocale())
                         .precision(Precision::integer())
                         .grouping(grouping ? UNUM_GROUPING_AUTO : UNUM_GROUPING_OFF);
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString text = formatter.formatInt(value, status).toString(status);
    if (U_FAILURE(status))
        return QString::number(value);
    return icu_support::toQString(text);
}

QString byteCount(qint64 bytes) {
    if (bytes == 0)
        return QStringLiteral("Zero KB");
    const double magnitude = std::fabs(double(bytes));
    if (magnitude < 1000)
        return integer(bytes) + (magnitude == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
    static const char* const units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    double scaled = double(bytes) / 1000.0;
    int unit = 0;
    // Round first so that 999,999 bytes reads "1 MB" rather than "1,000 KB".
    auto digitsFor = [](int u) { return u == 0 ? 0 : (u == 1 ? 1 : 2); };
    while (unit < 5) {
        const double factor = std::pow(10.0, digitsFor(unit));
        if (std::round(std::fabs(scaled) * factor) / factor < 1000.0)
            break;
        scaled /= 1000.0;
        ++unit;
    }
    auto formatter = NumberFormatter::withLocale(icu_support::currentLocale())
                         .precision(Precision::maxFraction(digitsFor(unit)))
                         .grouping(UNUM_GROUPING_AUTO);
    return formatWith(formatter, scaled) + u' ' + QLatin1StringView(units[unit]);
}

QString mediumDateShortTime(const QDateTime& date) {
    std::unique_ptr<icu::DateFormat> formatter(icu::DateFormat::createDateTimeInstance(
        icu::DateFormat::kMedium, icu::DateFormat::kShort, icu_support::currentLocale()));
    if (!formatter)
        return QLocale().toString(date.toLocalTime(), QLocale::ShortFormat);
    icu::UnicodeString text;
    formatter->format(UDate(date.toMSecsSinceEpoch()), text);
    return icu_support::toQString(text);
}

} // namespace moltra::Formatting
