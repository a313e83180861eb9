/*
 * Reads and edits objects directly in their stored bytes. Positions come from measuring the value
 * at the start of a body and walking its entries, and an edit splices a new body together, which
 * makes earlier offsets and views stale. A lookup on an absent or unmeasurable object gives
 * nothing, and an edit leaves it as it was. removeUnreachableObjects belongs after the other
 * edits, since an object named only by a removed entry becomes unreachable through that removal.
 */
#include "Moltra/PDF/PDFObjectFile.h"

#include "Moltra/Model/DataHelpers.h"
#include "Moltra/PDF/PDFSyntax.h"

#include <QSet>
#include <algorithm>

namespace moltra {

using pdf_syntax::keyEquals;
using pdf_syntax::keyIs;
using pdf_syntax::Measure;
using pdf_syntax::measureValue;
using pdf_syntax::tokenEnd;
using pdf_syntax::walkDictionary;

namespace {

// The end of the value at the start of a body (for a stream, its dictionary).
std::optional<qint64> topLevelEnd(QByteArrayView body) {
    const Measure value = measureValue(body, 0, 0);
    if (!value.ok)
        return std::nullopt;
    return value.position;
}

} // namespace

// Returns the value as normalized text; a reference comes back as a reference, not as what it
// points to.
std::optional<QString> PDFObjectFile::dictionaryValue(QStringView key, qint64 number) const {
    const auto object = objects.constFind(number);
    if (object == objects.constEnd())
        return std::nullopt;
    const QByteArrayView body(object->body);
    const auto end = topLevelEnd(body);
    if (!end)
        return std::nullopt;
    std::optional<Range> found;
    walkDictionary(body, 0, *end, [&](QByteArrayView entryKey, qint64, qint64 valueStart, qint64 valueEnd) {
        // The walk is not stopped at a match, so of a repeated key the last entry counts.
        if (keyEquals(entryKey, key))
            found = Range{valueStart, valueEnd};
        return true;
    });
    if (!found)
        return std::nullopt;
    return pdf_syntax::normalizedText(body.sliced(found->start, found->length()));
}

std::optional<QString> PDFObjectFile::dictionaryText(qint64 number) const {
    const auto object = objects.constFind(number);
    if (object == objects.constEnd())
        return std::nullopt;
    const QByteArrayView body(object->body);
    const qint64 start = pdf_syntax::skipWhitespace(body, 0);
    // The object must open with "<<"; a body holding an array, a number or a single "<" string
    // gives nothing. The size is tested first because both bytes are read after it.
    if (body.size() - start < 2 || body[start] != '<' || body[start + 1] != '<')
        return std::nullopt;
    const Measure value = measureValue(body, start, 0);
    if (!value.ok)
        return std::nullopt;
    return pdf_syntax::text(body.sliced(start, value.position - start));
}

// Splits a stream into its entries and its data as stored, with the filters still applied. Without
// a usable /Length there is no result, since that entry alone says where the data ends.
std::optional<PDFObjectFile::StreamParts> PDFObjectFile::streamParts(qint64 number) const {
    const auto object = objects.constFind(number);
    if (object == objects.constEnd())
        return std::nullopt;
    const QByteArrayView body(object->body);
    const auto dictionaryEnd = topLevelEnd(body);
    if (!dictionaryEnd)
        return std::nullopt;
    StreamParts parts;
    walkDictionary(body, 0, *dictionaryEnd, [&](QByteArrayView key, qint64, qint64 valueStart, qint64 valueEnd) {
        parts.entries.insert(pdf_syntax::text(key),
                             pdf_syntax::normalizedText(body.sliced(valueStart, valueEnd - valueStart)));
        return true;
    });
    const auto lengthText = parts.entries.constFind(QStringLiteral("Length"));
    if (lengthText == parts.entries.constEnd())
        return std::nullopt;
    auto data = streamData(object->body, *dictionaryEnd, *lengthText);
    if (!data)
        return std::nullopt;
    parts.data = std::move(*data);
    return parts;
}

std::optional<QByteArray> PDFObjectFile::streamData(const QByteArray& body, qint64 dictionaryEnd,
                                                    QStringView lengthText) const {
    qint64 data = pdf_syntax::skipWhitespace(body, dictionaryEnd);
    if (!hasKeyword("stream", data, body))
        return std::nullopt;
    // Passes the six letters of "stream" and then one line end: CR LF, LF or a lone CR. A further
    // line end is already data, so with "stream", CR, LF, LF the data begins with the second LF.
    data += 6;
    if (data < body.size() && body[data] == '\r')
        ++data;
    if (data < body.size() && body[data] == '\n')
        ++data;
    const auto length = streamLength(lengthText);
    // The length is compared with the bytes left, not added to `data`, so a huge value cannot
    // overflow the sum.
    if (!length || *length < 0 || *length > body.size() - data)
        return std::nullopt;
    return sharedSlice(body, data, *length);
}

// The length stands either in the entry itself or in an object it refers to, of which the first
// token is read.
std::optional<qint64> PDFObjectFile::streamLength(QStringView lengthText) const {
    if (const auto direct = pdf_syntax::integer(lengthText))
        return direct;
    const auto number = objectNumber(lengthText);
    // objectNumber is content with the leading number, so the closing "R" is checked here; "8 0"
    // would pass for a reference otherwise.
    if (!number || !lengthText.endsWith(u'R'))
        return std::nullopt;
    const auto object = objects.constFind(*number);
    if (object == objects.constEnd())
        return std::nullopt;
    const QByteArrayView body(object->body);
    const qint64 start = pdf_syntax::skipWhitespace(body, 0);
    const qint64 end = tokenEnd(body, start);
    if (end == start)
        return std::nullopt;
    return pdf_syntax::integer(body.sliced(start, end - start));
}

// Takes the range valueRange reports for the key out of the dictionary; any stream data behind it
// is copied unchanged.
void PDFObjectFile::removeKey(QStringView key, qint64 number) {
    const auto object = objects.find(number);
    if (object == objects.end())
        return;
    const auto end = topLevelEnd(object->body);
    if (!end)
        return;
    const auto range = valueRange(0, *end, object->body, key);
    if (!range)
        return;
    const QByteArrayView body(object->body);
    QByteArray edited;
    edited.reserve(body.size() - range->length() + 1);
    // The space keeps the tokens on both sides of the cut from running together.
    edited.append(body.first(range->start)).append(' ').append(body.sliced(range->end));
    // Assigned last, because `body` is a view of the bytes being replaced.
    object->body = std::move(edited);
}

// `filter` has three meanings: none keeps the filter entries and renews the length alone, an empty
// string removes them, and a name takes their place. The data must already be encoded to match.
void PDFObjectFile::replaceStreamData(qint64 number, QByteArrayView data, const std::optional<QString>& filter) {
    const auto object = objects.find(number);
    if (object == objects.end())
        return;
    const QByteArrayView body(object->body);
    const auto dictionaryEnd = topLevelEnd(body);
    if (!dictionaryEnd)
        return;
    QList<Range> removed;
    for (const char16_t* key : {u"Length", u"Filter", u"DecodeParms"}) {
        // Relies on "Length" standing first in the list: without a new filter the loop ends right
        // after it.
        if (!filter && QStringView(key) != u"Length")
            break;
        if (const auto range = valueRange(0, *dictionaryEnd, body, QStringView(key)))
            removed.append(*range);
        else if (QStringView(key) == u"Length")
            return;
    }
    QByteArray dictionary = body.first(*dictionaryEnd).toByteArray();
    // Cuts from back to front. With ranges starting at 10 and 30, cutting at 30 first leaves the
    // offset 10 valid, whereas the other order would shift the later range.
    std::sort(removed.begin(), removed.end(), [](const Range& a, const Range& b) { return a.start > b.start; });
    for (const Range& range : removed)
        dictionary.replace(range.start, range.length(), " ", 1);
    QByteArray inserted = " /Length " + QByteArray::number(data.size());
    if (filter && !filter->isEmpty())
        inserted += " /Filter " + filter->toUtf8();
    // Goes in just after the opening "<<", a place that does not depend on what was cut.
    dictionary.insert(pdf_syntax::skipWhitespace(dictionary, 0) + 2, inserted);

    QByteArray edited;
    // The 18 is the 8 bytes of "\nstream\n" and the 10 of "\nendstream".
    edited.reserve(dictionary.size() + data.size() + 18);
    edited.append(dictionary).append("\nstream\n").append(data).append("\nendstream");
    object->body = std::move(edited);
}

// /Length counts UTF-8 bytes, not characters: "é" is one character but two bytes. No filter is
// named, so the XML stays plain text in the body.
QByteArray PDFObjectFile::metadataStreamBody(const QString& xml) {
    const QByteArray utf8 = xml.toUtf8();
    QByteArray body = "<< /Type /Metadata /Subtype /XML /Length " + QByteArray::number(utf8.size()) + " >>\nstream\n";
    body.append(utf8).append("\nendstream");
    return body;
}

void PDFObjectFile::dropEmptyInfo() {
    if (!infoReference)
        return;
    const auto number = objectNumber(*infoReference);
    const auto object = number ? objects.constFind(*number) : objects.constEnd();
    if (object == objects.constEnd())
        return;
    const auto end = topLevelEnd(object->body);
    if (!end)
        return;
    bool hasEntry = false;
    walkDictionary(object->body, 0, *end, [&](QByteArrayView, qint64, qint64, qint64) {
        hasEntry = true;
        // One entry settles the question, so the walk stops here.
        return false;
    });
    if (hasEntry)
        return;
    // The object and the reference go together, so that the reference is not left naming an object
    // that is gone. The removal uses the number because it ends the life of the iterator.
    objects.remove(*number);
    infoReference.reset();
}

// Marks what can be reached from the root and info references, then erases the rest. rootReference
// must therefore name the catalog by now. The explicit stack keeps long chains of objects from
// deepening the call stack.
void PDFObjectFile::removeUnreachableObjects() {
    QList<qint64> stack;
    for (const std::optional<QString>& reference : {std::optional<QString>(rootReference), infoReference})
        if (reference)
            if (const auto number = objectNumber(*reference))
                stack.append(*number);
    QSet<qint64> visited;
    while (!stack.isEmpty()) {
        const qint64 number = stack.takeLast();
        if (visited.contains(number))
            continue;
        // Marked before its references are read, which ends cycles such as a page naming its
        // parent and the parent naming the page.
        visited.insert(number);
        const auto object = objects.constFind(number);
        if (object == objects.constEnd())
            continue;
        const QByteArrayView body(object->body);
        // A stream's dictionary only: references written in its data are not followed.
        const qint64 end = topLevelEnd(body).value_or(body.size());
        // Where the value could not be measured the whole body is searched, which may keep too
        // much but drops nothing it names.
        for (qint64 referenced : referencedObjects(pdf_syntax::text(body.first(end))))
            if (!visited.contains(referenced))
                stack.append(referenced);
    }
    for (auto it = objects.begin(); it != objects.end();)
        it = visited.contains(it.key()) ? std::next(it) : objects.erase(it);
}

} // namespace moltra
