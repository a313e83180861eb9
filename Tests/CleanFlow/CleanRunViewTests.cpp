// The run screens as widgets, over runs the tests drive, in a bare dialog as the shell shows them;
// and the review task with a fake requester, the harness's fixed clock and a pause the test ends.

#include "Moltra/App/Announcer.h"
#include "Moltra/App/Components/ElidedLabel.h"
#include "Moltra/App/Components/PlainText.h"
#include "Moltra/App/Components/Theme.h"
#include "Moltra/CleanFlow/CleanProgressView.h"
#include "Moltra/CleanFlow/CleanResultsView.h"
#include "Moltra/CleanFlow/CleanRunView.h"
#include "Moltra/CleanFlow/OutcomeListModel.h"
#include "Moltra/CleanFlow/OutcomeListView.h"
#include "Moltra/CleanFlow/OutcomeRow.h"
#include "Moltra/CleanFlow/SummaryHeader.h"
#include "Moltra/Platform/ReviewRequester.h"

#include "App/AppTestSupport.h"
#include "CleanFlow/RunOutcomeTestSupport.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QCoro/QCoroTimer>
#include <QDialog>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace moltra;
using namespace moltra::test_support;
using namespace std::chrono_literals;

namespace {

using Status = KelvoOutcome::Status;

class RecordingAnnouncer : public Announcer {
public:
    void announce(const QString& text, QWidget* target) override {
        texts.append(text);
        targets.append(target);
    }
    QStringList texts;
    QList<QPointer<QWidget>> targets;
};

// Records each request and whether "reviewLastAskedAt" was stored when it came.
class RecordingRequester : public ReviewRequester {
public:
    explicit RecordingRequester(UserDefaults& defaults, bool available = true)
        : defaults_(defaults), available_(available) {}
    bool isAvailable() const override { return available_; }
    void requestReview() override {
        ++requests;
        dateStoredFirst = defaults_.date(ReviewPrompter::lastAskedAtKey).has_value();
    }
    int requests = 0;
    bool dateStoredFirst = false;

private:
    UserDefaults& defaults_;
    bool available_;
};

// A pause that ends when the test fires its timer.
QCoro::Task<> untilFired(QPointer<QTimer> timer) {
    if (timer)
        co_await *timer;
}

// Five cleaned, verified files: enough for a first request.
QList<KelvoOutcome> fiveVerified() {
    QList<KelvoOutcome> outcomes;
    for (int i = 0; i < 5; ++i)
        outcomes.append(cleanedOutcome(QStringLiteral("IMG_%1.jpg").arg(i), 5000, 4000, 2));
    return outcomes;
}

std::shared_ptr<CleanRun> runOf(qint64 total, QList<KelvoOutcome> outcomes, bool finished) {
    auto run = std::make_shared<CleanRun>(total);
    run->setOutcomes(std::move(outcomes));
    run->setIsFinished(finished);
    return run;
}

class CleanRunViewWidget : public ::testing::Test {
protected:
    CleanRunViewWidget() : announcer(std::make_shared<RecordingAnnouncer>()) {}

    CleanRunView::Services services(CleanResultsView::Delay delay = instant) {
        return {announcer, requester, std::move(delay)};
    }
    static QCoro::Task<> instantPause(std::chrono::milliseconds) { co_return; }
    static inline const CleanResultsView::Delay instant = &instantPause;

    // A new dialog holding a new view of `run`, as the shell opens one for the route.
    void open(std::shared_ptr<CleanRun> run, CleanRunView::Services with, QSize size = {520, 640}) {
        dialog = std::make_unique<QDialog>();
        view = new CleanRunView(h.model, std::move(run), std::move(with));
        auto* layout = new QVBoxLayout(dialog.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
        dialog->resize(size);
        dialog->show();
        QApplication::setActiveWindow(dialog.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    }
    void open(std::shared_ptr<CleanRun> run) { open(std::move(run), services()); }

    QWidget* focused() const { return QApplication::focusWidget(); }
    void press(Qt::Key key) const { QTest::keyClick(QApplication::focusWidget(), key); }
    // A list's rows, top first: an outcome's name, or a section's header in brackets.
    static QStringList rowsOf(OutcomeListView* list) {
        QStringList rows;
        const OutcomeListModel* model = list->outcomes();
        for (int row = 0; row < model->rowCount(); ++row) {
            const KelvoOutcome* outcome = model->outcomeAt(row);
            rows.append(outcome ? outcome->sourceName : u'[' + model->index(row, 0).data().toString() + u']');
        }
        return rows;
    }
    static QModelIndex rowNamed(OutcomeListView* list, const QString& name) {
        for (int row = 0; row < list->model()->rowCount(); ++row)
            if (const KelvoOutcome* outcome = list->outcomes()->outcomeAt(row); outcome && outcome->sourceName == name)
                return list->model()->index(row, 0);
        return {};
    }
    static OutcomeRow::Geometry geometryOf(OutcomeListView* list, const QModelIndex& index) {
        return list->row()->geometry(*list->outcomes(), index.row(), list->visualRect(index), Qt::LeftToRight);
    }
    static QList<QUrl> clipboardURLs() {
        const QMimeData* data = QApplication::clipboard()->mimeData();
        return data ? data->urls() : QList<QUrl>();
    }

    ModelHarness h;
    std::shared_ptr<RecordingAnnouncer> announcer;
    std::shared_ptr<RecordingRequester> requester = std::make_shared<RecordingRequester>(*h.defaults);
    std::unique_ptr<QDialog> dialog;
    CleanRunView* view = nullptr;
};

} // namespace

TEST_F(CleanRunViewWidget, ProgressListsTheNewestFirstAndCountsWithTheFileName) {
    auto run = runOf(10, {}, false);
    open(run);
    CleanProgressView* progress = view->progressView();
    ASSERT_TRUE(progress);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Cleaning"));
    EXPECT_EQ(progress->progressBar()->accessibleName(), QStringLiteral("Cleaning"));

    run->appendOutcome(cleanedOutcome("first.jpg", 10, 5, 1));
    run->appendOutcome(outcomeWith("second.dng", Status::skipped("Camera RAW files are left as they are.")));
    run->appendOutcome(outcomeWith("third.jpg", Status::failed("The file is damaged.")));
    const QString longName =
        QStringLiteral("IMG_20240412_holiday_at_the_lake_with_everyone_%1.jpg").arg(QString(60, 'x'));
    run->setCurrentFileName(longName);

    OutcomeListView* list = progress->list();
    EXPECT_EQ(rowsOf(list), QStringList({"third.jpg", "second.dng", "first.jpg"}));
    // No detail while the run goes: no reasons, nothing to copy.
    for (int row = 0; row < 3; ++row) {
        const QModelIndex index = list->model()->index(row, 0);
        EXPECT_TRUE(geometryOf(list, index).reason.isNull()) << row;
        EXPECT_TRUE(list->copyRect(index).isNull()) << row;
        EXPECT_FALSE(list->copyFile(index));
    }
    EXPECT_EQ(rowNamed(list, "third.jpg").data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("\u2068third.jpg\u2069, Failed"));
    // The count follows within a moment, however fast outcomes come.
    EXPECT_TRUE(QTest::qWaitFor([&] { return progress->countLabel()->text() == QStringLiteral("3 of 10"); }));
    EXPECT_EQ(progress->progressBar()->value(), 300);
    ElidedLabel* name = progress->fileNameLabel();
    EXPECT_TRUE(name->isVisible());
    EXPECT_EQ(name->fullText(), displayText(longName));
    ASSERT_TRUE(name->isElided());
    EXPECT_TRUE(name->text().startsWith(QStringLiteral("\u2068IMG_2024"))) << name->text().toStdString();
    EXPECT_TRUE(name->text().endsWith(QStringLiteral("x.jpg\u2069"))) << name->text().toStdString();

    run->setCurrentFileName(std::nullopt);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !name->isVisible(); }));
    EXPECT_EQ(progress->countLabel()->text(), QStringLiteral("3 of 10"));

    // A run of no files is complete from the start.
    open(runOf(0, {}, false));
    EXPECT_EQ(view->progressView()->progressBar()->value(), view->progressView()->progressBar()->maximum());
    EXPECT_EQ(view->progressView()->countLabel()->text(), QStringLiteral("0 of 0"));
}

TEST_F(CleanRunViewWidget, TheDialogOpensOnStopAndEscStopsTheRunWithoutClosingIt) {
    // A real run: the harness's files cannot be read, so each ends failed.
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        h.add(name, snapshotWith({field("exif.gps.latitude", MetadataCategory::location)}));
    ASSERT_TRUE(h.settle());
    h.model.beginClean();
    const std::shared_ptr<CleanRun> run = h.model.coordinator().activeRun();
    ASSERT_TRUE(run && !run->isFinished());
    open(run);
    QPushButton* stop = view->progressView()->stopButton();
    EXPECT_EQ(stop->palette().color(QPalette::ButtonText), Theme::color(Theme::Color::red, stop->palette()));
    EXPECT_EQ(focused(), stop);

    // Esc from anywhere in the dialog is Stop; the dialog stays until the run has ended.
    press(Qt::Key_Tab);
    EXPECT_NE(focused(), stop);
    press(Qt::Key_Escape);
    EXPECT_TRUE(run->wasCancelled());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(view->isDismissible());
    EXPECT_TRUE(run->isFinished() || stop->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return run->isFinished(); }, 60000));
    EXPECT_LT(run->outcomes().size(), 3);
    ASSERT_TRUE(view->resultsView());
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Results"));

    // The results screen goes as any sheet does.
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());

    // Space on Stop stops too.
    h.model.beginClean();
    const std::shared_ptr<CleanRun> second = h.model.coordinator().activeRun();
    ASSERT_TRUE(second);
    open(second);
    ASSERT_EQ(focused(), view->progressView()->stopButton());
    press(Qt::Key_Space);
    EXPECT_TRUE(second->wasCancelled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return second->isFinished(); }, 60000));
}

TEST_F(CleanRunViewWidget, StopStaysEnabledUntilTheRunReportsItsEnd) {
    auto run = runOf(4, {cleanedOutcome("a.jpg", 10, 5, 1)}, false);
    open(run);
    QPushButton* stop = view->progressView()->stopButton();
    stop->click();
    EXPECT_TRUE(stop->isEnabled());
    EXPECT_TRUE(view->progressView()->isVisible());
}

TEST_F(CleanRunViewWidget, SwitchesWhenTheRunFinishesAndAnnouncesTheSummaryOnce) {
    auto run = runOf(2, {cleanedOutcome("a.jpg", 10, 5, 1)}, false);
    open(run);
    EXPECT_FALSE(view->resultsView());
    run->appendOutcome(outcomeWith("b.jpg", Status::failed("The file is damaged.")));
    EXPECT_TRUE(announcer->texts.isEmpty());

    run->setIsFinished(true);
    CleanResultsView* results = view->resultsView();
    ASSERT_TRUE(results);
    EXPECT_TRUE(results->isVisible());
    EXPECT_EQ(announcer->texts, QStringList{run->summary()});
    QLabel* summary = results->summaryHeader()->summaryLabel();
    EXPECT_EQ(announcer->targets.value(0), summary);
    EXPECT_EQ(summary->accessibleName(), QStringLiteral("1 cleaned and 1 failed."));

    // A change back and forth announces nothing more.
    run->setIsFinished(false);
    run->setIsFinished(true);
    EXPECT_EQ(announcer->texts.size(), 1);
    EXPECT_EQ(view->resultsView(), results);

    // A stopped run is announced as stopped, with what it did.
    auto stopped = runOf(5, {cleanedOutcome("a.jpg", 10, 5, 1)}, false);
    open(stopped);
    stopped->setWasCancelled(true);
    stopped->setIsFinished(true);
    EXPECT_EQ(announcer->texts.value(1), QStringLiteral("Stopped after 1 of 5 files. 1 cleaned."));

    // The build's announcer reads the summary by giving it the focus.
    auto real = runOf(1, {cleanedOutcome("a.jpg", 10, 5, 1)}, false);
    open(real, {Announcer::makeDefault(), requester, instant});
    real->setIsFinished(true);
    EXPECT_EQ(focused(), view->resultsView()->summaryHeader()->summaryLabel());

    // Finished before it was shown: the results at once, and nothing announced.
    announcer->texts.clear();
    open(runOf(1, {cleanedOutcome("a.jpg", 10, 5, 1)}, true));
    EXPECT_TRUE(view->resultsView());
    EXPECT_FALSE(view->progressView());
    EXPECT_TRUE(announcer->texts.isEmpty());
}

TEST_F(CleanRunViewWidget, ResultsListProblemsAndDoneWithReasonsAndCopyControls) {
    KelvoOutcome toPictures = cleanedOutcome("to-pictures.jpg", 900, 800, 1);
    toPictures.outputURL.reset();
    KelvoOutcome raw = outcomeWith("photo.dng", Status::skipped("Camera RAW files are left as they are."));
    raw.before = sizedSnapshot(9000);
    auto run = runOf(5,
                     {cleanedOutcome("a.jpg", 3'000'000, 1'000'000, 4), raw,
                      outcomeWith("b.jpg", Status::failed("The file is damaged.")), toPictures,
                      outcomeWith("c.jpg", Status::cancelled())},
                     true);
    open(run);
    CleanResultsView* results = view->resultsView();
    ASSERT_TRUE(results);
    OutcomeListView* list = results->list();
    QAbstractItemModelTester tester(list->model(), QAbstractItemModelTester::FailureReportingMode::Warning);
    EXPECT_EQ(rowsOf(list), QStringList({"[Needs your attention]", "photo.dng", "b.jpg", "c.jpg", "[Done]", "a.jpg",
                                         "to-pictures.jpg"}));

    // Reasons for the skipped and the failed file, read with the row; none for a cancelled one.
    for (const auto& [name, reason] : {std::pair{"photo.dng", "Camera RAW files are left as they are."},
                                       std::pair{"b.jpg", "The file is damaged."}}) {
        const QModelIndex index = rowNamed(list, name);
        EXPECT_FALSE(geometryOf(list, index).reason.isNull()) << name;
        EXPECT_TRUE(index.data(Qt::AccessibleTextRole).toString().endsWith(u'\u2068' + QString(reason) + u'\u2069'))
            << index.data(Qt::AccessibleTextRole).toString().toStdString();
        EXPECT_TRUE(list->copyRect(index).isNull()) << name;
    }
    EXPECT_TRUE(geometryOf(list, rowNamed(list, "c.jpg")).reason.isNull());

    // A screen reader finds the list named, one cell per row, each read whole.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(list);
    ASSERT_TRUE(accessible && accessible->tableInterface());
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Files of this run"));
    EXPECT_EQ(accessible->tableInterface()->rowCount(), 7);
    QAccessibleInterface* failed = accessible->tableInterface()->cellAt(rowNamed(list, "b.jpg").row(), 0);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->text(QAccessible::Name),
              QStringLiteral("\u2068b.jpg\u2069, Failed, \u2068The file is damaged.\u2069"));

    // Only a file written to a folder can be copied: a click on its control, or Return or Space on
    // its row, puts it on the clipboard; Return is the list's there, not the dialog's.
    const QModelIndex cleaned = rowNamed(list, "a.jpg");
    const QRect copy = list->copyRect(cleaned);
    ASSERT_FALSE(copy.isNull());
    EXPECT_GE(copy.width(), 28);
    EXPECT_GE(copy.height(), 28);
    EXPECT_TRUE(list->visualRect(cleaned).contains(copy));
    EXPECT_EQ(cleaned.data(Qt::AccessibleDescriptionRole).toString(),
              QStringLiteral("Copy cleaned file \u2068a.jpg\u2069"));
    EXPECT_TRUE(list->copyRect(rowNamed(list, "to-pictures.jpg")).isNull());
    QApplication::clipboard()->clear();
    list->scrollTo(cleaned);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->copyRect(cleaned).center());
    EXPECT_EQ(clipboardURLs(), QList<QUrl>{*run->outcomes()[0].outputURL});
    QApplication::clipboard()->clear();
    list->setFocus();
    list->setCurrentIndex(cleaned);
    press(Qt::Key_Return);
    EXPECT_EQ(clipboardURLs(), QList<QUrl>{*run->outcomes()[0].outputURL});
    EXPECT_TRUE(dialog->isVisible());

    QWidget* verified = results->findChild<QWidget*>(QStringLiteral("verification-summary"));
    ASSERT_TRUE(verified);
    EXPECT_TRUE(verified->isVisible());
    EXPECT_TRUE(results->findChild<QLabel*>(QStringLiteral("results-bytes-removed"))->isVisible());

    // Only already-clean files without reports: no problems, no verified or lossless line.
    KelvoOutcome clean = outcomeWith("d.jpg", Status::nothingToRemove());
    open(runOf(1, {clean}, true));
    results = view->resultsView();
    EXPECT_EQ(rowsOf(results->list()), QStringList({"[Done]", "d.jpg"}));
    EXPECT_FALSE(results->findChild<QWidget*>(QStringLiteral("verification-summary"))->isVisible());
    EXPECT_FALSE(results->findChild<QWidget*>(QStringLiteral("lossless-summary"))->isVisible());
    EXPECT_FALSE(results->findChild<QLabel*>(QStringLiteral("results-bytes-removed"))->isVisible());

    // Nothing but failures: no "Done" section.
    open(runOf(1, {outcomeWith("e.jpg", Status::failed("x"))}, true));
    EXPECT_EQ(rowsOf(view->resultsView()->list()), QStringList({"[Needs your attention]", "e.jpg"}));
}

// However many files a run had, the keyboard reaches the list once, moves between its files
// with the arrows (past the section headers), and goes on to Done.
TEST_F(CleanRunViewWidget, TabReachesTheListOnceAndTheArrowsMoveBetweenItsFiles) {
    QList<KelvoOutcome> outcomes{outcomeWith("bad.jpg", Status::failed("x"))};
    for (int i = 0; i < 2000; ++i)
        outcomes.append(cleanedOutcome(QStringLiteral("IMG_%1.jpg").arg(i, 4, 10, QLatin1Char('0')), 10, 5, 1));
    auto run = runOf(outcomes.size(), {}, false);
    open(run, {Announcer::makeDefault(), requester, instant});
    run->setOutcomes(outcomes);
    run->setIsFinished(true);
    CleanResultsView* results = view->resultsView();
    ASSERT_EQ(focused(), results->summaryHeader()->summaryLabel());
    OutcomeListView* list = results->list();
    press(Qt::Key_Tab);
    ASSERT_EQ(focused(), list);
    EXPECT_EQ(list->currentIndex(), rowNamed(list, "bad.jpg"));
    press(Qt::Key_Down);
    EXPECT_EQ(list->currentIndex(), rowNamed(list, "IMG_0000.jpg"));
    press(Qt::Key_End);
    const QModelIndex last = rowNamed(list, "IMG_1999.jpg");
    EXPECT_EQ(list->currentIndex(), last);
    // The row the keyboard is on is scrolled into sight.
    EXPECT_TRUE(list->viewport()->rect().contains(list->visualRect(last)));
    press(Qt::Key_Home);
    EXPECT_EQ(list->currentIndex(), rowNamed(list, "bad.jpg"));
    press(Qt::Key_Tab);
    EXPECT_EQ(focused(), results->doneButton());
    // No widget stands for a row.
    EXPECT_LT(list->findChildren<QWidget*>().size(), 40);

    h.model.setRoute(AppModel::Route::run);
    press(Qt::Key_Space);
    EXPECT_EQ(h.model.route(), std::nullopt);
    EXPECT_FALSE(dialog->isVisible());
}

// --- The review task ---------------------------------------------------------------------------

TEST_F(CleanRunViewWidget, ReviewTaskRecordsFirstThenStoresTheDateBeforeRequesting) {
    ReviewPrompter& prompter = h.model.reviewPrompter();
    const auto cancelled = std::make_shared<bool>(false);

    // A run with a failure: recorded, then nothing asked, nothing stored.
    auto mixed = runOf(2, {cleanedOutcome("a.jpg", 10, 5, 1), outcomeWith("b.jpg", Status::failed("x"))}, true);
    QCoro::waitFor(CleanResultsView::reviewPromptTask(&h.model, mixed, requester, instant, cancelled));
    EXPECT_EQ(prompter.lifetimeFilesCleaned(), 1);
    EXPECT_EQ(requester->requests, 0);
    EXPECT_FALSE(h.defaults->text(ReviewPrompter::lastAskedAtKey));

    // Five verified files: the date, then the request.
    auto good = runOf(5, fiveVerified(), true);
    QCoro::waitFor(CleanResultsView::reviewPromptTask(&h.model, good, requester, instant, cancelled));
    EXPECT_EQ(prompter.lifetimeFilesCleaned(), 6);
    EXPECT_EQ(requester->requests, 1);
    EXPECT_TRUE(requester->dateStoredFirst);
    EXPECT_EQ(h.defaults->date(ReviewPrompter::lastAskedAtKey), fixedNow());

    // The build's requester asks nothing and stores nothing, but the run still counts.
    h.defaults->remove(ReviewPrompter::lastAskedAtKey);
    int pauses = 0;
    auto counting = [&pauses](std::chrono::milliseconds) -> QCoro::Task<> {
        ++pauses;
        return instantPause(0ms);
    };
    auto another = runOf(5, fiveVerified(), true);
    QCoro::waitFor(CleanResultsView::reviewPromptTask(&h.model, another, ReviewRequester::makeBuildRequester(),
                                                      counting, cancelled));
    EXPECT_EQ(prompter.lifetimeFilesCleaned(), 11);
    EXPECT_EQ(pauses, 0);
    EXPECT_FALSE(h.defaults->text(ReviewPrompter::lastAskedAtKey));

    // shouldAsk false (asked a day ago): no pause, no write.
    const QDateTime yesterday = fixedNow().addDays(-1);
    h.defaults->setDate(ReviewPrompter::lastAskedAtKey, yesterday);
    auto third = runOf(5, fiveVerified(), true);
    QCoro::waitFor(CleanResultsView::reviewPromptTask(&h.model, third, requester, counting, cancelled));
    EXPECT_EQ(pauses, 0);
    EXPECT_EQ(requester->requests, 1);
    EXPECT_EQ(h.defaults->date(ReviewPrompter::lastAskedAtKey), yesterday);
}

TEST_F(CleanRunViewWidget, DoneDuringThePauseRecordsTheRunButAsksNothing) {
    QTimer pause;
    pause.setSingleShot(true);
    pause.start(24h);
    auto run = runOf(5, fiveVerified(), true);
    h.model.setRoute(AppModel::Route::run);
    open(run, services([timer = QPointer<QTimer>(&pause)](std::chrono::milliseconds) { return untilFired(timer); }));
    QApplication::processEvents();
    EXPECT_EQ(h.model.reviewPrompter().lifetimeFilesCleaned(), 5);

    view->resultsView()->doneButton()->click();
    EXPECT_EQ(h.model.route(), std::nullopt);
    pause.start(0ms);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pause.isActive(); }));
    QApplication::processEvents();
    EXPECT_EQ(requester->requests, 0);
    EXPECT_FALSE(h.defaults->text(ReviewPrompter::lastAskedAtKey));
}

TEST_F(CleanRunViewWidget, ResultsShownTwiceForOneRunCountItsFilesOnce) {
    auto run = runOf(2, {cleanedOutcome("a.jpg", 10, 5, 1), cleanedOutcome("b.jpg", 10, 5, 1)}, true);
    open(run);
    QApplication::processEvents();
    EXPECT_EQ(h.model.reviewPrompter().lifetimeFilesCleaned(), 2);
    open(run); // the route set to `run` again
    QApplication::processEvents();
    EXPECT_EQ(h.model.reviewPrompter().lifetimeFilesCleaned(), 2);
    EXPECT_EQ(h.defaults->integer(ReviewPrompter::lifetimeFilesCleanedKey), 2);
}
