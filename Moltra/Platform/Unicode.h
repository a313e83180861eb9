#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>

namespace moltra::Unicode {

// UTF-8 decoding that never fails: each ill-formed sequence (maximal subpart) becomes one U+FFFD.
QString decodeUTF8Repairing(QByteArrayView bytes);

// Offsets, in UTF-16 code units, at which each extended grapheme cluster starts, followed by the
// text's length: a text of n clusters gives n + 1 offsets, an empty text gives {0}.
QList<qsizetype> graphemeClusterBoundaries(const QString& text);

// Whether every code unit of the text is a cluster by itself, judged cheaply: true only when each
// unit is one that no neighbour can join (a false answer may still be a text of single units).
bool everyCodeUnitIsACluster(QStringView text);

bool isWhiteSpace(char32_t c);       // property White_Space
bool isAlphabetic(char32_t c);       // property Alphabetic
bool hasNumericType(char32_t c);     // Numeric_Type is not None
bool isDefaultIgnorable(char32_t c); // property Default_Ignorable_Code_Point
bool isUppercase(char32_t c);        // property Uppercase

enum class TrimSet {
    whitespaces,            // general category Zs and tab
    whitespacesAndNewlines, // general category Z, U+000A to U+000D and U+0085
};

bool isInTrimSet(char32_t c, TrimSet set);

// Removes, at both ends, characters of the set (and U+0000 too when alsoNul).
QString trimmed(const QString& text, TrimSet set, bool alsoNul = false);

// The Unicode scalars of a text (unpaired surrogates count as U+FFFD).
QList<char32_t> scalars(const QString& text);

// The first scalar of a text (an unpaired surrogate counts as U+FFFD); U+0000 for an empty text.
char32_t firstScalar(QStringView text);

// Whether two texts are canonically equivalent: equal once both are in normalization form D.
bool canonicallyEquivalent(QStringView a, QStringView b);

// The text in normalization form D (unpaired surrogates kept as they are). Canonically equivalent
// texts give equal results, so it serves as a key. A long run of combining marks costs n log n:
// the library normalizers reorder marks by insertion, which costs n² on a hostile text.
QString canonicalDecomposition(QStringView text);

// The text under full case folding ("Straße" and "STRASSE" both give "strasse"); in a Turkish or
// Azerbaijani current locale the dotted and dotless i fold as they do there.
QString caseFolded(QStringView text);

// Whether `text` contains `query`, ignoring case: both are compared case-folded, neither is trimmed,
// and an empty query is found in every text. The file filter and the metadata search both use it.
bool containsIgnoringCase(QStringView text, QStringView query);

} // namespace moltra::Unicode
