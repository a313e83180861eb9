#pragma once

// Files on disk for tests that write them: contents and digests, leftover staging files, a
// folder that refuses writes even to root, and scopes for forced write failures, environment
// variables and the process-wide photo library.

#include "Moltra/Platform/FileSystemTesting.h"
#include "Moltra/Platform/Hashing.h"
#include "Moltra/Platform/PhotoLibrary.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

namespace moltra::test_support {

inline bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

inline QByteArray fileContents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// SHA-256 of the file's bytes, or empty when it cannot be read.
inline QString fileDigest(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? Hashing::sha256Hex(file.readAll()) : QString();
}

// The hidden files a write leaves in a folder while it runs: staging files ".moltra-*.tmp" and
// the records ".moltra-*.partial" of targets written directly.
inline QStringList stagingFiles(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral(".moltra-*")}, QDir::AllEntries | QDir::Hidden | QDir::System);
}

inline quint32 modeOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? quint32(st.st_mode & 07777) : 0;
}

inline bool isRoot() { return ::geteuid() == 0; }

// Makes `folder` refuse new files for the current thread. Permission bits alone do not stop root,
// so a root test thread also takes the file-system identity of "nobody" for the scope (setfsuid),
// which drops root's override; the folder's parents are opened up for it to reach the folder.
class ReadOnlyFolderScope {
public:
    ReadOnlyFolderScope(const QString& folder, const QStringList& parentsToOpen) : folder_(folder) {
        for (const QString& parent : parentsToOpen)
            ::chmod(QFile::encodeName(parent).constData(), 0755);
        ::chmod(QFile::encodeName(folder).constData(), 0555);
        if (isRoot())
            savedFsuid_ = ::setfsuid(65534);
    }
    ~ReadOnlyFolderScope() {
        if (savedFsuid_)
            ::setfsuid(uid_t(*savedFsuid_));
        ::chmod(QFile::encodeName(folder_).constData(), 0755);
    }
    ReadOnlyFolderScope(const ReadOnlyFolderScope&) = delete;
    ReadOnlyFolderScope& operator=(const ReadOnlyFolderScope&) = delete;

private:
    QString folder_;
    std::optional<int> savedFsuid_;
};

// Every write of file contents by FileSystem fails with `code` halfway through, for the scope.
class WriteFailureScope {
public:
    explicit WriteFailureScope(int code) { FileSystemTesting::setWriteFailure(code); }
    ~WriteFailureScope() { FileSystemTesting::setWriteFailure(0); }
    WriteFailureScope(const WriteFailureScope&) = delete;
    WriteFailureScope& operator=(const WriteFailureScope&) = delete;
};

// Sets an environment variable for the scope.
class EnvironmentScope {
public:
    EnvironmentScope(const char* name, const QByteArray& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), saved_(qgetenv(name)) {
        qputenv(name, value);
    }
    ~EnvironmentScope() {
        if (had_)
            qputenv(name_, saved_);
        else
            qunsetenv(name_);
    }
    EnvironmentScope(const EnvironmentScope&) = delete;
    EnvironmentScope& operator=(const EnvironmentScope&) = delete;

private:
    const char* name_;
    bool had_;
    QByteArray saved_;
};

// Installs `library` as the process's photo library for the scope.
class PhotoLibraryScope {
public:
    explicit PhotoLibraryScope(std::shared_ptr<PhotoLibrary> library) : saved_(PhotoLibrary::shared()) {
        PhotoLibrary::install(std::move(library));
    }
    ~PhotoLibraryScope() { PhotoLibrary::install(saved_); }
    PhotoLibraryScope(const PhotoLibraryScope&) = delete;
    PhotoLibraryScope& operator=(const PhotoLibraryScope&) = delete;

private:
    std::shared_ptr<PhotoLibrary> saved_;
};

} // namespace moltra::test_support
