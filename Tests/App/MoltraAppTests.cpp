#include "Moltra/App/MoltraApp.h"

#include "Moltra/App/AppModel.h"
#include "Moltra/App/RootView.h"
#include "Moltra/CleanFlow/CleanResultsView.h"
#include "Moltra/CleanFlow/CleanRunView.h"
#include "Moltra/Platform/FileNames.h"
#include "Moltra/Platform/InMemoryUserDefaults.h"

#include "Support/ChildProcess.h"
#include "Support/InstantGeocoder.h"
#include "Support/PrivateBus.h"
#include "Support/Support.h"
#include "Support/ToolSupport.h"

#include <QDialog>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <gtest/gtest.h>

namespace moltra {
namespace {

// A bus address where no bus listens: the process runs on its own.
const QString noBus = QStringLiteral("unix:path=/nonexistent/moltra-test-bus");

QStringList itemPaths(const AppModel& model) {
    QStringList paths;
    for (const std::shared_ptr<MediaItem>& item : model.items())
        if (const auto* file = item->source().as<MediaSource::File>())
            paths.append(FileNames::localPath(file->url));
    return paths;
}

// A later launch with the bus given first and the rest as its command line: prints whether it
// made a window of its own.
const bool registered = test_support::registerChild(QStringLiteral("moltra-launch"), [](const QStringList& arguments) {
    QList<QByteArray> commandLine;
    for (const QString& argument : arguments.mid(1))
        commandLine.append(argument.toUtf8());
    const auto app = MoltraApp::launch(commandLine, std::make_shared<InMemoryUserDefaults>(), arguments.value(0));
    std::printf("%s %lld\n", app && app->window().isVisible() ? "window" : "none",
                app ? static_cast<long long>(app->model().items().size()) : -1LL);
    std::fflush(stdout);
    return 0;
});

TEST(MoltraApp, TheModelReadsTheStoredCountOfCleanedFiles) {
    auto defaults = std::make_shared<InMemoryUserDefaults>();
    EXPECT_EQ(MoltraApp::makeModel(defaults)->reviewPrompter().lifetimeFilesCleaned(), 0);
    defaults->setInteger(QStringLiteral("lifetimeFilesCleaned"), 12);
    EXPECT_EQ(MoltraApp::makeModel(defaults)->reviewPrompter().lifetimeFilesCleaned(), 12);
}

TEST(MoltraApp, ALaterLaunchHandsItsFilesToTheRunningWindowAndEnds) {
    test_support::PrivateBus bus;
    MOLTRA_SKIP_WITHOUT_BUS(bus);
    const auto first = MoltraApp::launch({}, std::make_shared<InMemoryUserDefaults>(), bus.address());
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->window().isVisible());
    EXPECT_EQ(first->window().size(), first->window().size().expandedTo(QSize(900, 560)));

    // The program itself, as the desktop starts it for "Open With".
    QProcess second;
    second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    second.setProcessEnvironment(environment);
    second.start(QStringLiteral(MOLTRA_PROGRAM),
                 {QStringLiteral("/photos/IMG_1.jpg"), QStringLiteral("https://example.com/x.jpg"),
                  QStringLiteral("file:///photos/scan%201.pdf")});
    ASSERT_TRUE(second.waitForStarted());
    // The first one answers from this event loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->model().items().size() == 2; }, 10000));
    EXPECT_EQ(itemPaths(first->model()),
              (QStringList{QStringLiteral("/photos/IMG_1.jpg"), QStringLiteral("/photos/scan 1.pdf")}));
}

TEST(MoltraApp, WithoutABusALaunchShowsItsOwnWindow) {
    const test_support::ChildRun run =
        test_support::runChild(QStringLiteral("moltra-launch"),
                               {noBus, QStringLiteral("/photos/a.jpg"), QStringLiteral("https://x.org/b.jpg")}, 60000);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output.trimmed(), QByteArray("window 1"));
}

// From the command line to cleaned files: two fixture copies given as arguments, the Clean menu,
// the clean dialog's Start, the results and Done.
TEST(MoltraApp, FilesGivenAtLaunchAreCleanedBesideThemselvesThroughTheMenus) {
    if (QStandardPaths::findExecutable(QStringLiteral("exiftool")).isEmpty())
        GTEST_SKIP() << "exiftool is not installed";
    const test_support::InstantGeocoderScope places;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QStringList inputs = {folder.filePath(QStringLiteral("camera.jpg")),
                                folder.filePath(QStringLiteral("tagged.jpg"))};
    ASSERT_TRUE(QFile::copy(QStringLiteral(MOLTRA_FIXTURES_DIR "/exif/camera.jpg"), inputs[0]));
    ASSERT_TRUE(QFile::copy(QStringLiteral(MOLTRA_FIXTURES_DIR "/jpeg/tagged.jpg"), inputs[1]));

    const auto app =
        MoltraApp::launch({inputs[0].toUtf8(), inputs[1].toUtf8()}, std::make_shared<InMemoryUserDefaults>(), noBus);
    ASSERT_TRUE(app);
    AppModel& model = app->model();
    RootView& window = app->window();
    ASSERT_EQ(itemPaths(model), inputs);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const auto& item : model.items())
                if (item->loadState().kind != MediaItem::LoadState::Kind::ready)
                    return false;
            return true;
        },
        60000));

    QAction* clean = window.menuAction(QStringLiteral("menu-clean-selected"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return clean->isEnabled(); }));
    clean->trigger();
    QDialog* sheet = window.sheet();
    ASSERT_TRUE(sheet);
    auto* start = sheet->findChild<QPushButton*>(QStringLiteral("start-clean"));
    ASSERT_TRUE(start);
    QTest::mouseClick(start, Qt::LeftButton);
    ASSERT_EQ(model.route(), AppModel::Route::run);

    QDialog* runSheet = window.sheet();
    ASSERT_TRUE(runSheet);
    auto* view = runSheet->findChild<CleanRunView*>();
    ASSERT_TRUE(view);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->resultsView() != nullptr; }, 120000));
    EXPECT_EQ(view->run()->summary(), QStringLiteral("2 cleaned."));
    auto* done = runSheet->findChild<QPushButton*>(QStringLiteral("results-done"));
    ASSERT_TRUE(done);
    QTest::mouseClick(done, Qt::LeftButton);
    EXPECT_EQ(model.route(), std::nullopt);
    EXPECT_EQ(window.sheet(), nullptr);

    for (const char* name : {"camera (cleaned).jpg", "tagged (cleaned).jpg"}) {
        const QString output = folder.filePath(QString::fromUtf8(name));
        ASSERT_TRUE(QFile::exists(output)) << name;
        const QByteArray gps = test_support::toolOutput(QStringLiteral("exiftool"),
                                                        {QStringLiteral("-s"), QStringLiteral("-GPS:all"), output});
        EXPECT_TRUE(gps.trimmed().isEmpty()) << name << ": " << gps.toStdString();
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return places.geocoder->idle(); }));
}

} // namespace
} // namespace moltra
