#pragma once

#include <QDBusConnection>
#include <QList>
#include <QUrl>
#include <memory>

namespace moltra {

// The desktop's file manager, asked to show files: it opens their folder with them selected.
// The real one calls org.freedesktop.FileManager1.ShowItems on the session bus and, where no
// file manager answers there, opens the first file's folder with the desktop's handler
// (ExternalLinks). Every call returns at once. Tests install a fake. GUI thread only.
class FileManager {
public:
    virtual ~FileManager() = default;

    virtual void showItems(const QList<QUrl>& urls) = 0;

    // The folder holding a file, as a file URL (cut from the path's own bytes); empty for a URL
    // that names no local file.
    static QUrl parentFolder(const QUrl& file);

    // The file manager of this process: the D-Bus one on the session bus unless another was
    // installed (tests).
    static std::shared_ptr<FileManager> shared();
    // Null puts the D-Bus one back.
    static void install(std::shared_ptr<FileManager> fileManager);
};

// The freedesktop file manager interface over one bus connection.
class DBusFileManager : public FileManager {
public:
    explicit DBusFileManager(QDBusConnection connection);

    void showItems(const QList<QUrl>& urls) override;

private:
    QDBusConnection connection_;
};

} // namespace moltra
