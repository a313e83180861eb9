#include "Moltra/Model/ExifText.h"

#include "Moltra/Platform/Localization.h"

#include <optional>

namespace moltra::ExifText {
namespace {

// ASCII members of the trim sets stand alone in UTF-8 (never inside a sequence or a
// replaced subpart), so they can be trimmed before decoding without changing the result.
bool isAsciiTrim(char byte, Unicode::TrimSet set) {
    switch (byte) {
    case '\0':
    case ' ':
    case '\t':
        return true;
    case '\n':
    case '\v':
    case '\f':
    case '\r':
        return set == Unicode::TrimSet::whitespacesAndNewlines;
    default:
        return false;
    }
}

bool isContinuation(quint8 byte) { return (byte & 0xC0) == 0x80; }

// The scalar of the well-formed two- or three-byte sequence at `at`, or nothing. A trim
// character beyond ASCII (U+0085, U+00A0, U+1680, U+2000 to U+3000) is always such a sequence,
// and a well-formed sequence decodes alike whatever precedes it.
std::optional<char32_t> sequenceAt(QByteArrayView bytes, qsizetype at, qsizetype length) {
    if (at < 0 || at + length > bytes.size())
        return std::nullopt;
    const quint8 b0 = quint8(bytes[at]);
    const quint8 b1 = quint8(bytes[at + 1]);
    if (length == 2 && b0 >= 0xC2 && b0 <= 0xDF && isContinuation(b1))
        return char32_t(((b0 & 0x1F) << 6) | (b1 & 0x3F));
    if (length != 3 || b0 < 0xE0 || b0 > 0xEF || !isContinuation(b1) || !isContinuation(quint8(bytes[at + 2])))
        return std::nullopt;
    if ((b0 == 0xE0 && b1 < 0xA0) || (b0 == 0xED && b1 > 0x9F))
        return std::nullopt; // overlong or a surrogate
    return char32_t(((b0 & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (quint8(bytes[at + 2]) & 0x3F));
}

// How many bytes the trim character starting at `at` (or ending before `at`, when
// `backwards`) takes; 0 when there is none.
qsizetype trimLength(QByteArrayView bytes, qsizetype at, bool backwards, Unicode::TrimSet set) {
    const qsizetype first = backwards ? at - 1 : at;
    if (isAsciiTrim(bytes[first], set))
        return 1;
    for (qsizetype length : {2, 3}) {
        const std::optional<char32_t> scalar = sequenceAt(bytes, backwards ? at - length : at, length);
        if (scalar && Unicode::isInTrimSet(*scalar, set))
            return length;
    }
    return 0;
}

// Moves a cut back to the start of a sequence it would split, so the cut adds no U+FFFD.
qsizetype characterBoundary(QByteArrayView bytes, qsizetype cut) {
    for (qsizetype i = cut - 1; i >= 0 && i >= cut - 4; --i) {
        const quint8 b = quint8(bytes[i]);
        if ((b & 0xC0) == 0x80)
            continue;
        const qsizetype length = b >= 0xF0 && b <= 0xF4   ? 4
                                 : b >= 0xE0 && b <= 0xEF ? 3
                                 : b >= 0xC2 && b <= 0xDF ? 2
                                                          : 1;
        return i + length > cut ? i : cut;
    }
    return cut;
}

} // namespace

Decoded decodeTrimmed(QByteArrayView bytes, Unicode::TrimSet set, qsizetype maxBytes) {
    qsizetype begin = 0;
    qsizetype end = bytes.size();
    // Trimmed before the cut, so that padding of any length does not use up the limit.
    while (begin < end) {
        const qsizetype length = trimLength(bytes.first(end), begin, false, set);
        if (length == 0)
            break;
        begin += length;
    }
    while (end > begin) {
        const qsizetype length = trimLength(bytes.sliced(begin, end - begin), end - begin, true, set);
        if (length == 0)
            break;
        end -= length;
    }
    QByteArrayView rest = bytes.sliced(begin, end - begin);
    Decoded result;
    if (rest.size() > maxBytes) {
        rest = rest.first(characterBoundary(rest, maxBytes));
        result.truncated = true;
    }
    result.text = Unicode::trimmed(Unicode::decodeUTF8Repairing(rest), set, true);
    return result;
}

QString withTruncationMark(const QString& text) {
    return L10n::format(QStringLiteral("field.truncatedText"), QStringLiteral("%@…"), {text});
}

} // namespace moltra::ExifText
