// The text chunks of PNGDocument: tEXt, zTXt and iTXt decoding.
#include "Moltra/Containers/PNGDocument.h"

#include "Moltra/Model/DataHelpers.h"
#include "Moltra/Platform/Compression.h"
#include "Moltra/Platform/Localization.h"

#include <algorithm>

namespace moltra {

namespace {

struct Inflation {
    // Empty when the input is too short, the limit is not positive, the stream is corrupt or
    // nothing was decoded.
    std::optional<QByteArray> text;
    qint64 decodedBytes = 0; // what the decoder produced, whether or not it is shown
    // Tells a stream stopped by the limit from one that ended by itself; inflateCharged needs the
    // difference.
    bool hitLimit = false;
};

Inflation inflateDetailed(QByteArrayView bytes, qint64 limit) {
    Inflation result;
    // Two header bytes, at least one byte of DEFLATE data, four checksum bytes.
    if (bytes.size() < 7 || limit <= 0)
        return result;
    // Drops the two header bytes and the last four: of 20 bytes, the 14 from index 2 to 15 go to
    // the decoder.
    const QByteArrayView deflate = bytes.sliced(2, bytes.size() - 6);
    Compression::InflateResult inflated = Compression::inflate(deflate, Compression::Format::raw, limit);
    // Taken before the data is moved out below. It is set for corrupt streams as well, so their
    // decoding is charged to the budget too.
    result.decodedBytes = inflated.data.size();
    using Status = Compression::InflateResult::Status;
    result.hitLimit = inflated.status == Status::limitReached;
    // A stream cut short still shows what it holds: that text is in the file for anyone to read.
    if (inflated.status != Status::corrupt && !inflated.data.isEmpty())
        result.text = std::move(inflated.data);
    return result;
}

QString compressedPlaceholder(qint64 compressedBytes) {
    return L10n::plural(QStringLiteral("png.compressedText"), QStringLiteral("(compressed, %lld byte)"),
                        QStringLiteral("(compressed, %lld bytes)"), compressedBytes, {compressedBytes});
}

// Compressed text as shown: inflated within the per-chunk cap and, when a budget is given, within
// what is left of it. A stream cut by the budget rather than by the cap shows the placeholder and
// spends the budget, so every later stream shows it too.
std::optional<QByteArray> inflateCharged(QByteArrayView compressed, qint64* budget) {
    // Without a budget only the per-chunk cap applies, and nothing is charged.
    if (!budget)
        return PNGDocument::inflateText(compressed);
    // Once the budget is 0 the limit is 0 too: inflateDetailed returns at once with no text and no
    // hitLimit, 0 bytes are charged, and the caller shows the placeholder.
    const qint64 limit = std::min(limits::maxPNGTextInflatedBytesPerChunk, *budget);
    Inflation inflation = inflateDetailed(compressed, limit);
    // A limit below the cap means the budget was the tighter bound. With 100 bytes left, a stream
    // that would give 300 stops at 100, sets the budget to 0 and shows none of its text. When the
    // cap itself stops a stream, the part decoded so far is returned and charged.
    if (inflation.hitLimit && limit < limits::maxPNGTextInflatedBytesPerChunk) {
        *budget = 0;
        return std::nullopt;
    }
    *budget -= inflation.decodedBytes;
    // The text is a member of a local, which a plain return would copy rather than move.
    return std::move(inflation.text);
}

// Walks the iTXt layout from left to right: keyword, zero, flag byte, method byte, language, zero,
// translated keyword, zero, text. Each search starts after the previous field, and a missing
// separator gives nullopt. Language and translated keyword are only stepped over, not kept in the
// entry.
std::optional<PNGDocument::TextEntry> decodeInternational(QByteArrayView data, qint64* budget) {
    const std::optional<qsizetype> keywordEnd = PNGDocument::firstIndexOfByte(0, data);
    if (!keywordEnd)
        return std::nullopt;
    QByteArrayView rest = data.sliced(*keywordEnd + 1);
    // The flag and method bytes must both be there before they are indexed and cut off.
    if (rest.size() < 2)
        return std::nullopt;
    const quint8 compressionFlag = quint8(rest[0]);
    rest = rest.sliced(2); // the compression method is not examined
    const std::optional<qsizetype> languageEnd = PNGDocument::firstIndexOfByte(0, rest);
    if (!languageEnd)
        return std::nullopt;
    rest = rest.sliced(*languageEnd + 1);
    const std::optional<qsizetype> translatedEnd = PNGDocument::firstIndexOfByte(0, rest);
    if (!translatedEnd)
        return std::nullopt;
    const QByteArrayView textBytes = rest.sliced(*translatedEnd + 1);

    PNGDocument::TextEntry entry;
    entry.keyword = PNGDocument::latin1String(data.first(*keywordEnd));
    // Only the value 1 means compressed; any other flag has the bytes read as plain text.
    if (compressionFlag == 1) {
        const std::optional<QByteArray> inflated = inflateCharged(textBytes, budget);
        // The placeholder counts the compressed bytes alone, while byteSize below counts the whole
        // chunk data, keyword included.
        entry.text = inflated ? utf8StringRepairing(*inflated) : compressedPlaceholder(textBytes.size());
    } else {
        entry.text = utf8StringRepairing(textBytes);
    }
    entry.chunkType = QStringLiteral("iTXt");
    entry.byteSize = data.size();
    return entry;
}

// Common path of both TextEntry::from overloads; a null budget means that no per-file total is
// kept.
std::optional<PNGDocument::TextEntry> decodeChunk(const PNGDocument::Chunk& chunk, qint64* budget) {
    const QByteArrayView data(chunk.data);
    std::optional<PNGDocument::TextEntry> entry;
    if (chunk.type == QLatin1String("tEXt")) {
        // The first zero ends the keyword, and later zeros stay in the text. For "Author", a zero
        // and "Ann", the index is 6 and the text starts at 7. A zero at index 0 gives an empty
        // keyword.
        const std::optional<qsizetype> zero = PNGDocument::firstIndexOfByte(0, data);
        if (!zero)
            return std::nullopt;
        entry.emplace();
        entry->keyword = PNGDocument::latin1String(data.first(*zero));
        entry->text = PNGDocument::latin1String(data.sliced(*zero + 1));
    } else if (chunk.type == QLatin1String("zTXt")) {
        const std::optional<qsizetype> zero = PNGDocument::firstIndexOfByte(0, data);
        if (!zero)
            return std::nullopt;
        const QByteArrayView afterKeyword = data.sliced(*zero + 1);
        // Needs the method byte and at least one byte of compressed data after it.
        if (afterKeyword.size() < 2)
            return std::nullopt;
        const QByteArrayView compressed = afterKeyword.sliced(1); // past the compression method
        const std::optional<QByteArray> inflated = inflateCharged(compressed, budget);
        entry.emplace();
        entry->keyword = PNGDocument::latin1String(data.first(*zero));
        // Inflated zTXt text is read as Latin-1, unlike iTXt text, which is decoded as UTF-8.
        entry->text = inflated ? PNGDocument::latin1String(*inflated) : compressedPlaceholder(compressed.size());
    } else if (chunk.type == QLatin1String("iTXt")) {
        return decodeInternational(data, budget);
    } else {
        return std::nullopt;
    }
    // Reached for tEXt and zTXt only; the iTXt branch has returned an entry with these fields
    // already set.
    entry->chunkType = chunk.type;
    entry->byteSize = data.size();
    return entry;
}

} // namespace

std::optional<PNGDocument::TextEntry> PNGDocument::TextEntry::from(const Chunk& chunk) {
    return decodeChunk(chunk, nullptr);
}

std::optional<PNGDocument::TextEntry> PNGDocument::TextEntry::from(const Chunk& chunk, qint64& inflateBudget) {
    return decodeChunk(chunk, &inflateBudget);
}

QList<PNGDocument::TextEntry> PNGDocument::textEntries() const {
    QList<TextEntry> entries;
    // One budget runs through the whole loop by reference, so chunk order decides which compressed
    // texts are still shown.
    qint64 budget = limits::maxPNGTextInflatedBytesPerFile;
    for (const Chunk& chunk : chunks)
        if (std::optional<TextEntry> entry = TextEntry::from(chunk, budget))
            entries.append(std::move(*entry));
    return entries;
}

std::optional<qsizetype> PNGDocument::firstIndexOfByte(quint8 value, QByteArrayView bytes) {
    const qsizetype index = bytes.indexOf(char(value));
    if (index < 0)
        return std::nullopt;
    return index;
}

// Both halves are copied and so outlive the viewed buffer. A zero in last place gives an empty
// second half, not nullopt.
std::optional<std::pair<QByteArray, QByteArray>> PNGDocument::splitAtNull(QByteArrayView bytes) {
    const std::optional<qsizetype> zero = firstIndexOfByte(0, bytes);
    if (!zero)
        return std::nullopt;
    return std::pair(bytes.first(*zero).toByteArray(), bytes.sliced(*zero + 1).toByteArray());
}

QString PNGDocument::latin1String(QByteArrayView bytes) { return QString::fromLatin1(bytes); }

std::optional<QByteArray> PNGDocument::inflateText(QByteArrayView bytes, qint64 limit) {
    // Passes on the text alone, so a caller cannot tell text cut at the limit from a complete one.
    return inflateDetailed(bytes, limit).text;
}

std::optional<PNGDocument::TextEntry> PNGDocument::decodeInternationalText(QByteArrayView data) {
    return decodeInternational(data, nullptr);
}

} // namespace moltra
