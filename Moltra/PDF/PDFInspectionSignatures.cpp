/*
 * Gathers the signatures of a PDF through its object reader and turns them into metadata fields.
 * signatures() searches the form's field tree, then the widgets on the pages, then the
 * certification in the catalog's permissions. One SignatureWalk goes through all three and
 * remembers the identities it has met, so a signature object reached by several routes is listed
 * once. Usage rights are read on their own by usageRights() and do not appear in that list. The
 * two functions that build fields work from the collected values alone and need no reader.
 */
#include "Moltra/PDF/PDFInspection.h"
#include "Moltra/Platform/Formatting.h"
#include "Moltra/Platform/Localization.h"

#include <QSet>

namespace moltra::PDFInspection {

namespace {

using Object = PDFObjectReader::Object;
using Identity = PDFObjectReader::Identity;

// Signed names and dates shown in one field; further ones are not named.
constexpr qsizetype kShownSignatures = 6;

// An empty name is left unset, like a missing one, so callers need only test whether there is a
// name. A dictionary with neither name nor date still gives a Signature.
Signature signatureOf(const Object& dictionary) {
    Signature signature;
    if (const auto name = dictionary.value(QStringLiteral("Name")))
        if (const auto text = name->text(); text && !text->isEmpty())
            signature.name = *text;
    if (const auto date = dictionary.value(QStringLiteral("M")))
        if (const auto bytes = date->stringBytes())
            signature.date = PDFDocument::parseDate(*bytes);
    return signature;
}

// The signature dictionaries a walk meets, each once.
class SignatureWalk {
public:
    QList<Signature> found;

    // `holder` is the object the value was read from. It stands in for a dictionary written
    // inline, which has no identity of its own; with neither identity the value is added without a
    // duplicate check.
    void addValue(const Object& value, const std::optional<Identity>& holder) {
        if (value.type() != Object::Type::dictionary)
            return;
        // A signature dictionary is named by its field and by a certification: one signature.
        const std::optional<Identity> identity = value.identity() ? value.identity() : holder;
        if (identity) {
            if (seen_.contains(*identity))
                return;
            seen_.insert(*identity);
        }
        found.append(signatureOf(value));
    }

    // A field and its kids, down to limits::maxPDFFormFieldDepth, each field once.
    void walkField(const Object& field, bool signatureType, int depth) {
        // The walk starts at depth 1, so a field exactly at the limit is still read.
        if (depth > limits::maxPDFFormFieldDepth || field.type() != Object::Type::dictionary)
            return;
        // Stops a /Kids entry that leads back to an ancestor. Fields without an identity are not
        // remembered; for them the depth limit alone ends the walk.
        if (const auto identity = field.identity()) {
            if (fields_.contains(*identity))
                return;
            fields_.insert(*identity);
        }
        // A field without /FT keeps the type handed down by its parent, while its own /FT wins
        // either way: a "Tx" kid below a "Sig" field is no signature. The flag is passed by value,
        // so this does not reach its siblings.
        if (const auto type = field.name(QStringLiteral("FT")))
            signatureType = *type == u"Sig";
        if (signatureType)
            if (const auto value = field.value(QStringLiteral("V")))
                addValue(*value, field.identity());
        if (const auto kids = field.array(QStringLiteral("Kids")))
            for (qsizetype i = 0; i < kids->count(); ++i)
                if (const auto kid = kids->at(i))
                    walkField(*kid, signatureType, depth + 1);
    }

    // A widget not reached from the form's fields: its type and value may sit on its /Parent chain.
    void walkWidget(const Object& widget) {
        // Climbs from the widget, and the nearest /FT and the nearest /V win, even from different
        // levels. With /V on the parent and /FT on the grandparent, level 1 sets the value and
        // level 2 the type. The level limit also ends a /Parent chain that loops.
        std::optional<Object> field = widget;
        std::optional<QString> type;
        std::optional<Object> value;
        std::optional<Identity> holder;
        for (int level = 0; field && field->type() == Object::Type::dictionary && level < limits::maxPDFFormFieldDepth;
             ++level) {
            if (!type)
                type = field->name(QStringLiteral("FT"));
            if (!value) {
                value = field->value(QStringLiteral("V"));
                // Kept from the level that had the value, as walkField() does, so that an inline
                // dictionary reached both ways is recognised as the same one.
                holder = field->identity();
            }
            field = field->value(QStringLiteral("Parent"));
        }
        if (type == u"Sig" && value)
            addValue(*value, holder);
    }

private:
    // Identities of signatures, or of the holders of inline ones. This must stay apart from
    // `fields_`: walkField() records a field before passing it as holder, so with one shared set
    // its inline signature would be taken for a duplicate and dropped.
    QSet<Identity> seen_;
    QSet<Identity> fields_;
};

std::optional<Object> permissions(const PDFObjectReader& reader) {
    const std::optional<Object> catalog = reader.catalog();
    return catalog ? catalog->dictionary(QStringLiteral("Perms")) : std::nullopt;
}

} // namespace

// The order of the result matters: signatureFields() names signers in this order, so those found
// in the form come first when there are too many to show.
QList<Signature> signatures(const PDFObjectReader& reader) {
    SignatureWalk walk;
    const std::optional<Object> catalog = reader.catalog();
    if (!catalog)
        return {};
    if (const auto form = catalog->dictionary(QStringLiteral("AcroForm")))
        if (const auto fields = form->array(QStringLiteral("Fields")))
            for (qsizetype i = 0; i < fields->count(); ++i)
                if (const auto field = fields->at(i))
                    walk.walkField(*field, false, 1);
    // One budget for the whole document, spent by every annotation and not just widgets. If the
    // limit were 100, a first page with 70 would leave 30 for the rest.
    qint64 read = 0;
    for (const Object& page : reader.pages()) {
        const auto annotations = page.array(QStringLiteral("Annots"));
        for (qsizetype i = 0; annotations && i < annotations->count() && read < limits::maxPDFAnnotationsRead;
             ++i, ++read)
            if (const auto annotation = annotations->at(i);
                annotation && annotation->name(QStringLiteral("Subtype")) == u"Widget")
                walk.walkWidget(*annotation);
    }
    // Adds something only when the certification's dictionary was not already met through a field
    // or widget.
    if (const auto perms = permissions(reader))
        if (const auto certification = perms->value(QStringLiteral("DocMDP")))
            walk.addValue(*certification, std::nullopt);
    return walk.found;
}

std::optional<Signature> usageRights(const PDFObjectReader& reader) {
    const auto perms = permissions(reader);
    if (!perms)
        return std::nullopt;
    // The first key that holds a dictionary decides; /UR is looked at only without a usable /UR3.
    for (const char* key : {"UR3", "UR"})
        if (const auto rights = perms->dictionary(QString::fromLatin1(key)))
            return signatureOf(*rights);
    return std::nullopt;
}

// Equal names and equal dates are merged, so three signatures by two people give two names.
// Signatures without name or date add nothing: an empty result does not mean that the list was
// empty.
QList<MetadataField> signatureFields(const QList<Signature>& signatures) {
    QStringList names;
    QList<QDateTime> dates;
    for (const Signature& signature : signatures) {
        if (signature.name && !names.contains(*signature.name))
            names.append(*signature.name);
        if (signature.date && !dates.contains(*signature.date))
            dates.append(*signature.date);
    }
    const auto field = [](const char* identifier, const char* key, const char* english, const QString& value,
                          MetadataCategory category) {
        MetadataField made;
        made.identifier = QString::fromLatin1(identifier);
        made.label = L10n::text(QString::fromLatin1(key), QString::fromLatin1(english));
        made.displayValue = value;
        made.category = category;
        made.block = MetadataBlockKind::pdfAnnotations;
        made.note = L10n::text(QStringLiteral("pdf.signature.note"),
                               QStringLiteral("This PDF is digitally signed. Cleaning it would change it, so the "
                                              "signature would no longer validate: signed PDFs are not cleaned."));
        return made;
    };
    QList<MetadataField> fields;
    if (!names.isEmpty())
        fields.append(field("pdf.signatureNames", "pdf.signatureNames.label", "Signed By",
                            Formatting::list(names.first(std::min(names.size(), kShownSignatures))),
                            MetadataCategory::identity));
    if (!dates.isEmpty()) {
        // Sorted before the cut, so the earliest dates are shown: of eight distinct ones, the two
        // latest are left out.
        std::sort(dates.begin(), dates.end());
        QStringList shown;
        for (const QDateTime& date : dates.first(std::min(dates.size(), kShownSignatures)))
            shown.append(Formatting::mediumDateShortTime(date));
        fields.append(field("pdf.signatureDates", "pdf.signatureDates.label", "Signed On", Formatting::list(shown),
                            MetadataCategory::timestamps));
    }
    return fields;
}

// A date without a name is shown alone; "Unnamed" appears only when both are missing.
MetadataField usageRightsField(const Signature& usageRights) {
    QStringList parts;
    if (usageRights.name)
        parts.append(*usageRights.name);
    if (usageRights.date)
        parts.append(Formatting::mediumDateShortTime(*usageRights.date));
    MetadataField field;
    field.identifier = QStringLiteral("pdf.usageRights");
    field.label = L10n::text(QStringLiteral("pdf.usageRights.label"), QStringLiteral("Usage Rights Signature"));
    field.displayValue = parts.isEmpty()
                             ? L10n::text(QStringLiteral("pdf.usageRights.unnamed"), QStringLiteral("Unnamed"))
                             : parts.join(QStringLiteral(", "));
    field.category = MetadataCategory::software;
    field.block = MetadataBlockKind::pdfObjects;
    field.note = L10n::text(QStringLiteral("pdf.usageRights.note"),
                            QStringLiteral("Lets readers fill in and save this form. It names the certificate of the "
                                           "app that enabled it and when, and no longer holds once the file changes, "
                                           "so cleaning always removes it."));
    return field;
}

} // namespace moltra::PDFInspection
