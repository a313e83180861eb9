/*
 * Turns a PDF's information entries, XMP and annotations into values and fields to show.
 * documentInfoEntries tries up to three sources in turn, the object reader, the platform document
 * and the object file, and takes the first list that is not empty. objectValue converts the object
 * reader's values, infoKeyOrder sorts the entries, and infoField makes a labelled, categorised
 * field of one entry. xmpText and annotationFields work on their own, from the catalog's stream
 * and from the pages' annotations. The lasting data here are constant tables.
 */
#include "Moltra/Model/MetadataSnapshot.h"
#include "Moltra/PDF/PDFInspection.h"
#include "Moltra/PDF/PDFObjectFile.h"
#include "Moltra/Platform/Formatting.h"
#include "Moltra/Platform/Localization.h"
#include "Moltra/Platform/Unicode.h"

#include <QLocale>
#include <algorithm>
#include <cmath>

namespace moltra::PDFInspection {

namespace {

// Code-unit comparison puts U+E000..U+FFFF after the surrogates, scalar order before them: shift
// both ranges so that UTF-16 compares in scalar order.
char16_t scalarOrderKey(char16_t unit) {
    // This range must be tested first, as its units also pass the next test. U+FB01 becomes
    // 0xF301, while the lead surrogate 0xD83D of an emoji becomes 0xF83D, so U+FB01 sorts first,
    // as its scalar value demands.
    if (unit >= 0xE000)
        return char16_t(unit - 0x800);
    if (unit >= 0xD800)
        return char16_t(unit + 0x2000);
    return unit;
}

// The first differing unit decides; if there is none, the shorter text comes first, so "Ab"
// precedes "Abc". Equal texts give false both ways, as sorting requires.
bool scalarLess(QStringView a, QStringView b) {
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        if (a[i] != b[i])
            return scalarOrderKey(a[i].unicode()) < scalarOrderKey(b[i].unicode());
    }
    return a.size() < b.size();
}

// Shortest round-trip digits; exponent form outside [1e-4, 1e16), a whole number keeps ".0".
QString realText(double value) {
    // Zero is kept out of the exponent form, since its magnitude is below 1e-4 too. 0.00005
    // becomes "5e-05", 0.5 stays "0.5", and 3 becomes "3" and then "3.0", which tells it from an
    // integer.
    const double magnitude = std::fabs(value);
    if (value != 0 && (magnitude < 1e-4 || magnitude >= 1e16))
        return QString::number(value, 'e', QLocale::FloatingPointShortest);
    QString text = QString::number(value, 'f', QLocale::FloatingPointShortest);
    if (!text.contains(u'.'))
        text += QStringLiteral(".0");
    return text;
}

// Counts bytes, not UTF-16 units: "é" is 2 here although its QString has size 1.
qint64 utf8Length(const QString& text) { return text.toUtf8().size(); }

} // namespace

const QSet<QString>& dateKeys() {
    // Built on the first call and kept for the program's life, so the returned reference stays
    // valid.
    static const QSet<QString> keys = {QStringLiteral("CreationDate"), QStringLiteral("ModDate")};
    return keys;
}

const QStringList& infoKeyDisplayOrder() {
    // The position in this list is the sort rank used by infoKeyOrder, so moving a key changes the
    // order of the fields shown.
    static const QStringList order = {
        QStringLiteral("Title"),        QStringLiteral("Author"),  QStringLiteral("Subject"),
        QStringLiteral("Keywords"),     QStringLiteral("Creator"), QStringLiteral("Producer"),
        QStringLiteral("CreationDate"), QStringLiteral("ModDate"), QStringLiteral("Trapped"),
    };
    return order;
}

// The type picks the accessor. Booleans, integers and names are dereferenced at once, counting on
// the accessor to hold a value for an object of its own type; reals and strings are checked first,
// and give nothing when they cannot be read.
std::optional<InfoValue> objectValue(const PDFObjectReader::Object& object, bool readStringAsDate) {
    using Type = PDFObjectReader::Object::Type;
    switch (object.type()) {
    case Type::boolean:
        return InfoValue(*object.boolean() ? QStringLiteral("true") : QStringLiteral("false"));
    case Type::integer:
        return InfoValue(QString::number(*object.integer()));
    case Type::real:
        if (const std::optional<double> real = object.real())
            return InfoValue(realText(*real));
        return std::nullopt;
    case Type::name:
        return InfoValue(*object.name());
    case Type::string: {
        const std::optional<QString> text = object.text();
        if (!text)
            return std::nullopt;
        // A string that parseDate turns down is not lost: it falls through and is returned as
        // plain text, so a malformed ModDate can still be shown.
        if (readStringAsDate) {
            if (const std::optional<QDateTime> date = PDFDocument::parseDate(text->toUtf8()))
                return InfoValue(*date);
        }
        return InfoValue(*text);
    }
    // Null, arrays, dictionaries and streams end here, and infoEntries drops their entries.
    default:
        return std::nullopt;
    }
}

bool infoKeyOrder(const QString& first, const QString& second, const QStringList& fixedOrder) {
    // indexOf gives -1 for an unlisted key, which would sort it first; the list's size puts it
    // last instead. With the default order Title ranks 0, Author 1, and both "Company" and "Zone"
    // 9, so those two are settled by scalarLess.
    auto rank = [&](const QString& key) {
        const qsizetype index = fixedOrder.indexOf(key);
        return index < 0 ? fixedOrder.size() : index;
    };
    const qsizetype firstRank = rank(first);
    const qsizetype secondRank = rank(second);
    if (firstRank != secondRank)
        return firstRank < secondRank;
    return scalarLess(first, second);
}

QList<InfoEntry> infoEntries(const PDFObjectReader& reader) {
    QList<InfoEntry> entries;
    const std::optional<PDFObjectReader::Object> info = reader.info();
    if (!info)
        return entries;
    for (const auto& [key, object] : info->entries()) {
        // Date reading is asked for by key alone: a Title that happens to look like a PDF date
        // stays text.
        if (std::optional<InfoValue> value = objectValue(object, dateKeys().contains(key)))
            entries.append({key, std::move(*value)});
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const InfoEntry& a, const InfoEntry& b) { return infoKeyOrder(a.key, b.key); });
    return entries;
}

namespace {

// The sort is stable, so a list that infoEntries has already put in order passes through
// unchanged, and entries with equal keys keep their source order.
void sortForDisplay(QList<InfoEntry>& entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const InfoEntry& a, const InfoEntry& b) { return infoKeyOrder(a.key, b.key); });
}

// What the platform reader decodes: the texts of string values, and a date key's date.
QList<InfoEntry> readerInfoEntries(const PDFDocument& document) {
    const PDFDocument::Attributes attributes = document.attributes();
    QList<InfoEntry> entries;
    for (const QString& key : attributes.keys) {
        // A date key uses its parsed date when there is one and otherwise falls back to its text
        // below. A key with neither is left out, so this list can be shorter than the key list.
        const std::optional<QDateTime> date = key == u"CreationDate" ? attributes.creationDate
                                              : key == u"ModDate"    ? attributes.modificationDate
                                                                     : std::nullopt;
        if (date)
            entries.append({key, *date});
        else if (const auto text = attributes.texts.constFind(key); text != attributes.texts.constEnd())
            entries.append({key, *text});
    }
    return entries;
}

// The strings, names and numbers of the object file's information dictionary.
QList<InfoEntry> objectFileInfoEntries(const PDFObjectFile& file) {
    QList<InfoEntry> entries;
    // Reference, object number and dictionary text depend on each other in that order; if one is
    // missing, the result is an empty list.
    const std::optional<qint64> number =
        file.infoReference ? PDFObjectFile::objectNumber(*file.infoReference) : std::nullopt;
    const std::optional<QString> dictionary = number ? file.dictionaryText(*number) : std::nullopt;
    if (!dictionary)
        return entries;
    // The offsets handed to the callback count bytes of this array, not characters of the QString,
    // so the same array is both scanned and sliced.
    const QByteArray bytes = dictionary->toUtf8();
    PDFObjectFile::forEachDictionaryEntry(
        0, bytes.size(),
        [&](const QString& key, qint64, qint64 valueStart, qint64 valueEnd) {
            const QString value =
                PDFObjectFile::normalizedText(QByteArrayView(bytes).sliced(valueStart, valueEnd - valueStart));
            // The readings are tried in order: string, name, integer. An integer keeps its
            // normalized text as it stands. A value that fits none of them is skipped by the
            // return below, which leaves the callback for this entry and not the function.
            std::optional<QString> text = PDFObjectFile::decodeString(value);
            if (!text)
                text = PDFObjectFile::nameValue(value);
            if (!text && PDFObjectFile::integer(value))
                text = value;
            if (!text)
                return;
            // The key arrives without its slash, which is put back because nameValue reads a name
            // as written in the file. If that gives nothing, the key is used as it came. The date
            // test then goes by the resulting name.
            const auto name = PDFObjectFile::nameValue(u'/' + key).value_or(key);
            const auto date = dateKeys().contains(name) ? PDFDocument::parseDate(text->toLatin1()) : std::nullopt;
            if (date)
                entries.append({name, *date});
            else
                entries.append({name, *text});
        },
        bytes);
    return entries;
}

} // namespace

// Sources are never mixed: if the object reader yields a single entry, the other two are not
// asked. Either pointer may be null, and a locked document is passed over in favour of the object
// file.
QList<InfoEntry> documentInfoEntries(const PDFObjectReader& reader, const PDFDocument* document,
                                     const PDFObjectFile* objectFile) {
    QList<InfoEntry> entries = infoEntries(reader);
    if (entries.isEmpty() && document && !document->isLocked())
        entries = readerInfoEntries(*document);
    if (entries.isEmpty() && objectFile)
        entries = objectFileInfoEntries(*objectFile);
    // Needed for the two fallback sources, which return their entries in the order they were met.
    sortForDisplay(entries);
    return entries;
}

QString infoLabel(const QString& key) {
    struct Label {
        const char* key;
        const char* textKey;
        const char* english;
    };
    // The columns are the key in the PDF, the key of the translated text, and the English wording
    // given along with it.
    static const Label labels[] = {
        {"Title", "pdf.info.title", "Title"},
        {"Author", "pdf.info.author", "Author"},
        {"Subject", "pdf.info.subject", "Subject"},
        {"Keywords", "pdf.info.keywords", "Keywords"},
        {"Creator", "pdf.info.creator", "Created With"},
        {"Producer", "pdf.info.producer", "PDF Producer"},
        {"CreationDate", "pdf.info.creationDate", "Created"},
        {"ModDate", "pdf.info.modDate", "Last Modified"},
        {"Trapped", "pdf.info.trapped", "Trapped"},
    };
    for (const Label& label : labels) {
        // The match is exact and case-sensitive, so "title" does not get the label of "Title" but
        // one made from the key itself.
        if (key == QLatin1StringView(label.key))
            return L10n::text(QString::fromLatin1(label.textKey), QString::fromLatin1(label.english));
    }
    return MetadataSnapshot::humanizedLabel(key);
}

// A key without a rule of its own, such as "Company", counts as identity, the same as Author or
// Title.
MetadataCategory infoCategory(const QString& key) {
    if (key == QLatin1StringView("Creator") || key == QLatin1StringView("Producer"))
        return MetadataCategory::software;
    if (dateKeys().contains(key))
        return MetadataCategory::timestamps;
    if (key == QLatin1StringView("Trapped"))
        return MetadataCategory::other;
    return MetadataCategory::identity;
}

// Keys other than these three have no note, and infoField passes the empty result on.
std::optional<QString> infoNote(const QString& key) {
    if (key == QLatin1StringView("Creator") || key == QLatin1StringView("Producer"))
        return L10n::text(
            QStringLiteral("pdf.info.software.note"),
            QStringLiteral("Names the app and often the exact version and operating system that made this PDF."));
    if (key == QLatin1StringView("Title"))
        return L10n::text(
            QStringLiteral("pdf.info.title.note"),
            QStringLiteral("Often the original file name, which can differ from what the file is called now."));
    return std::nullopt;
}

MetadataField infoField(const QString& key, const InfoValue& value) {
    QString display;
    // The variant holds a date or a text, so the other branch can take the text without a check. A
    // third alternative in InfoValue would make that std::get throw.
    if (const QDateTime* date = std::get_if<QDateTime>(&value))
        display = Formatting::mediumDateMediumTime(*date);
    else
        display = std::get<QString>(value);
    // Replaced before the size is taken, so the placeholder counts: an empty Title gives 5 bytes
    // for the key and 7 for "(empty)", 12 in all.
    if (display.isEmpty())
        display = QStringLiteral("(empty)");
    MetadataField field;
    field.identifier = QStringLiteral("pdf.info.") + key;
    field.label = infoLabel(key);
    field.displayValue = display;
    field.category = infoCategory(key);
    field.block = MetadataBlockKind::pdfInfo;
    // Measures the key and the text as shown, so a date counts with its formatted length and not
    // with that of the string stored in the PDF.
    field.byteSize = utf8Length(key) + utf8Length(display);
    field.note = infoNote(key);
    return field;
}

// Each step needs the one before it, and a failure at any of them gives the same empty result. The
// last test comes after decoding, so a text that is returned has at least one character.
std::optional<QString> xmpText(const PDFObjectReader& reader) {
    const std::optional<PDFObjectReader::Object> catalog = reader.catalog();
    if (!catalog)
        return std::nullopt;
    const std::optional<PDFObjectReader::Object> metadata = catalog->stream(QStringLiteral("Metadata"));
    if (!metadata)
        return std::nullopt;
    const std::optional<PDFObjectReader::StreamData> data = metadata->streamData();
    if (!data || data->format != PDFObjectReader::StreamFormat::plain)
        return std::nullopt;
    QString text = Unicode::decodeUTF8Repairing(data->bytes);
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

QString annotationDatesValue(const QDateTime& latest, qint64 count) {
    // The count both selects the singular or plural form and fills the first placeholder; the
    // arguments must stay in the order of the placeholders, count and then date.
    return L10n::plural(QStringLiteral("pdf.annotationDates.value"), QStringLiteral("%lld comment, latest %@"),
                        QStringLiteral("%lld comments, latest %@"), count,
                        {count, Formatting::mediumDateShortTime(latest)});
}

QList<MetadataField> annotationFields(const PDFDocument& document, const std::optional<QStringList>& objectFileAuthors,
                                      qint64 objectFileDatedCount, qint64 maxAnnotations) {
    QStringList authors;
    // Serves for quick lookup, while the list beside it keeps the authors in the order they were
    // met.
    QSet<QString> seen;
    qint64 datedCount = 0;
    std::optional<QDateTime> latest;
    // The object file's names are compared and kept trimmed too, so " Ann " written there and "Ann"
    // seen by the reader are one author.
    auto addAuthor = [&](const QString& name) {
        const QString trimmed = Unicode::trimmed(name, Unicode::TrimSet::whitespacesAndNewlines);
        if (trimmed.isEmpty() || seen.contains(trimmed))
            return;
        seen.insert(trimmed);
        authors.append(trimmed);
    };
    // Pages can share one annotation list, so what all pages name together is not bounded by the file.
    qint64 read = 0;
    // The limit is tested between pages, not within one. With a limit of 10 and 6 annotations a
    // page, the first two pages are read, 12 in all, and the third is not.
    for (int index = 0; index < document.pageCount() && read < maxAnnotations; ++index) {
        const std::optional<PDFDocument::Page> page = document.page(index);
        if (!page)
            continue;
        const QList<PDFDocument::Annotation> annotations = page->annotations();
        read += annotations.size();
        for (const PDFDocument::Annotation& annotation : annotations) {
            if (annotation.author)
                addAuthor(*annotation.author);
            if (annotation.modificationDate) {
                ++datedCount;
                // The strict comparison starts from the first date found, so the order of pages
                // and annotations does not affect the result.
                if (!latest || *annotation.modificationDate > *latest)
                    latest = annotation.modificationDate;
            }
        }
    }
    // The reader's authors are already in, so names from the object file follow them and repeats
    // are dropped. The dated counts can cover the same annotations, so the larger is taken: 4 and
    // 6 give 6. Without an author list the object file's count is not used either.
    if (objectFileAuthors) {
        for (const QString& name : *objectFileAuthors)
            addAuthor(name);
        datedCount = std::max(datedCount, objectFileDatedCount);
    }

    QList<MetadataField> fields;
    if (!authors.isEmpty()) {
        MetadataField field;
        field.identifier = QStringLiteral("pdf.annotationAuthors");
        field.label = L10n::text(QStringLiteral("pdf.annotationAuthors.label"), QStringLiteral("Comment Authors"));
        field.displayValue = Formatting::list(authors);
        field.category = MetadataCategory::identity;
        field.block = MetadataBlockKind::pdfAnnotations;
        field.note =
            L10n::text(QStringLiteral("pdf.annotationAuthors.note"),
                       QStringLiteral("The names of everyone who left a comment, highlight or markup. The comments "
                                      "themselves are kept."));
        fields.append(field);
    }
    if (datedCount >= 1) {
        MetadataField field;
        field.identifier = QStringLiteral("pdf.annotationDates");
        field.label = L10n::text(QStringLiteral("pdf.annotationDates.label"), QStringLiteral("Comment Dates"));
        // A date is known only when the reader saw one. If the count comes from the object file
        // alone, there is no latest date, and the wording gives just the number.
        field.displayValue = latest
                                 ? annotationDatesValue(*latest, datedCount)
                                 : L10n::plural(QStringLiteral("pdf.annotationDates.countOnly"),
                                                QStringLiteral("%lld comment carries a date"),
                                                QStringLiteral("%lld comments carry dates"), datedCount, {datedCount});
        field.category = MetadataCategory::timestamps;
        field.block = MetadataBlockKind::pdfAnnotations;
        fields.append(field);
    }
    return fields;
}

} // namespace moltra::PDFInspection
