// The snapshot of a PDF: its states (unreadable, locked, encrypted), warnings, capture date and
// field order on fixtures and files built here, and every shared-corpus PDF against the manifest,
// pdfinfo and the pieces the snapshot is made of.

#include "Moltra/PDF/PDFInspection.h"
#include "PDF/PDFTestSupport.h"
#include "Support/PDFFileBuilder.h"
#include "Support/Support.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace moltra {
namespace {

using test_support::PDFFileBuilder;

// Compared as a whole string, so a change to the wording of this warning has to be made here too.
// A read that runs out of time carries a different text.
const QString unreadable = QStringLiteral("This PDF's structure could not be read.");

// Keeps the order and any repeats of the fields, so comparing the result with a list checks both
// which fields are there and where they stand.
QStringList identifiers(const MetadataSnapshot& snapshot) {
    QStringList ids;
    for (const MetadataField& field : snapshot.fields)
        ids.append(field.identifier);
    return ids;
}

// QDateTime equality compares moments rather than clock readings, so these values also match a
// date read with another offset when both name the same instant.
QDateTime utc(int year, int month, int day, int hour, int minute, int second) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC);
}

// A one-page file: `catalogEntries` added to the catalog, /Info (20) holding `info` when given, and
// a catalog XMP packet (21) with xmp:CreateDate when given.
QByteArray builtFile(const QByteArray& catalogEntries, const QByteArray& info = {}, const QByteArray& createDate = {},
                     const QString& pageText = QStringLiteral("Page text")) {
    // withPages supplies the page tree that the catalog text below names as object 2. Numbers 20
    // and 21 keep the additions clear of the low numbers used by the page itself.
    PDFFileBuilder builder = PDFFileBuilder::withPages({pageText});
    QByteArray catalog = "<< /Type /Catalog /Pages 2 0 R " + catalogEntries;
    // An empty date leaves out both the /Metadata key and the packet, which is how the cases
    // without XMP are made.
    if (!createDate.isEmpty()) {
        catalog += " /Metadata 21 0 R";
        // The date goes into the attribute as it is, with no XML escaping, so callers must pass
        // text without double quotes, ampersands or angle brackets.
        builder.stream(21,
                       "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                       "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
                       "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:CreateDate=\""
                           + createDate + "\"/></rdf:RDF></x:xmpmeta>",
                       "/Type /Metadata /Subtype /XML");
    }
    // Added after the packet step because the catalog text can still grow there. The dictionary is
    // closed here, so catalogEntries must not close it.
    builder.object(1, catalog + " >>");
    if (!info.isEmpty())
        builder.object(20, "<< " + info + " >>");
    // The information object's number is passed only when object 20 was added, so the file does
    // not name an object it lacks. The 20 is wrapped in an optional because nullopt and a plain
    // int have no common type.
    return builder.build(1, info.isEmpty() ? std::nullopt : std::optional<int>(20));
}

// Describes a snapshot of a file whose contents were not read: kind and length are still filled
// in, one warning gives the reason, and the rest is empty. The unreadable, locked and late cases
// all share this shape.
void expectUnread(const MetadataSnapshot& snapshot, qint64 byteCount, const QString& onlyWarning) {
    EXPECT_EQ(snapshot.kind, ContainerKind::pdf);
    EXPECT_EQ(snapshot.byteCount, byteCount);
    // The whole list is compared, so a second warning beside the expected one fails as well.
    EXPECT_EQ(snapshot.warnings, QStringList{onlyWarning});
    EXPECT_TRUE(snapshot.fields.isEmpty());
    EXPECT_EQ(snapshot.capability, RemovalCapability::unsupported);
    EXPECT_FALSE(snapshot.pageCount);
    EXPECT_FALSE(snapshot.pixelWidth);
    EXPECT_FALSE(snapshot.pixelHeight);
    EXPECT_FALSE(snapshot.coordinate);
    EXPECT_FALSE(snapshot.captureDate);
    EXPECT_TRUE(snapshot.pdfRevisions.isEmpty());
}

TEST(PDFSnapshot, UnreadableAndLockedFilesShowOneWarningAndNothingElse) {
    // No bytes, plain text and a block of zeros end the same way. The length is still reported for
    // each: 0, 16 and 4096.
    for (const QByteArray& bytes : {QByteArray(), QByteArray("not a PDF at all"), QByteArray(4096, '\0')})
        expectUnread(PDFInspection::snapshot(bytes), bytes.size(), unreadable);

    // Encrypted as well as locked: the locked warning alone.
    const QByteArray locked = test_support::readFixture("pdf/render-locked.pdf");
    expectUnread(PDFInspection::snapshot(locked), locked.size(),
                 "This PDF is protected by a password, so its contents cannot be read.");

    // Whatever the object reader had not read when time ran out could hold anything: nothing is
    // shown, rather than what was read by then.
    const QByteArray authored = builtFile({}, "/Author (Ann Example)");
    // A deadline of 0 has expired before reading starts, so the outcome does not depend on the
    // speed of the machine. The warning still says 30 seconds, whatever deadline was passed.
    const MetadataSnapshot late = PDFInspection::snapshot(authored, QDeadlineTimer(0));
    expectUnread(late, authored.size(), "This PDF's structure could not be read within 30 seconds.");
    // readingTimedOut is given the snapshot and nothing else, so a caller can tell a late read
    // from an unreadable file without keeping the deadline.
    EXPECT_TRUE(PDFInspection::readingTimedOut(late));
    // The same bytes without a deadline argument show the author, which proves that the empty
    // result above came from the timer and not from the file.
    const MetadataSnapshot inTime = PDFInspection::snapshot(authored);
    EXPECT_EQ(identifiers(inTime), QStringList{"pdf.info.Author"});
    EXPECT_FALSE(PDFInspection::readingTimedOut(inTime));
}

// The same document plain and encrypted with an empty user password: the same fields, page count
// and capture date; the encrypted one warns first and cannot be rebuilt.
TEST(PDFSnapshot, AnEncryptedFileThatOpensIsShownInFullButNotRebuilt) {
    const QByteArray plainBytes = test_support::readFixture("pdf/snapshot-plain.pdf");
    const QByteArray encryptedBytes = test_support::readFixture("pdf/snapshot-encrypted.pdf");
    const MetadataSnapshot plain = PDFInspection::snapshot(plainBytes);
    const MetadataSnapshot encrypted = PDFInspection::snapshot(encryptedBytes);

    // The order is checked too: information entries first, then XMP, then what the annotations
    // reveal.
    EXPECT_EQ(identifiers(plain),
              QStringList({"pdf.info.Title", "pdf.info.Author", "pdf.info.Producer", "xmp.xmp.CreateDate",
                           "xmp.xmp.CreatorTool", "pdf.annotationAuthors", "pdf.annotationDates"}));
    // Compares the complete fields, values included, and not just their identifiers.
    EXPECT_EQ(encrypted.fields, plain.fields);
    // Index 5 is pdf.annotationAuthors in the list above. value() gives a default field when the
    // list is shorter, so a missing field fails the check instead of reading out of bounds.
    EXPECT_EQ(plain.fields.value(5).displayValue, "Ann Example");

    const QString signedText = "This PDF is digitally signed. Cleaning it rebuilds the file, so the signature will no "
                               "longer validate.";
    const QString attachments = "This PDF carries attached files. They are kept as they are, so check them separately "
                                "before sharing.";
    const QString encryptedText = "This PDF is encrypted. Moltra can show what it reveals, but cannot rewrite it "
                                  "without changing its protection.";
    EXPECT_EQ(plain.warnings, QStringList({signedText, attachments}));
    // The encryption warning is put in front; the other two keep the order they have for the plain
    // file.
    EXPECT_EQ(encrypted.warnings, QStringList({encryptedText, signedText, attachments}));

    // The capability is the part that encryption changes: the fields are equal, yet only the plain
    // file may be rebuilt.
    EXPECT_EQ(plain.capability, RemovalCapability::rebuilt);
    EXPECT_EQ(encrypted.capability, RemovalCapability::unsupported);
    // What must hold for both files is checked in one loop, so the two cannot drift apart.
    for (const MetadataSnapshot* snapshot : {&plain, &encrypted}) {
        EXPECT_EQ(snapshot->kind, ContainerKind::pdf);
        EXPECT_EQ(snapshot->pageCount, 1);
        EXPECT_EQ(snapshot->captureDate, utc(2024, 5, 1, 8, 20, 30)); // from the XMP: no /CreationDate
        EXPECT_FALSE(snapshot->pixelWidth);
        EXPECT_TRUE(snapshot->pdfRevisions.isEmpty());
    }
    // Each length is checked against its own input, since the encrypted file need not be as long
    // as the plain one.
    EXPECT_EQ(plain.byteCount, plainBytes.size());
    EXPECT_EQ(encrypted.byteCount, encryptedBytes.size());

    // AES-256 with an empty password opens too.
    const MetadataSnapshot aes256 = PDFInspection::snapshot(test_support::readFixture("pdf/render-open-encrypted.pdf"));
    // This file has neither a signature nor attachments, so the encryption warning stands alone.
    EXPECT_EQ(aes256.warnings, QStringList{encryptedText});
    EXPECT_EQ(aes256.pageCount, 6);
}

// The signature warning follows from the text /ByteRange wherever it stands: page text or a title
// is enough. The attachment warning needs /EmbeddedFiles inside the catalog's /Names, directly or
// through references; the same key directly in the catalog does not count, while an empty list of
// files does.
TEST(PDFSnapshot, SignatureAndAttachmentWarnings) {
    const QString signedText = "This PDF is digitally signed. Cleaning it rebuilds the file, so the signature will no "
                               "longer validate.";
    const QString attachments = "This PDF carries attached files. They are kept as they are, so check them separately "
                                "before sharing.";
    // builtFile can extend the catalog but cannot add further objects, so the case that reaches
    // the files through objects 30 and 31 is put together by hand.
    PDFFileBuilder referenced = PDFFileBuilder::withPages({"x"});
    referenced.object(1, "<< /Type /Catalog /Pages 2 0 R /Names 30 0 R >>");
    referenced.object(30, "<< /EmbeddedFiles 31 0 R >>");
    referenced.object(31, "<< /Names [] >>");
    const struct {
        const char* name;
        QByteArray file;
        QStringList warnings;
    } cases[] = {
        {"nothing", builtFile(""), {}},
        {"in a page's text", builtFile("", {}, {}, "see /ByteRange here"), {signedText}},
        {"in a property", builtFile("", "/Title (about /ByteRange)"), {signedText}},
        {"files in /Names", builtFile("/Names << /EmbeddedFiles << /Names [] >> >>"), {attachments}},
        {"files through references", referenced.build(), {attachments}},
        {"files outside /Names", builtFile("/EmbeddedFiles << /Names [] >>"), {}},
        {"/Names without files", builtFile("/Names << /Dests << >> >>"), {}},
        {"both",
         builtFile("/Names << /EmbeddedFiles << >> >> /Sig << /ByteRange [0 1 2 3] >>"),
         {signedText, attachments}},
    };
    // Neither warning blocks cleaning: the capability stays rebuilt in all of these cases, and the
    // page is still counted.
    for (const auto& c : cases) {
        const MetadataSnapshot snapshot = PDFInspection::snapshot(c.file);
        EXPECT_EQ(snapshot.warnings, c.warnings) << c.name;
        EXPECT_EQ(snapshot.capability, RemovalCapability::rebuilt) << c.name;
        EXPECT_EQ(snapshot.pageCount, 1) << c.name;
    }
}

// A /CreationDate that parses wins; if it is missing or not a date, the XMP date is used, and if
// that fails too there is no capture date. /ModDate does not stand in for it.
TEST(PDFSnapshot, CaptureDateFromPropertiesThenXMP) {
    // An XMP date is turned into UTC: 10:20:30 at -05:30 becomes 10:20:30 plus five and a half
    // hours, which is 15:50:30. A date without a zone names no definite moment and gives nothing.
    const struct {
        const char* name;
        QByteArray info;
        QByteArray xmpDate;
        std::optional<QDateTime> expected;
    } cases[] = {
        {"property wins", "/CreationDate (D:20200102030405Z)", "2024-05-01T10:20:30Z", utc(2020, 1, 2, 3, 4, 5)},
        {"property not a date", "/CreationDate (yesterday)", "2024-05-01T10:20:30Z", utc(2024, 5, 1, 10, 20, 30)},
        {"only a modification date", "/ModDate (D:20200102030405Z)", "2024-05-01T10:20:30-05:30",
         utc(2024, 5, 1, 15, 50, 30)},
        {"XMP without a zone", {}, "2024-05-01T10:20:30", std::nullopt},
        {"XMP with fractional seconds", {}, "2024-05-01T10:20:30.5Z", std::nullopt},
        {"XMP date only", {}, "2024-05-01", std::nullopt},
        {"neither", "/Title (t)", {}, std::nullopt},
    };
    // The catalog gets no extra entries here, so a date can come only from the information
    // dictionary or the packet.
    for (const auto& c : cases)
        EXPECT_EQ(PDFInspection::snapshot(builtFile("", c.info, c.xmpDate)).captureDate, c.expected) << c.name;

    // The form is strict: a capital T, whole seconds, a Z or an offset with a colon, and nothing
    // after it. Subtracting the offset may change the day or year: 23:30 on 31 December at -01:00
    // is 00:30 on 1 January in UTC.
    const struct {
        const char* text;
        std::optional<QDateTime> expected;
    } dates[] = {
        {"2024-05-01T10:20:30+02:00", utc(2024, 5, 1, 8, 20, 30)},
        {"2024-12-31T23:30:00-01:00", utc(2025, 1, 1, 0, 30, 0)},
        {"2024-02-30T10:20:30Z", std::nullopt}, // no such day
        {"2024-05-01T24:00:00Z", std::nullopt},
        {"2024-05-01T10:20:30+0200", std::nullopt},
        {"2024-05-01t10:20:30Z", std::nullopt},
        {"2024-05-01T10:20:30Z ", std::nullopt},
        {"2024-05-01T10:20:30+24:00", std::nullopt},
    };
    for (const auto& d : dates)
        EXPECT_EQ(PDFInspection::internetDate(QString::fromLatin1(d.text)), d.expected) << d.text;
}

// Saved three times: no object-file view, and the earlier saves come last as the history field.
TEST(PDFSnapshot, IncrementalUpdatesListTheEarlierSaves) {
    const QByteArray bytes = test_support::readFixture("pdf/revisions.pdf");
    const MetadataSnapshot snapshot = PDFInspection::snapshot(bytes);
    // The list has one entry for each save that a later one followed; the current state of the
    // file is not in it.
    EXPECT_EQ(snapshot.pdfRevisions.size(), 3);
    // Ends the test on an empty list, because last() below needs at least one field.
    ASSERT_FALSE(snapshot.fields.isEmpty());
    EXPECT_EQ(snapshot.fields.last().identifier, "pdf.history");
    // The size shown for the history is the length of the last listed revision alone, not the sum
    // of all three.
    EXPECT_EQ(snapshot.fields.last().byteSize, snapshot.pdfRevisions.last().byteLength);
    EXPECT_EQ(snapshot.capability, RemovalCapability::rebuilt);
    EXPECT_EQ(snapshot.pageCount, 1);
    EXPECT_TRUE(identifiers(snapshot).contains("pdf.info.SourceModified"));
    EXPECT_TRUE(identifiers(snapshot).contains("xmp.dc.creator"));
}

// Objects only the byte-level view reaches (an unreferenced comment by Bob, unreferenced private
// data) count while the file is one revision; after an update the platform readers alone decide.
TEST(PDFSnapshot, TheObjectFileViewAddsWhatOnlyItSeesToOneRevisionOnly) {
    PDFFileBuilder builder = PDFFileBuilder::withPages({"Page text"});
    // The page is written again in full to gain /Annots, so its contents and font references have
    // to be repeated. It lists 32 only, which leaves 30 and 31 without any reference.
    builder.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1000 1000] /Contents 4 0 R /Resources << /Font "
                      "<< /F1 5 0 R >> >> /Annots [32 0 R] >>");
    builder.object(20, "<< /Title (One) >>");
    // Bob's comment has a date and Ann's has none, so the date field shows whether the
    // unreferenced comment was counted.
    builder.object(30, "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /T (Bob) /M (D:20240101000000Z) >>");
    builder.object(31, "<< /PieceInfo << /Layout << /Private (C:/Users/bob/art.ai) >> >> >>");
    builder.object(32, "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /T (Ann) >>");
    const QByteArray single = builder.build(1, 20);
    // The update replaces the title alone. Objects 30 and 31 are still in the bytes, so whatever
    // disappears below does so because there is a second revision.
    const QByteArray updated = PDFFileBuilder::appendUpdate(single, {{20, "<< /Title (Two) >>"}}, 1, 20);

    const MetadataSnapshot one = PDFInspection::snapshot(single);
    EXPECT_EQ(identifiers(one),
              QStringList({"pdf.info.Title", "pdf.objectData", "pdf.annotationAuthors", "pdf.annotationDates"}));
    // Ann comes from the page's annotation and Bob from the unreferenced one. The single date is
    // Bob's.
    EXPECT_EQ(one.fields.value(2).displayValue, "Ann and Bob");
    EXPECT_EQ(one.fields.value(3).displayValue, "1 comment carries a date");

    const MetadataSnapshot two = PDFInspection::snapshot(updated);
    // Two fields are gone: pdf.objectData, which came from object 31, and the annotation dates,
    // since Ann's comment has no date.
    EXPECT_EQ(identifiers(two), QStringList({"pdf.info.Title", "pdf.annotationAuthors", "pdf.history"}));
    EXPECT_EQ(two.fields.value(1).displayValue, "Ann");
    EXPECT_EQ(two.pdfRevisions.size(), 1);
}

// The photo fixture: the snapshot's position is the one exiftool reads from the JPEG that
// pdfimages extracts, and the location finding is listed.
TEST(PDFSnapshot, PhotoPositionIsWhatExiftoolReadsFromTheExtractedJPEG) {
    // Without the tools there is nothing independent to compare with, so the test is skipped and
    // does not fail.
    if (!test_support::hasTool("pdfimages") || !test_support::hasTool("exiftool"))
        GTEST_SKIP() << "poppler-utils or exiftool is not installed";
    // The path is kept because pdfimages needs a file, while the snapshot works on bytes.
    const QString pdf = QStringLiteral(MOLTRA_FIXTURES_DIR "/pdf/findings.pdf");
    const MetadataSnapshot snapshot = PDFInspection::snapshot(test_support::readFile(pdf));
    EXPECT_TRUE(identifiers(snapshot).contains("pdf.imageMetadata.location"));
    // Must hold before the coordinate is dereferenced at the end of the test.
    ASSERT_TRUE(snapshot.coordinate);

    QTemporaryDir directory;
    // The option -all writes images in their native format, so the JPEG keeps its Exif data. The
    // temporary directory is removed with its files when the test ends.
    ASSERT_TRUE(test_support::runTool("pdfimages", {"-all", pdf, directory.filePath("image")}));
    // Sorted by name and then used from the front, so the photo with the position has to be the
    // first JPEG extracted from the fixture.
    const QStringList jpegs = QDir(directory.path()).entryList({"*.jpg"}, QDir::Files, QDir::Name);
    ASSERT_FALSE(jpegs.isEmpty());
    // -n asks for plain numbers instead of degrees, minutes and seconds, and -j for a JSON array
    // with one object per file, hence at(0) below.
    const auto read = test_support::runTool(
        "exiftool", {"-n", "-j", "-GPSLatitude", "-GPSLongitude", directory.filePath(jpegs.first())});
    ASSERT_TRUE(read);
    const QJsonObject tags = QJsonDocument::fromJson(read->output).array().at(0).toObject();
    // The tolerance is half a unit in the sixth decimal place of a degree, roughly five
    // centimetres of latitude.
    EXPECT_NEAR(snapshot.coordinate->latitude, tags.value("GPSLatitude").toDouble(), 5e-7);
    EXPECT_NEAR(snapshot.coordinate->longitude, tags.value("GPSLongitude").toDouble(), 5e-7);
}

// The rank of a field's group in the order the snapshot appends them.
int groupOf(const QString& identifier) {
    // The position in this list is the rank, so pdf.info.Title gives 0, xmp.dc.creator gives 1 and
    // pdf.history gives 9. A new kind of field must be entered at the place where the snapshot
    // appends it.
    static const QStringList prefixes = {"pdf.info.",
                                         "xmp.",
                                         "pdf.objectData",
                                         "pdf.imageMetadata.",
                                         "pdf.annotationAuthors",
                                         "pdf.annotationDates",
                                         "pdf.signatureNames",
                                         "pdf.signatureDates",
                                         "pdf.usageRights",
                                         "pdf.history"};
    // No prefix here begins another one, so an identifier can match at most one of them.
    for (int i = 0; i < prefixes.size(); ++i)
        if (identifier.startsWith(prefixes[i]))
            return i;
    // CorpusFiles compares ranks with a floor of 0, so an identifier missing from the list fails
    // there by name.
    return -1;
}

// Every corpus PDF: no crash, its length, no pixel size; the warnings and revisions the manifest
// implies; pdfinfo's page count; the information entries; XMP fields exactly where the manifest
// says the file has XMP; the fields in the order of their groups.
TEST(PDFSnapshot, CorpusFiles) {
    MOLTRA_SKIP_WITHOUT_CORPUS();
    const QString root = test_support::corpusDirectory();
    const QByteArray manifest = test_support::readFile(root + "/MANIFEST.tsv");
    const bool pdfinfo = test_support::hasTool("pdfinfo");
    const QList<QByteArray> rows = manifest.split('\n');
    // The columns are found by their names, so they need not stand at fixed positions; only the
    // path is expected in the first cell.
    const QList<QByteArray> header = rows.value(0).split('\t');
    const qsizetype xmpColumn = header.indexOf("xmp");
    const qsizetype revisionsColumn = header.indexOf("pdf_revisions");
    // indexOf gives -1 for a missing column, which would be an invalid index in the rows below.
    ASSERT_GE(xmpColumn, 0);
    ASSERT_GE(revisionsColumn, 0);
    int checked = 0;
    for (const QByteArray& row : rows.sliced(1)) {
        const QList<QByteArray> cells = row.split('\t');
        // Passes over other kinds of files and the blank row that a final newline leaves behind.
        if (cells.size() <= revisionsColumn || !cells[0].startsWith("pdf/"))
            continue;
        const std::string name = cells[0].toStdString();
        const QString path = root + "/" + QString::fromUtf8(cells[0]);
        const QByteArray bytes = test_support::readFile(path);
        // An empty read ends the whole test and names the file, since the checks that follow would
        // mean nothing.
        ASSERT_FALSE(bytes.isEmpty()) << name;
        const MetadataSnapshot snapshot = PDFInspection::snapshot(bytes);
        // Counted before the password branch, so the locked file is part of the total at the end.
        ++checked;
        EXPECT_EQ(snapshot.kind, ContainerKind::pdf) << name;
        EXPECT_EQ(snapshot.byteCount, bytes.size()) << name;
        EXPECT_FALSE(snapshot.pixelWidth || snapshot.pixelHeight) << name;

        if (cells[0] == "pdf/py-pdf__libreoffice-writer-password.pdf") {
            // Nothing of the locked file is shown, so the manifest's columns and pdfinfo are not
            // consulted for it.
            expectUnread(snapshot, bytes.size(),
                         "This PDF is protected by a password, so its contents cannot be read.");
            continue;
        }
        EXPECT_EQ(snapshot.capability, RemovalCapability::rebuilt) << name;
        // The two columns read from the manifest say nothing about signatures or attachments, so
        // the files that warn are named here. Another corpus PDF that warns must be added as well.
        const bool attached = cells[0] == "pdf/py-pdf__with-attachment.pdf";
        const bool signedFile = cells[0] == "pdf/qpdf__digitally-signed.pdf";
        QStringList warnings;
        if (signedFile)
            warnings.append("This PDF is digitally signed. Cleaning it rebuilds the file, so the signature will no "
                            "longer validate.");
        if (attached)
            warnings.append("This PDF carries attached files. They are kept as they are, so check them separately "
                            "before sharing.");
        EXPECT_EQ(snapshot.warnings, warnings) << name;

        const int saves = cells[revisionsColumn].toInt();
        // The manifest counts all saves, the snapshot only the earlier ones: 1 save means no
        // revisions, 3 saves mean two. A cell that is no number reads as 0 and fails here.
        EXPECT_EQ(snapshot.pdfRevisions.size(), saves - 1) << name;
        const QStringList ids = identifiers(snapshot);
        EXPECT_EQ(ids.contains("pdf.history"), saves > 1) << name;

        bool hasXMP = false;
        QStringList infoKeys;
        for (const QString& id : ids) {
            hasXMP = hasXMP || id.startsWith("xmp.");
            // The prefix is nine characters long, so pdf.info.Title leaves Title.
            if (id.startsWith("pdf.info."))
                infoKeys.append(id.mid(9));
        }
        EXPECT_EQ(hasXMP, cells[xmpColumn] == "yes") << name;
        QStringList expectedKeys;
        // The expected keys come from infoEntries on a reader of its own. This shows that the
        // snapshot passes on those entries complete and in order, not that the entries themselves
        // are right.
        for (const PDFInspection::InfoEntry& entry : PDFInspection::infoEntries(PDFObjectReader(bytes)))
            expectedKeys.append(entry.key);
        EXPECT_EQ(infoKeys, expectedKeys) << name;

        // Ranks may repeat but not fall: 0, 0, 1, 4 passes, while 0, 4, 1 fails at the 1.
        int previous = 0;
        for (const QString& id : ids) {
            const int group = groupOf(id);
            EXPECT_GE(group, previous) << name << " " << id.toStdString();
            // Keeps the highest rank so far, so one misplaced field does not lower the bar for
            // those after it.
            previous = std::max(previous, group);
        }

        if (pdfinfo) {
            const auto run = test_support::runTool("pdfinfo", {path});
            ASSERT_TRUE(run) << name;
            // The multiline option lets ^ match at the start of any line, as the page count is not
            // on the first line of the output.
            const QRegularExpressionMatch pages =
                QRegularExpression("^Pages:\\s+(\\d+)", QRegularExpression::MultilineOption)
                    .match(QString::fromUtf8(run->output));
            // Without a match the captured text would be empty and read as 0 pages, hiding that
            // the output was not understood.
            ASSERT_TRUE(pages.hasMatch()) << name;
            EXPECT_EQ(snapshot.pageCount, pages.captured(1).toLongLong()) << name;
        }
    }
    // Guards against a loop that skips rows unnoticed. The number has to follow when PDFs are
    // added to or removed from the corpus.
    EXPECT_EQ(checked, 17);
}

} // namespace
} // namespace moltra
