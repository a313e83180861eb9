// Signed signature fields and usage-rights signatures, read through the object reader.

#include "Moltra/PDF/PDFInspection.h"

#include "Support/PDFFileBuilder.h"
#include "Support/Support.h"

#include <gtest/gtest.h>

namespace moltra {
namespace {

using PDFInspection::Signature;
using test_support::PDFFileBuilder;

// Object 11 in the cases below. Its /Contents and /ByteRange are dummies that cover no real bytes,
// so the tests compare only the name and date read from it.
const QByteArray kSigned = "<< /Type /Sig /Filter /Adobe.PPKLite /ByteRange [0 1 2 3] /Contents <00> "
                           "/Name (Jane Signer) /M (D:20240303101500Z) >>";
// What reading kSigned must give: 20240303101500Z is 3 March 2024, 10:15 UTC. Change the two
// together.
const Signature kJane{QStringLiteral("Jane Signer"), QDateTime(QDate(2024, 3, 3), QTime(10, 15), Qt::UTC)};

// One page whose annotations are `annotations`, a form whose fields are `fields`, and `objects`.
QByteArray form(const QByteArray& fields, const QByteArray& annotations, const QMap<int, QByteArray>& objects,
                const QByteArray& catalogEntries = {}) {
    // The page skeleton uses the low numbers, with the content stream at 4 and the font at 5, so
    // the cases number their own objects from 10 up.
    PDFFileBuilder builder = PDFFileBuilder::withPages({"Contract"});
    // `catalogEntries` lands beside /AcroForm, not inside it, which is where /Perms belongs. The
    // form is there even when `fields` is empty.
    builder.object(1,
                   "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + fields + "] >> " + catalogEntries + " >>");
    builder.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1000 1000] /Contents 4 0 R /Annots [" + annotations
                          + "] /Resources << /Font << /F1 5 0 R >> >> >>");
    for (auto it = objects.cbegin(); it != objects.cend(); ++it)
        builder.object(it.key(), it.value());
    return builder.build();
}

TEST(PDFSignatures, SignedFieldsWhereverTheFormPutsThem) {
    // Merged into a field's dictionary, this makes one object both form field and page annotation.
    const QByteArray widget = "/Subtype /Widget /Rect [0 0 10 10] /P 3 0 R";
    // A field can be reached through /Fields, /Kids and the page's /Annots, and its signature
    // again through /Perms; however many routes lead to object 11, it is expected once. /FT may
    // come from the parent, and only a dictionary as /V counts as signed. In the last case object
    // 10 is its own kid, so the walk has to end by itself.
    const struct {
        const char* name;
        QByteArray pdf;
        QList<Signature> expected;
    } cases[] = {
        {"a signed field",
         form("10 0 R", "10 0 R", {{10, "<< /FT /Sig /T (s) /V 11 0 R " + widget + " >>"}, {11, kSigned}}),
         {kJane}},
        {"an empty signature field", form("10 0 R", "10 0 R", {{10, "<< /FT /Sig /T (s) " + widget + " >>"}}), {}},
        {"a text field's value", form("10 0 R", "10 0 R", {{10, "<< /FT /Tx /T (s) /V (x) " + widget + " >>"}}), {}},
        {"a value that is no dictionary",
         form("10 0 R", "10 0 R", {{10, "<< /FT /Sig /T (s) /V (x) " + widget + " >>"}}),
         {}},
        {"the type on the parent",
         form("10 0 R", "12 0 R",
              {{10, "<< /FT /Sig /T (group) /Kids [12 0 R] >>"},
               {12, "<< /Parent 10 0 R /V 11 0 R " + widget + " >>"},
               {11, kSigned}}),
         {kJane}},
        {"a widget the form does not list",
         form("", "10 0 R", {{10, "<< /FT /Sig /T (s) /V 11 0 R " + widget + " >>"}, {11, kSigned}}),
         {kJane}},
        {"a certification naming the field's signature once",
         form("10 0 R", "10 0 R", {{10, "<< /FT /Sig /T (s) /V 11 0 R " + widget + " >>"}, {11, kSigned}},
              "/Perms << /DocMDP 11 0 R >>"),
         {kJane}},
        {"a signature without name or date",
         form("10 0 R", "10 0 R",
              {{10, "<< /FT /Sig /T (s) /V << /Type /Sig /ByteRange [0 1 2 3] >> " + widget + " >>"}}),
         {Signature{}}},
        {"fields that name each other as kids", form("10 0 R", "", {{10, "<< /FT /Sig /T (a) /Kids [10 0 R] >>"}}), {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PDFInspection::signatures(PDFObjectReader(c.pdf)), c.expected) << c.name;
}

TEST(PDFSignatures, FieldsNameTheSignersAndTheirDates) {
    // The joining "and" and the month name checked below depend on the locale, so it is pinned.
    test_support::LocaleScope english{QLocale(QLocale::English, QLocale::UnitedStates)};
    const Signature older{QStringLiteral("Ann"), QDateTime(QDate(2020, 1, 2), QTime(3, 4), Qt::UTC)};
    // Names keep the order of the input and drop the repeat, giving Jane before Ann, while dates
    // are sorted, so Ann's January 2020 comes before Jane's March 2024. The empty signature adds
    // to neither.
    const QList<MetadataField> fields = PDFInspection::signatureFields({kJane, older, kJane, Signature{}});
    ASSERT_EQ(fields.size(), 2);
    EXPECT_EQ(fields[0].identifier, "pdf.signatureNames");
    EXPECT_EQ(fields[0].displayValue, "Jane Signer and Ann");
    EXPECT_EQ(fields[0].category, MetadataCategory::identity);
    EXPECT_EQ(fields[1].identifier, "pdf.signatureDates");
    EXPECT_EQ(fields[1].category, MetadataCategory::timestamps);
    EXPECT_TRUE(fields[1].displayValue.startsWith("Jan")) << fields[1].displayValue.toStdString(); // oldest first
    // With no name and no date, both fields are left out instead of being shown empty.
    EXPECT_TRUE(PDFInspection::signatureFields({Signature{}}).isEmpty());
}

TEST(PDFSignatures, UsageRightsAreTheCatalogsUR3OrUR) {
    const QByteArray rights = "<< /Type /Sig /Name (ARE Acrobat Product v8.0) /M (D:20110314121500Z) >>";
    const Signature expected{QStringLiteral("ARE Acrobat Product v8.0"),
                             QDateTime(QDate(2011, 3, 14), QTime(12, 15), Qt::UTC)};
    for (const char* key : {"UR3", "UR"}) {
        // No fields and no annotations: the only signature in the file is the one under /Perms.
        const QByteArray pdf = form("", "", {}, "/Perms << /" + QByteArray(key) + " " + rights + " >>");
        EXPECT_EQ(PDFInspection::usageRights(PDFObjectReader(pdf)), expected) << key;
        // A usage-rights signature must not be listed as somebody having signed the document.
        EXPECT_TRUE(PDFInspection::signatures(PDFObjectReader(pdf)).isEmpty()) << key;
    }
    EXPECT_EQ(PDFInspection::usageRights(PDFObjectReader(form("", "", {}))), std::nullopt);
    EXPECT_EQ(PDFInspection::usageRightsField(expected).identifier, "pdf.usageRights");
}

} // namespace
} // namespace moltra
