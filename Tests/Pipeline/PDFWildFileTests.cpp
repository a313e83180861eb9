// PDFs shaped like files people have: one object named from tens of thousands of places, page
// content in the filters old writers use, forms filled in and saved again, signatures, values
// nested past what a reader accepts, and pages or forms that are slow to draw. Each is read,
// cleaned and checked the way a run does it.

#include "Moltra/PDF/PDFInspection.h"
#include "Moltra/Pipeline/KelvoEngine.h"
#include "Moltra/Pipeline/KelvoPlan.h"

#include "PDF/PDFTestSupport.h"
#include "Support/ManyReferencesPDFs.h"
#include "Support/Support.h"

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
        {"an appearance dictionary naming a 1 MB object 60,000 times",
         test_support::appearanceNamingOneObject(60000)},
        // Ten times the 2,000 objects of the file that was found, so that reading the string once
        // per object would pass ctest's timeout here too.
        {"20,000 unreferenced objects whose /Subtype names a 1 MB string",
         test_support::subtypesNamingOneString(20000)},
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

} // namespace
} // namespace moltra
