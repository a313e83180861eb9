// A run through the real pipeline, watched by the run screens: two photos with GPS cleaned beside
// themselves, the results read back, the outputs read by exiftool.

#include "Moltra/App/Components/SymbolView.h"
#include "Moltra/CleanFlow/CleanProgressView.h"
#include "Moltra/CleanFlow/CleanResultsView.h"
#include "Moltra/CleanFlow/CleanRunView.h"
#include "Moltra/CleanFlow/CleanSheet.h"
#include "Moltra/CleanFlow/OutcomeListModel.h"
#include "Moltra/CleanFlow/SummaryHeader.h"
#include "Moltra/Pipeline/CleanCoordinatorTesting.h"
#include "Moltra/Platform/FileNames.h"

#include "App/AppTestSupport.h"
#include "Support/Support.h"
#include "Support/ToolSupport.h"

#include <QBuffer>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QImage>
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
    // "Done" and its two files.
    EXPECT_EQ(view->resultsView()->outcomes()->rowCount(), 3);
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

namespace {

// A JPEG with nothing but its pictures: no plan takes anything from it.
QByteArray plainJPEG() {
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

// The results' groups as the list shows them: each section's header and how many files it holds.
QList<std::pair<QString, int>> groupsOf(const OutcomeListModel& list) {
    QList<std::pair<QString, int>> groups;
    for (int row = 0; row < list.rowCount(); ++row) {
        if (list.rowAt(row).kind != OutcomeListModel::RowKind::outcome)
            groups.append({list.index(row, 0).data().toString(), 0});
        else if (!groups.isEmpty())
            ++groups.last().second;
    }
    return groups;
}

struct Accounting {
    QString title;
    QString summary;
    QList<std::pair<QString, int>> groups;
    QStringList failures; // "name: reason"
    qint64 notReached = 0;
};

// The sheet's title for the model's files, then the run over them to its results.
Accounting cleanAndRead(ModelHarness& h) {
    Accounting seen;
    seen.title = CleanSheet::sheetTitle(h.model.targetItemCount());
    h.model.beginClean();
    const std::shared_ptr<CleanRun> run = h.model.coordinator().activeRun();
    if (!run)
        return seen;
    RunDialog dialog(h.model, run);
    if (!QTest::qWaitFor([&] { return dialog.view->resultsView() != nullptr; }, 120000))
        return seen;
    CleanResultsView* results = dialog.view->resultsView();
    seen.summary = results->summaryHeader()->summaryLabel()->text();
    seen.groups = groupsOf(*results->outcomes());
    for (const KelvoOutcome& outcome : run->outcomes())
        if (outcome.status.kind == KelvoOutcome::Status::Kind::failed)
            seen.failures.append(outcome.sourceName + QStringLiteral(": ") + outcome.status.reason);
    seen.notReached = run->notReachedCount();
    return seen;
}

} // namespace

// Every file the sheet names is accounted for in the results: cleaned, already clean (read
// before, carrying nothing the plan removes) and failed, the files that could not be read as
// pictures named with the reason; the groups add up to the sheet's number.
TEST(CleanRunViewEndToEnd, TheResultsAccountForEveryFileTheSheetNamed) {
    LocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QList<std::pair<QString, QByteArray>> files{
        {"camera.jpg", readFixture("exif/camera.jpg")},
        {"broken.jpg", QByteArray("not a picture at all").repeated(40)},
        {"plain.jpg", plainJPEG()},
        {"tagged.jpg", readFixture("jpeg/tagged.jpg")},
        {"empty.jpg", QByteArray()},
    };
    QList<QUrl> urls;
    for (const auto& [name, bytes] : files) {
        ASSERT_TRUE(writeFile(folder.filePath(name), bytes));
        urls.append(QUrl::fromLocalFile(folder.filePath(name)));
    }
    ModelHarness h([](const QString& path) { return FileSystem::readWhole(path).bytes; });
    h.model.addFiles(urls);
    ASSERT_TRUE(h.settle());
    // The file that is not a picture is read and shows nothing, which says nothing of what it
    // holds; the empty one fails its load, saying so, and counts as a file not read yet. Of those
    // read, only the two photos carry what the plan removes.
    ASSERT_EQ(h.model.cleanableItemCount(), 3);

    const Accounting seen = cleanAndRead(h);
    EXPECT_EQ(seen.title, "Clean 5 Files");
    EXPECT_EQ(seen.summary, "2 cleaned, 1 already clean, and 2 failed.") << seen.summary.toStdString();
    EXPECT_EQ(seen.groups, (QList<std::pair<QString, int>>{{"Needs your attention", 2}, {"Done", 3}}));
    ASSERT_EQ(seen.failures.size(), 2);
    EXPECT_TRUE(seen.failures[0].startsWith("broken.jpg: ") && seen.failures[0].size() > 13)
        << seen.failures[0].toStdString();
    EXPECT_TRUE(seen.failures[1].startsWith("empty.jpg: ") && seen.failures[1].size() > 12)
        << seen.failures[1].toStdString();
    EXPECT_EQ(seen.notReached, 0);
    EXPECT_FALSE(QFile::exists(folder.filePath("plain (cleaned).jpg")));
}

// 21 files selected, 19 of them read and already clean: the results say so of the 19, which the
// run neither reads again (they are gone from the disk meanwhile) nor writes.
TEST(CleanRunViewEndToEnd, SelectedFilesThatWereAlreadyCleanAreSaidToBe) {
    LocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QList<QUrl> urls;
    for (int i = 0; i < 21; ++i) {
        const QString path = folder.filePath(QStringLiteral("IMG_%1.jpg").arg(i, 2, 10, QLatin1Char('0')));
        ASSERT_TRUE(writeFile(path, i == 4 || i == 17 ? readFixture("exif/camera.jpg") : plainJPEG()));
        urls.append(QUrl::fromLocalFile(path));
    }
    // One more file that is not selected.
    ASSERT_TRUE(writeFile(folder.filePath("other.jpg"), readFixture("exif/camera.jpg")));
    urls.append(QUrl::fromLocalFile(folder.filePath("other.jpg")));
    ModelHarness h([](const QString& path) { return FileSystem::readWhole(path).bytes; });
    h.model.addFiles(urls);
    ASSERT_TRUE(h.settle());
    QSet<QUuid> selected;
    for (const std::shared_ptr<MediaItem>& item : h.model.items().first(21))
        selected.insert(item->id());
    h.model.setSelection(selected);
    ASSERT_EQ(h.model.cleanableItemCount(), 2);
    for (int i = 0; i < 21; ++i) {
        if (i == 4 || i == 17)
            continue;
        ASSERT_TRUE(QFile::remove(folder.filePath(QStringLiteral("IMG_%1.jpg").arg(i, 2, 10, QLatin1Char('0')))));
    }

    const Accounting seen = cleanAndRead(h);
    EXPECT_EQ(seen.title, "Clean 21 Files");
    EXPECT_EQ(seen.summary, "2 cleaned and 19 already clean.") << seen.summary.toStdString();
    EXPECT_EQ(seen.groups, (QList<std::pair<QString, int>>{{"Done", 21}}));
    EXPECT_TRUE(seen.failures.isEmpty()) << seen.failures.join('\n').toStdString();
    QStringList written = QDir(folder.path()).entryList({QStringLiteral("*(cleaned)*")});
    EXPECT_EQ(written, QStringList({"IMG_04 (cleaned).jpg", "IMG_17 (cleaned).jpg"}));
    for (const std::shared_ptr<MediaItem>& item : h.model.items().first(21))
        ASSERT_TRUE(item->outcome()) << item->displayName().toStdString();
}
