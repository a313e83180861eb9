#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace moltra {

// Number, list and byte-count texts in the user's current locale (QLocale()), through ICU,
// so that the whole interface formats alike.
namespace Formatting {

// "a", "a and b", "a, b, and c" by the locale's conjunction rules.
QString list(const QStringList& items);

// Exactly `digits` fraction digits, no grouping separators, the locale's decimal separator.
QString fixedFraction(double value, int digits);

// Between minDigits and maxDigits significant digits, no grouping, no exponent.
QString significantDigits(double value, int minDigits, int maxDigits);

// An integer, with or without the locale's grouping separators.
QString integer(qint64 value, bool grouping = true);

// A byte count in file style: decimal units (1 KB = 1000 bytes), "Zero KB" for 0,
// whole kilobytes, megabytes to one fraction digit, larger units to two.
QString byteCount(qint64 bytes);

// A date in the locale's medium date style and short time style.
QString mediumDateShortTime(const QDateTime& date);

// A date in the locale's medium date style and medium time style (with seconds).
QString mediumDateMediumTime(const QDateTime& date);

} // namespace Formatting
} // namespace moltra
