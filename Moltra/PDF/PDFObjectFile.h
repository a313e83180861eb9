#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>
#include <functional>
#include <optional>

namespace moltra {

// A PDF held in memory, read at the level of its bytes. The scanning operations answer with
// offsets and ranges into the caller's bytes, so that editors splice the file's own bytes
// instead of re-serialising values; values are skipped, never built into a tree. Nothing here
// throws, and every loop is bounded by the bytes it walks.
class PDFObjectFile {
public:
    // A half-open range of byte offsets.
    struct Range {
        qint64 start = 0;
        qint64 end = 0;
        qint64 length() const { return end - start; }
        bool operator==(const Range&) const = default;
    };

    struct Token {
        QString text;
        qint64 end = 0;
        bool operator==(const Token&) const = default;
    };

    using DictionaryEntryVisitor =
        std::function<void(const QString& key, qint64 keyStart, qint64 valueStart, qint64 valueEnd)>;

    // Scanning. White-space is NUL, TAB, LF, FF, CR and SPACE; "%" starts a comment that runs to
    // the next CR or LF. A token is a run of bytes that are neither white-space nor delimiters.

    // The first position at or after max(start, 0) that is neither white-space nor inside a
    // comment; the byte count when only those remain; a start at or past the end unchanged.
    static qint64 skipWhitespace(qint64 start, QByteArrayView bytes);
    // The token that starts exactly at `start`; nothing when it is empty or outside the bytes.
    static std::optional<Token> nextToken(qint64 start, QByteArrayView bytes);
    // An optional "+" or "-" and one or more ASCII digits within 64 bits, nothing else.
    static std::optional<qint64> integer(QStringView text);
    // Whether the keyword's bytes stand at the position; the byte after them is not looked at.
    static bool hasKeyword(QByteArrayView keyword, qint64 position, QByteArrayView bytes);
    static std::optional<qint64> lastOccurrence(QByteArrayView keyword, QByteArrayView bytes);
    static std::optional<qint64> firstOccurrence(QByteArrayView keyword, qint64 start, QByteArrayView bytes);
    // The end of the one value that begins after white-space at the position. Containers nest at
    // most 128 deep (the outermost value is at depth 0). Nothing when the value is not closed
    // before the end or begins with ")", ">", "]", "{" or "}".
    static std::optional<qint64> skipValue(qint64 position, int depth, QByteArrayView bytes);
    // Visits the top-level entries of the dictionary at `start` in file order, the key as written
    // (no "#" decoding); stops silently at the first entry it cannot read or at a key that starts
    // at or past `endLimit`.
    static void forEachDictionaryEntry(qint64 start, qint64 endLimit, const DictionaryEntryVisitor& callback,
                                       QByteArrayView bytes);
    // From the "/" of the first entry with that key to the end of its value: what an edit removes.
    static std::optional<Range> valueRange(qint64 start, qint64 endLimit, QByteArrayView bytes, QStringView key);
    // The bytes as UTF-8, each ill-formed sequence replaced by U+FFFD.
    static QString text(QByteArrayView bytes);
    // The text split at Unicode White_Space (NUL is not), empty pieces dropped, joined by single
    // spaces: a reference spread over lines reads "12 0 R".
    static QString normalizedText(QByteArrayView bytes);

    // Decoders.

    // The name without its slash, "#xx" escapes decoded; nothing unless the trimmed text starts "/".
    static std::optional<QString> nameValue(QStringView text);
    // A literal "(...)" or hexadecimal "<...>" string as written, as text: UTF-16 big-endian after
    // FE FF (nothing for an odd byte count or an unpaired surrogate), else UTF-8 with repair.
    static std::optional<QString> decodeString(QStringView text);
    // The object numbers of the indirect references ("12 0 R", not followed by a letter or digit)
    // in the text, in order, repeats included. One left-to-right pass, linear in the text.
    static QList<qint64> referencedObjects(QStringView text);
    // The integer before the first space of the text.
    static std::optional<qint64> objectNumber(QStringView text);
    // Inflates a zlib stream without checking its header check bits or Adler-32 trailer (real
    // producers get both wrong). Nothing when the data is not a complete stream or would inflate
    // to more than `cap` bytes.
    static std::optional<QByteArray> inflate(QByteArrayView data, qint64 cap);
};

} // namespace moltra
