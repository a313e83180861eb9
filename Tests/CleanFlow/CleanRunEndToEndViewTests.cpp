// A run through the real pipeline, watched by the run screens: two photos with GPS cleaned beside
// themselves, the results read back, the outputs read by exiftool.

#include "Moltra/App/Components/SymbolView.h"
#include "Moltra/CleanFlow/CleanProgressView.h"
#include "Moltra/CleanFlow/CleanResultsView.h"
#include "Moltra/CleanFlow/CleanRunView.h"
#include "Moltra/CleanFlow/OutcomeRow.h"
#include "Moltra/CleanFlow/SummaryHeader.h"
#include "Moltra/Pipeline/CleanCoordinatorTesting.h"
#include "Moltra/Platform/FileNames.h"

#include "App/AppTestSupport.h"
#include "Support/Support.h"
#include "Support/ToolSupport.h"

#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace moltra;
using namespace moltra::test_support;

namespace {

// The run's window as the shell shows it, without the shell.
struct RunDialog : QDialog {
    RunDialog(AppModel& model, const std::shared_ptr<CleanRun>& run)
        : view(new CleanRunView(model, run, {nullptr, nullptr, nullptr})) {
        (new QVBoxLayout(this))->addWidget(view);
        resize(520, 640);
        show();
    }
    CleanRunView* view;
};

} // namespace

TEST(CleanRunViewEndToEnd, TwoPhotosCleanedBesideThemselvesLoseTheirGPS) {
    if (QStandardPaths::findExecutable(QStringLiteral("exiftool")).isEmpty())
        GTEST_SKIP() << "exiftool is not installed";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QList<QUrl> files;
    for (const char* fixture : {"exif/camera.jpg", "jpeg/tagged.jpg"}) {
        const QString path = folder.filePath(QString::fromLatin1(fixture).replace('/', '-'));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(readFixture(fixture));
        file.close();
        files.append(QUrl::fromLocalFile(path));
    }

    ModelHarness h([](const QString& path) { return FileSystem::readWhole(path).bytes; });
    h.model.addFiles(files);
    ASSERT_TRUE(h.settle());
    ASSERT_EQ(h.model.cleanableItems().size(), 2);

    h.model.beginClean();
    const std::shared_ptr<CleanRun> run = h.model.coordinator().activeRun();
    ASSERT_TRUE(run);
    // The window is not held while a file is cleaned: a timer posted now fires before any outcome.
    std::optional<qsizetype> outcomesWhenTimerFired;
    QTimer::singleShot(0, [&] { outcomesWhenTimerFired = run->outcomes().size(); });

    RunDialog dialog(h.model, run);
    CleanRunView* view = dialog.view;
    ASSERT_TRUE(QTest::qWaitFor([&] { return run->isFinished(); }, 120000));
    EXPECT_EQ(outcomesWhenTimerFired, 0);

    ASSERT_TRUE(view->resultsView());
    EXPECT_EQ(view->resultsView()->summaryHeader()->summaryLabel()->text(), QStringLiteral("2 cleaned."));
    const QList<OutcomeRow*> rows = view->resultsView()->findChildren<OutcomeRow*>();
    ASSERT_EQ(rows.size(), 2);
    for (const KelvoOutcome& outcome : run->outcomes()) {
        ASSERT_TRUE(outcome.outputURL) << outcome.sourceName.toStdString();
        const QString output = FileNames::localPath(*outcome.outputURL);
        EXPECT_TRUE(output.endsWith(QStringLiteral(" (cleaned).jpg"))) << output.toStdString();
        const QByteArray before = toolOutput(QStringLiteral("exiftool"),
                                             {QStringLiteral("-s"), QStringLiteral("-GPS:all"),
                                              QStringLiteral("-XMP-exif:GPS*"), folder.filePath(outcome.sourceName)});
        EXPECT_TRUE(before.contains("GPS")) << outcome.sourceName.toStdString();
        const QByteArray after =
            toolOutput(QStringLiteral("exiftool"),
                       {QStringLiteral("-s"), QStringLiteral("-GPS:all"), QStringLiteral("-XMP-exif:GPS*"), output});
        EXPECT_FALSE(after.contains("GPS")) << output.toStdString() << "\n" << after.toStdString();
    }
}

// Stop pressed after the third of 20 files: the results say where the run stopped and how many
// files it never reached, offer to select those for another clean, and show no green seal. Each
// file is done when its turn comes: work ahead would place a small file's followers with it, so
// their outcomes would all arrive together.
TEST(CleanRunViewEndToEnd, AStoppedRunSaysWhereItStoppedAndWhatItNeverReached) {
    LocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
    CleanCoordinatorTesting::setFilesAhead(0);
    const auto restore = qScopeGuard([] { CleanCoordinatorTesting::setFilesAhead(-1); });
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QList<QUrl> files;
    for (int i = 1; i <= 20; ++i) {
        const QString path = folder.filePath(QStringLiteral("IMG_%1.jpg").arg(i, 4, 10, QLatin1Char('0')));
        ASSERT_TRUE(writeFile(path, readFixture("exif/camera.jpg")));
        files.append(QUrl::fromLocalFile(path));
    }
    ModelHarness h([](const QString& path) { return FileSystem::readWhole(path).bytes; });
    h.model.addFiles(files);
    ASSERT_TRUE(h.settle());
    ASSERT_EQ(h.model.cleanableItems().size(), 20);

    h.model.beginClean();
    const std::shared_ptr<CleanRun> run = h.model.coordinator().activeRun();
    ASSERT_TRUE(run);
    RunDialog dialog(h.model, run);
    CleanRunView* view = dialog.view;
    // Stop, as a person presses it, once the third outcome is in.
    QObject::connect(run.get(), &CleanRun::outcomesChanged, &dialog, [&] {
        if (run->outcomes().size() == 3 && view->progressView())
            view->progressView()->stopButton()->click();
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return run->isFinished(); }, 120000));

    const qsizetype reached = run->outcomes().size();
    ASSERT_GE(reached, 3);
    ASSERT_LT(reached, 20);
    ASSERT_TRUE(view->resultsView());
    SummaryHeader* header = view->resultsView()->summaryHeader();
    EXPECT_EQ(header->summaryLabel()->text(), QStringLiteral("Stopped after %1 of 20 files. %1 cleaned.").arg(reached));
    auto* notReached = header->findChild<QLabel*>(QStringLiteral("results-not-reached-count"));
    ASSERT_TRUE(notReached);
    EXPECT_TRUE(notReached->isVisible());
    EXPECT_EQ(notReached->text(), QStringLiteral("%1 files not reached").arg(20 - reached));
    auto* symbol = header->findChild<SymbolView*>(QStringLiteral("summary-symbol"));
    ASSERT_TRUE(symbol);
    EXPECT_NE(symbol->symbol(), QStringLiteral("checkmark.seal.fill"));
    EXPECT_NE(symbol->color(), Theme::Color::green);
    EXPECT_EQ(header->findChild<QWidget*>(QStringLiteral("verification-summary"))->isVisible(), true);

    // "Select Them" selects the files never reached, and only those, for another clean.
    QPushButton* select = header->selectNotReachedButton();
    ASSERT_TRUE(select->isVisible());
    select->click();
    QSet<QUuid> expected;
    for (const std::shared_ptr<MediaItem>& item : h.model.items().mid(reached))
        expected.insert(item->id());
    EXPECT_EQ(h.model.selection(), expected);
    for (const std::shared_ptr<MediaItem>& item : h.model.items().mid(reached))
        EXPECT_FALSE(item->outcome());
}
