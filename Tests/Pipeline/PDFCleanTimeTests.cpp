// A PDF clean ends in bounded time, whatever the file: streams without a length that qpdf would look
// for past every other object are read only where the document reaches them, so a run cleans such
// a file and goes on to the next; a rebuild still reading at its deadline fails, naming it.

#include "Moltra/Pipeline/CleanCoordinator.h"
#include "Moltra/Pipeline/KelvoEngine.h"
#include "Support/FileTestSupport.h"
#include "Support/LengthlessStreamPDFs.h"
#include "Support/Support.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace moltra {
namespace {

using namespace test_support;
using EngineError = KelvoEngine::EngineError;

// Cleans the files `names` of `dir` for sharing, alongside their originals, and expects every one
// cleaned.
void expectAllCleaned(const QTemporaryDir& dir, const QStringList& names) {
    QList<std::shared_ptr<MediaItem>> items;
    for (const QString& name : names)
        items.append(std::make_shared<MediaItem>(MediaSource::file(QUrl::fromLocalFile(dir.filePath(name))), name));
    CleanCoordinator coordinator;
    const std::shared_ptr<CleanRun> run = coordinator.start(items, {plan(KelvoPlan::Preset::shareSafely),
                                                                    ExportDestination::alongsideOriginal(" (cleaned)"),
                                                                    KelvoEngine::Options{false, 0.95}});
    if (!run->isFinished()) {
        QSignalSpy finished(run.get(), &CleanRun::isFinishedChanged);
        ASSERT_TRUE(finished.wait(280'000));
    }
    ASSERT_EQ(run->outcomes().size(), names.size());
    for (const KelvoOutcome& outcome : run->outcomes())
        EXPECT_EQ(outcome.status, KelvoOutcome::Status::cleaned()) << outcome.status.reason.toStdString();
}

// A rebuilt PDF whose document information no longer names the author.
void expectRebuiltWithoutAuthor(const QByteArray& cleaned) {
    const MetadataSnapshot after = KelvoEngine::snapshot(cleaned, ContainerKind::pdf);
    EXPECT_EQ(after.capability, RemovalCapability::rebuilt);
    for (const MetadataField& field : after.fields)
        EXPECT_NE(field.identifier, "pdf.info.Author");
}

TEST(PDFCleanTime, StreamsSharingOneEndNobodyNamesAreCleanedAndTheRunGoesOn) {
    QTemporaryDir dir;
    // 100,000 objects (4 MB; ../shared/repro/gen-pdf-shared-endstream.py's shape): qpdf reading each
    // before it writes took minutes at 64,000, and this many would hold the run for most of an hour.
    ASSERT_TRUE(writeFile(dir.filePath("streams.pdf"), lengthlessStreams(LengthlessStreams::unreached, 100000)));
    ASSERT_TRUE(writeFile(dir.filePath("after.pdf"), readFixture("pdf/revisions.pdf")));
    ASSERT_TRUE(writeFile(dir.filePath("photo.jpg"), readFixture("image/photo.jpg")));
    ASSERT_NO_FATAL_FAILURE(expectAllCleaned(dir, {"streams.pdf", "after.pdf", "photo.jpg"}));
    // The author is gone from the document information; none of the streams is written.
    const QByteArray cleaned = fileContents(dir.filePath("streams (cleaned).pdf"));
    ASSERT_FALSE(cleaned.isEmpty());
    EXPECT_FALSE(cleaned.contains("stream"));
    expectRebuiltWithoutAuthor(cleaned);
}

// The reproducer's own bytes, as ../shared/repro/gen-pdf-shared-endstream.py writes them: 64,000
// objects and a trailer without /Size.
TEST(PDFCleanTime, TheReproducersStreamsWithoutASizeInTheTrailerAreCleanedAndTheRunGoesOn) {
    QByteArray file = lengthlessStreams(LengthlessStreams::unreached, 64000);
    const QByteArray trailer = "trailer\n<< /Size 64001 /Root 1 0 R /Info 1 0 R >>";
    ASSERT_TRUE(file.contains(trailer));
    file.replace(trailer, "trailer\n<< /Root 1 0 R /Info 1 0 R >>");
    QTemporaryDir dir;
    ASSERT_TRUE(writeFile(dir.filePath("streams.pdf"), file));
    ASSERT_TRUE(writeFile(dir.filePath("photo.jpg"), readFixture("image/photo.jpg")));
    ASSERT_NO_FATAL_FAILURE(expectAllCleaned(dir, {"streams.pdf", "photo.jpg"}));
    expectRebuiltWithoutAuthor(fileContents(dir.filePath("streams (cleaned).pdf")));
}

TEST(PDFCleanTime, ARebuildStillReadingAtItsDeadlineFailsNamingIt) {
    // 16,000 streams the catalog names, each without a length: qpdf reads its whole table again to
    // place each one, seconds in all; the rebuild is given a tenth of a second.
    const QByteArray file = lengthlessStreams(LengthlessStreams::reachedEachEnded, 16000);
    MetadataSnapshot before;
    before.kind = ContainerKind::pdf;
    before.capability = RemovalCapability::rebuilt;
    const KelvoPlan everything = plan(KelvoPlan::Preset::everything);
    const std::optional<EngineError> error = thrownError<EngineError>([&] {
        KelvoEngine::rebuildPDF(file, before, {QStringLiteral("pdf.info.Author")}, everything.categories,
                                everything.fieldOverrides, QDeadlineTimer(100));
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, EngineError::rewriteFailed(EngineError::Detail::pdfRebuildTimedOut));
    EXPECT_EQ(error->localizedDescription(),
              "The file could not be rewritten: the PDF could not be rebuilt within 60 seconds, so it was stopped");
}

} // namespace
} // namespace moltra
