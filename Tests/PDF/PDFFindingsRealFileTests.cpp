/*
 * Checks the metadata reported for photos and annotations in real PDFs against what independent
 * command-line tools read from the same files. The helpers run pdfimages, exiftool and qpdf and
 * turn their JSON into lookups, and a missing tool skips the checks that need it. Photo findings
 * come by two routes, the object file parser and the platform reader, which are compared with the
 * tools and with each other. Comment authors and dates are compared with qpdf's listing before and
 * after stripping. The last test runs both routes over a corpus, keeps the results by file name,
 * and then looks closely at three of those files.
 */
#include "Moltra/PDF/PDFInspection.h"
#include "Moltra/PDF/PDFObjectFile.h"
#include "Moltra/Platform/PDFDocument.h"

#include "PDFTestSupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace moltra;
using namespace moltra::test_support;
using PDFInspection::EmbeddedFindings;

namespace {

// The macro must expand to a string literal, because it is joined to "/pdf/" at compile time.
QString fixturePath(const QString& name) { return QStringLiteral(MOLTRA_FIXTURES_DIR "/pdf/") + name; }

// The second route to the findings: it walks the document through PDFObjectReader, whereas
// PDFObjectFile::parse(pdf).embeddedFindings() uses the object file parser.
EmbeddedFindings platformFindings(const QByteArray& pdf) {
    return PDFInspection::embeddedFindings(PDFObjectReader(pdf));
}

QStringList identifiersOf(const QList<MetadataField>& fields) {
    QStringList identifiers;
    for (const MetadataField& field : fields)
        identifiers.append(field.identifier);
    return identifiers;
}

// The JPEGs pdfimages extracts, and what exiftool reads of each (-G1 -D -n: group, tag number
// and number values).
struct ExtractedJPEG {
    QByteArray bytes;
    // Keyed "Group:Name", such as "IFD0:Make". Each value is itself an object, with the tag number
    // under "id" and the value under "val".
    QJsonObject tags;
};

// An empty optional means a tool could not run or failed; an empty list means the PDF holds no
// JPEG. The bytes are read into memory because the temporary directory is deleted on return.
std::optional<QList<ExtractedJPEG>> extractedJPEGs(const QString& pdf) {
    QTemporaryDir directory;
    const auto extracted = runTool(QStringLiteral("pdfimages"),
                                   {QStringLiteral("-all"), pdf, directory.filePath(QStringLiteral("image"))});
    if (!extracted || extracted->exitCode != 0)
        return std::nullopt;
    QList<ExtractedJPEG> jpegs;
    const QDir dir(directory.path());
    // With -all, pdfimages writes each image in its own format, so the pattern keeps the JPEGs.
    // Its files are numbered, so name order is extraction order and first() is the same image on
    // each run.
    for (const QString& name : dir.entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name)) {
        const auto read =
            runTool(QStringLiteral("exiftool"), {QStringLiteral("-j"), QStringLiteral("-G1"), QStringLiteral("-D"),
                                                 QStringLiteral("-n"), dir.filePath(name)});
        // One unreadable image voids the whole list, so a caller never compares against a partial
        // one.
        if (!read || read->exitCode != 0)
            return std::nullopt;
        // exiftool -j prints an array with one object per input file, and one file was passed.
        jpegs.append({readFile(dir.filePath(name)), QJsonDocument::fromJson(read->output).array().first().toObject()});
    }
    return jpegs;
}

// Whether exiftool read the tag a field of ours stands for.
bool exiftoolReads(const QJsonObject& tags, const QString& identifier) {
    // "exif.ifd0.010F" becomes "exif", "ifd0" and "010F": the family, the group and the tag.
    const QStringList parts = identifier.split(u'.');
    // Matches by number or by name within one group, and passing neither matches nothing. The scan
    // over all tags is needed because the keys hold names, not numbers.
    const auto hasTag = [&](const QString& group, std::optional<int> number, const QString& name = {}) {
        for (auto tag = tags.constBegin(); tag != tags.constEnd(); ++tag) {
            // The colon is part of the prefix so that one group cannot match another whose name
            // merely begins the same way, as "XMP-dc" would "XMP-dcterms".
            if (!tag.key().startsWith(group + u':'))
                continue;
            // An id that is absent or not a number reads as -1, which no tag number equals.
            if (number && tag->toObject().value(QStringLiteral("id")).toInt(-1) == *number)
                return true;
            // Case is ignored because exiftool capitalises XMP names: "creator" in the file is
            // listed as "Creator".
            if (!name.isEmpty() && tag.key().mid(group.size() + 1).compare(name, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    };
    // Must come before the general three-part case. There "payload" would be parsed as
    // hexadecimal, fail and give 0, and the search would be for tag 0 instead of the thumbnail.
    if (identifier == u"exif.ifd1.payload")
        return hasTag(QStringLiteral("IFD1"), std::nullopt, QStringLiteral("ThumbnailImage"));
    if (parts.size() == 3 && parts[0] == u"exif") {
        static const QHash<QString, QString> groups{{QStringLiteral("ifd0"), QStringLiteral("IFD0")},
                                                    {QStringLiteral("exif"), QStringLiteral("ExifIFD")},
                                                    {QStringLiteral("gps"), QStringLiteral("GPS")},
                                                    {QStringLiteral("ifd1"), QStringLiteral("IFD1")},
                                                    {QStringLiteral("interoperability"), QStringLiteral("InteropIFD")}};
        // The last part is hexadecimal while exiftool's -D prints decimal: "010F" becomes 271, the
        // id listed for IFD0:Make.
        return hasTag(groups.value(parts[1]), parts[2].toInt(nullptr, 16));
    }
    if (parts.size() == 3 && parts[0] == u"xmp")
        return hasTag(QStringLiteral("XMP-") + parts[1], std::nullopt, parts[2]);
    // Here the last part is decimal, unlike the Exif case, and the middle part is not compared.
    if (parts.size() == 3 && parts[0] == u"iptc")
        return hasTag(QStringLiteral("IPTC"), parts[2].toInt());
    if (identifier == u"jpeg.comment")
        return hasTag(QStringLiteral("File"), std::nullopt, QStringLiteral("Comment"));
    // An identifier of any other form counts as not read, so a new kind of field fails the photo
    // test until it gets a mapping here.
    return false;
}

// The objects of `qpdf --json`, by "obj:N 0 R", each a dictionary (a stream's dictionary).
std::optional<QJsonObject> qpdfObjects(const QString& pdf) {
    const auto run = runTool(QStringLiteral("qpdf"), {QStringLiteral("--json"), pdf});
    // qpdf exits with 3 when it succeeded with warnings, and its output is still complete enough
    // to use.
    if (!run || (run->exitCode != 0 && run->exitCode != 3))
        return std::nullopt;
    // The "qpdf" array holds a header at index 0 and the map of objects at index 1.
    const QJsonArray qpdf = QJsonDocument::fromJson(run->output).object().value(QStringLiteral("qpdf")).toArray();
    QJsonObject objects;
    const QJsonObject listed = qpdf.at(1).toObject();
    for (auto object = listed.constBegin(); object != listed.constEnd(); ++object) {
        const QJsonObject value = object->toObject();
        // A stream entry nests its dictionary under "stream" and "dict", while other entries hold
        // theirs under "value". The trailer is copied too, and values that are not dictionaries
        // later read as empty objects.
        objects.insert(object.key(),
                       value.contains(QStringLiteral("stream"))
                           ? value.value(QStringLiteral("stream")).toObject().value(QStringLiteral("dict"))
                           : value.value(QStringLiteral("value")));
    }
    return objects;
}

// The annotations qpdf lists (dictionaries with /Rect and /Subtype), in object-number order.
QList<QJsonObject> qpdfAnnotations(const QJsonObject& objects) {
    // Keyed by integer because the JSON keys sort as text, which would put "obj:10 0 R" before
    // "obj:2 0 R". The order matters to the author list built from the result.
    QMap<int, QJsonObject> annotations;
    // Also drops the trailer entry, whose key has no object number. Only generation 0 matches.
    static const QRegularExpression name(QStringLiteral("^obj:(\\d+) 0 R$"));
    for (auto object = objects.constBegin(); object != objects.constEnd(); ++object) {
        const QJsonObject dictionary = object->toObject();
        const auto match = name.match(object.key());
        if (match.hasMatch() && dictionary.contains(QStringLiteral("/Rect"))
            && dictionary.contains(QStringLiteral("/Subtype")))
            annotations.insert(match.captured(1).toInt(), dictionary);
    }
    return annotations.values();
}

// Widgets are form fields. Their /T is the field's name and not an author, so both the author list
// and the stripping checks treat them apart.
bool isWidget(const QJsonObject& annotation) {
    return annotation.value(QStringLiteral("/Subtype")).toString() == u"/Widget";
}

} // namespace

// The tools' JPEGs are run through imageFindings one by one to build the expected labels, and then
// each whole-document view must report the same labels and position.
TEST(PDFFindingsRealFiles, BothViewsReportThePhotosExiftoolReads) {
    if (!hasTool(QStringLiteral("pdfimages")) || !hasTool(QStringLiteral("exiftool")))
        GTEST_SKIP() << "poppler-utils or exiftool is not installed";
    const QString path = fixturePath(QStringLiteral("findings.pdf"));
    const QByteArray pdf = readFile(path);
    const auto jpegs = extractedJPEGs(path);
    ASSERT_TRUE(jpegs);
    // The page draws the image object twice (directly and through the form), its Flate-wrapped
    // copy once and the inline copy once.
    ASSERT_EQ(jpegs->size(), 4);

    // Gathers each label once, in order of first appearance. List comparison depends on order, so
    // both views must meet the photos' labels in the same order.
    QMap<MetadataCategory, QStringList> labels;
    for (const ExtractedJPEG& jpeg : *jpegs) {
        const auto [fields, coordinate] = PDFInspection::imageFindings(jpeg.bytes);
        ASSERT_FALSE(fields.isEmpty());
        for (const MetadataField& field : fields) {
            // pdfimages copies an inline image's data up to its "EI", line end included.
            if (field.identifier == u"jpeg.trailing")
                continue;
            // This goes one way only: each field of ours must be known to exiftool, but tags that
            // exiftool alone reads are not reported here.
            EXPECT_TRUE(exiftoolReads(jpeg.tags, field.identifier)) << field.identifier.toStdString();
            if (!labels[field.category].contains(field.label))
                labels[field.category].append(field.label);
        }
        ASSERT_TRUE(coordinate);
        // The Composite tags are signed decimal degrees, with the hemisphere already applied,
        // which the plain GPS tags leave in a separate reference tag. The tolerance is half a unit
        // in the sixth decimal place.
        EXPECT_NEAR(
            coordinate->latitude,
            jpeg.tags.value(QStringLiteral("Composite:GPSLatitude")).toObject().value(QStringLiteral("val")).toDouble(),
            5e-7);
        EXPECT_NEAR(coordinate->longitude,
                    jpeg.tags.value(QStringLiteral("Composite:GPSLongitude"))
                        .toObject()
                        .value(QStringLiteral("val"))
                        .toDouble(),
                    5e-7);
    }
    // Confirms that the fixture really carries a camera, a position, a capture time and a
    // thumbnail, so the comparisons above have something to work on.
    const QJsonObject& first = jpegs->first().tags;
    for (const char* tag :
         {"IFD0:Make", "IFD0:Model", "GPS:GPSLatitude", "ExifIFD:DateTimeOriginal", "IFD1:ThumbnailImage"})
        EXPECT_TRUE(first.contains(QString::fromLatin1(tag))) << tag;

    const EmbeddedFindings objectFile = PDFObjectFile::parse(pdf).embeddedFindings();
    const EmbeddedFindings platform = platformFindings(pdf);
    // Distinct images: the image object, its wrapped copy, and (object file only) the inline one.
    EXPECT_EQ(objectFile.images, 3);
    EXPECT_EQ(platform.images, 2);
    for (const EmbeddedFindings* findings : {&objectFile, &platform}) {
        // Four extracted JPEGs and two or three counted images still give equal labels, because
        // repeated labels were gathered once.
        EXPECT_EQ(findings->imageLabels, labels);
        ASSERT_TRUE(findings->coordinate);
        const GeoCoordinate expected{jpegs->first()
                                         .tags.value(QStringLiteral("Composite:GPSLatitude"))
                                         .toObject()
                                         .value(QStringLiteral("val"))
                                         .toDouble(),
                                     jpegs->first()
                                         .tags.value(QStringLiteral("Composite:GPSLongitude"))
                                         .toObject()
                                         .value(QStringLiteral("val"))
                                         .toDouble(),
                                     std::nullopt};
        EXPECT_NEAR(findings->coordinate->latitude, expected.latitude, 5e-7);
        EXPECT_NEAR(findings->coordinate->longitude, expected.longitude, 5e-7);
        // /PieceInfo on the catalog and the page, /Metadata on the page and on the image.
        EXPECT_EQ(findings->objectDataCount, 4);
    }
    // The platform view holds nothing that the object file lacks, so merging it in must leave the
    // fields unchanged, with nothing listed twice.
    EXPECT_EQ(objectFile.merged(platform).fields(), objectFile.fields());
}

// Builds the expected authors and date count from qpdf's JSON, strips the annotations, and has
// qpdf read the written file so that the result does not rest on our own parser alone.
TEST(PDFFindingsRealFiles, CommentAuthorsAreTheNamesQpdfShowsAndStripRemovesThem) {
    if (!hasTool(QStringLiteral("qpdf")))
        GTEST_SKIP() << "qpdf is not installed";
    const QString path = fixturePath(QStringLiteral("findings.pdf"));
    PDFObjectFile file = PDFObjectFile::parse(readFile(path));
    const auto objects = qpdfObjects(path);
    ASSERT_TRUE(objects);
    const QList<QJsonObject> annotations = qpdfAnnotations(*objects);
    ASSERT_EQ(annotations.size(), 4);

    QStringList names;
    // Counts annotations, not keys: one with both /M and /CreationDate adds 1. Widgets count here
    // although they are left out of the names.
    qint64 dated = 0;
    for (const QJsonObject& annotation : annotations) {
        const QString name = annotation.value(QStringLiteral("/T")).toString().mid(2); // "u:" and the text
        if (!isWidget(annotation) && !name.isEmpty() && !names.contains(name))
            names.append(name);
        dated += annotation.contains(QStringLiteral("/M")) || annotation.contains(QStringLiteral("/CreationDate"));
    }
    // Names appear in object-number order without repeats. One has letters outside ASCII, so text
    // decoding is checked too.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Reviewer One"), QStringLiteral("Zo\u00EB \u00C5ngstr\u00F6m")}));
    EXPECT_EQ(file.annotationAuthors(), (PDFObjectFile::AnnotationAuthors{names, dated}));

    file.stripAnnotationFields(true, true);
    QTemporaryDir directory;
    const QString stripped = directory.filePath(QStringLiteral("stripped.pdf"));
    ASSERT_TRUE(writeFile(stripped, file.serialize()));
    const auto after = qpdfObjects(stripped);
    ASSERT_TRUE(after);
    const QList<QJsonObject> cleaned = qpdfAnnotations(*after);
    // Stripping removes keys from annotations, never the annotations themselves.
    ASSERT_EQ(cleaned.size(), 4);
    for (const QJsonObject& annotation : cleaned) {
        for (const char* key : {"/M", "/CreationDate"})
            EXPECT_FALSE(annotation.contains(QString::fromLatin1(key))) << key;
        // On a widget /T must survive, since losing it would rename the form field. On the other
        // annotations it must go, and /NM must be gone from all of them.
        for (const char* key : {"/T", "/NM"})
            EXPECT_EQ(annotation.contains(QString::fromLatin1(key)),
                      isWidget(annotation) && QByteArrayView(key) == "/T")
                << key;
        // What a comment says must survive stripping. Widgets and highlights are exempt from
        // needing /Contents.
        EXPECT_TRUE(annotation.contains(QStringLiteral("/Contents")) || isWidget(annotation)
                    || annotation.value(QStringLiteral("/Subtype")).toString() == u"/Highlight");
    }
    // A default AnnotationAuthors has no names and a count of zero, so this asks our own parser to
    // confirm what qpdf showed.
    EXPECT_EQ(PDFObjectFile::parse(file.serialize()).annotationAuthors(), PDFObjectFile::AnnotationAuthors{});
}

TEST(PDFFindingsRealFiles, EveryCorpusPDF) {
    MOLTRA_SKIP_WITHOUT_CORPUS();
    const QDir corpus(corpusDirectory() + QStringLiteral("/pdf"));
    const QStringList files = corpus.entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name);
    QHash<QString, EmbeddedFindings> platform;
    // An empty optional records that the object file parser refused the PDF, which the later
    // checks tell apart from a file it read.
    QHash<QString, std::optional<PDFObjectFile>> objectFiles;
    for (const QString& name : files) {
        const QByteArray bytes = readFile(corpus.filePath(name));
        platform.insert(name, platformFindings(bytes));
        std::optional<PDFObjectFile> file;
        // A ParseError is an accepted outcome for a corpus file. Any other exception escapes and
        // fails the test.
        try {
            file = PDFObjectFile::parse(bytes);
        } catch (const PDFObjectFile::ParseError&) {
        }
        if (file) {
            (void)file->embeddedFindings();
            (void)file->annotationAuthors();
            // Stripping works on a copy because the map must keep the file as parsed; the author
            // check further down reads it.
            PDFObjectFile stripped = *file;
            stripped.stripAnnotationFields(true, true);
            EXPECT_EQ(PDFObjectFile::parse(stripped.serialize()).annotationAuthors().datedCount, 0)
                << name.toStdString();
        }
        objectFiles.insert(name, file);
    }

    // Its page carries /PieceInfo; both views see it.
    const QString exiftoolPDF = QStringLiteral("exiftool__PDF.pdf");
    // Looking up a name that is not in the map gives an empty optional, so a corpus without this
    // file stops here instead of dereferencing nothing.
    ASSERT_TRUE(objectFiles.value(exiftoolPDF));
    EXPECT_TRUE(identifiersOf(platform.value(exiftoolPDF).fields()).contains(QStringLiteral("pdf.objectData")));
    EXPECT_TRUE(identifiersOf(objectFiles.value(exiftoolPDF)->embeddedFindings().fields())
                    .contains(QStringLiteral("pdf.objectData")));

    // Its comments are written inside the page's /Annots array, where the object file (which reads
    // annotation objects) cannot see them; the platform's reader names the author, and the comment
    // fields join both readers' lists.
    const QString annotated = QStringLiteral("py-pdf__annotated_pdf.pdf");
    ASSERT_TRUE(objectFiles.value(annotated));
    const PDFObjectFile::AnnotationAuthors objectFileAuthors = objectFiles.value(annotated)->annotationAuthors();
    EXPECT_TRUE(objectFileAuthors.authors.isEmpty());
    const auto document = PDFDocument::open(readFile(corpus.filePath(annotated)));
    ASSERT_TRUE(document);
    QStringList authors;
    for (int index = 0; index < document->pageCount(); ++index)
        for (const PDFDocument::Annotation& annotation : document->page(index)->annotations())
            if (annotation.author && !authors.contains(*annotation.author))
                authors.append(*annotation.author);
    EXPECT_EQ(authors, QStringList{QStringLiteral("Lucas")});
    // The object file's list is empty for this PDF, so the name expected below can only have come
    // from the document's own annotations.
    const QList<MetadataField> commentFields =
        PDFInspection::annotationFields(*document, objectFileAuthors.authors, objectFileAuthors.datedCount);
    ASSERT_FALSE(commentFields.isEmpty());
    EXPECT_EQ(commentFields.first().identifier, QStringLiteral("pdf.annotationAuthors"));
    EXPECT_EQ(commentFields.first().displayValue, QStringLiteral("Lucas"));

    // A cross-reference stream: only the platform walk reads it, and finds the camera.
    const QString latex = QStringLiteral("py-pdf__pdflatex-image.pdf");
    EXPECT_FALSE(objectFiles.value(latex));
    const EmbeddedFindings latexFindings = platform.value(latex);
    EXPECT_TRUE(identifiersOf(latexFindings.fields()).contains(QStringLiteral("pdf.imageMetadata.device")));
    // Placed late so that the checks above run even without the tools; only the comparison below
    // is skipped.
    if (!hasTool(QStringLiteral("pdfimages")) || !hasTool(QStringLiteral("exiftool")))
        GTEST_SKIP() << "poppler-utils or exiftool is not installed";
    const auto jpegs = extractedJPEGs(corpus.filePath(latex));
    ASSERT_TRUE(jpegs && jpegs->size() == 1);
    const QJsonObject& tags = jpegs->first().tags;
    ASSERT_TRUE(tags.contains(QStringLiteral("IFD0:Make")) && tags.contains(QStringLiteral("IFD0:Model")));
    const auto [fields, coordinate] = PDFInspection::imageFindings(jpegs->first().bytes);
    QStringList device;
    // Hexadecimal 010F and 0110 are the Exif tags for make and model, the two that exiftool was
    // just required to show.
    for (const MetadataField& field : fields)
        if (field.identifier == u"exif.ifd0.010F" || field.identifier == u"exif.ifd0.0110")
            device.append(field.label);
    EXPECT_EQ(device.size(), 2);
    // Containment, not equality, because the document's device list may hold labels from other
    // fields as well.
    for (const QString& label : device)
        EXPECT_TRUE(latexFindings.imageLabels.value(MetadataCategory::device).contains(label)) << label.toStdString();
}
