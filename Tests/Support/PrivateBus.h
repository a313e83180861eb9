#pragma once

// A session bus of the test's own (dbus-daemon with the session configuration), so that tests of
// what a process serves on the bus never meet the desktop's bus or each other's.

#include <QProcess>
#include <QStandardPaths>
#include <QString>

namespace moltra::test_support {

class PrivateBus {
public:
    PrivateBus() {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            return;
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!daemon_.waitForStarted() || !daemon_.waitForReadyRead(30000))
            return;
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    ~PrivateBus() {
        daemon_.terminate();
        if (!daemon_.waitForFinished(10000))
            daemon_.kill();
        daemon_.waitForFinished();
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Empty when dbus-daemon is missing or did not start.
    const QString& address() const { return address_; }

private:
    QProcess daemon_;
    QString address_;
};

// Skips the test without a private bus.
#define MOLTRA_SKIP_WITHOUT_BUS(bus)                                                                                   \
    do {                                                                                                               \
        if ((bus).address().isEmpty())                                                                                 \
            GTEST_SKIP() << "dbus-daemon is not installed (scripts/install-deps installs it)";                         \
    } while (false)

} // namespace moltra::test_support
