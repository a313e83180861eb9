#pragma once

#include <QHash>
#include <QString>
#include <QVariant>
#include <initializer_list>

namespace moltra {

// Every user-visible text is looked up by a dotted key with its English default.
// A translation table can be installed without touching any caller.
class L10n {
public:
    // One argument of a format: an integer (%lld, %d, %u), a text (%@) or a number (%f).
    class Arg {
    public:
        Arg(qint64 v) : value_(QVariant::fromValue(v)) {}
        Arg(int v) : value_(QVariant::fromValue(qint64(v))) {}
        Arg(unsigned v) : value_(QVariant::fromValue(qint64(v))) {}
        Arg(quint64 v) : value_(QVariant::fromValue(v)) {}
        Arg(long v) : value_(QVariant::fromValue(qint64(v))) {}
        Arg(double v) : value_(QVariant::fromValue(v)) {}
        Arg(const QString& v) : value_(v) {}
        Arg(const char* v) : value_(QString::fromUtf8(v)) {}
        const QVariant& value() const { return value_; }

    private:
        QVariant value_;
    };

    static QString text(const QString& key, const QString& englishDefault);
    // The text of one case of an enumeration, by the key "<group>.<case>.<part>"
    // ("category.location.title").
    static QString caseText(const char* group, const char* caseName, const char* part, const char* englishDefault);

    // Substitutes %lld, %ld, %d, %u, %llu, %@, %f and their positional forms (%1$@, %2$lld)
    // into the looked-up template; %% is a percent sign. A specifier without an argument stays as written.
    static QString format(const QString& key, const QString& englishDefault, std::initializer_list<Arg> args);

    // A text that names a count, in the form the count takes in the user's language: "1 file",
    // "2 files". English gives the "one" and "other" forms; a translation holds each form its
    // language has under "<key>#<category>" (zero, one, two, few, many, other: the locale's ICU
    // plural rule picks one), or one text under the key itself for every count. `args` fill the
    // chosen text as in format(); without them the count alone fills it, written by
    // Formatting::integer.
    static QString plural(const QString& key, const QString& englishOne, const QString& englishOther, qint64 count);
    static QString plural(const QString& key, const QString& englishOne, const QString& englishOther, qint64 count,
                          std::initializer_list<Arg> args);
    static QString substitute(const QString& pattern, const QList<Arg>& args);

    // Installs the table of the user's language (key to text); an empty table means English.
    static void setTable(QHash<QString, QString> table);
};

} // namespace moltra
