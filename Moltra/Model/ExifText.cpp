#include "Moltra/Model/ExifText.h"

#include "Moltra/Platform/Localization.h"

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

// Moves a cut back to the start of a sequence it would split, so the cut adds no U+FFFD.
qsizetype characterBoundary(QByteArrayView bytes, qsizetype cut) {
    for (qsizetype i = cut - 1; i >= 0 && i >= cut - 4; --i) {
        const quint8 b = quint8(bytes[i]);
        if ((b & 0xC0) == 0x80)
            continue;
        const qsizetype length = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xC2 && b <= 0xDF ? 2 : 1;
        return i + length > cut ? i : cut;
    }
    return cut;
}

} // namespace

Decoded decodeTrimmed(QByteArrayView bytes, Unicode::TrimSet set, qsizetype maxBytes) {
    qsizetype begin = 0;
    qsizetype end = bytes.size();
    while (begin < end && isAsciiTrim(bytes[begin], set))
        ++begin;
    while (end > begin && isAsciiTrim(bytes[end - 1], set))
        --end;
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
