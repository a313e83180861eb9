#include "Moltra/Platform/FileSystem.h"

#include "Moltra/Platform/FileNames.h"
#include "Moltra/Platform/FileSystemTesting.h"
#include "Moltra/Platform/Localization.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QUuid>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace moltra {
namespace {

using Failure = FileSystem::Failure;

std::atomic<FileSystemTesting::NoReplaceSupport> noReplaceSupport{FileSystemTesting::NoReplaceSupport::full};

[[noreturn]] void throwSystem(const QString& path, int code = errno) { throw Failure(Failure::System{path, code}); }

QByteArray encoded(const QString& path) { return QFile::encodeName(path); }

// Owns one descriptor; closing on every path.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now and reports the error a write-back on close can give.
    int close() {
        const int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

FileIdentity identityOf(const struct stat& st) {
    return {quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
            qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

Descriptor openDirectory(const QString& directory) {
    Descriptor dir(::open(encoded(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid())
        throwSystem(directory);
    return dir;
}

void writeAll(int fd, const QByteArray& bytes, const QString& path) {
    const char* data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(std::min<qint64>(left, qint64(1) << 30)));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throwSystem(path);
        }
        data += written;
        left -= written;
    }
}

// Writes, flushes to disk, sets the bits and closes: after this the file's bytes are durable.
void finishFile(Descriptor& fd, const QByteArray& bytes, quint32 mode, const QString& path) {
    writeAll(fd.get(), bytes, path);
    // The bits before the flush, so that one flush makes both durable.
    if (::fchmod(fd.get(), mode_t(mode)) != 0)
        throwSystem(path);
    if (::fsync(fd.get()) != 0)
        throwSystem(path);
    if (fd.close() != 0)
        throwSystem(path);
}

// The hidden staging file beside a target; removed when it goes out of scope unless it was
// renamed into place.
class StagingFile {
public:
    StagingFile(int directory, const QString& directoryPath)
        : directory_(directory), name_(".moltra-" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + ".tmp"),
          path_(directoryPath + u'/' + QString::fromLatin1(name_)),
          fd_(::openat(directory, name_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)) {
        if (!fd_.valid())
            throwSystem(path_);
    }
    ~StagingFile() {
        if (!renamed_)
            ::unlinkat(directory_, name_.constData(), 0);
    }
    StagingFile(const StagingFile&) = delete;
    StagingFile& operator=(const StagingFile&) = delete;

    Descriptor& fd() { return fd_; }
    const char* name() const { return name_.constData(); }
    const QString& path() const { return path_; }
    void markRenamed() { renamed_ = true; }

private:
    int directory_;
    QByteArray name_;
    QString path_;
    Descriptor fd_;
    bool renamed_ = false;
};

int renameNoReplace(int directory, const char* from, const char* to) {
    if (noReplaceSupport.load() != FileSystemTesting::NoReplaceSupport::full) {
        errno = EINVAL;
        return -1;
    }
    return ::renameat2(directory, from, directory, to, RENAME_NOREPLACE);
}

int hardLink(int directory, const char* from, const char* to) {
    if (noReplaceSupport.load() == FileSystemTesting::NoReplaceSupport::withoutHardLinks) {
        errno = EPERM;
        return -1;
    }
    return ::linkat(directory, from, directory, to, 0);
}

// Last resort without no-replace renames and hard links: the target itself is created
// exclusively and written, and removed again if the write fails.
void writeTargetDirectly(int directory, const QByteArray& name, const QString& path, const QByteArray& bytes,
                         quint32 mode) {
    Descriptor fd(::openat(directory, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) {
        if (errno == EEXIST)
            throw Failure(Failure::DestinationExists{path});
        throwSystem(path);
    }
    try {
        finishFile(fd, bytes, mode, path);
    } catch (...) {
        ::unlinkat(directory, name.constData(), 0);
        throw;
    }
}

bool isSingleComponent(const QString& name) {
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') && !name.contains(QChar(0));
}

// A directory is private when it is a real directory of this user that nobody else may enter.
bool isPrivateDirectory(const QString& path) {
    struct stat st {};
    if (::lstat(encoded(path).constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

} // namespace

namespace FileSystemTesting {
void setNoReplaceSupport(NoReplaceSupport support) { noReplaceSupport.store(support); }
} // namespace FileSystemTesting

FileSystem::Contents FileSystem::readWhole(const QString& path) {
    // Without blocking, so that a FIFO with no writer cannot hang the read before it is refused.
    Descriptor fd(::open(encoded(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid())
        throwSystem(path);
    struct stat before {};
    if (::fstat(fd.get(), &before) != 0)
        throwSystem(path);
    if (!S_ISREG(before.st_mode))
        throw Failure(Failure::NotRegularFile{path});

    QByteArray bytes;
    try {
        bytes = QByteArray(qsizetype(before.st_size), Qt::Uninitialized);
    } catch (const std::bad_alloc&) {
        // A file larger than memory fails like any other unreadable file.
        throw Failure(Failure::System{path, ENOMEM});
    }
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t got =
            ::read(fd.get(), bytes.data() + done, size_t(std::min<qint64>(bytes.size() - done, 1 << 30)));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throwSystem(path);
        }
        if (got == 0)
            break;
        done += got;
    }
    struct stat after {};
    if (::fstat(fd.get(), &after) != 0)
        throwSystem(path);
    const FileIdentity identity = identityOf(before);
    if (done != bytes.size() || identityOf(after) != identity)
        throw Failure(Failure::Changed{path});
    return {std::move(bytes), identity};
}

QString FileSystem::createNew(const QString& directory, const QString& name, const QByteArray& bytes, quint32 mode) {
    const QString path = directory + u'/' + name;
    if (!isSingleComponent(name))
        throwSystem(path, EINVAL);
    const Descriptor dir = openDirectory(directory);
    const QByteArray target = encoded(name);
    {
        StagingFile staging(dir.get(), directory);
        finishFile(staging.fd(), bytes, mode, staging.path());
        if (renameNoReplace(dir.get(), staging.name(), target.constData()) == 0) {
            staging.markRenamed();
        } else if (errno == EEXIST) {
            throw Failure(Failure::DestinationExists{path});
        } else if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
            throwSystem(path);
        } else if (hardLink(dir.get(), staging.name(), target.constData()) != 0) {
            // The staging file goes either way; only the name it was linked to stays.
            if (errno == EEXIST)
                throw Failure(Failure::DestinationExists{path});
            if (errno != EPERM && errno != ENOTSUP && errno != ENOSYS && errno != EMLINK)
                throwSystem(path);
            writeTargetDirectly(dir.get(), target, path, bytes, mode);
        }
    }
    // The name is in place; a failed directory flush cannot undo that, so it is not reported.
    ::fsync(dir.get());
    return path;
}

void FileSystem::replace(const QString& path, const QByteArray& bytes, const FileIdentity& identity) {
    // The file a link names is replaced, not the link: swapping out the link would leave the
    // named file with every tag while reporting success.
    const QString real = QFileInfo(path).canonicalFilePath();
    if (real.isEmpty())
        throwSystem(path, ENOENT);
    const QString directory = QFileInfo(real).path();
    const QByteArray base = encoded(FileNames::lastPathComponent(real));
    const Descriptor dir = openDirectory(directory);

    auto current = [&] {
        struct stat st {};
        if (::fstatat(dir.get(), base.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            throwSystem(path);
        if (!S_ISREG(st.st_mode))
            throw Failure(Failure::NotRegularFile{path});
        if (identityOf(st) != identity)
            throw Failure(Failure::Changed{path});
        return st;
    };
    const struct stat original = current();

    StagingFile staging(dir.get(), directory);
    // Ownership first: a change of owner clears the set-user-ID bits that fchmod then restores.
    if (::fchown(staging.fd().get(), original.st_uid, original.st_gid) != 0 && errno == EPERM)
        ::fchown(staging.fd().get(), uid_t(-1), original.st_gid);
    finishFile(staging.fd(), bytes, quint32(original.st_mode & 07777), staging.path());
    // Once more just before the swap: an edit made while the bytes were written is not lost.
    current();
    if (::renameat(dir.get(), staging.name(), dir.get(), base.constData()) != 0)
        throwSystem(path);
    staging.markRenamed();
    ::fsync(dir.get());
}

QString FileSystem::privateTemporaryDirectory() {
    const QString base = QDir::tempPath();
    const QString shared = base + QStringLiteral("/moltra-") + QString::number(::geteuid());
    ::mkdir(encoded(shared).constData(), 0700);
    if (isPrivateDirectory(shared))
        return shared;

    // Someone else holds the name, or it is not private: this process makes its own.
    static QMutex mutex;
    static QHash<QString, QString> fallbacks;
    QMutexLocker locker(&mutex);
    const QString existing = fallbacks.value(base);
    if (!existing.isEmpty() && isPrivateDirectory(existing))
        return existing;
    QByteArray pattern = encoded(base + QStringLiteral("/moltra-XXXXXX"));
    if (::mkdtemp(pattern.data()) == nullptr)
        throwSystem(base);
    const QString made = QFile::decodeName(pattern);
    fallbacks.insert(base, made);
    return made;
}

QString FileSystem::uniqueName(const QString& directory, const QString& name) {
    auto isFree = [&](const QString& candidate) {
        struct stat st {};
        return ::lstat(encoded(directory + u'/' + candidate).constData(), &st) != 0 && errno == ENOENT;
    };
    if (isFree(name))
        return directory + u'/' + name;
    const QString stem = FileNames::deletingPathExtension(name);
    const QString extension = FileNames::pathExtension(name);
    const QString dotExtension = extension.isEmpty() ? QString() : u'.' + extension;
    for (int n = 2; n <= 999; ++n) {
        const QString candidate = stem + QStringLiteral(" (") + QString::number(n) + u')' + dotExtension;
        if (isFree(candidate))
            return directory + u'/' + candidate;
    }
    return directory + u'/' + stem + u' ' + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + dotExtension;
}

std::optional<quint32> FileSystem::permissions(const QString& path) {
    struct stat st {};
    if (::stat(encoded(path).constData(), &st) != 0)
        return std::nullopt;
    return quint32(st.st_mode & 07777);
}

quint32 FileSystem::currentUmask() {
    // Read, not set and restored: umask() is process-wide and another thread may be creating files.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mask & 0777;
            }
    return 022;
}

QString FileSystem::Failure::localizedDescription() const {
    return std::visit(Overloaded{
                          [](const Failure::DestinationExists& e) {
                              return L10n::format(QStringLiteral("error.file.exists"),
                                                  QStringLiteral("“%@” already exists."),
                                                  {FileNames::lastPathComponent(e.path)});
                          },
                          [](const Failure::Changed& e) {
                              return L10n::format(QStringLiteral("error.file.changed"),
                                                  QStringLiteral("“%@” changed while Moltra was working with it."),
                                                  {FileNames::lastPathComponent(e.path)});
                          },
                          [](const Failure::NotRegularFile& e) {
                              return L10n::format(QStringLiteral("error.file.notRegular"),
                                                  QStringLiteral("“%@” is not a regular file."),
                                                  {FileNames::lastPathComponent(e.path)});
                          },
                          [](const Failure::System& e) {
                              return L10n::format(QStringLiteral("error.file.system"), QStringLiteral("“%@”: %@"),
                                                  {FileNames::lastPathComponent(e.path), qt_error_string(e.code)});
                          },
                      },
                      payload());
}

} // namespace moltra
