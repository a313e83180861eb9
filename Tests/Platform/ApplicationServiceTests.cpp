/*
 * Tests how an application claims its D-Bus id, takes files from callers and hands its own files
 * to an instance already running. The helpers that filter URIs and command lines are checked
 * directly, without a bus. The other tests start a service on a private bus and reach it either
 * through a second connection in this process or through a child process, which is this same test
 * binary started again. Both routes end in the callback given to start, which appends each list of
 * files to a local variable. Because the service answers from this thread's event loop, whatever
 * waits for it has to keep that loop running.
 */
#include "Moltra/Platform/ApplicationService.h"
#include "Moltra/Platform/FileNames.h"

#include "Support/ChildProcess.h"
#include "Support/PrivateBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QTest>
#include <QVariantMap>
#include <cstdio>
#include <gtest/gtest.h>

namespace moltra {
namespace {

using Start = ApplicationService::Start;
using test_support::PrivateBus;

const QString testID = QStringLiteral("org.moltra.MoltraTest");

const char* startName(Start start) {
    switch (start) {
    case Start::serving:
        return "serving";
    case Start::handedOver:
        return "handedOver";
    case Start::alone:
        return "alone";
    }
    return "?";
}

// A later launch: claims the id on the bus given first, with the remaining arguments as its
// command line, and prints how it started.
const bool registered =
    test_support::registerChild(QStringLiteral("application-service-launch"), [](const QStringList& arguments) {
        // The bus address is left out here, so only what follows it is treated as the launch's
        // command line.
        QList<QByteArray> commandLine;
        for (const QString& argument : arguments.mid(1))
            commandLine.append(argument.toUtf8());
        ApplicationService service(testID, arguments.value(0));
        const Start start = service.start(ApplicationService::filesFromArguments(commandLine, QStringLiteral("/work")),
                                          [](const QList<QUrl>&) {});
        std::printf("%s\n", startName(start));
        // Output to a pipe is fully buffered, so the word is pushed out here and does not depend
        // on how the child exits.
        std::fflush(stdout);
        return 0;
    });

TEST(ApplicationService, ObjectPathFollowsTheId) {
    EXPECT_EQ(ApplicationService::objectPath(QStringLiteral("org.moltra.Moltra")),
              QStringLiteral("/org/moltra/Moltra"));
    // A hyphen may stand in a bus name but not in an object path, so it turns into an underscore.
    EXPECT_EQ(ApplicationService::objectPath(QStringLiteral("org.example.my-app")),
              QStringLiteral("/org/example/my_app"));
}

// Each URI is passed alone, so an empty result means that this one was refused. The host localhost
// counts as this machine and is dropped from the result, while another host, a query or a relative
// path rules the URI out. A bare path is refused too, although the command line accepts one.
TEST(ApplicationService, CallersReachOnlyLocalFiles) {
    const struct {
        const char* uri;
        const char* taken; // the URL handed on, or nullptr
    } cases[] = {
        {"file:///home/ann/IMG_1.jpg", "file:///home/ann/IMG_1.jpg"},
        {"file://localhost/home/ann/a%20b.jpg", "file:///home/ann/a%20b.jpg"},
        {"file:///home/ann/bad%FF.jpg", "file:///home/ann/bad%FF.jpg"},
        {"file://fileserver/share/x.jpg", nullptr},
        {"https://example.com/x.jpg", nullptr},
        {"smb://fileserver/share/x.jpg", nullptr},
        {"file:relative.jpg", nullptr},
        {"file:///a.jpg?q=1", nullptr},
        {"/home/ann/IMG_1.jpg", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        const QList<QUrl> files = ApplicationService::localFiles({QString::fromUtf8(c.uri)});
        if (!c.taken) {
            EXPECT_TRUE(files.isEmpty());
            continue;
        }
        ASSERT_EQ(files.size(), 1);
        // Compared in encoded form, so that %20 and the %FF that is not valid UTF-8 must come
        // through unchanged.
        EXPECT_EQ(files[0].toEncoded(), QByteArray(c.taken));
    }
}

// Four of the nine arguments survive, in their order: two absolute paths, a file URL and a
// relative path joined to the working directory. Options, the empty argument and URLs of other
// schemes are dropped without stopping the rest.
TEST(ApplicationService, CommandLineNamesFilesOnly) {
    const QList<QByteArray> arguments = {"/photos/IMG_1.jpg",
                                         "scans/page 2.pdf",
                                         "file:///photos/IMG_2.jpg",
                                         "https://example.com/x.jpg",
                                         "--verbose",
                                         "-x",
                                         "",
                                         "/photos/bad\xff.jpg",
                                         "mailto:ann@example.com"};
    const QList<QUrl> files = ApplicationService::filesFromArguments(arguments, QStringLiteral("/home/ann"));
    QStringList paths;
    for (const QUrl& file : files)
        paths.append(FileNames::localPath(file));
    EXPECT_EQ(paths,
              (QStringList{QStringLiteral("/photos/IMG_1.jpg"), QStringLiteral("/home/ann/scans/page 2.pdf"),
                           QStringLiteral("/photos/IMG_2.jpg"), FileNames::fromNativePath("/photos/bad\xff.jpg")}));
    // The byte that is not UTF-8 is still the byte on disk, not a look-alike.
    EXPECT_EQ(FileNames::nativePath(paths.value(3)), QByteArray("/photos/bad\xff.jpg"));
}

TEST(ApplicationService, RunsAloneWithoutABus) {
    // No socket exists at this address, so connecting fails and start has to report that instead
    // of waiting for a bus.
    ApplicationService service(testID, QStringLiteral("unix:path=/nonexistent/moltra-test-bus"));
    bool called = false;
    EXPECT_EQ(
        service.start({QUrl::fromLocalFile(QStringLiteral("/a.jpg"))}, [&](const QList<QUrl>&) { called = true; }),
        Start::alone);
    // The files given to start do not come back through the callback; the caller already has them.
    EXPECT_FALSE(called);
}

// Calls the served object as a desktop would, without blocking the event loop that serves it.
QDBusMessage callApplication(const QDBusConnection& connection, const QString& method, const QVariantList& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(testID, ApplicationService::objectPath(testID),
                                                       QStringLiteral("org.freedesktop.Application"), method);
    call.setArguments(arguments);
    // BlockWithGui runs an event loop while it waits. The service lives on this same thread, so a
    // plain blocking call would hold up the very reply it waits for until the 30 seconds ran out.
    return connection.call(call, QDBus::BlockWithGui, 30000);
}

TEST(ApplicationServiceOnPrivateBus, ServesOpenAndActivateWithLocalFilesOnly) {
    PrivateBus bus;
    MOLTRA_SKIP_WITHOUT_BUS(bus);
    // Declared before the service because the callback holds a reference to it, and so it must be
    // destroyed later.
    QList<QList<QUrl>> calls;
    {
        ApplicationService first(testID, bus.address());
        ASSERT_EQ(first.start({}, [&](const QList<QUrl>& files) { calls.append(files); }), Start::serving);

        // A connection of its own under a separate name, so the calls travel over the bus as
        // another program's would.
        QDBusConnection caller = QDBusConnection::connectToBus(bus.address(), QStringLiteral("desktop"));
        ASSERT_TRUE(caller.isConnected());
        const QStringList uris = {QStringLiteral("https://example.com/a.jpg"), QStringLiteral("file:///photos/b.jpg"),
                                  QStringLiteral("file://server/c.jpg")};
        EXPECT_EQ(callApplication(caller, QStringLiteral("Open"), {uris, QVariantMap()}).type(),
                  QDBusMessage::ReplyMessage);
        // With nothing local in the list the caller still gets a normal reply, but the callback
        // must not run: an empty list would look like Activate.
        EXPECT_EQ(callApplication(caller, QStringLiteral("Open"), {QStringList{uris[0]}, QVariantMap()}).type(),
                  QDBusMessage::ReplyMessage);
        EXPECT_EQ(callApplication(caller, QStringLiteral("Activate"), {QVariantMap()}).type(),
                  QDBusMessage::ReplyMessage);
        // No action exists, and arguments of the wrong types are refused.
        EXPECT_EQ(callApplication(caller, QStringLiteral("ActivateAction"),
                                  {QStringLiteral("clean"), QVariantList(), QVariantMap()})
                      .type(),
                  QDBusMessage::ErrorMessage);
        // A single string where a list of strings belongs, and no map after it.
        EXPECT_EQ(callApplication(caller, QStringLiteral("Open"), {QStringLiteral("file:///photos/d.jpg")}).type(),
                  QDBusMessage::ErrorMessage);
        // Qt keeps named connections in a process-wide table, so this one is removed by name
        // before the bus goes away.
        QDBusConnection::disconnectFromBus(QStringLiteral("desktop"));
    }
    // Three calls were answered without an error but only two reached the callback. The assertion
    // also guards the indexing below.
    ASSERT_EQ(calls.size(), 2); // the https-only Open reached nobody
    EXPECT_EQ(calls[0], (QList<QUrl>{QUrl(QStringLiteral("file:///photos/b.jpg"))}));
    EXPECT_TRUE(calls[1].isEmpty());
}

TEST(ApplicationServiceOnPrivateBus, LaterLaunchHandsItsFilesToTheFirstAndEnds) {
    PrivateBus bus;
    MOLTRA_SKIP_WITHOUT_BUS(bus);
    QList<QList<QUrl>> calls;
    // Held by pointer so that the service can be ended in mid-test while the bus runs on.
    auto first = std::make_unique<ApplicationService>(testID, bus.address());
    ASSERT_EQ(first->start({}, [&](const QList<QUrl>& files) { calls.append(files); }), Start::serving);

    const auto launch = [&bus](const QStringList& commandLine) {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Turns leak checking off in the child alone; this process keeps its own settings.
        environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        process.setProcessEnvironment(environment);
        // The name after --moltra-child picks the function registered above. The bus address
        // follows as its first argument, then the command line under test.
        process.start(
            QCoreApplication::applicationFilePath(),
            QStringList{QStringLiteral("--moltra-child"), QStringLiteral("application-service-launch"), bus.address()}
                + commandLine);
        // The first one serves from this event loop, so wait with it running.
        EXPECT_TRUE(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 60000));
        // Trimming removes the newline printed after the word, so the result compares directly
        // with a start name.
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    };
    EXPECT_EQ(
        launch({QStringLiteral("/photos/a.jpg"), QStringLiteral("https://example.com/x.jpg"), QStringLiteral("b.jpg")}),
        QStringLiteral("handedOver"));
    // One launch makes one callback, with both files together; the https URL was dropped on the
    // way.
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0],
              (QList<QUrl>{QUrl(QStringLiteral("file:///photos/a.jpg")), QUrl(QStringLiteral("file:///work/b.jpg"))}));
    // Without files the running one is only brought forward.
    EXPECT_EQ(launch({}), QStringLiteral("handedOver"));
    // The count goes from 1 to 2, so a launch without files still makes a callback, with an empty
    // list.
    ASSERT_EQ(calls.size(), 2);
    EXPECT_TRUE(calls[1].isEmpty());

    // Once the first has ended, the next launch owns the id.
    first.reset();
    // This child finds no owner, although the same bus is still running, and so takes the id
    // itself.
    EXPECT_EQ(launch({}), QStringLiteral("serving"));
}

} // namespace
} // namespace moltra
