/*
 * Text primitives on top of ICU and Qt: UTF-8 repair, cluster boundaries, character properties,
 * trimming, canonical decomposition and case folding. Several functions settle the common case
 * with a cheap test and ask ICU for the rest: a table of code units serves the cluster functions,
 * ASCII comparisons serve some property tests, and low code points skip decomposition. Comparisons
 * build on the transformations, canonical equivalence on canonicalDecomposition() and search on
 * caseFolded(). What stays between calls is the table, shared by the process, and one break
 * iterator per thread.
 */
#include "Moltra/Platform/Unicode.h"

#include "Moltra/Platform/IcuSupport.h"

#include <QLocale>

#include <algorithm>
#include <bitset>
#include <limits>
#include <memory>
#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

namespace moltra::Unicode {

namespace {

// BMP code units whose Grapheme_Cluster_Break is Other, Control or LF (surrogates excluded): two
// of them in a row are always separated (rules GB4, GB5 and GB999), whatever surrounds them.
const std::bitset<0x10000>& standaloneUnits() {
    // Filled on the first call, while other threads that arrive wait for it, and only read
    // afterwards; 65,536 bits take 8 KB.
    static const std::bitset<0x10000> table = [] {
        std::bitset<0x10000> units;
        for (UChar32 c = 0; c < 0x10000; ++c) {
            // Surrogates keep their zero bit, so half of a pair is never taken for a cluster and
            // the pair goes to ICU.
            if (U_IS_SURROGATE(c))
                continue;
            const int32_t kind = u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK);
            // CR is left out although LF is in: CR followed by LF is one cluster, and the zero bit
            // of CR sends that pair to ICU.
            units[size_t(c)] = kind == U_GCB_OTHER || kind == U_GCB_CONTROL || kind == U_GCB_LF;
        }
        return units;
    }();
    return table;
}

} // namespace

bool everyCodeUnitIsACluster(QStringView text) {
    const std::bitset<0x10000>& alone = standaloneUnits();
    const char16_t* units = text.utf16();
    return std::all_of(units, units + text.size(), [&](char16_t unit) { return alone[unit]; });
}

QString decodeUTF8Repairing(QByteArrayView bytes) {
    if (bytes.isEmpty())
        return {};
    // ICU counts in int32_t, so input past 1,073,741,823 bytes is cut there and the rest is
    // dropped.
    if (bytes.size() > std::numeric_limits<int32_t>::max() / 2)
        bytes = bytes.first(std::numeric_limits<int32_t>::max() / 2);
    // Every byte yields at most one UTF-16 unit (a four-byte sequence yields two).
    QString out(bytes.size(), Qt::Uninitialized);
    int32_t length = 0;
    int32_t substitutions = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), int32_t(out.size()), &length, bytes.data(),
                         int32_t(bytes.size()), 0xFFFD, &substitutions, &status);
    if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING)
        return QString(bytes.size(), QChar(0xFFFD));
    // ASCII fills the buffer exactly, while "é" has two bytes and gives one unit, so the spare
    // unit is cut off.
    out.truncate(length);
    return out;
}

QList<qsizetype> graphemeClusterBoundaries(const QString& text) {
    QList<qsizetype> result;
    if (text.isEmpty()) {
        result.append(0);
        return result;
    }
    // Creating an iterator loads ICU's rules, which costs more than most texts: each thread keeps one.
    thread_local const std::unique_ptr<icu::BreakIterator> it = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> created(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_FAILURE(status) ? nullptr : std::move(created);
    }();
    // Without an iterator each code unit counts as a cluster: "ab" still gives {0, 1, 2}, but a
    // surrogate pair is split.
    if (!it) {
        for (qsizetype i = 0; i <= text.size(); ++i)
            result.append(i);
        return result;
    }
    // This constructor aliases the buffer of `text` instead of copying it, so `u` must not be used
    // once the call is over.
    const icu::UnicodeString u(false, reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    it->setText(u);
    // Written through a plain pointer and cut to length at the end: appending one by one costs
    // more than the test of each character.
    result.resize(text.size() + 1);
    qsizetype* out = result.data();
    qsizetype count = 0;
    // ICU is asked only where a unit might join its neighbour.
    const std::bitset<0x10000>& alone = standaloneUnits();
    const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
    const int32_t n = int32_t(text.size());
    int32_t p = 0;
    out[count++] = 0;
    while (p < n) {
        const char16_t c = units[p];
        // Both sides of a boundary must be standalone to skip ICU. For "abe" followed by U+0301, p
        // goes from 0 to 1 and 2 by the table; at 2 the next unit is a combining mark, so
        // following(2) gives 4, and the offsets are {0, 1, 2, 4}.
        if (alone[c] && (p + 1 == n || alone[units[p + 1]])) {
            ++p;
        } else {
            const int32_t next = it->following(p);
            // DONE is a negative value; taking n instead ends the loop with the text's length as
            // last offset.
            p = next == icu::BreakIterator::DONE ? n : next;
        }
        out[count++] = p;
    }
    result.resize(count);
    // The iterator outlives this call: leave it on text that stays alive.
    static const icu::UnicodeString nothing;
    it->setText(nothing);
    return result;
}

// Markup is mostly ASCII, whose answers are known without asking ICU.
bool isWhiteSpace(char32_t c) {
    if (c < 0x80)
        return c == U' ' || (c >= 0x09 && c <= 0x0D);
    return u_hasBinaryProperty(UChar32(c), UCHAR_WHITE_SPACE);
}
bool isAlphabetic(char32_t c) {
    // Setting bit 0x20 maps A to Z onto a to z (0x41 becomes 0x61), so one range test covers both
    // cases.
    if (c < 0x80)
        return (c | 0x20) >= U'a' && (c | 0x20) <= U'z';
    return u_hasBinaryProperty(UChar32(c), UCHAR_ALPHABETIC);
}
bool hasNumericType(char32_t c) {
    if (c < 0x80)
        return c >= U'0' && c <= U'9';
    return u_getIntPropertyValue(UChar32(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}
bool isDefaultIgnorable(char32_t c) { return u_hasBinaryProperty(UChar32(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT); }
bool isUppercase(char32_t c) { return u_hasBinaryProperty(UChar32(c), UCHAR_UPPERCASE); }

bool isInTrimSet(char32_t c, TrimSet set) {
    if (c == U'\t')
        return true;
    const int8_t category = u_charType(UChar32(c));
    if (category == U_SPACE_SEPARATOR)
        return true;
    if (set == TrimSet::whitespaces)
        return false;
    // The line breaks from U+000A to U+000D and U+0085 are control characters by category, so they
    // are tested by value.
    return category == U_LINE_SEPARATOR || category == U_PARAGRAPH_SEPARATOR || (c >= 0x0A && c <= 0x0D) || c == 0x85;
}

QString trimmed(const QString& text, TrimSet set, bool alsoNul) {
    auto drop = [&](char32_t c) { return isInTrimSet(c, set) || (alsoNul && c == 0); };
    // Walk code units so that the kept middle is returned exactly as given.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end) {
        char32_t c = text.at(begin).unicode();
        qsizetype width = 1;
        if (QChar::isHighSurrogate(c) && begin + 1 < end && text.at(begin + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(begin), text.at(begin + 1));
            width = 2;
        }
        if (!drop(c))
            break;
        begin += width;
    }
    // Stopping at `begin` keeps the two walks from crossing: for a text of two spaces `begin` is
    // already 2, and the result is empty.
    while (end > begin) {
        char32_t c = text.at(end - 1).unicode();
        qsizetype width = 1;
        if (QChar::isLowSurrogate(c) && end - 2 >= begin && text.at(end - 2).isHighSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(end - 2), text.at(end - 1));
            width = 2;
        }
        if (!drop(c))
            break;
        end -= width;
    }
    return text.mid(begin, end - begin);
}

QList<char32_t> scalars(const QString& text) {
    QList<char32_t> out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            out.append(QChar::surrogateToUcs4(c, text.at(i + 1)));
            ++i;
        } else if (c.isSurrogate()) {
            // Pairs were taken by the branch above, so a surrogate that gets here has no partner.
            out.append(0xFFFD);
        } else {
            out.append(c.unicode());
        }
    }
    return out;
}

char32_t firstScalar(QStringView text) {
    // A text that starts with U+0000 gives the same answer, so a caller who must tell the two
    // apart has to test for emptiness.
    if (text.isEmpty())
        return 0;
    const QChar c = text.front();
    if (c.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate())
        return QChar::surrogateToUcs4(c, text.at(1));
    return c.isSurrogate() ? 0xFFFD : c.unicode();
}

namespace {

// Text made only of code points below U+0300 is already in form C (no combining marks there).
bool belowCombiningMarks(QStringView text) {
    for (QChar c : text)
        if (c.unicode() >= 0x300)
            return false;
    return true;
}

} // namespace

QString canonicalDecomposition(QStringView text) {
    // Nothing below U+00C0 decomposes or combines.
    if (std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0xC0; }))
        return text.toString();
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    // Without the normalizer the text comes back undecomposed, and equivalent spellings then stay
    // different.
    if (U_FAILURE(status) || !nfd)
        return text.toString();

    // Each scalar's full decomposition, then the canonical ordering: a stable sort of every run of
    // non-starters by combining class.
    struct Scalar {
        char32_t value;
        uint8_t combiningClass;
    };
    QList<Scalar> out;
    out.reserve(text.size());
    icu::UnicodeString mapping;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        // An unpaired surrogate skips the lookup and is kept with its own value.
        // getDecomposition() gives the full mapping, so its result needs no second pass.
        if (QChar::isSurrogate(c) || !nfd->getDecomposition(UChar32(c), mapping)) {
            out.append({c, u_getCombiningClass(UChar32(c))});
            continue;
        }
        for (int32_t k = 0; k < mapping.length();) {
            const UChar32 d = mapping.char32At(k);
            out.append({char32_t(d), u_getCombiningClass(d)});
            k += U16_LENGTH(d);
        }
    }
    // Starters (class 0) never move and bound the runs to sort: "a", U+0301 (class 230), U+0323
    // (class 220) becomes "a", U+0323, U+0301.
    for (qsizetype k = 0; k < out.size();) {
        if (out.at(k).combiningClass == 0) {
            ++k;
            continue;
        }
        qsizetype end = k + 1;
        while (end < out.size() && out.at(end).combiningClass != 0)
            ++end;
        // The sort must be stable: marks of equal class, such as U+0300 and U+0301, mean something
        // else in the other order.
        std::stable_sort(out.begin() + k, out.begin() + end,
                         [](const Scalar& a, const Scalar& b) { return a.combiningClass < b.combiningClass; });
        k = end;
    }

    QString result;
    result.reserve(out.size());
    for (const Scalar& s : out) {
        if (QChar::requiresSurrogates(s.value)) {
            result.append(QChar(QChar::highSurrogate(s.value)));
            result.append(QChar(QChar::lowSurrogate(s.value)));
        } else {
            result.append(QChar(char16_t(s.value)));
        }
    }
    return result;
}

bool canonicallyEquivalent(QStringView a, QStringView b) {
    if (a == b)
        return true;
    // Both texts are then in form C, where equivalent means identical, and the test above found
    // them different. U+00E9 against "e" with U+0301 fails this test and is decomposed, which
    // makes both the same.
    if (belowCombiningMarks(a) && belowCombiningMarks(b))
        return false;
    return canonicalDecomposition(a) == canonicalDecomposition(b);
}

QString caseFolded(QStringView text) {
    // The length would not fit ICU's int32_t, so such a text is returned unfolded.
    if (text.size() > std::numeric_limits<int32_t>::max())
        return text.toString();
    const QLocale::Language language = QLocale().language();
    const bool turkic = language == QLocale::Turkish || language == QLocale::Azerbaijani;
    icu::UnicodeString folded(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    // The default folds "I" to "i"; the other option folds "I" to dotless "ı" and "İ" to "i". As
    // the locale is read on each call, results made under different locales may not compare.
    folded.foldCase(turkic ? U_FOLD_CASE_EXCLUDE_SPECIAL_I : U_FOLD_CASE_DEFAULT);
    return icu_support::toQString(folded);
}

bool containsIgnoringCase(QStringView text, QStringView query) {
    if (query.isEmpty())
        return true;
    // Folding can change lengths: "SS" is found in "Straße" because that becomes "strasse".
    // Nothing is normalized, so a composed "é" does not match "e" with U+0301.
    return caseFolded(text).contains(caseFolded(query));
}

} // namespace moltra::Unicode
