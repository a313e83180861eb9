#include "Moltra/App/MoltraApp.h"

#include "Moltra/App/AppModel.h"
#include "Moltra/App/RootView.h"
#include "Moltra/CleanFlow/CleanResultsView.h"
#include "Moltra/CleanFlow/CleanRunView.h"
#include "Moltra/Platform/FileNames.h"
#include "Moltra/Platform/InMemoryUserDefaults.h"
#include "Moltra/Platform/ThreadBudget.h"

#include "Support/ChildProcess.h"
#include "Support/FileTestSupport.h"
#include "Support/InstantGeocoder.h"
#include "Support/PrivateBus.h"
#include "Support/Support.h"
#include "Support/ToolSupport.h"

#include <QDialog>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <gtest/gtest.h>
#include <unistd.h>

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

// In a process of its own, under a user of its own that may start `extra` threads beyond those the
// process has, the program's start-up with two files, one of them taken where it names a place:
// prints "refused" when it declines to show a window, else "painted" once the window is drawn, and
// "quit" once it has closed on Ctrl+Q (or, asked for "close", as the window manager closes it)
// and the application loop has ended. A window that waits for a thread that never started, at
// any of these steps or at the process's end, is killed by the parent.
const bool windowUnderThreadLimit =
    test_support::registerChild(QStringLiteral("windowUnderThreadLimit"), [](const QStringList& arguments) {
        const rlim_t extra = arguments.value(0).toULong();
        if (const int failed = test_support::limitThreadsAsOwnUser(test_support::currentThreadCount() + extra))
            return failed;
        if (!MoltraApp::reserveThreads()) {
            std::printf("refused");
            return 0;
        }
        const auto app = MoltraApp::launch(
            {QByteArray(MOLTRA_FIXTURES_DIR "/exif/camera.jpg"), QByteArray(MOLTRA_FIXTURES_DIR "/image/photo.jpg")},
            std::make_shared<InMemoryUserDefaults>(), noBus);
        if (!app)
            return 4;
        RootView& window = app->window();
        if (!QTest::qWaitForWindowExposed(&window))
            return 5;
        // The inspector shows the first file's place once both are read, or failed to be.
        const bool settled = QTest::qWaitFor(
            [&] {
                for (const auto& item : app->model().items())
                    if (item->loadState().kind == MediaItem::LoadState::Kind::loading)
                        return false;
                return true;
            },
            30000);
        if (!settled)
            return 6;
        const QImage drawn = window.grab().toImage();
        if (drawn.pixel(0, 0) == drawn.pixel(drawn.width() / 2, drawn.height() / 2)
            && drawn.pixel(0, 0) == drawn.pixel(drawn.width() - 1, drawn.height() - 1))
            return 7;
        std::printf("painted ");
        std::fflush(stdout);
        const bool byKey = arguments.value(1) != QStringLiteral("close");
        QTimer::singleShot(0, &window, [&window, byKey] {
            if (byKey) {
                QApplication::setActiveWindow(&window);
                QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
            } else {
                window.close();
            }
        });
        if (QApplication::exec() != 0)
            return 8;
        std::printf("quit");
        return 0;
    });

// Painting splits its work over Qt's pool and waits for every part, the bus is served by a thread
// of its own, and leaving waits for the pool and the place lookup: with too few threads for the
// window the program says so, otherwise it paints and quits whatever its workers could start.
TEST(MoltraAppUnderThreadLimit, TheWindowPaintsAndQuitsOrTheProgramSaysItCannotShowIt) {
    if (!test_support::isRoot())
        GTEST_SKIP() << "only root can give the test process a user of its own, whose threads alone are counted";
    struct Case {
        int extra;
        const char* quitBy;
    };
    const Case cases[] = {{0, "key"}, {1, "key"}, {2, "key"}, {3, "close"}, {4, "key"}, {6, "key"}, {12, "key"}};
    for (const Case& c : cases) {
        const test_support::ChildRun run = test_support::runChild(
            QStringLiteral("windowUnderThreadLimit"), {QString::number(c.extra), QString::fromLatin1(c.quitBy)}, 90000);
        ASSERT_TRUE(run.finished) << "waited for a thread for ever with " << c.extra
                                  << " to spare: " << run.output.constData();
        EXPECT_EQ(run.exitCode, 0) << c.extra;
        EXPECT_EQ(run.output,
                  c.extra < ThreadBudget::windowThreads ? QByteArray("refused") : QByteArray("painted quit"))
            << c.extra;
    }
}

// The program itself, started where it may run only one thread beyond its own.
TEST(MoltraAppUnderThreadLimit, TheProgramSaysWhyItCannotShowItsWindowAndEndsWithAnError) {
    if (!test_support::isRoot())
        GTEST_SKIP() << "only root can give the program a user of its own, whose threads alone are counted";
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The leak check at exit needs a thread of its own.
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    program.setProcessEnvironment(environment);
    program.setChildProcessModifier([] {
        if (const int failed = test_support::limitThreadsAsOwnUser(2))
            ::_exit(100 + failed);
    });
    program.start(QStringLiteral(MOLTRA_PROGRAM), {QStringLiteral(MOLTRA_FIXTURES_DIR "/exif/camera.jpg")});
    ASSERT_TRUE(program.waitForStarted());
    ASSERT_TRUE(program.waitForFinished(60000)) << "the program waited for a thread for ever";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    const QByteArray error = program.readAllStandardError();
    EXPECT_TRUE(error.contains("Moltra cannot show its window: it needs 2 more threads, and the system let it start "))
        << error.constData();
    EXPECT_TRUE(program.readAllStandardOutput().isEmpty());
}

} // namespace
} // namespace moltra
