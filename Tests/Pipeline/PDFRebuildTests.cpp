// The PDF rebuild on files built in the test: refusals, document properties by target, comment
// authors and dates, the catalog's XMP, earlier saves and the file identifier.

#include "Moltra/PDF/PDFObjectFile.h"
#include "Moltra/Pipeline/KelvoEngine.h"
#include "Moltra/Platform/PDFObjectReader.h"

#include "PDF/PDFTestSupport.h"
#include "Support/PDFFileBuilder.h"
#include "Support/Support.h"

#include <gtest/gtest.h>

namespace moltra {
namespace {

using test_support::PDFFileBuilder;
using test_support::readFixture;
using test_support::thrownError;
using EngineError = KelvoEngine::EngineError;
using Detail = EngineError::Detail;

// The snapshot lists no metadata fields, only the kind and the capability, so whatever a rebuild
// takes out in these tests follows from the targets, categories and overrides passed beside it or
// from the file's own bytes.
MetadataSnapshot rebuildable() {
    MetadataSnapshot snapshot;
    snapshot.kind = ContainerKind::pdf;
    snapshot.capability = RemovalCapability::rebuilt;
    return snapshot;
}

// An EngineError passes straight through to the caller, which the refusal tests rely on. Leaving
// out the last two arguments gives a plan that removes by target alone.
KelvoEngine::RebuiltPDF rebuilt(const QByteArray& data, const QSet<QString>& targets,
                                const QSet<MetadataCategory>& categories = {},
                                const QHash<QString, bool>& overrides = {}) {
    return KelvoEngine::rebuildPDF(data, rebuildable(), targets, categories, overrides);
}

QStringList identifiers(const QList<MetadataField>& fields) {
    QStringList out;
    for (const MetadataField& field : fields)
        out.append(field.identifier);
    return out;
}

// A file without an information dictionary and one whose dictionary is empty both give an empty
// list, so a test that must tell them apart has to look at the trailer instead.
QStringList informationKeys(const QByteArray& pdf) {
    QStringList keys;
    if (const auto info = PDFObjectReader(pdf).info())
        for (const auto& entry : info->entries())
            keys.append(entry.first);
    return keys;
}

TEST(PDFRebuild, RefusalsCarryTheirDetail) {
    // The file handed over with this snapshot is a plain readable one. The refusal therefore comes
    // from the capability alone, and its detail is pdfEncrypted whatever the bytes hold.
    MetadataSnapshot locked = rebuildable();
    locked.capability = RemovalCapability::unsupported;
    EXPECT_EQ(thrownError<EngineError>(
                  [&] { KelvoEngine::rebuildPDF(PDFFileBuilder::withPages({"x"}).build(), locked, {}, {}, {}); }),
              EngineError::rewriteFailed(Detail::pdfEncrypted));
    // Here the snapshot claims the file can be rebuilt, so the refusal has to come from reading
    // the bytes. Even an encrypted fixture then gives pdfUnreadable, not the detail used for the
    // capability.
    for (const char* fixture : {"pdf/render-open-encrypted.pdf", "pdf/render-locked.pdf"})
        EXPECT_EQ(thrownError<EngineError>([&] { rebuilt(readFixture(QLatin1StringView(fixture)), {}); }),
                  EngineError::rewriteFailed(Detail::pdfUnreadable))
            << fixture;
    EXPECT_EQ(thrownError<EngineError>([&] { rebuilt("not a PDF", {}); }),
              EngineError::rewriteFailed(Detail::pdfUnreadable));
}

TEST(PDFRebuild, DocumentPropertiesGoByTargetOnly) {
    const QByteArray original =
        PDFFileBuilder::withPages({"x"})
            .object(10, "<< /Author (Alice) /Title (Plan) /Company (Example Ltd) /Trail [1 2] /CreationDate "
                        "(D:20240102030405Z) >>")
            .build(1, 10);
    // The keys are what must remain. With Author targeted, for example, Company, CreationDate and
    // Title stay, while Trail is missing from every row because its value is an array.
    const struct {
        QSet<QString> targets;
        QStringList keys; // in the object reader's order, sorted
    } cases[] = {
        // Unreadable entries (the array) go whatever the plan says; categories play no part.
        {{}, {"Author", "Company", "CreationDate", "Title"}},
        {{"pdf.info.Author"}, {"Company", "CreationDate", "Title"}},
        {{"pdf.info.Company", "pdf.info.CreationDate"}, {"Author", "Title"}},
    };
    for (const auto& c : cases) {
        // The identity category is passed in every row on purpose: Author still survives the first
        // row, which has no targets, and that would fail if document properties followed
        // categories.
        const QByteArray output = rebuilt(original, c.targets, {MetadataCategory::identity}).data;
        EXPECT_EQ(informationKeys(output), c.keys);
    }
    // Every entry targeted: no information dictionary is left, nor a trailer entry for it.
    const QByteArray bare =
        rebuilt(original, {"pdf.info.Author", "pdf.info.Title", "pdf.info.Company", "pdf.info.CreationDate"}).data;
    // Trail is not among the targets, yet it does not keep the dictionary alive, since an
    // unreadable entry is dropped anyway and the four targeted ones were all that was left.
    EXPECT_FALSE(PDFObjectFile::parse(bare).infoReference);
    // The raw bytes are searched as well, because an old dictionary left behind as an unreferenced
    // object would not show through the trailer.
    EXPECT_FALSE(bare.contains("Alice"));
}

// A text note and a form widget, both signed and dated.
QByteArray annotated() {
    // Object 3 replaces the page the builder made, keeping its content stream 4 and font 5, and
    // adds the two annotations as objects 10 and 11. Both carry /T, which is the author in a note
    // but the field's name in a widget, so the rebuild has to look at the subtype before removing
    // it.
    PDFFileBuilder builder = PDFFileBuilder::withPages({"annotated"});
    builder.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Annots [10 0 R 11 0 R] "
                      "/Resources << /Font << /F1 5 0 R >> >> >>");
    builder.object(10, "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /T (Alice Example) /NM (note-1) "
                       "/M (D:20240102030405Z) /CreationDate (D:20240101000000Z) /Contents (a note) >>");
    builder.object(11, "<< /Type /Annot /Subtype /Widget /FT /Tx /Rect [40 40 120 60] /T (customerName) "
                       "/M (D:20240102030405Z) /CreationDate (D:20240101000000Z) >>");
    return builder.build();
}

TEST(PDFRebuild, CommentAuthorsAndDatesFollowTargetsAndThePlan) {
    // The two flags say what must be gone, not what stays. In the fourth row the timestamps
    // category would take the dates, but the false override keeps them; in the last row the same
    // override loses to an explicit target, so the dates go.
    const struct {
        const char* name;
        QSet<QString> targets;
        QSet<MetadataCategory> categories;
        QHash<QString, bool> overrides;
        bool authors, dates;
    } cases[] = {
        {"nothing", {}, {}, {}, false, false},
        {"targets name the authors", {"pdf.annotationAuthors"}, {}, {}, true, false},
        {"categories", {}, {MetadataCategory::identity, MetadataCategory::timestamps}, {}, true, true},
        {"dates kept by override", {}, {MetadataCategory::timestamps}, {{"pdf.annotationDates", false}}, false, false},
        {"targets beat the override", {"pdf.annotationDates"}, {}, {{"pdf.annotationDates", false}}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const KelvoEngine::RebuiltPDF result = rebuilt(annotated(), c.targets, c.categories, c.overrides);
        // The re-save already took the authors, so only the dates it leaves (/CreationDate) are reported.
        EXPECT_EQ(identifiers(result.removedFields), c.dates ? QStringList{"pdf.annotationDates"} : QStringList{});
        const PDFObjectFile file = PDFObjectFile::parse(result.data);
        QHash<QString, QString> note, widget;
        // The rebuild may number objects anew, so the annotations are looked for in every object
        // instead of under 10 and 11, and are told apart by their subtype.
        for (auto it = file.objects.cbegin(); it != file.objects.cend(); ++it)
            if (const auto entries = file.annotationDictionary(it.key()))
                (entries->value("Subtype") == "/Widget" ? widget : note) = *entries;
        // The note's /NM identifier goes and stays together with its author, though no target or
        // category in the table names it separately.
        EXPECT_EQ(note.contains("T"), !c.authors);
        EXPECT_EQ(note.contains("NM"), !c.authors);
        EXPECT_EQ(note.contains("M"), !c.dates);
        EXPECT_EQ(note.contains("CreationDate"), !c.dates);
        EXPECT_EQ(widget.value("T"), "(customerName)"); // a form field keeps its name
        // The widget is spared only for its name. Its dates follow the same rule as the note's.
        EXPECT_EQ(widget.contains("M"), !c.dates);
        EXPECT_EQ(widget.contains("CreationDate"), !c.dates);
    }
}

// A comment written inside the page's /Annots rather than as an object of its own: the object pass
// reaches only objects, so the re-save must take its identifier and creation date as well.
TEST(PDFRebuild, ACommentInsideThePageListLosesItsNameAndDates) {
    PDFFileBuilder builder = PDFFileBuilder::withPages({"annotated"});
    builder.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Annots [<< /Type /Annot "
                      "/Subtype /Text /Rect [10 10 30 30] /T (Alice Example) /NM (note-1) /M (D:20240102030405Z) "
                      "/CreationDate (D:20240101000000Z) /Contents (a note) >>] /Resources << /Font << /F1 5 0 R >> "
                      ">> >>");
    const QByteArray output =
        rebuilt(builder.build(), {}, {MetadataCategory::identity, MetadataCategory::timestamps}).data;
    // The comment is reached through its page, since a dictionary written directly in the list has
    // no object number under which a walk over the objects could find it.
    const QList<PDFObjectReader::Object> pages = PDFObjectReader(output).pages();
    ASSERT_EQ(pages.size(), 1);
    const auto annotations = pages[0].array("Annots");
    ASSERT_TRUE(annotations && annotations->count() == 1);
    const auto note = annotations->at(0);
    ASSERT_TRUE(note);
    for (const char* key : {"T", "NM", "M", "CreationDate"})
        EXPECT_FALSE(note->value(key)) << key;
    // The text must survive: this shows that the entries were taken out of the comment and the
    // comment itself was not emptied.
    EXPECT_TRUE(note->value("Contents"));
}

// The packet holds exactly two properties, CreatorTool and CreateDate, so that removing one leaves
// a packet with content and removing both leaves nothing worth keeping. Adding a third would break
// the emptied case below.
const QByteArray kPacket =
    "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
    "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
    "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"><xmp:CreatorTool>Writer 9</xmp:CreatorTool>"
    "<xmp:CreateDate>2024-01-01T00:00:00Z</xmp:CreateDate></rdf:Description></rdf:RDF></x:xmpmeta>"
    "<?xpacket end=\"w\"?>";

// Object 1 replaces the builder's catalog with one that names stream 20. The packet is the same
// either way; only its storage differs, so a test can tell a changed packet from a changed filter.
QByteArray withXMP(bool compressed) {
    PDFFileBuilder builder = PDFFileBuilder::withPages({"xmp"});
    builder.object(1, "<< /Type /Catalog /Pages 2 0 R /Metadata 20 0 R >>");
    if (compressed)
        builder.stream(20, test_support::zlibCompress(kPacket), "/Type /Metadata /Subtype /XML /Filter /FlateDecode");
    else
        builder.stream(20, kPacket, "/Type /Metadata /Subtype /XML");
    return builder.build();
}

// The catalog's metadata stream: its dictionary and data; nothing when the catalog has none.
std::optional<PDFObjectFile::StreamParts> catalogXMP(const QByteArray& pdf) {
    const PDFObjectFile file = PDFObjectFile::parse(pdf);
    // The calls to value() throw when a reference does not parse, so a malformed root or metadata
    // reference fails the test instead of passing for a catalog without XMP.
    const auto reference = file.dictionaryValue(u"Metadata", PDFObjectFile::objectNumber(file.rootReference).value());
    if (!reference)
        return std::nullopt;
    return file.streamParts(PDFObjectFile::objectNumber(*reference).value());
}

TEST(PDFRebuild, TheCatalogXMPFollowsTheOriginalsAndTheTargets) {
    // No XMP target: the stream stays as the re-save wrote it (qpdf always writes XMP uncompressed).
    EXPECT_EQ(catalogXMP(rebuilt(withXMP(true), {}).data)->data, kPacket);

    // XMP targets that match nothing still write the original packet back uncompressed.
    const auto unmatched = catalogXMP(rebuilt(withXMP(true), {"xmp.dc.creator"}).data);
    ASSERT_TRUE(unmatched);
    // The input stream was Flate-compressed. A /Filter entry left over beside plain data would
    // make readers try to inflate text that is not compressed.
    EXPECT_FALSE(unmatched->entries.contains("Filter"));
    EXPECT_EQ(unmatched->data, kPacket);

    const auto filtered = catalogXMP(rebuilt(withXMP(false), {"xmp.xmp.CreatorTool"}).data);
    ASSERT_TRUE(filtered);
    EXPECT_FALSE(filtered->data.contains("CreatorTool"));
    // The whole element is compared, value included, so the property next to the removed one must
    // come through unchanged.
    EXPECT_TRUE(filtered->data.contains("<xmp:CreateDate>2024-01-01T00:00:00Z</xmp:CreateDate>"));

    // Every property removed: no empty packet, the stream and the catalog's entry go.
    const QByteArray emptied = rebuilt(withXMP(false), {"xmp.xmp.CreatorTool", "xmp.xmp.CreateDate"}).data;
    EXPECT_FALSE(catalogXMP(emptied));
    // The catalog's entry could be gone while the stream stays in the file as an unreferenced
    // object, so the bytes are searched for the packet too.
    EXPECT_FALSE(emptied.contains("xmpmeta"));
}

TEST(PDFRebuild, ThreeIncrementalSavesBecomeOneRevisionWithANewIdentifier) {
    // The two halves differ so that each can be looked for in the output on its own.
    const QByteArray id = "/ID [<00112233445566778899AABBCCDDEEFF> <FFEEDDCCBBAA99887766554433221100>]";
    QByteArray saved = PDFFileBuilder::withPages({"save 1"}).object(10, "<< /Author (Author 1) >>").build(1, 10, id);
    // The first file counts as save 1 and the loop appends three updates, each replacing the
    // author in object 10 and the page text in object 4. Only "Author 4" and "save 4" are current
    // at the end; the older values remain in the bytes until the rebuild.
    for (int save = 2; save <= 4; ++save)
        saved = PDFFileBuilder::appendUpdate(
            saved,
            {{10, "<< /Author (Author " + QByteArray::number(save) + ") >>"},
             {4, PDFFileBuilder::streamBody(PDFFileBuilder::textContent("save " + QString::number(save)))}},
            1, 10, id);

    const QByteArray output = rebuilt(saved, {}).data;
    EXPECT_EQ(output.count("%%EOF"), 1);
    // The leading newline keeps the "xref" inside "startxref" from being counted.
    EXPECT_EQ(output.count("\nxref"), 1);
    EXPECT_TRUE(output.contains("save 4"));
    EXPECT_TRUE(output.contains("Author 4"));
    for (const QByteArray old : {"save 1", "save 2", "save 3", "Author 1", "Author 2", "Author 3"})
        EXPECT_FALSE(output.contains(old)) << old.constData();

    const PDFObjectFile file = PDFObjectFile::parse(output);
    ASSERT_TRUE(file.identifier);
    // Hexadecimal digits may be written in either case, so the identifier is upper-cased before
    // the search; otherwise an old half in lower case would go unnoticed.
    const QString identifier = file.identifier->toUpper();
    EXPECT_FALSE(identifier.contains("00112233445566778899AABBCCDDEEFF"));
    EXPECT_FALSE(identifier.contains("FFEEDDCCBBAA99887766554433221100"));
}

} // namespace
} // namespace moltra
