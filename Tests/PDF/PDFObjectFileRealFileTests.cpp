/*
 * Runs PDFObjectFile over real PDFs, from the fixture directory and from a corpus that may be
 * absent, and lets outside programs judge what it writes. Two tests pin which files parse and
 * which are refused with which ParseError. The next three parse and serialize each accepted file,
 * require a second round to give the same bytes, and pass the result to expectSoundRewrite. The
 * last strips the document metadata before writing and sends the result through that same check,
 * with exiftool listing what remains. The lists of parsing names are shared between these tests,
 * so adding a name puts the file through several of them.
 */
#include "Moltra/PDF/PDFObjectFile.h"

#include "PDFTestSupport.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace moltra;
using namespace moltra::test_support;

namespace {

using ParseError = PDFObjectFile::ParseError;

// An empty result means the file parsed, which is what std::nullopt stands for in the expectations
// below.
std::optional<ParseError> errorOf(const QByteArray& file) {
    return thrownError<ParseError>([&] { (void)PDFObjectFile::parse(file); });
}

// The macro has to expand to a string literal, because it is joined to "/pdf/" by literal
// concatenation. The name is given with its extension, unlike in corpusPath.
QString fixturePath(const QString& name) { return QStringLiteral(MOLTRA_FIXTURES_DIR "/pdf/") + name; }

QString corpusPath(const QString& name) {
    return corpusDirectory() + QStringLiteral("/pdf/") + name + QStringLiteral(".pdf");
}

// These are base names without ".pdf", the form that corpusPath expects and that completeBaseName
// gives for a file in the corpus folder.
const QStringList& parsingCorpusFiles() {
    static const QStringList names = {
        "exiftool__PDF",
        "exiftool__PDF2",
        "py-pdf__002-trivial-libre-office-writer",
        "py-pdf__annotated_pdf",
        "py-pdf__crazyones-pdfa",
        "py-pdf__google-doc-document",
        "py-pdf__libreoffice-form",
        "py-pdf__with-attachment",
    };
    return names;
}

// The table in FixturesParseOrAreRefusedForTheirKind spells these three out again, so a change
// here does not reach it.
const QStringList& parsingFixtures() {
    static const QStringList names = {"objectfile-qpdfwriter.pdf", "objectfile-qpdf-plain.pdf",
                                      "objectfile-images.pdf"};
    return names;
}

// Callers check this first and skip, because expectSoundRewrite asserts that the tools ran and
// would turn a missing one into a failure.
bool hasReaders() {
    return hasTool(QStringLiteral("qpdf")) && hasTool(QStringLiteral("pdftotext"))
           && hasTool(QStringLiteral("pdftoppm"));
}

// A written file must read cleanly in qpdf, be one revision with every object in a classic table,
// and show the text and pixels of the file it came from.
void expectSoundRewrite(const QString& name, const QString& originalPath, const QByteArray& written) {
    SCOPED_TRACE(name.toStdString());
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("written.pdf"));
    // An ASSERT in this helper leaves only the helper, so a caller's loop still goes on to its
    // next file.
    ASSERT_TRUE(writeFile(path, written));

    const auto check = runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), path});
    ASSERT_TRUE(check);
    EXPECT_EQ(check->exitCode, 0) << check->output.toStdString() << check->errors.toStdString();
    EXPECT_FALSE(check->output.contains("WARNING") || check->errors.contains("WARNING")) << check->errors.toStdString();
    // Each incremental update appends its own startxref and %%EOF, so one of each means one
    // revision. The count runs over the raw bytes, so uncompressed stream data holding either word
    // would count too.
    EXPECT_EQ(written.count("startxref"), 1);
    EXPECT_EQ(written.count("%%EOF"), 1);

    const auto table = runTool(QStringLiteral("qpdf"), {QStringLiteral("--show-xref"), path});
    ASSERT_TRUE(table);
    // qpdf describes an object kept in an object stream as "compressed", which does not match
    // "uncompressed". Trimming first keeps the final newline from adding an empty line that would
    // fail.
    for (const QByteArray& line : table->output.trimmed().split('\n'))
        EXPECT_TRUE(line.contains("uncompressed")) << line.toStdString();

    const auto text = runTool(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    const auto originalText = runTool(QStringLiteral("pdftotext"), {originalPath, QStringLiteral("-")});
    ASSERT_TRUE(text && originalText);
    EXPECT_EQ(text->output, originalText->output);

    const auto pages = renderedPages(path);
    const auto originalPages = renderedPages(originalPath);
    ASSERT_TRUE(pages && originalPages);
    // Two empty lists would compare equal, so this keeps the next check from passing with nothing
    // rendered.
    EXPECT_FALSE(pages->isEmpty());
    EXPECT_TRUE(*pages == *originalPages) << "the written file renders differently";
}

void expectFixedPointThatReadersAccept(const QString& name, const QString& path) {
    const QByteArray input = readFile(path);
    ASSERT_FALSE(input.isEmpty()) << name.toStdString();
    // The input itself need not survive byte for byte; only this first output must be reproduced
    // exactly by another parse and write.
    const QByteArray written = PDFObjectFile::parse(input).serialize();
    EXPECT_EQ(PDFObjectFile::parse(written).serialize(), written) << name.toStdString();
    expectSoundRewrite(name, path, written);
}

// The corpus files qpdf rewrites without object streams, as the rebuild will see them.
QList<std::pair<QString, QString>> qpdfRewrites(const QTemporaryDir& directory) {
    // Each pair is a file name and the path of its rewrite. The paths point into the caller's
    // directory, which must outlive them.
    QList<std::pair<QString, QString>> rewrites;
    const QDir corpus(corpusDirectory() + QStringLiteral("/pdf"));
    for (const QString& file : corpus.entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name)) {
        // qpdf is given no password here, so a file that needs one would end in the failure branch
        // below.
        if (file.contains(QStringLiteral("password")))
            continue;
        const QString output = directory.filePath(file);
        // With object streams disabled qpdf writes a classic cross-reference table, the kind the
        // parser does not refuse. Corpus files refused as they stand can therefore be tested here.
        const auto run = runTool(QStringLiteral("qpdf"),
                                 {QStringLiteral("--object-streams=disable"), corpus.filePath(file), output});
        // Exit code 3 is success with warnings about the input.
        if (run && (run->exitCode == 0 || run->exitCode == 3))
            rewrites.append({file, output});
        else
            ADD_FAILURE() << "qpdf could not rewrite " << file.toStdString();
    }
    return rewrites;
}

} // namespace

TEST(PDFObjectFileRealFiles, FixturesParseOrAreRefusedForTheirKind) {
    const struct {
        const char* name;
        std::optional<ParseError> expected;
    } cases[] = {
        {"objectfile-qpdfwriter.pdf", std::nullopt},
        {"objectfile-qpdf-plain.pdf", std::nullopt},
        {"objectfile-images.pdf", std::nullopt},
        {"objectfile-objstm.pdf", ParseError::notClassicCrossReference()},
        {"objectfile-linearized.pdf", ParseError::notClassicCrossReference()},
        {"objectfile-updated.pdf", ParseError::notClassicCrossReference()},
        {"objectfile-encrypted.pdf", ParseError::malformed(QStringLiteral("encrypted output"))},
    };
    for (const auto& c : cases) {
        const QByteArray bytes = readFile(fixturePath(QString::fromLatin1(c.name)));
        // Without this a fixture that could not be read would reach the parser as empty bytes and
        // look like a parsing result.
        ASSERT_FALSE(bytes.isEmpty()) << c.name;
        EXPECT_EQ(errorOf(bytes), c.expected) << c.name;
    }
}

TEST(PDFObjectFileRealFiles, CorpusFilesParseOrAreRefusedForTheirKind) {
    MOLTRA_SKIP_WITHOUT_CORPUS();
    QHash<QString, std::optional<ParseError>> expected;
    for (const QString& name : parsingCorpusFiles())
        expected.insert(name, std::nullopt);
    expected.insert("py-pdf__libreoffice-writer-password", ParseError::malformed(QStringLiteral("encrypted output")));
    expected.insert("py-pdf__output_with_metadata_pymupdf", ParseError::malformed(QStringLiteral("xref entry")));
    for (const char* name :
         {"jvoisin__dirty", "qpdf__form-filled-by-acrobat", "qpdf__form-filled-with-atril", "qpdf__digitally-signed",
          "qpdf__source2", "qpdf__incremental-1", "py-pdf__pdflatex-image"})
        expected.insert(QString::fromLatin1(name), ParseError::notClassicCrossReference());

    const QDir corpus(corpusDirectory() + QStringLiteral("/pdf"));
    const QStringList files = corpus.entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name);
    // The size check finds a listed file that is gone from the folder, and the lookup in the loop
    // finds one that is not listed. Together they hold the table and the folder to the same set.
    EXPECT_EQ(files.size(), expected.size());
    for (const QString& file : files) {
        const QString name = QFileInfo(file).completeBaseName();
        ASSERT_TRUE(expected.contains(name)) << "unexpected corpus file " << name.toStdString();
        EXPECT_EQ(errorOf(readFile(corpus.filePath(file))), expected.value(name)) << name.toStdString();
    }
}

TEST(PDFObjectFileRealFiles, FixturesWriteAFixedPointThatReadersAccept) {
    if (!hasReaders())
        GTEST_SKIP() << "qpdf or poppler-utils is not installed";
    for (const QString& name : parsingFixtures())
        expectFixedPointThatReadersAccept(name, fixturePath(name));
}

TEST(PDFObjectFileRealFiles, CorpusFilesWriteAFixedPointThatReadersAccept) {
    MOLTRA_SKIP_WITHOUT_CORPUS();
    if (!hasReaders())
        GTEST_SKIP() << "qpdf or poppler-utils is not installed";
    for (const QString& name : parsingCorpusFiles())
        expectFixedPointThatReadersAccept(name, corpusPath(name));
}

TEST(PDFObjectFileRealFiles, QpdfRewritesOfTheCorpusParseAndWriteBack) {
    MOLTRA_SKIP_WITHOUT_CORPUS();
    if (!hasReaders())
        GTEST_SKIP() << "qpdf or poppler-utils is not installed";
    QTemporaryDir directory;
    const auto rewrites = qpdfRewrites(directory);
    // The corpus test expects 17 files, 8 that parse and 9 that are refused. One has "password" in
    // its name and is skipped, which leaves 16.
    EXPECT_EQ(rewrites.size(), 16);
    for (const auto& [name, path] : rewrites) {
        // Checked before the helper, whose own parse call would otherwise end the test with an
        // exception instead of a message naming the file.
        ASSERT_FALSE(errorOf(readFile(path))) << name.toStdString();
        expectFixedPointThatReadersAccept(name, path);
    }
}

TEST(PDFObjectFileRealFiles, RemovingDocumentMetadataLeavesACleanFile) {
    if (!hasReaders() || !hasTool(QStringLiteral("exiftool")))
        GTEST_SKIP() << "qpdf, poppler-utils or exiftool is not installed";
    QList<std::pair<QString, QString>> files;
    for (const QString& name : parsingFixtures())
        files.append({name, fixturePath(name)});
    // Declared outside the branch because the rewrites and the edited copies live in it until the
    // loop ends. Without the corpus the test still covers the fixtures.
    QTemporaryDir directory;
    if (hasCorpus()) {
        for (const QString& name : parsingCorpusFiles())
            files.append({name, corpusPath(name)});
        files.append(qpdfRewrites(directory));
    }

    for (const auto& [name, path] : files) {
        SCOPED_TRACE(name.toStdString());
        PDFObjectFile file = PDFObjectFile::parse(readFile(path));
        const std::optional<qint64> info =
            file.infoReference ? PDFObjectFile::objectNumber(*file.infoReference) : std::nullopt;
        if (info && file.objects.contains(*info)) {
            // The keys are collected first and removed afterwards, so the body is not edited while
            // it is being walked.
            QStringList keys;
            PDFObjectFile::forEachDictionaryEntry(
                0, file.objects[*info].body.size(),
                [&](const QString& key, qint64, qint64, qint64) { keys.append(key); }, file.objects[*info].body);
            for (const QString& key : keys)
                file.removeKey(key, *info);
        }
        // Has to follow the removals above, since only then is the dictionary empty and the
        // trailer free to lose its /Info.
        file.dropEmptyInfo();
        const auto root = PDFObjectFile::objectNumber(file.rootReference);
        ASSERT_TRUE(root);
        // Read before the key is removed, because afterwards nothing in the catalog tells which
        // object held the metadata.
        const std::optional<qint64> metadata =
            PDFObjectFile::objectNumber(file.dictionaryValue(u"Metadata", *root).value_or(QString()));
        file.removeKey(u"Metadata", *root);
        // Removing the key only cuts the link; this step takes out the stream object itself, as
        // the check on metadata below confirms.
        file.removeUnreachableObjects();

        const QByteArray written = file.serialize();
        // Searching from the last trailer onward keeps an "/Info" inside an object body from
        // counting.
        EXPECT_FALSE(written.mid(written.lastIndexOf("trailer")).contains("/Info"));
        if (metadata) {
            EXPECT_FALSE(file.objects.contains(*metadata)) << "the old metadata stream is gone";
        }
        const QString writtenPath = directory.filePath(QStringLiteral("edited-") + QFileInfo(path).fileName());
        ASSERT_TRUE(writeFile(writtenPath, written));
        const auto listed = runTool(QStringLiteral("exiftool"), {QStringLiteral("-s"), QStringLiteral("-PDF:all"),
                                                                 QStringLiteral("-XMP:all"), writtenPath});
        ASSERT_TRUE(listed);
        // The space after "Creator" matches the padding exiftool puts behind a tag name, so that
        // entry does not also match CreatorTool, which has its own.
        for (const char* tag : {"Author", "Creator ", "Producer", "XMPToolkit", "CreatorTool", "CreateDate", "Title"})
            EXPECT_FALSE(listed->output.contains(tag)) << tag << " in\n" << listed->output.toStdString();
        // The comparison is with the unedited file, so removing metadata must leave text and
        // pixels as they were.
        expectSoundRewrite(name, path, written);
    }
}
