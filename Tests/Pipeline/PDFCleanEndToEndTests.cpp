// The whole clean of real PDFs: the fixtures and the shared corpus under "Share Safely" and
// "Remove Everything" end as a product or an expected refusal, and every product is read by
// tools that share no code with ours: qpdf checks the structure, exiftool the properties and the
// photos inside, pdftoppm draws every page of the output and of the original.

#include "Moltra/PDF/PDFObjectFile.h"
#include "Moltra/Pipeline/KelvoEngine.h"
#include "Moltra/Pipeline/KelvoPlan.h"
#include "Moltra/Platform/PDFObjectReader.h"

#include "PDF/PDFTestSupport.h"
#include "Support/Support.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace moltra {
namespace {

using Preset = KelvoPlan::Preset;
using test_support::hasTool;
using test_support::runTool;

// One successful clean, kept with its input so that the tests can compare the two. Outside tools
// work from the paths, while the structural checks use the bytes held in memory.
struct Cleaned {
    QString name; // "fixtures/pdf/..." or "corpus/pdf/..." and the preset
    QString originalPath;
    QString outputPath;
    // Lets the exiftool test build the same plan again and ask it which fields had to go.
    Preset preset;
    QByteArray original;
    KelvoEngine::Product product;
};

// Files refused, with the reason; every other file must give a product.
const QHash<QString, QString>& expectedRefusals() {
    // The keys carry no preset, so a listed reason stands for both cleans of that file. The values
    // are the keys refusalText() takes.
    static const QHash<QString, QString> table = {
        {"fixtures/pdf/render-locked.pdf", "error.detail.pdfUnreadable"},
        {"fixtures/pdf/render-open-encrypted.pdf", "error.detail.pdfEncrypted"},
        {"fixtures/pdf/objectfile-encrypted.pdf", "error.detail.pdfEncrypted"},
        {"fixtures/pdf/snapshot-encrypted.pdf", "error.detail.pdfEncrypted"},
        {"corpus/pdf/py-pdf__libreoffice-writer-password.pdf", "error.detail.pdfUnreadable"},
        {"fixtures/pdf/signed.pdf", "error.detail.pdfSigned"},
        {"corpus/pdf/qpdf__digitally-signed.pdf", "error.detail.pdfSigned"},
    };
    return table;
}

// The description an expected refusal starts with.
QString refusalText(const QString& key) {
    if (key == u"verificationFailed")
        return KelvoEngine::EngineError::verificationFailed({}).localizedDescription().section(u'.', 0, 0);
    static const QHash<QString, KelvoEngine::EngineError::Detail> details = {
        {"error.detail.pdfUnreadable", KelvoEngine::EngineError::Detail::pdfUnreadable},
        {"error.detail.pdfEncrypted", KelvoEngine::EngineError::Detail::pdfEncrypted},
        {"error.detail.pdfSigned", KelvoEngine::EngineError::Detail::pdfSigned},
    };
    // Built through the engine's own error, so the expected text follows its wording instead of a
    // copy kept here.
    return KelvoEngine::EngineError::rewriteFailed(details.value(key)).localizedDescription();
}

// The PDFs to clean: the fixtures but those made to be slow or to inflate without end (their
// bounds are tested where they are enforced), and the corpus when it is there.
QList<std::pair<QString, QString>> inputs() {
    QList<std::pair<QString, QString>> files;
    const QDir fixtures(QStringLiteral(MOLTRA_FIXTURES_DIR "/pdf"));
    // Sorted by name, so products and their numbered output files keep the same order from run to
    // run.
    for (const QString& name : fixtures.entryList({"*.pdf"}, QDir::Files, QDir::Name))
        if (name != "slow-page.pdf" && name != "slow-pages.pdf" && name != "need-appearances.pdf"
            && name != "stream-bomb.pdf")
            files.append({"fixtures/pdf/" + name, fixtures.filePath(name)});
    const QDir corpus(test_support::corpusDirectory() + "/pdf");
    for (const QString& name : corpus.entryList({"*.pdf"}, QDir::Files, QDir::Name))
        files.append({"corpus/pdf/" + name, corpus.filePath(name)});
    return files;
}

// True as soon as one field the product reports as removed starts with `prefix`; an empty report
// gives false. Tests use it to apply a check only where the clean says it took something out.
bool removed(const KelvoEngine::Product& product, const QString& prefix) {
    return std::any_of(product.removedFields.cbegin(), product.removedFields.cend(),
                       [&](const MetadataField& field) { return field.identifier.startsWith(prefix); });
}

// The names of form fields, and the authors of other comments, as the object reader sees them.
std::pair<QStringList, QStringList> annotationNames(const QByteArray& pdf) {
    // Both lists follow page order and then annotation order, so comparing two of them also shows
    // a reordering.
    QStringList fields, authors;
    for (const PDFObjectReader::Object& page : PDFObjectReader(pdf).pages()) {
        const auto annotations = page.array(QStringLiteral("Annots"));
        for (qsizetype i = 0; annotations && i < annotations->count(); ++i) {
            const auto annotation = annotations->at(i);
            // An unreadable entry and an annotation without /T both end up without a title and are
            // skipped. A /T that is there but isn't text still counts, as an empty name.
            const auto title = annotation ? annotation->value(QStringLiteral("T")) : std::nullopt;
            if (!title)
                continue;
            (annotation->name(QStringLiteral("Subtype")) == u"Widget" ? fields : authors)
                .append(title->text().value_or(QString()));
        }
    }
    return {fields, authors};
}

// exiftool's name of an information key where it differs from the key.
QString exiftoolInfoName(const QString& key) {
    if (key == u"CreationDate")
        return QStringLiteral("CreateDate");
    if (key == u"ModDate")
        return QStringLiteral("ModifyDate");
    return key;
}

// The cleans are done once and shared, since each test looks at the same products in a different
// way. No test changes the list, so they can run in any order or alone.
class PDFCleanEndToEnd : public ::testing::Test {
protected:
    // Cleans each input under both presets. An unexpected refusal is noted down instead of
    // asserted, so one bad file doesn't keep the rest from being cleaned; the first test reports
    // what was noted.
    static void SetUpTestSuite() {
        directory = new QTemporaryDir;
        cleaned = new QList<Cleaned>;
        refusals = new QStringList;
        // Counts products, not inputs: it moves on only after clean() has returned, so a refused
        // file uses up no number.
        int index = 0;
        for (const auto& [name, path] : inputs()) {
            const QByteArray original = test_support::readFile(path);
            for (const Preset preset : {Preset::shareSafely, Preset::everything}) {
                const QString label = name + " (" + rawValue(preset) + ")";
                try {
                    KelvoEngine::Product product =
                        KelvoEngine::clean(original, ContainerKind::pdf, plan(preset), KelvoEngine::Options{});
                    const QString output = directory->filePath(QString::number(index++) + ".pdf");
                    // Has to come before the append below, which moves the product and its data
                    // away.
                    test_support::writeFile(output, product.data);
                    cleaned->append({label, path, output, preset, original, std::move(product)});
                } catch (const KelvoEngine::EngineError& error) {
                    // Looked up without the preset, as the table has it. A file that isn't listed
                    // gives an empty string, and then its refusal is unexpected whatever the
                    // engine says.
                    const QString expected = expectedRefusals().value(name);
                    if (expected.isEmpty() || !error.localizedDescription().startsWith(refusalText(expected)))
                        refusals->append(label + ": " + error.localizedDescription());
                }
            }
        }
    }
    // Deleting the temporary directory removes the output files too, so it must outlive the tests
    // that hand their paths to outside tools.
    static void TearDownTestSuite() {
        delete directory;
        delete cleaned;
        delete refusals;
    }

    // Static because GoogleTest makes a new fixture object for each test, while these have to last
    // for the whole suite.
    static QTemporaryDir* directory;
    static QList<Cleaned>* cleaned;
    static QStringList* refusals;
};

QTemporaryDir* PDFCleanEndToEnd::directory = nullptr;
QList<Cleaned>* PDFCleanEndToEnd::cleaned = nullptr;
QStringList* PDFCleanEndToEnd::refusals = nullptr;

TEST_F(PDFCleanEndToEnd, EveryFileGivesAProductOrItsExpectedRefusal) {
    EXPECT_TRUE(refusals->isEmpty()) << refusals->join('\n').toStdString();
    // With no product at all, the loops here and in the other tests would pass without checking
    // anything.
    ASSERT_FALSE(cleaned->isEmpty());
    for (const Cleaned& c : *cleaned) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_TRUE(c.product.verification.passed()) << c.product.verification.summary().toStdString();
        if (c.product.data == c.original)
            continue; // nothing to remove: the original comes back untouched
        EXPECT_EQ(c.product.strategy, KelvoStrategy::documentRebuild);
        // One revision with one classic table.
        EXPECT_NO_THROW(PDFObjectFile::parse(c.product.data));
        // Each revision ends with its own marker, so a second one would mean an update appended to
        // an older file.
        EXPECT_EQ(c.product.data.count("%%EOF"), 1);
        // The newline in front keeps the startxref keyword out of the count.
        EXPECT_EQ(c.product.data.count("\nxref"), 1);
        // Comment authors go, form field names stay.
        const auto [fieldsBefore, authorsBefore] = annotationNames(c.original);
        const auto [fieldsAfter, authorsAfter] = annotationNames(c.product.data);
        EXPECT_EQ(fieldsAfter, fieldsBefore);
        // An author whose text can't be read is listed as an empty string and still fails here:
        // the /T entry itself has to be gone.
        EXPECT_TRUE(authorsAfter.isEmpty()) << authorsAfter.join(", ").toStdString();
    }
}

TEST_F(PDFCleanEndToEnd, QpdfFindsOneSoundRevisionWithoutPrivateApplicationData) {
    if (!hasTool("qpdf"))
        GTEST_SKIP() << "qpdf is not installed";
    for (const Cleaned& c : *cleaned) {
        if (c.product.data == c.original)
            continue;
        SCOPED_TRACE(c.name.toStdString());
        const std::optional<QString> problem = test_support::qpdfCheckProblem(c.outputPath, c.originalPath);
        EXPECT_FALSE(problem) << problem.value_or(QString()).toStdString();
        // A plan may leave private data in place, so the search below is for products that report
        // it removed.
        if (!removed(c.product, "pdf.objectData"))
            continue;
        const QString expanded = c.outputPath + ".qdf";
        // Object streams hold dictionaries in compressed form, out of reach of a byte search.
        // Writing their objects out plainly brings any /PieceInfo that is left into view.
        const auto qdf = runTool("qpdf", {"--qdf", "--object-streams=disable", c.outputPath, expanded});
        ASSERT_TRUE(qdf);
        EXPECT_FALSE(test_support::readFile(expanded).contains("/PieceInfo"));
    }
}

TEST_F(PDFCleanEndToEnd, ExiftoolFindsNoRemovedPropertyAndNoPositionInThePhotos) {
    if (!hasTool("exiftool"))
        GTEST_SKIP() << "exiftool is not installed";
    // -ee goes into the embedded photos, -a keeps repeated tags, and -G3:1 puts the document
    // before the group: a photo's tag reads like Doc1:GPS:GPSLatitude, while the PDF's own tags
    // have no Doc prefix.
    QStringList arguments{"-j", "-a", "-G3:1", "-ee"};
    for (const Cleaned& c : *cleaned)
        arguments.append(c.outputPath);
    const auto run = runTool("exiftool", arguments);
    ASSERT_TRUE(run);
    // One run reads all the outputs, so its records are matched to products by path and not by
    // position.
    QHash<QString, QJsonObject> tags;
    for (const QJsonValue& value : QJsonDocument::fromJson(run->output).array())
        tags.insert(value.toObject().value("SourceFile").toString(), value.toObject());

    for (const Cleaned& c : *cleaned) {
        SCOPED_TRACE(c.name.toStdString());
        const QJsonObject found = tags.value(c.outputPath);
        // A file exiftool left out, or output that isn't JSON, gives an empty object; the tag loop
        // would then pass on nothing.
        ASSERT_FALSE(found.isEmpty());
        QSet<QString> gone; // lower-cased "group:name" as exiftool names the main document's tags
        // Asks the plan again instead of the product's list of removed fields, so a field the
        // clean missed without reporting it is still looked for.
        for (const QString& id : plan(c.preset).fieldsToRemove(c.product.before)) {
            // The prefix is nine characters long: pdf.info.CreationDate becomes CreationDate, then
            // CreateDate, and is stored as pdf:createdate.
            if (id.startsWith(u"pdf.info."))
                gone.insert(("PDF:" + exiftoolInfoName(id.mid(9))).toLower());
            // An identifier such as xmp.dc.creator becomes xmp-dc:creator; those with more or
            // fewer than three parts aren't looked for.
            const QStringList parts = id.split(u'.');
            if (parts.size() == 3 && parts[0] == u"xmp")
                gone.insert(("XMP-" + parts[1] + ":" + parts[2]).toLower());
        }
        const bool location = removed(c.product, "pdf.imageMetadata.location");
        // A photo's serial numbers and owner's name go with identity, maker note and all.
        const bool identity = plan(c.preset).categories.contains(MetadataCategory::identity);
        for (auto it = found.constBegin(); it != found.constEnd(); ++it) {
            EXPECT_FALSE(gone.contains(it.key().toLower())) << it.key().toStdString();
            if (location && it.key().startsWith(u"Doc")) {
                EXPECT_FALSE(it.key().contains(u"GPS")) << it.key().toStdString();
            }
            // The part after the last colon, so Doc1:ExifIFD:SerialNumber is judged by
            // SerialNumber and not by its groups.
            const QString name = it.key().section(u':', -1);
            if (identity && it.key().startsWith(u"Doc") && (name.contains(u"Serial") || name.contains(u"Owner"))) {
                // The tag may stay, but only as blank text. A serial number that comes as a bare
                // JSON number isn't a string, so it fails too.
                EXPECT_TRUE(it.value().isString() && it.value().toString().trimmed().isEmpty())
                    << it.key().toStdString();
            }
        }
    }
}

TEST_F(PDFCleanEndToEnd, PdftoppmDrawsEveryPageAsTheOriginal) {
    if (!hasTool("pdftoppm"))
        GTEST_SKIP() << "pdftoppm is not installed";
    for (const Cleaned& c : *cleaned) {
        SCOPED_TRACE(c.name.toStdString());
        const auto before = test_support::renderedPages(c.originalPath);
        const auto after = test_support::renderedPages(c.outputPath);
        // Both renderings must exist before they are read, and their page counts must agree,
        // because the loop runs over the original's pages and uses the same index for the
        // output's.
        ASSERT_TRUE(before && after);
        ASSERT_EQ(after->size(), before->size());
        for (qsizetype page = 0; page < before->size(); ++page)
            EXPECT_TRUE(after->at(page) == before->at(page)) << "page " << page + 1;
    }
}

} // namespace
} // namespace moltra
