#pragma once

#include <QString>
#include <unicode/locid.h>
#include <unicode/unistr.h>

// Conversions between Qt and ICU, for the platform layer only.
namespace moltra::icu_support {

inline QString toQString(const icu::UnicodeString& s) {
    return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}

inline icu::UnicodeString toUnicodeString(const QString& s) {
    return icu::UnicodeString(reinterpret_cast<const UChar*>(s.utf16()), int32_t(s.size()));
}

// ICU locale of QLocale(), the application's current locale.
icu::Locale currentLocale();

} // namespace moltra::icu_support
