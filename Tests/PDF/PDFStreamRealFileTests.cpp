/*
 * Checks PDFObjectFile's stream decoding on real PDF files by comparing its bytes with those that
 * poppler's pdfimages and qpdf produce for the same objects. One test matches JPEG payloads and
 * the exact range of an inline image. The other walks the objects of a list of fixtures, corpus
 * files and qpdf rewrites, and asks qpdf for the same stream after each decode. Both skip when
 * their tool is not installed, and the rewrites live in a temporary folder that must outlast the
 * reading.
 */
#include "Moltra/PDF/PDFObjectFile.h"

#include "PDFTestSupport.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace moltra;
using namespace moltra::test_support;

namespace {

using ImagePayload = PDFObjectFile::ImagePayload;
using DecodeResult = PDFObjectFile::DecodeResult;

QString fixturePath(const QString& name) { return QStringLiteral(MOLTRA_FIXTURES_DIR "/pdf/") + name; }

// The name only labels failures, while the path is what gets parsed and handed to qpdf. The
// decoding test unpacks the two by position, so their order matters.
struct CheckedFile {
    QString name;
    QString path;
};

// The files whose streams are checked: the fixtures that parse, the corpus files that parse, and
// the qpdf rewrites of the corpus.
QList<CheckedFile> parsingFiles(const QTemporaryDir& directory) {
    QList<CheckedFile> files;
    // Fixtures are listed without a trial parse, so one that stops parsing fails the test instead
    // of dropping out of the list.
    for (const char* name :
         {"objectfile-qpdfwriter.pdf", "objectfile-qpdf-plain.pdf", "objectfile-images.pdf", "filters.pdf"})
        files.append({QString::fromLatin1(name), fixturePath(QString::fromLatin1(name))});
    const QDir corpus(corpusDirectory() + QStringLiteral("/pdf"));
    for (const QString& file : corpus.entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name)) {
        if (file.contains(QStringLiteral("password")))
            continue;
        // Rewrites go into the caller's folder, because the returned paths are read only after
        // this function has ended.
        const QString rewritten = directory.filePath(QStringLiteral("qpdf-") + file);
        const auto run = runTool(QStringLiteral("qpdf"),
                                 {QStringLiteral("--object-streams=disable"), corpus.filePath(file), rewritten});
        // qpdf exits with 3 when it wrote its output but had warnings, so that rewrite still
        // counts. Without qpdf there is no run, and only the file itself can be listed.
        if (run && (run->exitCode == 0 || run->exitCode == 3))
            files.append({QStringLiteral("qpdf-") + file, rewritten}); // what the rebuild reads
        // The original is judged apart from its rewrite: a corpus file that the parser refuses can
        // still be checked in its rewritten form.
        if (!thrownError<PDFObjectFile::ParseError>(
                [&] { (void)PDFObjectFile::parse(readFile(corpus.filePath(file))); }))
            files.append({file, corpus.filePath(file)});
    }
    return files;
}

} // namespace

TEST(PDFStreamRealFiles, ImagePayloadsAreWhatPdfimagesExtracts) {
    if (!hasTool(QStringLiteral("pdfimages")))
        GTEST_SKIP() << "poppler-utils is not installed";
    const QString path = fixturePath(QStringLiteral("objectfile-images.pdf"));
    const PDFObjectFile file = PDFObjectFile::parse(readFile(path));
    const QByteArray photo = readFixture(QStringLiteral("jpeg/tagged.jpg"));
    ASSERT_FALSE(photo.isEmpty());

    // pdfimages numbers the images it writes in drawing order; -list names each one's object.
    QTemporaryDir directory;
    const auto listed = runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path});
    const auto extracted = runTool(QStringLiteral("pdfimages"),
                                   {QStringLiteral("-all"), path, directory.filePath(QStringLiteral("image"))});
    ASSERT_TRUE(listed && extracted && extracted->exitCode == 0);
    // Captures the image number and the object number, the latter recognised by the generation 0
    // and the two resolution columns after it. A row starting "1 0 image" with "6 0 72 72" further
    // on gives 0 and 6. The header and rows of another type do not match.
    static const QRegularExpression row(
        QStringLiteral("^\\s*\\d+\\s+(\\d+)\\s+image.*\\s(\\d+)\\s+0\\s+\\d+\\s+\\d+\\s"));
    int compared = 0;
    for (const QByteArray& line : listed->output.split('\n')) {
        const auto match = row.match(QString::fromLatin1(line));
        if (!match.hasMatch())
            continue;
        const qint64 number = match.captured(2).toLongLong();
        // The number is padded to three digits as pdfimages does, so image 0 is image-000.jpg.
        const QString name = QStringLiteral("image-%1.jpg").arg(match.captured(1).toInt(), 3, 10, QLatin1Char('0'));
        PDFObjectFile::DecodeBudget budget;
        const auto payload = file.imagePayload(number, budget);
        ASSERT_TRUE(payload && payload->kind == ImagePayload::Kind::jpeg) << number;
        EXPECT_EQ(payload->data, readFile(directory.filePath(name))) << number;
        EXPECT_EQ(payload->data, photo) << number;
        EXPECT_EQ(payload->wrapped, number == 6) << number;
        ++compared;
    }
    // Without this count, a listing whose layout no longer fits the pattern would compare nothing
    // and still pass.
    EXPECT_EQ(compared, 2);

    // The inline copy is delimited exactly, past the " EI " that follows its thumbnail.
    PDFObjectFile::DecodeBudget budget;
    const DecodeResult content = file.decodedContentStream(4, file.contentStreamObjects(), budget);
    ASSERT_EQ(content.kind, DecodeResult::Kind::decoded);
    // The marker is four bytes long, so adding 4 lands on the first data byte. The end is the
    // position of the line break before the last EI, which leaves that break out of the data.
    const qint64 start = content.data.indexOf(" ID ") + 4;
    const qint64 end = content.data.lastIndexOf("\nEI");
    const auto images = PDFObjectFile::inlineImages(content.data);
    ASSERT_TRUE(images && images->size() == 1);
    EXPECT_EQ(images->front().dataRange, (PDFObjectFile::Range{start, end}));
    EXPECT_EQ(images->front().payload, ImagePayload::jpeg(content.data.mid(start, end - start), false));
    // Guards the fixture: if its data lost the end-of-image marker followed by EI, the range check
    // above would no longer prove that the scan passes a false end.
    EXPECT_TRUE(content.data.mid(start, end - start).contains("\xFF\xD9 EI ")) << "the thumbnail's trap is there";
}

TEST(PDFStreamRealFiles, DecodedStreamsAreWhatQpdfDecodes) {
    if (!hasTool(QStringLiteral("qpdf")))
        GTEST_SKIP() << "qpdf is not installed";
    QTemporaryDir directory;
    int decodedCount = 0;
    for (const auto& [name, path] : parsingFiles(directory)) {
        SCOPED_TRACE(name.toStdString());
        const PDFObjectFile file = PDFObjectFile::parse(readFile(path));
        const QSet<qint64> contents = file.contentStreamObjects();
        // One budget serves every stream of the file, so the decodes draw on it together; the next
        // file starts with a new one.
        PDFObjectFile::DecodeBudget budget;
        for (auto object = file.objects.constBegin(); object != file.objects.constEnd(); ++object) {
            const DecodeResult result = file.decodedContentStream(object.key(), contents, budget);
            const bool isContent = contents.contains(object.key());
            if (result.kind == DecodeResult::Kind::none)
                continue;
            // Every standard filter: RunLength too, which qpdf decodes only when asked to.
            const auto qpdf =
                runTool(QStringLiteral("qpdf"),
                        {QStringLiteral("--show-object=%1,%2").arg(object.key()).arg(object->generation),
                         QStringLiteral("--filtered-stream-data"), QStringLiteral("--decode-level=specialized"), path});
            ASSERT_TRUE(qpdf);
            if (result.kind == DecodeResult::Kind::undecodable) {
                // Page content in a standard filter always decodes: Acrobat's appearance streams
                // whose Flate data never ends included, as far as they go, as qpdf reads them.
                EXPECT_FALSE(isContent) << "content stream " << object.key() << " " << qpdf->errors.toStdString();
                continue;
            }
            ++decodedCount;
            EXPECT_EQ(result.data, qpdf->output) << "object " << object.key();
            if (isContent) {
                // An empty list is a good answer here, since most content has no inline image;
                // only a missing result fails.
                EXPECT_TRUE(PDFObjectFile::inlineImages(result.data).has_value()) << "content stream " << object.key();
            }
        }
    }
    // The fixtures decode a handful of streams; the corpus adds dozens.
    EXPECT_GT(decodedCount, hasCorpus() ? 50 : 5);
}
