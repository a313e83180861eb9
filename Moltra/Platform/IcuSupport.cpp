#include "Moltra/Platform/IcuSupport.h"

#include <QLocale>

namespace moltra::icu_support {

icu::Locale currentLocale() {
    const QLocale locale;
    if (locale.language() == QLocale::C)
        return icu::Locale("en_US_POSIX");
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale result = icu::Locale::forLanguageTag(locale.bcp47Name().toStdString(), status);
    if (U_FAILURE(status))
        return icu::Locale(locale.name().toStdString().c_str());
    // bcp47Name drops the territory where it is the language's default; the name keeps it.
    icu::Locale named(locale.name().toStdString().c_str());
    return named.isBogus() ? result : named;
}

} // namespace moltra::icu_support
