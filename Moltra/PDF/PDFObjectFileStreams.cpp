#include "Moltra/PDF/PDFObjectFile.h"

#include "Moltra/PDF/PDFSyntax.h"

#include <algorithm>

namespace moltra {

namespace {

// Streams of these kinds never hold page content (unless something names them as content).
bool isNonContentType(const QString& name) {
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
    const auto object = objects.constFind(number);
    if (object == objects.constEnd() || !object->body.contains("stream"))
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
    if (!isContent && isNonContentStream(*entries))
        return DecodeResult::none();
    return decodeFilters(number, *entries, budget);
}

bool PDFObjectFile::isNonContentStream(const QHash<QString, QString>& entries) const {
    const auto nameOf = [&](const QString& key) -> std::optional<QString> {
        const auto value = entries.constFind(key);
        if (value == entries.constEnd())
            return std::nullopt;
        const auto resolved = resolve(QStringView(*value));
        return resolved ? nameValue(*resolved) : std::nullopt;
    };
    if (const auto type = nameOf(QStringLiteral("Type")); type && isNonContentType(*type))
        return true;
    if (const auto subtype = nameOf(QStringLiteral("Subtype")); subtype && isNonContentSubtype(*subtype))
        return true;
    for (const char* key : {"Length1", "Length2", "Length3", "N", "FunctionType"})
        if (entries.contains(QLatin1StringView(key)))
            return true;
    return entries.contains(QStringLiteral("Width")) && entries.contains(QStringLiteral("Height"));
}

PDFObjectFile::DecodeResult PDFObjectFile::decodeFilters(qint64 number, const QHash<QString, QString>& entries,
                                                         DecodeBudget& budget) const {
    const auto object = objects.constFind(number);
    const auto lengthText = entries.constFind(QStringLiteral("Length"));
    if (object == objects.constEnd() || lengthText == entries.constEnd())
        return DecodeResult::undecodable();
    const auto dictionaryEnd = pdf_syntax::measureValue(object->body, 0, 0);
    if (!dictionaryEnd.ok)
        return DecodeResult::undecodable();
    std::optional<QByteArray> data = streamData(object->body, dictionaryEnd.position, *lengthText);
    if (!data)
        return DecodeResult::undecodable();

    QStringList filters;
    const auto filter = entries.constFind(QStringLiteral("Filter"));
    if (filter != entries.constEnd()) {
        if (const auto resolved = resolve(QStringView(*filter))) {
            const auto names = filterNames(*resolved);
            if (!names)
                return DecodeResult::undecodable();
            filters = *names;
        }
    }
    if (!filters.isEmpty() && entries.contains(QStringLiteral("DecodeParms")))
        return DecodeResult::undecodable();

    // Whether `data` has been paid for already: Flate output is charged as it is produced.
    bool charged = false;
    for (const QString& name : std::as_const(filters)) {
        if (name == u"FlateDecode" || name == u"Fl") {
            const qint64 cap = std::min(budget.remaining, limits::maxPDFInflatedBytes);
            auto inflated = inflate(*data, cap);
            if (!inflated) {
                budget.remaining -= cap;
                return DecodeResult::undecodable();
            }
            budget.remaining -= inflated->size();
            data = std::move(inflated);
            charged = true;
        } else if (name == u"ASCIIHexDecode" || name == u"AHx" || name == u"ASCII85Decode" || name == u"A85") {
            auto decoded =
                name.startsWith(u"ASCIIHex") || name == u"AHx" ? asciiHexDecode(*data) : ascii85Decode(*data);
            if (!decoded)
                return DecodeResult::undecodable();
            data = std::move(decoded);
            charged = false;
        } else {
            return DecodeResult::undecodable();
        }
    }
    if (!charged) {
        if (budget.remaining < data->size())
            return DecodeResult::undecodable();
        budget.remaining -= data->size();
    }
    return DecodeResult::decoded(std::move(*data));
}

std::optional<QByteArray> PDFObjectFile::asciiHexDecode(QByteArrayView bytes) {
    QByteArray out;
    out.reserve(bytes.size() / 2 + 1);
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

std::optional<QByteArray> PDFObjectFile::ascii85Decode(QByteArrayView bytes) {
    if (bytes.startsWith("<~"))
        bytes = bytes.sliced(2);
    QByteArray out;
    out.reserve(bytes.size() / 5 * 4 + 4);
    quint64 group = 0;
    int pending = 0;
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
    if (pending == 1)
        return std::nullopt;
    if (pending > 1) {
        const int bytesOut = pending - 1;
        for (; pending < 5; ++pending)
            group = group * 85 + 84;
        if (!appendGroup(bytesOut))
            return std::nullopt;
    }
    return out;
}

} // namespace moltra
