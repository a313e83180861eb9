// PDFs shaped like files people have: one object named from tens of thousands of places, page
// content in the filters old writers use, forms filled in and saved again, signatures, values
// nested past what a reader accepts, and pages or forms that are slow to draw. Each is read,
// cleaned and checked the way a run does it.

#include "Moltra/PDF/PDFInspection.h"
#include "Moltra/Pipeline/KelvoEngine.h"
#include "Moltra/Pipeline/KelvoPlan.h"
#include "Moltra/Platform/PDFDocument.h"
#include "Moltra/Platform/PDFObjectReader.h"

#include "PDF/PDFTestSupport.h"
#include "Support/FileTestSupport.h"
#include "Support/ManyReferencesPDFs.h"
#include "Support/PDFFileBuilder.h"
#include "Support/Support.h"
#include "Support/ToolSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace moltra {
namespace {

using Preset = KelvoPlan::Preset;
using test_support::readFixture;
using test_support::thrownError;
using EngineError = KelvoEngine::EngineError;

bool hasField(const MetadataSnapshot& snapshot, const QString& prefix) {
    return std::any_of(snapshot.fields.cbegin(), snapshot.fields.cend(),
                       [&](const MetadataField& field) { return field.identifier.startsWith(prefix); });
}

KelvoEngine::Product clean(const QByteArray& pdf, Preset preset = Preset::everything) {
    return KelvoEngine::clean(pdf, ContainerKind::pdf, plan(preset), KelvoEngine::Options{});
}

// Read in time linear in the file, so a few seconds under the sanitizers; reading the named
// object anew for every reference took minutes without them (ctest's timeout is the guard).
TEST(PDFWildFiles, OneLargeObjectNamedFromManyPlacesIsReadOnce) {
    const struct {
        const char* name;
        QByteArray pdf;
    } cases[] = {
        {"an appearance dictionary naming a 1 MB object 60,000 times", test_support::appearanceNamingOneObject(60000)},
        // Ten times the 2,000 objects of the file that was found, so that reading the string once
        // per object would pass ctest's timeout here too.
        {"20,000 unreferenced objects whose /Subtype names a 1 MB string",
         test_support::subtypesNamingOneString(20000)},
        // What draws the page is compared by value before drawing: the form's data, or a string
        // of its dictionary, was read anew for every name.
        {"a page's resources naming a form with 1 MB of data 60,000 times, the form sharing them",
         test_support::resourcesNamingOneForm(60000, false)},
        {"a page's resources naming a form with a 1 MB string 60,000 times, the form sharing them",
         test_support::resourcesNamingOneForm(60000, true)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PDFInspection::snapshot(c.pdf).pageCount, 1);
        const KelvoEngine::Product product = clean(c.pdf);
        EXPECT_TRUE(product.verification.passed()) << product.verification.summary().toStdString();
    }
}

// Page content in every standard filter (LZW with and without early change, RunLength, ASCII85,
// Flate and LZW with predictors, Flate without its final block) is read as page content, not
// taken for photo data: the file shows no photo field and cleans (its pages drawing the same is
// checked with the other fixtures by PDFCleanEndToEnd).
TEST(PDFWildFiles, PageContentInEveryStandardFilterIsNoPhoto) {
    const QByteArray pdf = readFixture("pdf/filters.pdf");
    ASSERT_FALSE(pdf.isEmpty());
    const MetadataSnapshot before = PDFInspection::snapshot(pdf);
    EXPECT_FALSE(hasField(before, "pdf.imageMetadata")) << before.fields.size();
    EXPECT_TRUE(hasField(before, "pdf.info.Author"));
    const KelvoEngine::Product product = clean(pdf, Preset::shareSafely);
    EXPECT_TRUE(product.verification.passed());
    EXPECT_FALSE(hasField(product.after, "pdf.info.Author"));
}

// Forms filled in and saved again by desktop readers: appearance streams whose Flate data ends
// without its final block are read as far as they go, not counted as photos no one can read.
TEST(PDFWildFiles, FormsFilledInAndSavedAgainClean) {
    QList<std::pair<QString, QByteArray>> files{{"form-cut-short.pdf", readFixture("pdf/form-cut-short.pdf")}};
    const QByteArray acrobat =
        test_support::readFile(test_support::corpusDirectory() + "/pdf/qpdf__form-filled-by-acrobat.pdf");
    if (!acrobat.isEmpty())
        files.append({"qpdf__form-filled-by-acrobat.pdf", acrobat});
    for (const auto& [name, pdf] : files) {
        for (const Preset preset : {Preset::shareSafely, Preset::everything}) {
            SCOPED_TRACE((name + " " + rawValue(preset)).toStdString());
            ASSERT_FALSE(pdf.isEmpty());
            const KelvoEngine::Product product = clean(pdf, preset);
            EXPECT_TRUE(product.verification.passed()) << product.verification.summary().toStdString();
            EXPECT_FALSE(hasField(product.before, "pdf.imageMetadata"));
            EXPECT_TRUE(hasField(product.before, "pdf.history"));
        }
    }
}

// Three saves, the last adding a photo with its camera's position twice (an image object and an
// inline image): the rebuild reads the photos in the one revision it writes, and neither keeps
// the position, as exiftool reads the JPEGs pdfimages takes out of the output.
TEST(PDFWildFiles, APhotoAddedByALaterSaveLosesItsPosition) {
    if (!test_support::hasTool("pdfimages") || !test_support::hasTool("exiftool"))
        GTEST_SKIP() << "pdfimages or exiftool is not installed";
    const QByteArray pdf = readFixture("pdf/saves-photo.pdf");
    const KelvoEngine::Product product = clean(pdf, Preset::shareSafely);
    ASSERT_TRUE(product.verification.passed()) << product.verification.summary().toStdString();
    QTemporaryDir directory;
    const QString output = directory.filePath("cleaned.pdf");
    ASSERT_TRUE(test_support::writeFile(output, product.data));
    const auto images = test_support::runTool("pdfimages", {"-all", output, directory.filePath("image")});
    ASSERT_TRUE(images && images->exitCode == 0);
    const QStringList jpegs = QDir(directory.path()).entryList({"image*.jpg"}, QDir::Files, QDir::Name);
    ASSERT_EQ(jpegs.size(), 2); // the image object and the inline image
    for (const QString& jpeg : jpegs) {
        const auto tags = test_support::runTool("exiftool", {"-a", "-G1", "-gps:all", directory.filePath(jpeg)});
        ASSERT_TRUE(tags);
        EXPECT_TRUE(tags->output.trimmed().isEmpty()) << jpeg.toStdString() << ": " << tags->output.toStdString();
    }
}

// A photo whose data the rebuild cannot take out (Flate layers given decode parameters) keeps its
// metadata: the file fails, and the sentence counts the photos once.
TEST(PDFWildFiles, APhotoThatCannotBeRewrittenFailsTheFileCountedOnce) {
    test_support::LocaleScope english{QLocale(QLocale::English, QLocale::UnitedStates)};
    const QByteArray jpeg = readFixture("jpeg/tagged.jpg");
    const QByteArray pdf =
        test_support::PDFFileBuilder::withPages({"A photo"})
            .object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1000 1000] /Contents 4 0 R "
                       "/Resources << /Font << /F1 5 0 R >> /XObject << /Photo 6 0 R >> >> >>")
            .stream(4, "q 320 0 0 240 100 100 cm /Photo Do Q")
            .stream(6, test_support::zlibCompress(jpeg),
                    "/Type /XObject /Subtype /Image /Width 32 /Height 24 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                    "/Filter [/FlateDecode /DCTDecode] /DecodeParms [null null]")
            .build();
    EXPECT_EQ(
        thrownError<EngineError>([&] { clean(pdf); }),
        EngineError::verificationFailed({"1 photo inside the PDF still carries metadata that could not be removed."}));
}

// A save whose "%%EOF" marker is missing, before or after the one that removed the document's
// properties: the earlier save, which still names the author, is listed and goes with the rebuild,
// rather than the file being called clean with it inside.
TEST(PDFWildFiles, AnUnmarkedSaveHidesNoEarlierSave) {
    using test_support::PDFFileBuilder;
    const auto withoutLastMarker = [](const QByteArray& file) { return file.left(file.lastIndexOf("%%EOF")); };
    const QByteArray first = PDFFileBuilder::withPages({"Draft"})
                                 .object(20, "<< /Author (Alice Secret) /Title (Draft plan) >>")
                                 .build(1, 20);
    // The later save replaces the page's text and no longer names the information dictionary.
    const QMap<int, QByteArray> later{{4, PDFFileBuilder::streamBody(PDFFileBuilder::textContent("Final"))}};
    const struct {
        const char* name;
        QByteArray pdf;
    } cases[] = {
        {"the last save unmarked", withoutLastMarker(PDFFileBuilder::appendUpdate(first, later))},
        {"the first save unmarked", PDFFileBuilder::appendUpdate(withoutLastMarker(first), later)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const KelvoEngine::Product product = clean(c.pdf, Preset::shareSafely);
        ASSERT_TRUE(product.verification.passed()) << product.verification.summary().toStdString();
        EXPECT_TRUE(hasField(product.before, "pdf.history"));
        EXPECT_FALSE(product.data.contains("Alice Secret"));
        if (test_support::hasTool("exiftool")) {
            QTemporaryDir directory;
            const QString output = directory.filePath("cleaned.pdf");
            ASSERT_TRUE(test_support::writeFile(output, product.data));
            EXPECT_FALSE(test_support::toolOutput("exiftool", {"-a", "-PDF:Author", output}).contains("Alice"));
        }
    }
}

// A signed contract is refused under any plan that removes something: nothing comes out to be
// written. The signer and the date are shown; a plan that removes nothing leaves the file as it is.
TEST(PDFWildFiles, SignedPDFsAreRefusedWithTheirSignerShown) {
    QList<std::pair<QString, QByteArray>> files{{"signed.pdf", readFixture("pdf/signed.pdf")}};
    const QByteArray corpus =
        test_support::readFile(test_support::corpusDirectory() + "/pdf/qpdf__digitally-signed.pdf");
    if (!corpus.isEmpty())
        files.append({"qpdf__digitally-signed.pdf", corpus});
    for (const auto& [name, pdf] : files) {
        SCOPED_TRACE(name.toStdString());
        const MetadataSnapshot snapshot = PDFInspection::snapshot(pdf);
        EXPECT_TRUE(hasField(snapshot, "pdf.signatureNames"));
        EXPECT_TRUE(hasField(snapshot, "pdf.signatureDates"));
        for (const Preset preset : {Preset::shareSafely, Preset::locationOnly, Preset::everything})
            EXPECT_EQ(thrownError<EngineError>([&] { clean(pdf, preset); }),
                      EngineError::rewriteFailed(EngineError::Detail::pdfSigned))
                << rawValue(preset).toStdString();
        const KelvoEngine::Product untouched =
            KelvoEngine::clean(pdf, ContainerKind::pdf, KelvoPlan{}, KelvoEngine::Options{});
        EXPECT_EQ(untouched.data, pdf);
    }
    const MetadataSnapshot shown = PDFInspection::snapshot(files.front().second);
    const auto names = std::find_if(shown.fields.cbegin(), shown.fields.cend(), [](const MetadataField& field) {
        return field.identifier == "pdf.signatureNames";
    });
    ASSERT_NE(names, shown.fields.cend());
    EXPECT_EQ(names->displayValue, "Jane Signer");
}

// Usage rights no longer hold once the file changes, and readers warn about a changed file: the
// rebuild removes them whatever the plan, lists them as removed, and qpdf finds the output sound.
TEST(PDFWildFiles, UsageRightsGoWithEveryRebuild) {
    const QByteArray pdf = readFixture("pdf/usage-rights.pdf");
    ASSERT_TRUE(hasField(PDFInspection::snapshot(pdf), "pdf.usageRights"));
    KelvoPlan authorOnly;
    authorOnly.fieldOverrides.insert("pdf.info.Author", true);
    for (const KelvoPlan& plan : {plan(Preset::everything), authorOnly}) {
        const KelvoEngine::Product product = KelvoEngine::clean(pdf, ContainerKind::pdf, plan, KelvoEngine::Options{});
        ASSERT_TRUE(product.verification.passed()) << product.verification.summary().toStdString();
        EXPECT_FALSE(hasField(product.after, "pdf.usageRights"));
        EXPECT_TRUE(std::any_of(product.removedFields.cbegin(), product.removedFields.cend(),
                                [](const MetadataField& field) { return field.identifier == "pdf.usageRights"; }));
        const auto catalog = PDFObjectReader(product.data).catalog();
        ASSERT_TRUE(catalog);
        EXPECT_FALSE(catalog->value("Perms"));
        if (test_support::hasTool("qpdf")) {
            QTemporaryDir directory;
            const QString output = directory.filePath("cleaned.pdf");
            ASSERT_TRUE(test_support::writeFile(output, product.data));
            const auto check = test_support::runTool("qpdf", {"--check", output});
            ASSERT_TRUE(check);
            EXPECT_EQ(check->exitCode, 0) << check->output.toStdString();
        }
    }
}

// An information dictionary the object reader refuses whole (a title nested 501 arrays deep) still
// shows the author poppler reads, and the clean removes it; a comment of the same shape too.
TEST(PDFWildFiles, AValueNestedTooDeepHidesNoAuthor) {
    const QByteArray pdf = readFixture("pdf/deep-info.pdf");
    const MetadataSnapshot before = PDFInspection::snapshot(pdf);
    EXPECT_TRUE(hasField(before, "pdf.info.Author"));
    EXPECT_TRUE(hasField(before, "pdf.annotationAuthors"));
    EXPECT_TRUE(hasField(before, "pdf.annotationDates"));
    const KelvoEngine::Product product = clean(pdf, Preset::shareSafely);
    ASSERT_TRUE(product.verification.passed()) << product.verification.summary().toStdString();
    EXPECT_FALSE(hasField(product.after, "pdf.info.Author"));
    EXPECT_FALSE(hasField(product.after, "pdf.annotationAuthors"));
    const std::optional<PDFDocument> output = PDFDocument::open(product.data);
    ASSERT_TRUE(output);
    EXPECT_FALSE(output->attributes().author);
}

// Pages slow to draw and a form slow to lay out: a clean ends, cleaned or failed for time, within
// the verification's budget (sixty such pages once held the run's only worker for forty minutes,
// and the form took a minute and a half). Pages a clean left alone are not drawn at all; the form's
// fields are compared by value rather than laid out.
TEST(PDFWildFiles, SlowPagesAndCostlyFormsEndWithinTheBudget) {
    const QString timedOut = QStringLiteral("could not be verified in time");
    for (const char* name : {"pdf/slow-pages.pdf", "pdf/need-appearances.pdf"}) {
        SCOPED_TRACE(name);
        const QByteArray pdf = readFixture(QLatin1StringView(name));
        ASSERT_FALSE(pdf.isEmpty());
        try {
            const KelvoEngine::Product product = clean(pdf);
            EXPECT_TRUE(product.verification.passed()) << product.verification.summary().toStdString();
        } catch (const EngineError& error) {
            EXPECT_TRUE(error.localizedDescription().contains(timedOut)) << error.localizedDescription().toStdString();
        }
    }
    // The loader's thumbnail draws the form without its fields too.
    EXPECT_FALSE(PDFInspection::thumbnail(readFixture("pdf/need-appearances.pdf"), 256).isNull());
}

} // namespace
} // namespace moltra
