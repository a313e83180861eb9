/*
 * Reads PDF syntax at the byte level without building a tree of values. measureValue finds where a
 * value ends, and leadingDictionary and streamEntries use it to cut out a dictionary and turn its
 * entries into text. That text is normalized to single spaces, the form in which referenceNumber
 * and other callers can compare and split it. Malformed input is reported through an empty
 * optional or a Measure that is not ok.
 */
#include "Moltra/PDF/PDFSyntax.h"

#include "Moltra/Platform/Unicode.h"

#include <cstring>
#include <limits>

namespace moltra::pdf_syntax {

// A comment, from '%' to the end of its line, counts as white space. A negative start is taken as
// 0, and a start at or past the end comes back unchanged, so callers have to compare the result
// with the size before reading.
qint64 skipWhitespace(QByteArrayView bytes, qint64 start) {
    const qint64 n = bytes.size();
    qint64 i = start < 0 ? 0 : start;
    if (i >= n)
        return start < 0 ? i : start;
    const char* data = bytes.data();
    while (i < n) {
        const char c = data[i];
        if (isWhiteSpace(c)) {
            ++i;
        } else if (c == '%') {
            while (i < n && data[i] != '\r' && data[i] != '\n')
                ++i;
        } else {
            break;
        }
    }
    return i;
}

namespace {

// Shared by byte and UTF-16 text. The whole text must be one number with an optional sign; a lone
// sign, a space, a decimal point or a value outside qint64 gives nothing.
template <typename Unit>
std::optional<qint64> parseInteger(const Unit* p, qsizetype n) {
    if (n == 0)
        return std::nullopt;
    bool negative = false;
    qsizetype i = 0;
    if (p[0] == Unit('+') || p[0] == Unit('-')) {
        negative = p[0] == Unit('-');
        i = 1;
    }
    if (i == n)
        return std::nullopt;
    // Accumulate the magnitude; the negative range reaches one further than the positive.
    const quint64 limit =
        negative ? quint64(std::numeric_limits<qint64>::max()) + 1 : quint64(std::numeric_limits<qint64>::max());
    quint64 value = 0;
    for (; i < n; ++i) {
        const auto c = p[i];
        if (c < Unit('0') || c > Unit('9'))
            return std::nullopt;
        const quint64 digit = quint64(c - Unit('0'));
        // Tests for overflow before multiplying. With the positive limit ending in 807, the value
        // 922337203685477580 may still take the digit 7, but not 8.
        if (value > (limit - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    // The lowest qint64 has no positive counterpart, so it cannot be made by negating and is
    // returned directly.
    if (negative)
        return value == quint64(std::numeric_limits<qint64>::max()) + 1 ? std::numeric_limits<qint64>::min()
                                                                        : -qint64(value);
    return qint64(value);
}

} // namespace

std::optional<qint64> integer(QByteArrayView text) { return parseInteger(text.data(), text.size()); }

std::optional<qint64> integer(QStringView text) { return parseInteger(text.utf16(), text.size()); }

// On success the position is just past the value, ready for the next one. Only the extent is
// checked: a dictionary's contents are measured one value after another, whether key or value. The
// depth limit keeps deeply nested input from exhausting the stack.
Measure measureValue(QByteArrayView bytes, qint64 position, int depth) {
    if (depth >= limits::maxPDFValueDepth)
        return {false, position};
    const qint64 n = bytes.size();
    const char* data = bytes.data();
    const qint64 i = skipWhitespace(bytes, position);
    if (i >= n)
        return {false, i};
    switch (data[i]) {
    case '(': {
        qint64 nesting = 0;
        for (qint64 j = i; j < n; ++j) {
            const char c = data[j];
            // Skips the escaped character, so the string (a\)b) ends at its last parenthesis.
            // Unescaped parentheses nest and have to balance.
            if (c == '\\') {
                ++j;
            } else if (c == '(') {
                ++nesting;
            } else if (c == ')' && --nesting == 0) {
                return {true, j + 1};
            }
        }
        return {false, n};
    }
    case '/': {
        qint64 j = i + 1;
        while (j < n && isRegular(data[j]))
            ++j;
        return {true, j};
    }
    case '<': {
        if (i + 1 < n && data[i + 1] == '<') {
            qint64 j = i + 2;
            while (true) {
                j = skipWhitespace(bytes, j);
                if (n - j < 2)
                    return {false, n};
                if (data[j] == '>' && data[j + 1] == '>')
                    return {true, j + 2};
                const Measure inner = measureValue(bytes, j, depth + 1);
                if (!inner.ok)
                    return inner;
                j = inner.position;
            }
        }
        // A single '<' opens a hex string, which runs to the first '>'; its digits are not checked
        // here.
        const void* close = std::memchr(data + i, '>', size_t(n - i));
        if (close == nullptr)
            return {false, n};
        return {true, qint64(static_cast<const char*>(close) - data) + 1};
    }
    case '[': {
        qint64 j = i + 1;
        while (true) {
            j = skipWhitespace(bytes, j);
            if (j >= n)
                return {false, n};
            if (data[j] == ']')
                return {true, j + 1};
            const Measure inner = measureValue(bytes, j, depth + 1);
            if (!inner.ok)
                return inner;
            j = inner.position;
        }
    }
    default:
        break;
    }
    const qint64 end = tokenEnd(bytes, i);
    // No token starts here, as when a closing delimiter stands where a value should. Failing also
    // keeps the loops above from standing still.
    if (end == i)
        return {false, i};
    // A number may open an indirect reference: number, number, "R".
    if (integer(bytes.sliced(i, end - i))) {
        const qint64 second = skipWhitespace(bytes, end);
        const qint64 secondEnd = tokenEnd(bytes, second);
        if (secondEnd > second && integer(bytes.sliced(second, secondEnd - second))) {
            const qint64 third = skipWhitespace(bytes, secondEnd);
            const qint64 thirdEnd = tokenEnd(bytes, third);
            if (thirdEnd - third == 1 && data[third] == 'R')
                return {true, thirdEnd};
        }
    }
    return {true, end};
}

namespace {

bool isASCII(QByteArrayView bytes) {
    for (char c : bytes)
        if (quint8(c) >= 0x80)
            return false;
    return true;
}

bool isASCIIWhiteSpace(char16_t c) { return c == u' ' || (c >= 0x09 && c <= 0x0D); }

} // namespace

QString text(QByteArrayView bytes) {
    if (isASCII(bytes))
        return QString::fromLatin1(bytes.data(), bytes.size());
    return Unicode::decodeUTF8Repairing(bytes);
}

// Turns each run of white space into one space and drops it at both ends, so "/A   1\n" becomes
// "/A 1". Bytes that are not all ASCII go through the UTF-16 overload after repair.
QString normalizedText(QByteArrayView bytes) {
    if (!isASCII(bytes))
        return normalizedText(QStringView(Unicode::decodeUTF8Repairing(bytes)));
    // The result is never longer than the input, so the buffer is sized once and cut to length at
    // the end.
    QString out(bytes.size(), Qt::Uninitialized);
    char16_t* o = reinterpret_cast<char16_t*>(out.data());
    qsizetype length = 0;
    bool pendingSpace = false;
    for (char c : bytes) {
        if (isASCIIWhiteSpace(char16_t(c))) {
            // A space is only remembered here and written before the next character, which is why
            // none appears at the start or the end.
            pendingSpace = length > 0;
            continue;
        }
        if (pendingSpace) {
            o[length++] = u' ';
            pendingSpace = false;
        }
        o[length++] = char16_t(quint8(c));
    }
    out.truncate(length);
    return out;
}

QString normalizedText(QStringView text) {
    QString out;
    out.reserve(text.size());
    bool pendingSpace = false;
    for (QChar c : text) {
        // Every White_Space character lies in the basic plane, so code units can be tested alone.
        if (Unicode::isWhiteSpace(c.unicode())) {
            pendingSpace = !out.isEmpty();
            continue;
        }
        if (pendingSpace) {
            out.append(u' ');
            pendingSpace = false;
        }
        out.append(c);
    }
    return out;
}

// The result is a view into body and lasts only as long as its bytes do. It is empty both when
// there is no "<<" and when the dictionary has no measurable end; startsWithDictionary tells the
// two apart.
std::optional<QByteArrayView> leadingDictionary(QByteArrayView body) {
    const qint64 start = skipWhitespace(body, 0);
    if (body.size() - start < 2 || body[start] != '<' || body[start + 1] != '<')
        return std::nullopt;
    const Measure value = measureValue(body, start, 0);
    if (!value.ok)
        return std::nullopt;
    return body.sliced(start, value.position - start);
}

bool startsWithDictionary(QByteArrayView body) {
    const qint64 start = skipWhitespace(body, 0);
    return body.size() - start >= 2 && body[start] == '<' && body[start + 1] == '<';
}

std::optional<QHash<QString, QString>> streamEntries(QByteArrayView dictionary) {
    // Repairing changes no delimiter, so valid UTF-8 (nearly always ASCII) is measured in place.
    QByteArray repaired;
    // Views either the input or the repaired copy. The copy is declared outside the branch because
    // the walk below still reads from it.
    QByteArrayView bytes = dictionary;
    if (!isASCII(dictionary)) {
        repaired = Unicode::decodeUTF8Repairing(dictionary).toUtf8();
        bytes = repaired;
    }
    const Measure value = measureValue(bytes, 0, 0);
    if (!value.ok)
        return std::nullopt;
    QHash<QString, QString> entries;
    walkDictionary(bytes, 0, value.position, [&](QByteArrayView key, qint64, qint64 valueStart, qint64 valueEnd) {
        // Inserting replaces, so a key that is met twice keeps the later value.
        entries.insert(text(key), normalizedText(bytes.sliced(valueStart, valueEnd - valueStart)));
        return true;
    });
    return entries;
}

// Gives the object number, 12 for "12 0 R". It splits at plain spaces only and so expects
// normalized text; more or fewer than three pieces give nothing.
std::optional<qint64> referenceNumber(QStringView text) {
    qsizetype last = text.size() - 1;
    while (last >= 0 && text[last] == u' ')
        --last;
    // Turns away the common value that is no reference before any splitting is done.
    if (last < 0 || text[last] != u'R')
        return std::nullopt;
    QStringView pieces[3];
    qsizetype count = 0;
    for (QStringView piece : text.tokenize(u' ', Qt::SkipEmptyParts)) {
        if (count == 3)
            return std::nullopt;
        pieces[count++] = piece;
    }
    if (count != 3 || pieces[2] != u"R")
        return std::nullopt;
    return integer(pieces[0]);
}

// ASCII keys are compared in place, without building a string.
bool keyEquals(QByteArrayView keyBytes, QStringView key) {
    if (isASCII(keyBytes))
        return QLatin1StringView(keyBytes.data(), keyBytes.size()) == key;
    return Unicode::decodeUTF8Repairing(keyBytes) == key;
}

} // namespace moltra::pdf_syntax
