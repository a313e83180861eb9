/*
 * Shows files through a D-Bus call and falls back to opening a folder when the bus is not
 * connected or the call ends in an error. A single process-wide pointer holds the manager in use,
 * created when first asked for.
 */
#include "Moltra/App/FileManager.h"

#include "Moltra/Platform/ExternalLinks.h"
#include "Moltra/Platform/FileNames.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QStringList>

namespace moltra {
namespace {

std::shared_ptr<FileManager>& installed() {
    // Allocated once and not deleted, so the pointer stays usable while other static objects are
    // destroyed at exit.
    static auto* fileManager = new std::shared_ptr<FileManager>;
    return *fileManager;
}

void openFolderOf(const QList<QUrl>& urls) {
    if (urls.isEmpty())
        return;
    // Only the first file's folder opens, even if the others lie elsewhere.
    if (const QUrl folder = FileManager::parentFolder(urls.first()); folder.isValid())
        ExternalLinks::open(folder);
}

} // namespace

QUrl FileManager::parentFolder(const QUrl& file) {
    const QString path = FileNames::localPath(file);
    if (path.isEmpty())
        return {};
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return {};
    // "/a/b.txt" gives "/a". For "/b.txt" the slash is at 0 and the cut would be empty, so the
    // root is named outright.
    return FileNames::fileURL(slash == 0 ? QStringLiteral("/") : path.left(slash));
}

std::shared_ptr<FileManager> FileManager::shared() {
    if (!installed())
        installed() = std::make_shared<DBusFileManager>(QDBusConnection::sessionBus());
    return installed();
}

void FileManager::install(std::shared_ptr<FileManager> fileManager) { installed() = std::move(fileManager); }

DBusFileManager::DBusFileManager(QDBusConnection connection) : connection_(std::move(connection)) {}

void DBusFileManager::showItems(const QList<QUrl>& urls) {
    if (urls.isEmpty())
        return;
    if (!connection_.isConnected()) {
        openFolderOf(urls);
        return;
    }
    // Encoded URLs are plain ASCII, so the Latin-1 conversion loses nothing.
    QStringList uris;
    for (const QUrl& url : urls)
        uris.append(QString::fromLatin1(url.toEncoded()));
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << uris << QString(); // no startup notification id
    // Answered later: the window never waits for the file manager.
    auto* watcher = new QDBusPendingCallWatcher(connection_.asyncCall(call), QCoreApplication::instance());
    // The list is captured by copy and this is not captured, as the answer may come after the
    // caller's list or this object is gone.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [urls](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        if (finished->isError())
            openFolderOf(urls);
    });
}

} // namespace moltra
