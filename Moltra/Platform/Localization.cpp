/*
 * Looks up user-visible texts in one process-wide table and fills in their arguments. A lookup
 * falls back to the caller's English text when the table lacks the key. Plural lookups first turn
 * the count into a category and try keys built from it; their result, like a formatted one, then
 * passes through the same substitution. Lookups share a read lock and return copies, so installing
 * a new table leaves texts already handed out intact.
 */
#include "Moltra/Platform/Localization.h"

#include "Moltra/Platform/Formatting.h"
#include "Moltra/Platform/IcuSupport.h"

#include <QLocale>
#include <QReadWriteLock>
#include <map>
#include <memory>
#include <optional>
#include <unicode/plurrule.h>

namespace moltra {
namespace {

struct Table {
    QReadWriteLock lock;
    QHash<QString, QString> entries;
};

Table& table() {
    static Table t;
    return t;
}

// The stored type alone decides the output, not the specifier in the pattern: a double 1.5 gives
// "1.500000" even for %d.
QString argumentText(const L10n::Arg& arg) {
    const QVariant& v = arg.value();
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    if (v.typeId() == QMetaType::Double)
        return QString::number(v.toDouble(), 'f', 6);
    // Kept apart from the signed case because values above the qint64 maximum would not survive
    // toLongLong.
    if (v.typeId() == QMetaType::ULongLong)
        return QString::number(v.toULongLong());
    return QString::number(v.toLongLong());
}

// The plural category of a count under a language's rules: "one", "few", "other", ...
QString pluralCategory(const icu::Locale& locale, qint64 count) {
    // Each thread builds its own rules once per locale name, so this cache needs no lock.
    thread_local std::map<std::string, std::unique_ptr<icu::PluralRules>> rules;
    std::unique_ptr<icu::PluralRules>& rule = rules[locale.getName()];
    if (!rule) {
        UErrorCode status = U_ZERO_ERROR;
        rule.reset(icu::PluralRules::forLocale(locale, status));
        // A failed load leaves the entry null, so this call uses the fallback below and the next
        // one tries again.
        if (U_FAILURE(status))
            rule.reset();
    }
    if (!rule)
        return count == 1 ? QStringLiteral("one") : QStringLiteral("other");
    return icu_support::toQString(rule->select(double(count)));
}

} // namespace

QString L10n::text(const QString& key, const QString& englishDefault) {
    Table& t = table();
    QReadLocker locker(&t.lock);
    auto it = t.entries.constFind(key);
    return it == t.entries.constEnd() ? englishDefault : *it;
}

QString L10n::caseText(const char* group, const char* caseName, const char* part, const char* englishDefault) {
    return text(
        QStringLiteral("%1.%2.%3").arg(QLatin1StringView(group), QLatin1StringView(caseName), QLatin1StringView(part)),
        QString::fromUtf8(englishDefault));
}

QString L10n::format(const QString& key, const QString& englishDefault, std::initializer_list<Arg> args) {
    return substitute(text(key, englishDefault), QList<Arg>(args));
}

QString L10n::plural(const QString& key, const QString& englishOne, const QString& englishOther, qint64 count) {
    return plural(key, englishOne, englishOther, count, {Formatting::integer(count)});
}

QString L10n::plural(const QString& key, const QString& englishOne, const QString& englishOther, qint64 count,
                     std::initializer_list<Arg> args) {
    std::optional<QString> translated;
    {
        // This scope releases the lock before substitution, which is why the match is copied into
        // `translated`.
        Table& t = table();
        QReadLocker locker(&t.lock);
        if (!t.entries.isEmpty()) {
            const QString category = pluralCategory(icu_support::currentLocale(), count);
            // The most specific key wins: for "files" in category "few", "files#few", then
            // "files#other", then "files".
            for (const QString& candidate : {key + u'#' + category, key + QStringLiteral("#other"), key}) {
                auto it = t.entries.constFind(candidate);
                if (it != t.entries.constEnd()) {
                    translated = *it;
                    break;
                }
            }
        }
    }
    // Untranslated text is English, so English rules pick its form, whatever the locale's language.
    const QString& chosen = translated                                                   ? *translated
                            : pluralCategory(icu::Locale::getEnglish(), count) == u"one" ? englishOne
                                                                                         : englishOther;
    return substitute(chosen, QList<Arg>(args));
}

// Makes one pass over the pattern and never rescans inserted text, so an argument containing "%@"
// appears literally.
QString L10n::substitute(const QString& pattern, const QList<Arg>& args) {
    QString out;
    out.reserve(pattern.size() + 16);
    // Only specifiers without a position advance this: in "%2$@ %@" the second one takes the first
    // argument.
    qsizetype next = 0;
    const qsizetype n = pattern.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = pattern.at(i);
        if (c != u'%' || i + 1 >= n) {
            out.append(c);
            continue;
        }
        if (pattern.at(i + 1) == u'%') {
            out.append(u'%');
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        int position = -1;
        qsizetype digitsEnd = j;
        while (digitsEnd < n && pattern.at(digitsEnd).isDigit())
            ++digitsEnd;
        // Digits count as a position only before '$'. For "%2$lld" position becomes 1 and j moves
        // to the first 'l'; "%5d" matches no specifier and stays as written.
        if (digitsEnd > j && digitsEnd < n && pattern.at(digitsEnd) == u'$') {
            position = pattern.mid(j, digitsEnd - j).toInt() - 1;
            j = digitsEnd + 1;
        }
        static const char* const specifiers[] = {"lld", "llu", "ld", "lu", "d", "u", "i", "@", "f"};
        qsizetype specLength = 0;
        for (const char* s : specifiers) {
            const QLatin1StringView sv(s);
            if (QStringView(pattern).mid(j).startsWith(sv)) {
                specLength = sv.size();
                break;
            }
        }
        // Only the percent sign is emitted here; the characters after it are copied by later
        // iterations.
        if (specLength == 0) {
            out.append(c);
            continue;
        }
        const qsizetype index = position >= 0 ? position : next++;
        if (index < 0 || index >= args.size()) {
            out.append(QStringView(pattern).mid(i, j + specLength - i));
        } else {
            out.append(argumentText(args.at(index)));
        }
        // Stops on the specifier's last character because the loop adds one: "%2$lld" at 0 sets i
        // to 5.
        i = j + specLength - 1;
    }
    return out;
}

void L10n::setTable(QHash<QString, QString> entries) {
    Table& t = table();
    // Waits for running lookups to finish, so none sees a half-replaced table.
    QWriteLocker locker(&t.lock);
    t.entries = std::move(entries);
}

} // namespace moltra
