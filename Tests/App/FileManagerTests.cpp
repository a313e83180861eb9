// Show in Folder: the freedesktop file manager call over D-Bus, and its fallback.

#include "Moltra/App/FileManager.h"
#include "Moltra/Platform/ExternalLinksTesting.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>

using namespace moltra;

namespace {

// A name with a space, a non-ASCII letter and a byte that is not UTF-8, as a file URL carries it.
QUrl awkwardURL() { return QUrl::fromEncoded("file:///tmp/Trip%20caf%C3%A9/bad%FF%20(cleaned).jpg"); }

// A file manager on the test's bus: records each call and answers it.
class FakeFileManager1 : public QDBusVirtualObject {
public:
    // Nothing is described to callers; the calls themselves still arrive in handleMessage().
    QString introspect(const QString&) const override { return {}; }
    // Returning true tells Qt the message has been dealt with; on false Qt would answer the caller
    // with an error. The empty reply counts as success, so the client has no failure to fall back
    // from.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        calls.append(message);
        connection.send(message.createReply());
        return true;
    }
    QList<QDBusMessage> calls;
};

// A session bus of the test's own, started and stopped with it.
class PrivateBus {
public:
    // --nofork keeps the daemon as this very child process, so that killing it ends the bus, and
    // --print-address=1 writes its address to standard output, where it is read below. If the
    // daemon does not start or prints nothing within five seconds, the address stays empty and
    // isRunning() is false.
    PrivateBus() {
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (daemon_.waitForStarted(5000) && daemon_.waitForReadyRead(5000))
            address_ = QString::fromUtf8(daemon_.readLine().trimmed());
    }
    // The named connections are dropped while the bus still runs; then the daemon is killed and
    // waited for, since a QProcess should not be destroyed with its process running.
    ~PrivateBus() {
        for (const QString& name : names_)
            QDBusConnection::disconnectFromBus(name);
        daemon_.kill();
        daemon_.waitForFinished(5000);
    }
    bool isRunning() const { return !address_.isEmpty(); }
    // Each name gives a connection of its own, so one test can be both the service and its client
    // on the same bus. The name is kept for the destructor to disconnect.
    QDBusConnection connect(const QString& name) {
        names_.append(name);
        return QDBusConnection::connectToBus(address_, name);
    }

private:
    QProcess daemon_;
    QString address_;
    QStringList names_;
};

} // namespace

TEST(FileManager, ParentFolderIsCutFromThePathsOwnBytes) {
    // The last path component goes and the percent-encoding of the rest stays as it was. A file at
    // the root gives the root with its slash, and a URL that is not a file gives an empty one.
    const QList<std::pair<QUrl, QUrl>> cases{
        {awkwardURL(), QUrl::fromEncoded("file:///tmp/Trip%20caf%C3%A9")},
        {QUrl::fromEncoded("file:///top.jpg"), QUrl::fromEncoded("file:///")},
        {QUrl(QStringLiteral("https://example.invalid/a.jpg")), QUrl()},
    };
    for (const auto& [file, folder] : cases)
        EXPECT_EQ(FileManager::parentFolder(file), folder) << file.toString().toStdString();
}

TEST(FileManager, WithoutASessionBusOpensTheFolder) {
    ExternalLinksTesting::Recorder links;
    // Nothing listens at this path, so the connection is never made. The folder must then open at
    // once: the links are checked without waiting.
    DBusFileManager fileManager(QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/moltra-bus"),
                                                              QStringLiteral("moltra-none")));
    fileManager.showItems({awkwardURL()});
    EXPECT_EQ(links.urls(), QList<QUrl>{QUrl::fromEncoded("file:///tmp/Trip%20caf%C3%A9")});
    QDBusConnection::disconnectFromBus(QStringLiteral("moltra-none"));
}

TEST(FileManager, AsksTheBusFileManagerToShowTheFileElseOpensTheFolder) {
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        GTEST_SKIP() << "dbus-daemon is not installed";
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning());
    QDBusConnection service = bus.connect(QStringLiteral("moltra-file-manager"));
    DBusFileManager fileManager(bus.connect(QStringLiteral("moltra-client")));
    ASSERT_TRUE(service.isConnected());

    {
        // No file manager on the bus yet: the call fails, later, and the folder opens instead.
        ExternalLinksTesting::Recorder links;
        fileManager.showItems({awkwardURL()});
        // The call does not block: its error can arrive only once events are processed, which the
        // wait below does.
        EXPECT_TRUE(links.urls().isEmpty());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !links.urls().isEmpty(); }, 10000));
        EXPECT_EQ(links.urls(), QList<QUrl>{QUrl::fromEncoded("file:///tmp/Trip%20caf%C3%A9")});
    }

    FakeFileManager1 fake;
    // The object is registered before the service name, so whoever finds the name on the bus finds
    // the object as well.
    ASSERT_TRUE(service.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), &fake));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    // A new recorder, so that the folder opened by the first part is not counted here.
    ExternalLinksTesting::Recorder links;
    fileManager.showItems({awkwardURL()});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fake.calls.isEmpty(); }, 10000));
    const QDBusMessage& call = fake.calls.first();
    EXPECT_EQ(call.interface(), QStringLiteral("org.freedesktop.FileManager1"));
    EXPECT_EQ(call.member(), QStringLiteral("ShowItems"));
    ASSERT_EQ(call.arguments().size(), 2);
    // The URL crosses the bus still encoded: %FF, which is not valid UTF-8, would be lost if the
    // path were decoded to text on the way.
    EXPECT_EQ(call.arguments()[0].toStringList(),
              QStringList{QStringLiteral("file:///tmp/Trip%20caf%C3%A9/bad%FF%20(cleaned).jpg")});
    EXPECT_EQ(call.arguments()[1].toString(), QString());
    QTest::qWait(50); // the reply arrives; nothing else opens
    EXPECT_TRUE(links.urls().isEmpty());
    // The fake is destroyed before the connection that refers to it, so it is taken off first.
    service.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
}
