// Screen states of the run dialog: a run halfway through, and the results of a run with a failed
// file, a skipped camera RAW file and two cleaned ones. Runs are built by hand, in the dialog the
// shell puts the view in, over a model of their own.

#include "Moltra/CleanFlow/CleanRunView.h"
#include "Moltra/CleanFlow/OutcomeListView.h"
#include "Moltra/Model/RemovalCapability.h"

#include "App/AppTestSupport.h"
#include "CleanFlow/RunOutcomeTestSupport.h"
#include "Screens/ScreenStates.h"
#include "Support/Support.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>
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

// Outcomes as a long run makes them: mostly cleaned photos, now and then one already clean, a
// camera RAW file skipped, a file that failed, a re-encoded one; some names long enough to wrap.
KelvoOutcome manyOutcome(int i) {
    const QString name = i % 97 == 5 ? QStringLiteral("IMG_%1_holiday_at_the_lake_with_everyone_panorama.jpg").arg(i)
                                     : QStringLiteral("IMG_%1.jpg").arg(i, 5, 10, QLatin1Char('0'));
    if (i % 211 == 7)
        return outcomeWith(fileName(name), Status::failed(QStringLiteral("The file ends before its last segment.")));
    if (i % 157 == 3) {
        KelvoOutcome raw = rawSkipped();
        raw.sourceName = fileName(QStringLiteral("DSC_%1.dng").arg(i, 5, 10, QLatin1Char('0')));
        return raw;
    }
    if (i % 13 == 4) {
        KelvoOutcome clean = outcomeWith(fileName(name), Status::nothingToRemove());
        clean.before = clean.after = sizedSnapshot(2'100'000 + i);
        return clean;
    }
    return cleanedOutcome(fileName(name), 3'481'220 + i * 31, 3'442'001 + i * 29, 6 + i % 9,
                          i % 61 == 9 ? KelvoStrategy::reencode : KelvoStrategy::containerSurgery);
}

// 2,400 of 10,000 files done, the newest on top.
QWidget* progressMany() {
    auto run = std::make_shared<CleanRun>(10000);
    QList<KelvoOutcome> outcomes;
    for (int i = 0; i < 2400; ++i)
        outcomes.append(manyOutcome(i));
    run->setOutcomes(std::move(outcomes));
    run->setCurrentFileName(fileName(QStringLiteral("IMG_02400.jpg")));
    return new RunDialog(run);
}

// The results of 10,000 files, read from the top, and scrolled to the middle with the keyboard on
// a row of the "Done" section.
QWidget* resultsMany(bool scrolled) {
    auto run = std::make_shared<CleanRun>(10000);
    QList<KelvoOutcome> outcomes;
    for (int i = 0; i < 10000; ++i)
        outcomes.append(manyOutcome(i));
    run->setOutcomes(std::move(outcomes));
    run->setIsFinished(true);
    auto* dialog = new RunDialog(run);
    if (scrolled) {
        auto* list = dialog->findChild<OutcomeListView*>(QStringLiteral("results-list"));
        QTimer::singleShot(0, list, [list] {
            const QModelIndex middle = list->model()->index(5000, 0);
            QApplication::setActiveWindow(list->window());
            list->setFocus();
            list->setCurrentIndex(middle);
            list->scrollTo(middle, QAbstractItemView::PositionAtCenter);
        });
    }
    return dialog;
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
      QStringLiteral("results-list"), QStringLiteral("results-done")}},
    // A narrow dialog: names wrap and the metrics stack rather than being cut.
    {QStringLiteral("run-results-narrow"),
     {300, 900},
     &results,
     {QStringLiteral("results-summary"), QStringLiteral("results-done")}},
    {QStringLiteral("run-progress-many"),
     {520, 560},
     &progressMany,
     {QStringLiteral("run-progress"), QStringLiteral("run-count"), QStringLiteral("run-outcomes"),
      QStringLiteral("run-stop")}},
    {QStringLiteral("run-results-many"),
     {520, 720},
     [] { return resultsMany(false); },
     {QStringLiteral("results-summary"), QStringLiteral("results-list"), QStringLiteral("results-done")}},
    {QStringLiteral("run-results-many-scrolled"),
     {520, 720},
     [] { return resultsMany(true); },
     {QStringLiteral("results-list"), QStringLiteral("results-done")}},
});

} // namespace
} // namespace moltra::screens
