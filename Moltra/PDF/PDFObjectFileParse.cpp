#include "Moltra/PDF/PDFObjectFile.h"

#include "Moltra/Model/DataHelpers.h"
#include "Moltra/PDF/PDFSyntax.h"
#include "Moltra/Platform/Localization.h"

#include <algorithm>
#include <vector>

namespace moltra {

using pdf_syntax::keyEquals;
using pdf_syntax::keyIs;
using pdf_syntax::Measure;
using pdf_syntax::measureValue;
using pdf_syntax::tokenEnd;
using pdf_syntax::walkDictionary;
using ParseError = PDFObjectFile::ParseError;

QString PDFObjectFile::ParseError::message() const {
    const auto* malformed = as<Malformed>();
    return malformed != nullptr ? malformed->message : QString();
}

QString PDFObjectFile::ParseError::localizedDescription() const {
    return std::visit(
        Overloaded{
            [](const Malformed& malformed) {
                return L10n::format(QStringLiteral("error.pdf.malformed"),
                                    QStringLiteral("The PDF's structure could not be read (%@)."), {malformed.message});
            },
            [](const NotClassicCrossReference&) {
                return L10n::text(QStringLiteral("error.pdf.notClassicCrossReference"),
                                  QStringLiteral("The PDF has more than one revision or a compressed object table."));
            },
        },
        payload());
}

namespace {

constexpr qint64 maxGeneration = 65535;
// A subsection may declare one entry per 18 bytes of the file, plus one.
constexpr qint64 xrefEntryMinimumBytes = 18;

struct CrossReference {
    qint64 offset = 0;
    qint64 generation = 0;
};

ParseError malformed(const char* step) { return ParseError::malformed(QString::fromLatin1(step)); }

ParseError objectError(qint64 number, const char* step) {
    return ParseError::malformed(QStringLiteral("object %1 %2").arg(number).arg(QLatin1StringView(step)));
}

class Parser {
public:
    explicit Parser(const QByteArray& file) : file_(file), bytes_(file) {}

    PDFObjectFile parse();

private:
    // The token that starts after white-space and comments at `position`, as a view; empty at the end.
    QByteArrayView tokenAfterWhitespace(qint64& position) const {
        const qint64 start = pdf_syntax::skipWhitespace(bytes_, position);
        const qint64 end = tokenEnd(bytes_, start);
        position = end;
        return bytes_.sliced(std::min(start, bytes_.size()), end - start);
    }

    void readCrossReferenceTable(qint64 position);
    PDFObjectFile::Range parseObject(qint64 number, qint64 offset, bool& isStream);
    std::optional<qint64> resolveLength(const QString& text);
    std::optional<qint64> firstEndstream(qint64 from);

    const QByteArray& file_;
    QByteArrayView bytes_;
    QMap<qint64, CrossReference> table_;
    qint64 trailerPosition_ = 0;
    // Lengths read from length objects, by object number: many streams may share one.
    QHash<qint64, std::optional<qint64>> lengths_;
    // Every "endstream" position, found once when the first stream needs it.
    std::optional<std::vector<qint64>> endstreams_;
};

void Parser::readCrossReferenceTable(qint64 position) {
    const qint64 length = bytes_.size();
    const qint64 entryLimit = length / xrefEntryMinimumBytes + 1;
    while (true) {
        position = pdf_syntax::skipWhitespace(bytes_, position);
        if (PDFObjectFile::hasKeyword("trailer", position, bytes_)) {
            trailerPosition_ = position + 7;
            return;
        }
        const auto start = pdf_syntax::integer(tokenAfterWhitespace(position));
        if (!start)
            throw malformed("xref subsection");
        const auto count = pdf_syntax::integer(tokenAfterWhitespace(position));
        if (!count)
            throw malformed("xref subsection");
        if (*start < 0 || *start > limits::maxPDFObjectNumber || *count < 0
            || *count > limits::maxPDFObjectNumber - *start || *count > entryLimit)
            throw malformed("xref subsection");
        for (qint64 i = 0; i < *count; ++i) {
            const QByteArrayView offsetToken = tokenAfterWhitespace(position);
            const QByteArrayView generationToken = tokenAfterWhitespace(position);
            const QByteArrayView typeToken = tokenAfterWhitespace(position);
            const auto offset = pdf_syntax::integer(offsetToken);
            const auto generation = pdf_syntax::integer(generationToken);
            if (typeToken.isEmpty() || !offset || !generation || *generation < 0 || *generation > maxGeneration)
                throw malformed("xref entry");
            if (typeToken != "n")
                continue;
            if (*offset < 0 || *offset >= length)
                throw malformed("xref offset out of range");
            const qint64 number = *start + i;
            if (number >= 1)
                table_.insert(number, {*offset, *generation});
        }
    }
}

std::optional<qint64> Parser::firstEndstream(qint64 from) {
    if (!endstreams_) {
        endstreams_.emplace();
        for (qsizetype at = bytes_.indexOf("endstream"); at >= 0; at = bytes_.indexOf("endstream", at + 9))
            endstreams_->push_back(at);
    }
    const auto it = std::lower_bound(endstreams_->begin(), endstreams_->end(), from);
    if (it == endstreams_->end())
        return std::nullopt;
    return *it;
}

std::optional<qint64> Parser::resolveLength(const QString& text) {
    if (const auto direct = pdf_syntax::integer(QStringView(text)))
        return direct;
    const QList<QStringView> pieces = QStringView(text).split(u' ', Qt::SkipEmptyParts);
    if (pieces.size() != 3 || pieces[2] != u"R")
        return std::nullopt;
    const auto number = pdf_syntax::integer(pieces[0]);
    if (!number || !table_.contains(*number))
        return std::nullopt;
    const auto known = lengths_.constFind(*number);
    if (known != lengths_.constEnd())
        return *known;
    qint64 position = table_.value(*number).offset;
    std::optional<qint64> result;
    if (!tokenAfterWhitespace(position).isEmpty() && !tokenAfterWhitespace(position).isEmpty()
        && !tokenAfterWhitespace(position).isEmpty())
        result = pdf_syntax::integer(tokenAfterWhitespace(position));
    lengths_.insert(*number, result);
    return result;
}

PDFObjectFile::Range Parser::parseObject(qint64 number, qint64 offset, bool& isStream) {
    const qint64 length = bytes_.size();
    qint64 position = offset;
    const QByteArrayView numberToken = tokenAfterWhitespace(position);
    const QByteArrayView generationToken = tokenAfterWhitespace(position);
    const QByteArrayView objToken = tokenAfterWhitespace(position);
    if (numberToken != QByteArray::number(number) || generationToken.isEmpty() || objToken != "obj")
        throw objectError(number, "header");
    const qint64 valueStart = pdf_syntax::skipWhitespace(bytes_, position);
    const Measure value = measureValue(bytes_, valueStart, 0);
    if (!value.ok)
        throw objectError(number, "value");
    qint64 end = value.position;

    const qint64 keyword = pdf_syntax::skipWhitespace(bytes_, end);
    isStream = PDFObjectFile::hasKeyword("stream", keyword, bytes_);
    if (isStream) {
        std::optional<PDFObjectFile::Range> lengthValue;
        walkDictionary(bytes_, valueStart, end, [&](QByteArrayView key, qint64, qint64 from, qint64 to) {
            if (keyIs(key, QLatin1StringView("Length")))
                lengthValue = PDFObjectFile::Range{from, to};
            return true;
        });
        qint64 data = keyword + 6;
        if (data < length && bytes_[data] == '\r')
            ++data;
        if (data < length && bytes_[data] == '\n')
            ++data;
        std::optional<qint64> endKeyword;
        if (lengthValue) {
            const auto declared =
                resolveLength(pdf_syntax::normalizedText(bytes_.sliced(lengthValue->start, lengthValue->length())));
            if (declared && *declared >= 0 && *declared <= length - data) {
                const qint64 after = pdf_syntax::skipWhitespace(bytes_, data + *declared);
                if (PDFObjectFile::hasKeyword("endstream", after, bytes_))
                    endKeyword = after;
            }
        }
        if (!endKeyword)
            endKeyword = firstEndstream(data);
        if (!endKeyword)
            throw objectError(number, "stream");
        end = *endKeyword + 9;
    }
    if (!PDFObjectFile::hasKeyword("endobj", pdf_syntax::skipWhitespace(bytes_, end), bytes_))
        throw objectError(number, "endobj");
    return {valueStart, end};
}

PDFObjectFile Parser::parse() {
    const qint64 length = bytes_.size();
    if (!bytes_.startsWith("%PDF-"))
        throw malformed("header");

    PDFObjectFile result;
    qsizetype lineEnd = -1;
    for (qsizetype i = 0; i < bytes_.size(); ++i) {
        if (bytes_[i] == '\r' || bytes_[i] == '\n') {
            lineEnd = i;
            break;
        }
    }
    result.version = pdf_syntax::text(bytes_.first(lineEnd >= 0 ? lineEnd : std::min<qsizetype>(8, length)));

    const auto startxref = PDFObjectFile::lastOccurrence("startxref", bytes_);
    if (!startxref)
        throw malformed("startxref");
    qint64 position = *startxref + 9;
    const auto xrefOffset = pdf_syntax::integer(tokenAfterWhitespace(position));
    if (!xrefOffset || *xrefOffset < 0 || *xrefOffset >= length)
        throw malformed("xref offset");
    const qint64 table = pdf_syntax::skipWhitespace(bytes_, *xrefOffset);
    if (!PDFObjectFile::hasKeyword("xref", table, bytes_))
        throw ParseError::notClassicCrossReference();
    readCrossReferenceTable(table + 4);

    const qint64 trailerStart = pdf_syntax::skipWhitespace(bytes_, trailerPosition_);
    const Measure trailer = measureValue(bytes_, trailerStart, 0);
    if (!trailer.ok)
        throw malformed("trailer");
    QHash<QByteArray, PDFObjectFile::Range> entries;
    walkDictionary(bytes_, trailerStart, trailer.position, [&](QByteArrayView key, qint64, qint64 from, qint64 to) {
        entries.insert(key.toByteArray(), {from, to});
        return true;
    });
    if (entries.isEmpty())
        throw malformed("no Root");
    if (entries.contains("Prev") || entries.contains("XRefStm"))
        throw ParseError::notClassicCrossReference();
    if (entries.contains("Encrypt"))
        throw malformed("encrypted output");
    if (!entries.contains("Root"))
        throw malformed("no Root");
    const auto entryText = [&](const char* key) -> std::optional<QString> {
        const auto it = entries.constFind(QByteArray(key));
        if (it == entries.constEnd())
            return std::nullopt;
        return pdf_syntax::normalizedText(bytes_.sliced(it->start, it->length()));
    };
    result.rootReference = *entryText("Root");
    result.infoReference = entryText("Info");
    result.identifier = entryText("ID");

    // Ascending order, so that the object named by a failure is always the same one.
    qint64 bodyBytes = 0;
    for (auto it = table_.constBegin(); it != table_.constEnd(); ++it) {
        bool isStream = false;
        const PDFObjectFile::Range body = parseObject(it.key(), it->offset, isStream);
        bodyBytes += body.length();
        if (bodyBytes > length)
            throw objectError(it.key(), isStream ? "stream" : "value");
        result.objects.insert(it.key(), {it->generation, sharedSlice(file_, body.start, body.length())});
    }
    return result;
}

} // namespace

PDFObjectFile PDFObjectFile::parse(const QByteArray& bytes) { return Parser(bytes).parse(); }

namespace {

// The normalised text of the value at the start of a body; nothing when it cannot be measured.
std::optional<QString> valueText(QByteArrayView body) {
    const qint64 start = pdf_syntax::skipWhitespace(body, 0);
    const Measure value = measureValue(body, start, 0);
    if (!value.ok)
        return std::nullopt;
    return pdf_syntax::normalizedText(body.sliced(start, value.position - start));
}

} // namespace

void PDFObjectFile::WalkCache::forget(qint64 number) {
    values.remove(number);
    names.remove(number);
    filters.remove(number);
    streams.remove(number);
}

std::optional<QString> PDFObjectFile::resolve(std::optional<QStringView> text) const {
    WalkCache cache;
    return resolve(text, cache);
}

std::optional<QString> PDFObjectFile::resolve(std::optional<QStringView> text, WalkCache& cache) const {
    if (!text)
        return std::nullopt;
    const std::optional<qint64> number = pdf_syntax::referenceNumber(*text);
    const auto object = number ? objects.constFind(*number) : objects.constEnd();
    if (object == objects.constEnd())
        return text->toString();
    const auto known = cache.values.constFind(*number);
    if (known != cache.values.constEnd())
        return *known;
    std::optional<QString> value = valueText(object->body);
    cache.values.insert(*number, value);
    return value;
}

std::optional<QStringList> PDFObjectFile::filterNames(QStringView text) const {
    WalkCache cache;
    return filterNames(text, cache);
}

std::optional<QStringList> PDFObjectFile::filterNames(QStringView text, WalkCache& cache) const {
    const QByteArray utf8 = text.toUtf8();
    const QByteArrayView bytes(utf8);
    qint64 position = pdf_syntax::skipWhitespace(bytes, 0);
    if (position >= bytes.size())
        return QStringList();
    if (bytes[position] == '/') {
        const auto name = nameValue(text);
        if (!name)
            return std::nullopt;
        return QStringList{*name};
    }
    if (bytes[position] != '[')
        return std::nullopt;
    QStringList names;
    ++position;
    while (true) {
        position = pdf_syntax::skipWhitespace(bytes, position);
        if (position >= bytes.size())
            return std::nullopt;
        if (bytes[position] == ']')
            return names;
        const Measure value = measureValue(bytes, position, 0);
        if (!value.ok)
            return std::nullopt;
        const auto name =
            resolvedName(pdf_syntax::normalizedText(bytes.sliced(position, value.position - position)), cache);
        if (!name)
            return std::nullopt;
        names.append(*name);
        position = value.position;
    }
}

std::optional<QString> PDFObjectFile::resolvedName(QStringView value, WalkCache& cache) const {
    const std::optional<qint64> number = pdf_syntax::referenceNumber(value);
    if (!number || !objects.contains(*number)) {
        const auto resolved = resolve(value, cache);
        return resolved ? nameValue(*resolved) : std::nullopt;
    }
    const auto known = cache.names.constFind(*number);
    if (known != cache.names.constEnd())
        return *known;
    const auto resolved = resolve(value, cache);
    std::optional<QString> name = resolved ? nameValue(*resolved) : std::nullopt;
    cache.names.insert(*number, name);
    return name;
}

PDFObjectFile::Filters PDFObjectFile::resolvedFilters(QStringView value, WalkCache& cache) const {
    const auto read = [&]() -> std::optional<QStringList> {
        const auto resolved = resolve(value, cache);
        if (!resolved)
            return QStringList();
        return filterNames(*resolved, cache);
    };
    const std::optional<qint64> number = pdf_syntax::referenceNumber(value);
    std::optional<QStringList> names;
    if (number && objects.contains(*number)) {
        const auto known = cache.filters.constFind(*number);
        if (known != cache.filters.constEnd()) {
            names = *known;
        } else {
            names = read();
            cache.filters.insert(*number, names);
        }
    } else {
        names = read();
    }
    if (!names)
        return {{}, false};
    return {*names, true};
}

} // namespace moltra
