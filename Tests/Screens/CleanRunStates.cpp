// Screen states of the run dialog: a run halfway through, and the results of a run with a failed
// file, a skipped camera RAW file and two cleaned ones. Runs are built by hand, in the dialog the
// shell puts the view in, over a model of their own.

#include "Moltra/CleanFlow/CleanRunView.h"
#include "Moltra/Model/RemovalCapability.h"

#include "App/AppTestSupport.h"
#include "CleanFlow/RunOutcomeTestSupport.h"
#include "Screens/ScreenStates.h"
#include "Support/Support.h"

#include <QDialog>
#include <QVBoxLayout>

namespace moltra::screens {
namespace {

using namespace test_support;
using Status = KelvoOutcome::Status;

// A dialog that owns the model its view shows, and lets the view go first.
class RunDialog : public QDialog {
public:
    explicit RunDialog(std::shared_ptr<CleanRun> run) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new CleanRunView(harness.model, std::move(run)));
    }
    ~RunDialog() override { qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly)); }

    test_support::ModelHarness harness;
};

KelvoOutcome rawSkipped() {
    // The fixture's own name and size, as a run over it reports them.
    KelvoOutcome outcome = outcomeWith(fileName(QStringLiteral("photo.dng")),
                                       Status::skipped(explanation(RemovalCapability::protectedFormat)));
    outcome.before = sizedSnapshot(readFixture("image/photo.dng").size());
    return outcome;
}

QWidget* progress() {
    auto run = std::make_shared<CleanRun>(10);
    run->appendOutcome(cleanedOutcome(fileName(QStringLiteral("IMG_0042.jpg")), 3'481'220, 3'442'001, 14));
    run->appendOutcome(
        cleanedOutcome(fileName(QStringLiteral("scan.webp")), 812'400, 790'112, 3, KelvoStrategy::reencode));
    run->appendOutcome(rawSkipped());
    run->appendOutcome(
        outcomeWith(fileName(QStringLiteral("holiday-video-with-a-rather-long-name-from-the-camera.mov")),
                    Status::failed(QStringLiteral("The file ends before its last box."))));
    run->setCurrentFileName(
        fileName(QStringLiteral("IMG_20240412_183011_lake_shore_with_everyone_before_dinner_panorama_final.heic")));
    return new RunDialog(run);
}

QWidget* results() {
    auto run = std::make_shared<CleanRun>(4);
    run->appendOutcome(cleanedOutcome(fileName(QStringLiteral("IMG_0042.jpg")), 3'481'220, 3'442'001, 14));
    run->appendOutcome(rawSkipped());
    run->appendOutcome(
        outcomeWith(fileName(QStringLiteral("holiday-video-with-a-rather-long-name-from-the-camera.mov")),
                    Status::failed(QStringLiteral("The file ends before its last box."))));
    run->appendOutcome(
        cleanedOutcome(fileName(QStringLiteral("Family_Reunion_2023_Grandmas_Garden_Group_Photo_Edited.jpg")),
                       5'120'000, 5'108'300, 6));
    run->setIsFinished(true);
    return new RunDialog(run);
}

const bool registered = registerStates({
    {QStringLiteral("run-progress"),
     {520, 560},
     &progress,
     {QStringLiteral("run-progress"), QStringLiteral("run-count"), QStringLiteral("run-file-name"),
      QStringLiteral("run-stop")}},
    {QStringLiteral("run-results"),
     {520, 720},
     &results,
     {QStringLiteral("results-summary"), QStringLiteral("verification-summary"), QStringLiteral("lossless-summary"),
      QStringLiteral("results-problems"), QStringLiteral("results-done-list"), QStringLiteral("results-done")}},
    // A narrow dialog: names wrap and the metrics stack rather than being cut.
    {QStringLiteral("run-results-narrow"),
     {300, 900},
     &results,
     {QStringLiteral("results-summary"), QStringLiteral("results-done")}},
});

} // namespace
} // namespace moltra::screens
