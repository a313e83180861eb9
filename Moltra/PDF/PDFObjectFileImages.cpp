/*
 * Decides whether an object is an image and, where it can, obtains its JPEG bytes. There are three
 * outcomes: nothing for an object that is no image or shows no sign of JPEG, "unreadable" for one
 * that does but cannot be unwrapped, and the bytes themselves. The dictionary is judged first;
 * inflating comes last and draws on the budget the caller shares between objects.
 */
#include "Moltra/PDF/PDFObjectFile.h"

#include "Moltra/Model/DataHelpers.h"
#include "Moltra/PDF/PDFSyntax.h"

#include <algorithm>

namespace moltra {

namespace {

bool startsAsJPEG(QByteArrayView bytes) { return hasPrefix(bytes, {0xFF, 0xD8}); }

} // namespace

// Starts with an empty cache; a caller going through many objects gains by passing its own to the
// overload below.
std::optional<PDFObjectFile::ImagePayload> PDFObjectFile::imagePayload(qint64 number, DecodeBudget& budget) const {
    WalkCache cache;
    return imagePayload(number, budget, cache);
}

std::optional<PDFObjectFile::ImagePayload> PDFObjectFile::imagePayload(qint64 number, DecodeBudget& budget,
                                                                       WalkCache& cache) const {
    const auto object = objects.constFind(number);
    if (object == objects.constEnd() || !isStream(number, cache))
        return std::nullopt;
    const auto dictionary = pdf_syntax::leadingDictionary(object->body);
    if (!dictionary)
        return std::nullopt;
    const auto entries = pdf_syntax::streamEntries(*dictionary);
    if (!entries)
        return std::nullopt;

    std::optional<QString> subtype;
    if (const auto value = entries->constFind(QStringLiteral("Subtype")); value != entries->constEnd())
        subtype = resolvedName(*value, cache);
    // A resolved subtype decides alone. Where there is none, having both /Width and /Height makes
    // the object an image.
    if (subtype ? *subtype != u"Image"
                : !(entries->contains(QStringLiteral("Width")) && entries->contains(QStringLiteral("Height"))))
        return std::nullopt;

    // Any "DCT" in the dictionary, escapes decoded and case ignored, in a name or a string.
    const bool mentionsDCT = nameValue(u'/' + pdf_syntax::text(*dictionary))
                                 .value_or(QString())
                                 .contains(QLatin1StringView("DCT"), Qt::CaseInsensitive);

    QStringList filters;
    if (const auto filter = entries->constFind(QStringLiteral("Filter")); filter != entries->constEnd()) {
        const Filters read = resolvedFilters(*filter, cache);
        if (!read.readable)
            return ImagePayload::unreadable();
        filters = read.names;
    }
    // Short names are spelled out so that the tests below need one form.
    for (QString& name : filters) {
        if (name == u"DCT")
            name = QStringLiteral("DCTDecode");
        else if (name == u"Fl")
            name = QStringLiteral("FlateDecode");
    }

    const auto lengthText = entries->value(QStringLiteral("Length"));
    const auto dictionaryEnd = pdf_syntax::measureValue(object->body, 0, 0);
    const auto data = entries->contains(QStringLiteral("Length")) && dictionaryEnd.ok
                          ? streamData(object->body, dictionaryEnd.position, lengthText)
                          : std::nullopt;

    if (!filters.contains(QStringLiteral("DCTDecode"))) {
        if ((data && hasPrefix(*data, {0xFF, 0xD8, 0xFF})) || mentionsDCT)
            return ImagePayload::unreadable();
        return std::nullopt;
    }
    // Filters are undone in the order listed, so the data is a JPEG at the end only if DCTDecode
    // comes last.
    if (filters.last() != u"DCTDecode" || !data)
        return ImagePayload::unreadable();
    if (filters.size() == 1)
        return startsAsJPEG(*data) ? ImagePayload::jpeg(*data, false) : ImagePayload::unreadable();

    const bool onlyFlateBefore =
        std::all_of(filters.cbegin(), filters.cend() - 1, [](const QString& name) { return name == u"FlateDecode"; });
    // /DecodeParms may ask for a further step after inflating, which is not carried out here.
    if (!onlyFlateBefore || entries->contains(QStringLiteral("DecodeParms")))
        return ImagePayload::unreadable();
    QByteArray bytes = *data;
    // Undoes all filters but the last: [FlateDecode FlateDecode DCTDecode] takes two rounds.
    for (qsizetype layer = 0; layer + 1 < filters.size(); ++layer) {
        const qint64 cap = std::min(budget.remaining, limits::maxPDFInflatedBytes);
        auto inflated = inflate(bytes, cap);
        if (!inflated) {
            // A failed layer is charged its full cap, since how much work it took is not known; a
            // successful one pays for its real size.
            budget.remaining -= cap;
            return ImagePayload::unreadable();
        }
        budget.remaining -= inflated->size();
        bytes = std::move(*inflated);
    }
    return startsAsJPEG(bytes) ? ImagePayload::jpeg(std::move(bytes), true) : ImagePayload::unreadable();
}

} // namespace moltra
