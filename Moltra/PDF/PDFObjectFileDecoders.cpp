/*
 * Turns the text forms of PDF tokens into values: names, strings and references, plus the
 * inflating of Flate data. nameValue and decodeString undo their escapes on bytes first and only
 * then decode text, so an escaped multi-byte character comes out whole. The hexadecimal digits of
 * both go through hexValue, and the reference scan keeps to one left-to-right pass. None of these
 * functions reads the object table; input they cannot read yields an empty optional, or is left
 * out of the list of references.
 */
#include "Moltra/PDF/PDFObjectFile.h"

#include "Moltra/PDF/PDFSyntax.h"
#include "Moltra/Platform/Compression.h"
#include "Moltra/Platform/Unicode.h"

#include <QChar>

namespace moltra {

namespace {

// The -1 for a byte that is no hexadecimal digit is read in two ways: nameValue then keeps the "#"
// as written, while decodeString passes over the character.
int hexValue(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// UTF-16 big-endian, refused (nothing) for an odd byte count or an unpaired surrogate.
std::optional<QString> strictUTF16BE(QByteArrayView bytes) {
    if (bytes.size() % 2 != 0)
        return std::nullopt;
    QString out(bytes.size() / 2, Qt::Uninitialized);
    char16_t* units = reinterpret_cast<char16_t*>(out.data());
    // The casts to quint8 matter: a plain char of 0x80 or above could be negative, and its sign
    // bits would spoil the high half in the OR. The bytes 0x20 0xAC give 0x20AC.
    for (qsizetype i = 0; i < out.size(); ++i)
        units[i] = char16_t((quint8(bytes[2 * i]) << 8) | quint8(bytes[2 * i + 1]));
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (QChar::isHighSurrogate(units[i])) {
            if (i + 1 >= out.size() || !QChar::isLowSurrogate(units[i + 1]))
                return std::nullopt;
            // Steps over the low half of a checked pair; otherwise the next round would meet it
            // alone and refuse it.
            ++i;
        } else if (QChar::isLowSurrogate(units[i])) {
            return std::nullopt;
        }
    }
    return out;
}

// Undoes the backslash escapes of a literal string whose outer parentheses are already gone. An
// escape never grows, so reserving the input size is enough.
QByteArray literalStringBytes(QByteArrayView inner) {
    QByteArray out;
    out.reserve(inner.size());
    const qsizetype n = inner.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = inner[i];
        // A backslash in last place has nothing to escape and is kept as a byte.
        if (c != '\\' || i + 1 == n) {
            out.append(c);
            continue;
        }
        const char e = inner[++i];
        switch (e) {
        case 'n':
            out.append('\n');
            break;
        case 'r':
            out.append('\r');
            break;
        case 't':
            out.append('\t');
            break;
        case 'b':
            out.append('\b');
            break;
        case 'f':
            out.append('\f');
            break;
        // A backslash before a line end joins the two lines: nothing is appended, and CR LF counts
        // as a single line end.
        case '\r':
            if (i + 1 < n && inner[i + 1] == '\n')
                ++i;
            break;
        case '\n':
            break;
        default:
            if (e >= '0' && e <= '7') {
                int value = e - '0';
                // Takes at most three octal digits and stops at the first other byte. In "\0535"
                // the value runs 0, 5, 43, so "+" is written and the "5" follows as an ordinary
                // byte. "\777" is 511, which the mask cuts to 255.
                for (int digits = 1; digits < 3 && i + 1 < n && inner[i + 1] >= '0' && inner[i + 1] <= '7'; ++digits)
                    value = value * 8 + (inner[++i] - '0');
                out.append(char(value & 0xFF));
            } else {
                // "\(", "\)", "\\" and any other escaped byte stand for the byte itself.
                out.append(e);
            }
        }
    }
    return out;
}

bool isASCIIDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

bool isDecimalDigit(char32_t c) { return c < 0x80 ? isASCIIDigit(char16_t(c)) : QChar::isDigit(c); }

bool isASCIIAlphanumeric(char16_t c) { return isASCIIDigit(c) || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

} // namespace

// Gives the name without its slash, or nothing when the trimmed text does not begin with one.
// "/A#20B" becomes "A B".
std::optional<QString> PDFObjectFile::nameValue(QStringView text) {
    // Fast path: an ASCII name without escapes or blanks around it is its own value.
    if (!text.isEmpty() && text.front() == u'/') {
        bool plain = true;
        for (QChar c : text) {
            const char16_t u = c.unicode();
            if (u <= 0x20 || u >= 0x7F || u == u'#') {
                plain = false;
                break;
            }
        }
        if (plain)
            return text.sliced(1).toString();
    }
    const QString trimmed = Unicode::trimmed(text.toString(), Unicode::TrimSet::whitespacesAndNewlines);
    if (!trimmed.startsWith(u'/'))
        return std::nullopt;
    const QByteArray raw = trimmed.sliced(1).toUtf8();
    QByteArray decoded;
    decoded.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        // Both digits must be there: "#4" at the end, or "#G1", stays as written. Working on UTF-8
        // bytes lets "#C3#A9" join into one character in the final decoding.
        if (raw[i] == '#' && i + 2 < raw.size()) {
            const int high = hexValue(char16_t(quint8(raw[i + 1])));
            const int low = hexValue(char16_t(quint8(raw[i + 2])));
            if (high >= 0 && low >= 0) {
                decoded.append(char(high * 16 + low));
                i += 2;
                continue;
            }
        }
        decoded.append(raw[i]);
    }
    return Unicode::decodeUTF8Repairing(decoded);
}

// The first character picks the form, with no trimming, so text with a leading blank yields
// nothing.
std::optional<QString> PDFObjectFile::decodeString(QStringView text) {
    QByteArray bytes;
    if (text.startsWith(u'<')) {
        // The first and last characters are the delimiters; the last is not examined.
        QStringView inner = text.sliced(1);
        // A last character made of a surrogate pair is dropped as two units, so that no half stays
        // behind. A lone "<" leaves nothing to chop and reads as the empty string.
        if (!inner.isEmpty())
            inner.chop(inner.size() >= 2 && inner.back().isLowSurrogate() && inner[inner.size() - 2].isHighSurrogate()
                           ? 2
                           : 1);
        int pending = -1;
        for (QChar c : inner) {
            const int value = hexValue(c.unicode());
            if (value < 0)
                continue;
            if (pending < 0) {
                pending = value;
            } else {
                bytes.append(char(pending * 16 + value));
                pending = -1;
            }
        }
        // An odd digit at the end counts as the high half of a byte: "<414>" gives 0x41 and 0x40,
        // "A@".
        if (pending >= 0)
            bytes.append(char(pending * 16));
    } else if (text.startsWith(u'(')) {
        const QByteArray raw = text.toUtf8();
        // For a lone "(" the size minus two is negative; the lower bound of 0 keeps the slice
        // valid and empty.
        bytes = literalStringBytes(QByteArrayView(raw).sliced(1, std::max<qsizetype>(raw.size() - 2, 0)));
    } else {
        return std::nullopt;
    }
    // The bytes FE FF announce UTF-16 big-endian, so "<FEFF0041>" is "A". Malformed UTF-16 is
    // refused, whereas malformed UTF-8 below is repaired.
    if (bytes.size() >= 2 && quint8(bytes[0]) == 0xFE && quint8(bytes[1]) == 0xFF)
        return strictUTF16BE(QByteArrayView(bytes).sliced(2));
    return Unicode::decodeUTF8Repairing(bytes);
}

// Lists object numbers in text order with repeats kept. Strings are not told apart, so "(1 0 R)"
// counts as a reference too.
QList<qint64> PDFObjectFile::referencedObjects(QStringView text) {
    // The results of the pattern (\d+)\s+\d+\s+R(?![A-Za-z0-9]) (Unicode digits and White_Space),
    // found without backtracking: a match can only begin at the first digit of a maximal run of
    // digits, since every later start reaches the same end of the run and fails the same way.
    QList<qint64> found;
    const qsizetype n = text.size();
    // Joins a surrogate pair into one code point. An unpaired half is returned as it is with width
    // 1, so the scan still moves on.
    const auto codePointAt = [&](qsizetype i, qsizetype* width) -> char32_t {
        const char16_t u = text[i].unicode();
        if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
            *width = 2;
            return QChar::surrogateToUcs4(u, text[i + 1].unicode());
        }
        *width = 1;
        return u;
    };
    const auto digitsEnd = [&](qsizetype i) {
        qsizetype width = 1;
        while (i < n && isDecimalDigit(codePointAt(i, &width)))
            i += width;
        return i;
    };
    // Every White_Space character lies in the basic plane.
    const auto spacesEnd = [&](qsizetype i) {
        while (i < n && Unicode::isWhiteSpace(text[i].unicode()))
            ++i;
        return i;
    };
    qsizetype i = 0;
    while (i < n) {
        qsizetype width = 1;
        if (!isDecimalDigit(codePointAt(i, &width))) {
            i += width;
            continue;
        }
        const qsizetype numberEnd = digitsEnd(i);
        const qsizetype generation = spacesEnd(numberEnd);
        if (generation > numberEnd) {
            const qsizetype generationEnd = digitsEnd(generation);
            if (generationEnd > generation) {
                const qsizetype r = spacesEnd(generationEnd);
                // The character after "R" must not carry the word on: "1 0 RG" is no reference.
                if (r > generationEnd && r < n && text[r] == u'R'
                    && !(r + 1 < n && isASCIIAlphanumeric(text[r + 1].unicode()))) {
                    if (const auto number = pdf_syntax::integer(text.sliced(i, numberEnd - i)))
                        found.append(*number);
                    i = r + 1;
                    continue;
                }
            }
        }
        // Resumes after the first number, not the second, which may itself begin a reference: in
        // "5 12 0 R" the try at 5 fails and the one at 12 succeeds.
        i = numberEnd;
    }
    return found;
}

// Reads the first piece between spaces, so "12 0 R" gives 12. The rest is not looked at; a caller
// that needs a true reference must check for the "R" itself.
std::optional<qint64> PDFObjectFile::objectNumber(QStringView text) {
    for (QStringView piece : text.tokenize(u' ', Qt::SkipEmptyParts))
        return pdf_syntax::integer(piece);
    return std::nullopt;
}

// `cap` bounds the output size, a negative one counting as 0. With `acceptCutShort`, data that
// ends early yields what was inflated up to there; any other incomplete result yields nothing.
std::optional<QByteArray> PDFObjectFile::inflate(QByteArrayView data, qint64 cap, bool acceptCutShort) {
    // The low four bits of a zlib header name the method, and 8 is DEFLATE: 0x78 passes.
    if (data.size() < 2 || (quint8(data[0]) & 0x0F) != 8)
        return std::nullopt;
    // Raw DEFLATE after the two header bytes: the header check bits and the Adler-32 trailer
    // are not verified, as many producers write them wrong.
    Compression::InflateResult result =
        Compression::inflate(data.sliced(2), Compression::Format::raw, qsizetype(std::max<qint64>(cap, 0)));
    using Status = Compression::InflateResult::Status;
    if (result.status != Status::complete && !(acceptCutShort && result.status == Status::truncated))
        return std::nullopt;
    return std::move(result.data);
}

} // namespace moltra
