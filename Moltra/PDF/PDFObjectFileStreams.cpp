/*
 * Turns the stored bytes of a PDF stream object into decoded data, or reports that there is
 * nothing to decode or that decoding failed. decodedContentStream first drops streams that cannot
 * be page content; decodeFilters then cuts out the data, pairs each filter with its parameters and
 * runs the layers in listed order, each on the output of the one before. The static decoders work
 * on bytes alone and know nothing of objects. One DecodeBudget is drawn down by all layers, and
 * one WalkCache is handed to the lookups of a call; the overloads without a cache start an empty
 * one.
 */
#include "Moltra/PDF/PDFObjectFile.h"

#include "Moltra/PDF/PDFSyntax.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

namespace moltra {

namespace {

// Streams of these kinds never hold page content (unless something names them as content).
bool isNonContentType(const QString& name) {
    // Built on the first call and kept, so later calls cost one hash lookup. Names are held
    // without their leading slash, and case matters.
    static const QSet<QString> names = {"Metadata", "XRef", "ObjStm", "EmbeddedFile", "Sig"};
    return names.contains(name);
}

bool isNonContentSubtype(const QString& name) {
    static const QSet<QString> names = {"Image", "XML", "Type1C", "CIDFontType0C", "OpenType"};
    return names.contains(name);
}

} // namespace

PDFObjectFile::DecodeResult PDFObjectFile::decodedContentStream(qint64 number, const QSet<qint64>& contentStreams,
                                                                DecodeBudget& budget) const {
    WalkCache cache;
    return decodedContentStream(number, contentStreams, budget, cache);
}

// Gives one of three answers: none for a stream to pass over, undecodable for one that should have
// been read but could not be, and decoded with the data. Membership in contentStreams decides how
// a bad dictionary counts: undecodable for named content, none for anything else. Once
// decodeFilters is reached, a failure is undecodable for both kinds.
PDFObjectFile::DecodeResult PDFObjectFile::decodedContentStream(qint64 number, const QSet<qint64>& contentStreams,
                                                                DecodeBudget& budget, WalkCache& cache) const {
    const auto object = objects.constFind(number);
    // The missing-object test comes first, because the iterator is dereferenced below.
    if (object == objects.constEnd() || !isStream(number, cache))
        return DecodeResult::none();
    const bool isContent = contentStreams.contains(number);
    const auto dictionary = pdf_syntax::leadingDictionary(object->body);
    if (!dictionary) {
        // Content must be decoded: a dictionary that cannot be measured makes it undecodable.
        return isContent && pdf_syntax::startsWithDictionary(object->body) ? DecodeResult::undecodable()
                                                                           : DecodeResult::none();
    }
    const auto entries = pdf_syntax::streamEntries(*dictionary);
    if (!entries)
        return isContent ? DecodeResult::undecodable() : DecodeResult::none();
    // Being named as content outranks what the dictionary says: a stream with /Subtype /Image that
    // is in contentStreams is still decoded.
    if (!isContent && isNonContentStream(*entries, cache))
        return DecodeResult::none();
    return decodeFilters(number, *entries, budget, cache);
}

bool PDFObjectFile::isNonContentStream(const QHash<QString, QString>& entries) const {
    WalkCache cache;
    return isNonContentStream(entries, cache);
}

// Judges by the dictionary alone, without touching the data. The declared type and subtype are
// tried first, then keys whose mere presence gives the stream away, so a stream lacking both names
// can still be recognised.
bool PDFObjectFile::isNonContentStream(const QHash<QString, QString>& entries, WalkCache& cache) const {
    // A missing key gives nothing, which skips the test that asked for it rather than settling the
    // answer.
    const auto nameOf = [&](const QString& key) -> std::optional<QString> {
        const auto value = entries.constFind(key);
        if (value == entries.constEnd())
            return std::nullopt;
        return resolvedName(*value, cache);
    };
    if (const auto type = nameOf(QStringLiteral("Type")); type && isNonContentType(*type))
        return true;
    if (const auto subtype = nameOf(QStringLiteral("Subtype")); subtype && isNonContentSubtype(*subtype))
        return true;
    // Only presence counts; the values are not read. Length1 to Length3 go with embedded font
    // programs, N with ICC profiles and object streams, and FunctionType with sampled or
    // calculated functions.
    for (const char* key : {"Length1", "Length2", "Length3", "N", "FunctionType"})
        if (entries.contains(QLatin1StringView(key)))
            return true;
    // Catches an image that has no Subtype. Both keys are needed; one alone does not rule the
    // stream out.
    return entries.contains(QStringLiteral("Width")) && entries.contains(QStringLiteral("Height"));
}

namespace {

// The filters that can be undone here. An image filter such as DCTDecode has no entry, so a stream
// using it ends as undecodable.
enum class Filter { flate, lzw, runLength, asciiHex, ascii85 };

// Full names and their short forms lead to the same filter. An unknown name gives nothing, and
// decodeFilters then gives up on the whole stream, since later layers would have no input.
std::optional<Filter> filterNamed(const QString& name) {
    static const QHash<QString, Filter> filters = {
        {"FlateDecode", Filter::flate},
        {"Fl", Filter::flate},
        {"LZWDecode", Filter::lzw},
        {"LZW", Filter::lzw},
        {"RunLengthDecode", Filter::runLength},
        {"RL", Filter::runLength},
        {"ASCIIHexDecode", Filter::asciiHex},
        {"AHx", Filter::asciiHex},
        {"ASCII85Decode", Filter::ascii85},
        {"A85", Filter::ascii85},
    };
    const auto found = filters.constFind(name);
    if (found == filters.constEnd())
        return std::nullopt;
    return *found;
}

// What the parameters of one Flate or LZW layer ask for.
struct LayerParameters {
    PDFObjectFile::Predictor predictor;
    // Matters to LZW only. It stays true when the dictionary has no EarlyChange entry, which
    // equals an EarlyChange of 1.
    bool earlyChange = true;
};

// The parameters of a Flate or LZW layer, from its dictionary's text; nothing for a value that is
// no dictionary, an entry that is no integer, or a predictor, width or depth no reader handles.
std::optional<LayerParameters> readParameters(const PDFObjectFile& file, const QString& text,
                                              PDFObjectFile::WalkCache& cache) {
    const QByteArray bytes = text.toUtf8();
    const pdf_syntax::Measure measured = pdf_syntax::measureValue(bytes, 0, 0);
    // The text has to open with the dictionary at its very first byte, because the walk below
    // starts at offset 0 and ends at the measured position.
    if (!measured.ok || !bytes.startsWith("<<"))
        return std::nullopt;
    LayerParameters parameters;
    bool readable = true;
    pdf_syntax::walkDictionary(
        bytes, 0, measured.position, [&](QByteArrayView key, qint64, qint64 valueStart, qint64 valueEnd) {
            // A value may be an indirect reference, so it is resolved before it is read as a
            // number.
            const auto value = file.resolve(
                pdf_syntax::normalizedText(QByteArrayView(bytes).sliced(valueStart, valueEnd - valueStart)), cache);
            // A null value, or one that does not resolve, counts as an absent entry and leaves the
            // default in place.
            if (!value || *value == u"null")
                return true;
            const auto number = pdf_syntax::integer(QStringView(*value));
            // Stores the number only when it lies in the given range. Otherwise the field keeps
            // its value and readable turns false, which makes the whole dictionary unusable.
            const auto within = [&](int& field, qint64 low, qint64 high) {
                readable = number && *number >= low && *number <= high;
                if (readable)
                    field = int(*number);
            };
            // A separate int is needed because within writes to an int, while the field it ends up
            // in is a bool.
            int earlyChange = 1;
            if (pdf_syntax::keyIs(key, QLatin1StringView("Predictor")))
                within(parameters.predictor.predictor, 1, 15);
            else if (pdf_syntax::keyIs(key, QLatin1StringView("Colors")))
                within(parameters.predictor.colors, 1, 32);
            else if (pdf_syntax::keyIs(key, QLatin1StringView("BitsPerComponent")))
                within(parameters.predictor.bitsPerComponent, 1, 16);
            else if (pdf_syntax::keyIs(key, QLatin1StringView("Columns")))
                within(parameters.predictor.columns, 1, INT_MAX);
            else if (pdf_syntax::keyIs(key, QLatin1StringView("EarlyChange"))) {
                within(earlyChange, 0, 1);
                parameters.earlyChange = earlyChange == 1;
            }
            // Each known key overwrites readable, so a bad value stays noticed only if the walk
            // ends when this returns false.
            return readable;
        });
    if (!readable)
        return std::nullopt;
    const PDFObjectFile::Predictor& predictor = parameters.predictor;
    // The range check above lets through depths such as 3 or 12. Only powers of two are accepted,
    // so that a component smaller than a byte never straddles two bytes.
    const int bits = predictor.bitsPerComponent;
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16)
        return std::nullopt;
    // Leaves 1 (no prediction), 2 (TIFF) and 10 to 15 (PNG); the values 3 to 9 passed the range
    // check but have no meaning.
    if (predictor.predictor != 1 && predictor.predictor != 2 && predictor.predictor < 10)
        return std::nullopt;
    // Multiplied in 64 bits because the factors can reach INT_MAX, 32 and 16, about 1.1 million
    // million together. Below INT_MAX, the bits of a row fit in an int.
    if (qint64(predictor.columns) * predictor.colors * bits >= INT_MAX)
        return std::nullopt;
    return parameters;
}

} // namespace

PDFObjectFile::DecodeResult PDFObjectFile::decodeFilters(qint64 number, const QHash<QString, QString>& entries,
                                                         DecodeBudget& budget) const {
    WalkCache cache;
    return decodeFilters(number, entries, budget, cache);
}

// Answers decoded or undecodable, never none: the caller has already settled that the stream is
// wanted. Filters and parameters are worked out completely before any data is expanded, so a
// malformed parameter array costs none of the budget.
PDFObjectFile::DecodeResult PDFObjectFile::decodeFilters(qint64 number, const QHash<QString, QString>& entries,
                                                         DecodeBudget& budget, WalkCache& cache) const {
    const auto object = objects.constFind(number);
    const auto lengthText = entries.constFind(QStringLiteral("Length"));
    if (object == objects.constEnd() || lengthText == entries.constEnd())
        return DecodeResult::undecodable();
    // Measured on the body itself, not on the normalized entries, because streamData needs the
    // byte offset at which the dictionary ends.
    const auto dictionaryEnd = pdf_syntax::measureValue(object->body, 0, 0);
    if (!dictionaryEnd.ok)
        return DecodeResult::undecodable();
    std::optional<QByteArray> data = streamData(object->body, dictionaryEnd.position, *lengthText);
    if (!data)
        return DecodeResult::undecodable();

    // Without a Filter entry this list stays empty, the layer loop does not run, and the stored
    // bytes are the result.
    QStringList filters;
    const auto filter = entries.constFind(QStringLiteral("Filter"));
    if (filter != entries.constEnd()) {
        const Filters read = resolvedFilters(*filter, cache);
        if (!read.readable)
            return DecodeResult::undecodable();
        filters = read.names;
    }

    // Parameters by layer: a dictionary (or null) for a single filter, an array of them for a list.
    QList<std::optional<QString>> parameters(filters.size());
    // Parameters without any filter have nothing to act on and are ignored.
    if (const auto given = entries.constFind(QStringLiteral("DecodeParms"));
        given != entries.constEnd() && !filters.isEmpty()) {
        const std::optional<QString> resolved = resolve(*given, cache);
        if (!resolved)
            return DecodeResult::undecodable();
        // Elements are matched to filters by position. For [/ASCII85Decode /FlateDecode] with
        // [null << /Predictor 12 >>], layer 0 gets the text "null" and layer 1 the dictionary. A
        // short array leaves the remaining layers without parameters; a longer one is refused.
        if (resolved->startsWith(u'[')) {
            const QByteArray array = resolved->toUtf8();
            qint64 position = 1;
            for (qsizetype layer = 0;; ++layer) {
                position = pdf_syntax::skipWhitespace(array, position);
                if (position >= array.size())
                    return DecodeResult::undecodable();
                // Tested before the layer count, so an array with exactly as many elements as
                // there are filters still passes.
                if (array[position] == ']')
                    break;
                const pdf_syntax::Measure element = pdf_syntax::measureValue(array, position, 0);
                if (!element.ok || layer >= filters.size())
                    return DecodeResult::undecodable();
                // An element may itself be a reference. Normalizing it first gives resolve the
                // same form of text that streamEntries produces.
                parameters[layer] = resolve(
                    pdf_syntax::normalizedText(QByteArrayView(array).sliced(position, element.position - position)),
                    cache);
                if (!parameters[layer])
                    return DecodeResult::undecodable();
                position = element.position;
            }
        } else if (filters.size() == 1) {
            parameters[0] = *resolved;
        } else if (*resolved != u"null") {
            return DecodeResult::undecodable(); // one dictionary for several layers: no reader agrees which
        }
    }

    // Whether `data` has been paid for already: what a layer expands to is charged as it is produced.
    bool charged = false;
    // The Filter list names the layers in the order they have to be undone, so each pass replaces
    // data with its own output.
    for (qsizetype layer = 0; layer < filters.size(); ++layer) {
        const std::optional<Filter> kind = filterNamed(filters[layer]);
        if (!kind)
            return DecodeResult::undecodable();
        if (*kind == Filter::asciiHex || *kind == Filter::ascii85) {
            // Their parameters mean nothing; readers pass them over.
            auto decoded = *kind == Filter::asciiHex ? asciiHexDecode(*data) : ascii85Decode(*data);
            if (!decoded)
                return DecodeResult::undecodable();
            data = std::move(decoded);
            // The bytes are new and have not been paid for. A later expanding layer charges its
            // own output instead; if none follows, the check after the loop charges these.
            charged = false;
            continue;
        }
        // Starts as the defaults, so that an empty value afterwards can only mean that
        // readParameters refused the dictionary.
        std::optional<LayerParameters> layerParameters = LayerParameters{};
        // Run-length data takes no parameters, so whatever is given for such a layer is not even
        // read.
        if (*kind != Filter::runLength && parameters[layer] && *parameters[layer] != u"null")
            layerParameters = readParameters(*this, *parameters[layer], cache);
        if (!layerParameters)
            return DecodeResult::undecodable();
        // One layer may use up what is left of the budget, but no more than the fixed limit for
        // inflated data.
        const qint64 cap = std::min(budget.remaining, limits::maxPDFInflatedBytes);
        std::optional<QByteArray> expanded;
        switch (*kind) {
        case Filter::flate:
            expanded = inflate(*data, cap, true);
            break;
        case Filter::lzw:
            expanded = lzwDecode(*data, layerParameters->earlyChange, cap);
            break;
        default:
            expanded = runLengthDecode(*data, cap);
            break;
        }
        if (!expanded) {
            // A failed decoder does not tell how much it produced before giving up, so the full
            // cap is charged. With 1000 bytes left and a higher fixed limit, one failure brings
            // the budget to 0, and a run of broken streams cannot repeat the work without end.
            budget.remaining -= cap;
            return DecodeResult::undecodable();
        }
        budget.remaining -= expanded->size();
        if (layerParameters->predictor.predictor != 1) {
            // A predictor never adds bytes, so what was charged still covers the rows.
            expanded = unpredict(*expanded, layerParameters->predictor);
            if (!expanded)
                return DecodeResult::undecodable();
        }
        data = std::move(expanded);
        charged = true;
    }
    // Reached with uncharged data when there was no filter or the last one was an ASCII filter.
    // Data that does not fit in the budget is refused whole, not cut.
    if (!charged) {
        if (budget.remaining < data->size())
            return DecodeResult::undecodable();
        budget.remaining -= data->size();
    }
    return DecodeResult::decoded(std::move(*data));
}

// Two digits make a byte, white space may stand between them, and '>' ends the data; a missing '>'
// is accepted. Any other character makes the result empty of a value. "4E6F7>" gives the bytes 4E
// 6F 70, as a lone last digit is taken to be followed by 0.
std::optional<QByteArray> PDFObjectFile::asciiHexDecode(QByteArrayView bytes) {
    QByteArray out;
    out.reserve(bytes.size() / 2 + 1);
    // Holds the first digit of a pair; -1 means there is none, since 0 is itself a valid digit.
    int pending = -1;
    for (char c : bytes) {
        if (pdf_syntax::isWhiteSpace(c))
            continue;
        if (c == '>')
            break;
        int value;
        if (c >= '0' && c <= '9')
            value = c - '0';
        else if (c >= 'A' && c <= 'F')
            value = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            value = c - 'a' + 10;
        else
            return std::nullopt;
        if (pending < 0) {
            pending = value;
        } else {
            out.append(char(pending * 16 + value));
            pending = -1;
        }
    }
    if (pending >= 0)
        out.append(char(pending * 16));
    return out;
}

// Five digits in base 85 make four bytes. White space is skipped, a leading "<~" is optional, and
// '~' ends the data without a look at what follows.
std::optional<QByteArray> PDFObjectFile::ascii85Decode(QByteArrayView bytes) {
    if (bytes.startsWith("<~"))
        bytes = bytes.sliced(2);
    QByteArray out;
    out.reserve(bytes.size() / 5 * 4 + 4);
    // Kept in 64 bits because five digits can exceed 32: "uuuuu" is 4437053124, above the
    // 4294967295 that appendGroup accepts. A narrower type would wrap and hide the error.
    quint64 group = 0;
    int pending = 0;
    // Takes count bytes from the top of the 32-bit group, so a shortened last group gives its
    // leading bytes.
    const auto appendGroup = [&](int count) {
        if (group > 0xFFFFFFFFull)
            return false;
        for (int i = 0; i < count; ++i)
            out.append(char((group >> (24 - 8 * i)) & 0xFF));
        return true;
    };
    for (char c : bytes) {
        if (pdf_syntax::isWhiteSpace(c))
            continue;
        if (c == '~')
            break;
        // Short for four zero bytes. It stands for a whole group, so it is an error inside one
        // that has begun.
        if (c == 'z') {
            if (pending != 0)
                return std::nullopt;
            out.append(4, '\0');
            continue;
        }
        if (c < '!' || c > 'u')
            return std::nullopt;
        group = group * 85 + quint64(c - '!');
        if (++pending == 5) {
            if (!appendGroup(4))
                return std::nullopt;
            group = 0;
            pending = 0;
        }
    }
    // One digit has only 85 values and cannot carry a byte.
    if (pending == 1)
        return std::nullopt;
    if (pending > 1) {
        const int bytesOut = pending - 1;
        // A last group of n digits gives n - 1 bytes. It is filled up with the highest digit
        // because the encoder cut low digits off: "5l" has digits 20 and 75 and becomes
        // 1090685999, whose top byte is 65, the letter A. Filling with zeros would give 64.
        for (; pending < 5; ++pending)
            group = group * 85 + 84;
        if (!appendGroup(bytesOut))
            return std::nullopt;
    }
    return out;
}

// A length byte below 128 is followed by that many bytes plus one to copy, one above 128 by a
// single byte to repeat 257 - length times, and 128 ends the data. The bytes 02 41 42 43 FE 44
// give "ABCDDD", as FE is 254 and 257 - 254 is 3.
std::optional<QByteArray> PDFObjectFile::runLengthDecode(QByteArrayView bytes, qint64 cap) {
    QByteArray out;
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const int length = quint8(bytes[i++]);
        if (length == 128)
            break;
        if (length < 128) {
            // A literal run cut short by the end of the data gives what it holds.
            const qsizetype count = std::min<qsizetype>(length + 1, n - i);
            // Tested before the append, so the output never grows past the cap.
            if (out.size() + count > cap)
                return std::nullopt;
            out.append(bytes.sliced(i, count));
            i += count;
        } else {
            // A repeat whose byte is missing is dropped, and what was decoded so far is returned.
            if (i == n)
                break;
            const qsizetype count = 257 - length;
            if (out.size() + count > cap)
                return std::nullopt;
            out.append(count, bytes[i++]);
        }
    }
    return out;
}

// Rebuilds the string table while reading codes of 9 to 12 bits, highest bit first. A code outside
// the table or output beyond cap gives nothing; data that merely stops early gives what it held.
std::optional<QByteArray> PDFObjectFile::lzwDecode(QByteArrayView bytes, bool earlyChange, qint64 cap) {
    constexpr int clearCode = 256;
    constexpr int endCode = 257;
    constexpr int firstFreeCode = 258;
    constexpr int tableSize = 4096;
    // Each code after the first 256 is an earlier code followed by one byte.
    struct Entry {
        // A prefix of -1 marks the first byte of a string and ends the walks in append and
        // firstByte. The length is stored so that append can size the output before writing.
        int prefix = -1;
        quint8 last = 0;
        int length = 1;
    };
    std::vector<Entry> table(tableSize);
    for (int code = 0; code < 256; ++code)
        table[size_t(code)] = {-1, quint8(code), 1};
    // The next entry to be defined. Codes 256 and 257 are handled before any table lookup, so
    // their entries are never used.
    int nextCode = firstFreeCode;
    int width = 9;
    int previous = -1;
    const int early = earlyChange ? 1 : 0;

    QByteArray out;
    // The chain runs from the last byte of the string to the first, so the output is grown first
    // and then filled backwards.
    const auto append = [&](int code) {
        const int length = table[size_t(code)].length;
        if (out.size() + length > cap)
            return false;
        out.resize(out.size() + length);
        char* end = out.data() + out.size();
        for (int at = code; at >= 0; at = table[size_t(at)].prefix)
            *--end = char(table[size_t(at)].last);
        return true;
    };
    const auto firstByte = [&](int code) {
        while (table[size_t(code)].prefix >= 0)
            code = table[size_t(code)].prefix;
        return table[size_t(code)].last;
    };

    quint32 buffer = 0;
    int buffered = 0;
    qsizetype position = 0;
    while (true) {
        // Loads bytes only while a code is incomplete. With at most 11 bits left over, at most 19
        // are in use, so bits shifted out at the top of the buffer have already been consumed.
        while (buffered < width && position < bytes.size()) {
            buffer = (buffer << 8) | quint8(bytes[position++]);
            buffered += 8;
        }
        if (buffered < width)
            break; // the data ends without its end code, as cut-short data does
        // Takes the oldest width bits. With 16 bits buffered and a width of 9, it shifts by 7 and
        // leaves those 7 for the next code.
        const int code = int((buffer >> (buffered - width)) & ((1u << width) - 1));
        buffered -= width;
        if (code == endCode)
            break;
        // The old entries need no wiping: with nextCode back at 258, higher codes are refused
        // until they are defined again.
        if (code == clearCode) {
            nextCode = firstFreeCode;
            width = 9;
            previous = -1;
            continue;
        }
        // The first code, at the start or after a clear, must be a plain byte. It defines no
        // entry, because there is no previous string to extend.
        if (previous < 0) {
            if (code > 255 || !append(code))
                return std::nullopt;
            previous = code;
            continue;
        }
        // A code equal to nextCode is allowed: it names the string that this very step defines.
        if (code > nextCode || code >= tableSize)
            return std::nullopt;
        // A full table takes no more entries, but codes go on being decoded with it until a clear
        // code comes.
        if (nextCode < tableSize) {
            // The new entry is the previous string and the first byte of this one, which for the
            // code about to be defined is the previous string's own first byte.
            const quint8 last = code == nextCode ? firstByte(previous) : firstByte(code);
            table[size_t(nextCode)] = {previous, last, table[size_t(previous)].length + 1};
            ++nextCode;
            // With early change the width grows one code sooner: it becomes 10 once entry 510 is
            // added (511 + 1 = 512), otherwise once entry 511 is. It stops at 12, the most a table
            // of 4096 entries needs.
            if (nextCode + early >= (1 << width) && width < 12)
                ++width;
        }
        // Must follow the table update. After 'A', code 258 refers to the entry just added, 'A'
        // plus its own first byte, and writes "AA".
        if (!append(code))
            return std::nullopt;
        previous = code;
    }
    return out;
}

std::optional<QByteArray> PDFObjectFile::unpredict(QByteArrayView bytes, const Predictor& predictor) {
    const int bits = predictor.bitsPerComponent;
    const qint64 pixelBits = qint64(predictor.colors) * bits;
    // Checked here again because this is a static function that takes any Predictor, not only one
    // from readParameters. The divisions and buffer sizes below rest on these ranges.
    if (predictor.colors < 1 || predictor.colors > 32 || predictor.columns < 1
        || (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16)
        || qint64(predictor.columns) * pixelBits >= INT_MAX)
        return std::nullopt;
    // Rows are padded to whole bytes: three 4-bit components are 12 bits and take 2 bytes. A pixel
    // smaller than a byte counts as one byte, the distance PNG prediction looks back.
    const qint64 rowBytes = (qint64(predictor.columns) * pixelBits + 7) / 8;
    const qint64 pixelBytes = std::max<qint64>(1, (pixelBits + 7) / 8);

    if (predictor.predictor == 1)
        return bytes.toByteArray();
    if (predictor.predictor == 2) {
        // TIFF: each component is the difference from the same component of the pixel before it.
        QByteArray out = bytes.toByteArray();
        quint8* data = reinterpret_cast<quint8*>(out.data());
        const int colors = predictor.colors;
        for (qint64 row = 0; row < out.size(); row += rowBytes) {
            quint8* line = data + row;
            // The last row may be cut short. Each row starts afresh, so nothing carries over from
            // the one before.
            const qint64 length = std::min<qint64>(rowBytes, out.size() - row);
            if (bits == 8) {
                // Working from left to right in place matters: line[i - colors] must already hold
                // its restored value. Sums wrap at 256.
                for (qint64 i = colors; i < length; ++i)
                    line[i] = quint8(line[i] + line[i - colors]);
            } else if (bits == 16) {
                // Components are two bytes, high byte first, and have to be added as one number so
                // that the carry reaches the high byte. A single byte left at the end stays as it
                // is.
                for (qint64 i = 2 * colors; i + 1 < length; i += 2) {
                    const int sum =
                        ((line[i] << 8) | line[i + 1]) + ((line[i - 2 * colors] << 8) | line[i - 2 * colors + 1]);
                    line[i] = quint8(sum >> 8);
                    line[i + 1] = quint8(sum);
                }
            } else {
                const qint64 components = length * 8 / bits;
                const int mask = (1 << bits) - 1;
                const auto component = [&](qint64 index) {
                    const qint64 bit = index * bits;
                    return (line[bit / 8] >> (8 - bits - bit % 8)) & mask;
                };
                for (qint64 index = colors; index < components; ++index) {
                    const int value = (component(index) + component(index - colors)) & mask;
                    const qint64 bit = index * bits;
                    // Components are packed from the high bits down: with 4 bits, index 1 starts
                    // at bit 4 and needs a shift of 0, the low half of the byte. Only its own bits
                    // are replaced.
                    const int shift = int(8 - bits - bit % 8);
                    line[bit / 8] = quint8((line[bit / 8] & ~(mask << shift)) | (value << shift));
                }
            }
        }
        return out;
    }
    // Which of the values 10 to 15 was given makes no further difference, because the byte at the
    // start of each row names the algorithm.
    if (predictor.predictor < 10 || predictor.predictor > 15)
        return std::nullopt;

    // PNG: every row starts with the algorithm that was applied to it.
    QByteArray out;
    out.reserve(bytes.size());
    // The row above the first one counts as zeros. Its size is limited by the data as well, so a
    // huge Columns value with little data does not allocate a huge row.
    QByteArray previousRow(qsizetype(std::min<qint64>(rowBytes, bytes.size())), '\0');
    for (qint64 at = 0; at < bytes.size(); at += rowBytes + 1) {
        const int algorithm = quint8(bytes[at]);
        if (algorithm > 4)
            return std::nullopt;
        // Leaves out the algorithm byte. A last row may be short, or even empty, and still never
        // reaches past previousRow.
        const qint64 length = std::min<qint64>(rowBytes, bytes.size() - at - 1);
        QByteArray row = bytes.sliced(at + 1, length).toByteArray();
        quint8* current = reinterpret_cast<quint8*>(row.data());
        const quint8* above = reinterpret_cast<const quint8*>(previousRow.constData());
        for (qint64 i = 0; i < length; ++i) {
            // Neighbours are restored values, not the stored ones: current is overwritten from the
            // left, and previousRow holds the finished row. Those outside the image count as 0.
            const int left = i >= pixelBytes ? current[i - pixelBytes] : 0;
            const int up = above[i];
            const int upperLeft = i >= pixelBytes ? above[i - pixelBytes] : 0;
            int prediction = 0;
            switch (algorithm) {
            case 1:
                prediction = left;
                break;
            case 2:
                prediction = up;
                break;
            case 3:
                // The sum is taken in int, without wrapping: 200 and 100 average to 150.
                prediction = (left + up) / 2;
                break;
            case 4: {
                // Picks the neighbour nearest to left + up - upperLeft, with ties going to left,
                // then up. For 10, 20 and 12 the estimate is 18, the distances are 8, 2 and 6, and
                // up is chosen.
                const int estimate = left + up - upperLeft;
                const int toLeft = std::abs(estimate - left);
                const int toUp = std::abs(estimate - up);
                const int toUpperLeft = std::abs(estimate - upperLeft);
                prediction = toLeft <= toUp && toLeft <= toUpperLeft ? left : toUp <= toUpperLeft ? up : upperLeft;
                break;
            }
            default:
                break;
            }
            current[i] = quint8(current[i] + prediction);
        }
        out.append(row);
        std::copy(row.cbegin(), row.cend(), previousRow.begin());
    }
    return out;
}

} // namespace moltra
