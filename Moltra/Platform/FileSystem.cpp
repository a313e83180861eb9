#include "Moltra/Platform/FileSystem.h"

#include "Moltra/Platform/FileNames.h"
#include "Moltra/Platform/FileSystemTesting.h"
#include "Moltra/Platform/Localization.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace moltra {
namespace {

using Failure = FileSystem::Failure;

std::atomic<FileSystemTesting::NoReplaceSupport> noReplaceSupport{FileSystemTesting::NoReplaceSupport::full};
std::atomic<int> writeFailure{0};
std::atomic<int> flushFailure{0};
std::atomic<bool> kernelRangeCopy{true};

// Shortly before this process began: a staging file older than this is not one this process is
// writing. The margin covers file times, which lag the clock by up to a scheduler tick.
const struct timespec staleBefore = [] {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    now.tv_sec -= 2;
    return now;
}();

constexpr QByteArrayView stagingPrefix = ".moltra-";
constexpr QByteArrayView stagingSuffix = ".tmp";
// The record beside a target written directly, naming it until it is complete.
constexpr QByteArrayView incompleteSuffix = ".partial";
constexpr QByteArrayView incompleteHeader = "moltra incomplete write\n";

[[noreturn]] void throwSystem(const QString& path, int code = errno) { throw Failure(Failure::System{path, code}); }

QByteArray encoded(const QString& path) { return FileNames::nativePath(path); }

// Owns one descriptor; closing on every path.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0)
                ::close(fd_);
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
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

qint64 nanoseconds(const struct timespec& time) { return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec; }

FileIdentity identityOf(const struct stat& st) {
    return {quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size), nanoseconds(st.st_mtim),
            nanoseconds(st.st_ctim)};
}

// `named` is what a failure names: the folder, or the file the person asked to replace.
Descriptor openDirectory(const QByteArray& directory, const QString& named) {
    Descriptor dir(::open(directory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid())
        throwSystem(named);
    return dir;
}

// Opens the file a spliced write copies its ranges from, as long as it is still the file that
// was read.
Descriptor openOrigin(const SplicedBytes::Origin& origin) {
    Descriptor fd(::open(encoded(origin.path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid())
        throwSystem(origin.path);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        throwSystem(origin.path);
    if (!S_ISREG(st.st_mode) || identityOf(st) != origin.identity)
        throw Failure(Failure::Changed{origin.path});
    return fd;
}

// Writes contents at the end of a new file: its own bytes with write, ranges of a source file
// copied by the kernel (or through a bounded buffer where it cannot), ranges of a source in
// memory from there. A forced failure (FileSystemTesting) stops it halfway.
class ContentsWriter {
public:
    ContentsWriter(int fd, const SplicedBytes& contents, const QString& named)
        : fd_(fd), contents_(contents), named_(named), failure_(writeFailure.load()),
          budget_(failure_ != 0 ? contents.size() / 2 : contents.size()) {}

    void write() {
        std::optional<Descriptor> origin;
        if (contents_.origin() && contents_.hasSourceRanges())
            origin.emplace(openOrigin(*contents_.origin()));
        for (const SplicedBytes::Piece& piece : contents_.pieces()) {
            if (!piece.isSourceRange())
                writeBytes(piece.bytes);
            else if (origin)
                copyRange(origin->get(), piece.sourceOffset, piece.length);
            else
                writeBytes(QByteArrayView(contents_.source()).sliced(piece.sourceOffset, piece.length));
            if (budget_ == 0)
                break;
        }
        if (failure_ != 0)
            throwSystem(named_, failure_);
        // What was copied came from the file that was read only if it is still that file.
        struct stat st {};
        if (origin && (::fstat(origin->get(), &st) != 0 || identityOf(st) != contents_.origin()->identity))
            throw Failure(Failure::Changed{contents_.origin()->path});
    }

private:
    // Each piece writes only what is left of the budget.
    qint64 takeBudget(qint64 length) {
        const qint64 taken = std::min(length, budget_);
        budget_ -= taken;
        return taken;
    }

    void writeBytes(QByteArrayView bytes) { writeAll(bytes.first(takeBudget(bytes.size()))); }

    void writeAll(QByteArrayView bytes) {
        const char* data = bytes.data();
        qint64 left = bytes.size();
        while (left > 0) {
            const ssize_t written = ::write(fd_, data, size_t(std::min<qint64>(left, qint64(1) << 30)));
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                throwSystem(named_);
            }
            data += written;
            left -= written;
        }
    }

    void copyRange(int source, qint64 offset, qint64 length) {
        qint64 left = takeBudget(length);
        loff_t at = offset;
        while (left > 0 && kernelCopy_ && kernelRangeCopy.load()) {
            const ssize_t copied =
                ::copy_file_range(source, &at, fd_, nullptr, size_t(std::min<qint64>(left, qint64(1) << 30)), 0);
            if (copied > 0) {
                left -= copied;
                continue;
            }
            if (copied == 0)
                throw Failure(Failure::Changed{contents_.origin()->path}); // the file ends early: cut short
            if (errno == EINTR)
                continue;
            // Files the kernel cannot copy between (another file system, on older kernels): the loop below.
            if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != ENOTSUP)
                throwSystem(named_);
            kernelCopy_ = false;
        }
        if (left > 0 && buffer_.isEmpty())
            buffer_.resize(copyBufferBytes);
        while (left > 0) {
            const ssize_t got = ::pread(source, buffer_.data(), size_t(std::min<qint64>(left, buffer_.size())), at);
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                throwSystem(contents_.origin()->path);
            }
            if (got == 0)
                throw Failure(Failure::Changed{contents_.origin()->path});
            writeAll(QByteArrayView(buffer_.constData(), got));
            at += got;
            left -= got;
        }
    }

    static constexpr qsizetype copyBufferBytes = qsizetype(1) << 20;

    int fd_;
    const SplicedBytes& contents_;
    const QString& named_;
    int failure_;
    qint64 budget_; // bytes still to write before a forced failure
    bool kernelCopy_ = true;
    QByteArray buffer_;
};

enum class Flush { now, later };

// Writes, sets the bits, flushes to disk unless that is left for later, and closes: after a flush
// now the file's bytes are durable.
void finishFile(Descriptor& fd, const SplicedBytes& contents, quint32 mode, const QString& named,
                Flush flush = Flush::now) {
    ContentsWriter(fd.get(), contents, named).write();
    // The bits before the flush, so that one flush makes both durable.
    if (::fchmod(fd.get(), mode_t(mode)) != 0)
        throwSystem(named);
    if (flush == Flush::now && ::fsync(fd.get()) != 0)
        throwSystem(named);
    if (fd.close() != 0)
        throwSystem(named);
}

// Counts the folders opened for staging, so that of several staged files the one whose folder was
// opened first is known.
std::atomic<quint64> stagingFoldersOpened{0};

QByteArray newHiddenName(QByteArrayView suffix) {
    return stagingPrefix.toByteArray() + QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + suffix.toByteArray();
}

// Every hidden file of ours that exists now, by path, so that a process that ends can remove
// them (removeStagingFilesForExit, and at exit at the latest): staging files not named yet, and
// the records of direct writes with the targets they name while those are incomplete. Creating,
// renaming and forgetting one happen under the lock with the file system call, so that removing
// them all misses none; once they are removed no more can be made. Never destroyed.
class HiddenFiles {
public:
    static HiddenFiles& shared() {
        static HiddenFiles* const files = [] {
            auto* made = new HiddenFiles;
            std::atexit([] { HiddenFiles::shared().removeAll(); });
            return made;
        }();
        return *files;
    }

    QRecursiveMutex mutex;
    bool closed = false;
    // Path of each file, and of the incomplete target a record names (else empty).
    QHash<QByteArray, QByteArray> paths;

    void removeAll() {
        const QMutexLocker locker(&mutex);
        closed = true;
        for (auto it = paths.cbegin(); it != paths.cend(); ++it) {
            if (!it.value().isEmpty())
                ::unlink(it.value().constData());
            ::unlink(it.key().constData());
        }
        paths.clear();
    }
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

// A hidden file of ours beside a target, created exclusively and locked while it is in use (the
// lock tells a later cleanup that its writer is still running). Removed when it goes out of
// scope unless it was renamed into place. `directoryPath` is the path of the folder `directory`
// is open on.
class HiddenFile {
public:
    HiddenFile(int directory, const QByteArray& directoryPath, QByteArrayView suffix, const QString& named)
        : directory_(directory), folder_(directoryPath + '/'), name_(newHiddenName(suffix)) {
        HiddenFiles& files = HiddenFiles::shared();
        const QMutexLocker locker(&files.mutex);
        if (files.closed)
            throwSystem(named, ECANCELED); // the process is ending
        fd_ = Descriptor(
            ::openat(directory, name_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd_.valid())
            throwSystem(named);
        files.paths.insert(folder_ + name_, {});
        // Without locks (some network file systems) only the age guards it.
        ::flock(fd_.get(), LOCK_EX | LOCK_NB);
    }
    ~HiddenFile() {
        if (!renamed_)
            remove();
    }
    HiddenFile(const HiddenFile&) = delete;
    HiddenFile& operator=(const HiddenFile&) = delete;

    Descriptor& fd() { return fd_; }
    const char* name() const { return name_.constData(); }
    // Renamed into place by the caller: it is ours no longer.
    void markRenamed() {
        forget();
        renamed_ = true;
    }
    // Removes the file now.
    void discard() {
        fd_.close();
        remove();
        renamed_ = true;
    }
    // Renames the file to `name` without replacing anything; errno tells why not.
    bool renameTo(QByteArray name) {
        HiddenFiles& files = HiddenFiles::shared();
        const QMutexLocker locker(&files.mutex);
        if (renameNoReplace(directory_, name_.constData(), name.constData()) != 0)
            return false;
        files.paths.remove(folder_ + name_);
        name_ = std::move(name);
        files.paths.insert(folder_ + name_, {});
        return true;
    }
    // A record: the target `path` it names is removed with it when the process ends, until
    // targetComplete.
    void setTarget(const QByteArray& path) {
        HiddenFiles& files = HiddenFiles::shared();
        const QMutexLocker locker(&files.mutex);
        files.paths.insert(folder_ + name_, path);
    }
    void targetComplete() { setTarget({}); }

private:
    void forget() {
        HiddenFiles& files = HiddenFiles::shared();
        const QMutexLocker locker(&files.mutex);
        files.paths.remove(folder_ + name_);
    }
    void remove() {
        forget();
        ::unlinkat(directory_, name_.constData(), 0);
    }

    int directory_;
    QByteArray folder_;
    QByteArray name_;
    Descriptor fd_;
    bool renamed_ = false;
};

enum class Placing { noReplaceRename, hardLink, directWrite };

// File systems (by device) on which a no-replace rename was seen to work: a staged write there
// need not ask again. Only while the tests take nothing away.
QMutex renamingDevicesMutex;
QSet<quint64> renamingDevices;

quint64 deviceOf(int directory) {
    struct stat st {};
    return ::fstat(directory, &st) == 0 ? quint64(st.st_dev) : quint64(-1);
}

bool renamesOn(quint64 device) {
    if (noReplaceSupport.load() != FileSystemTesting::NoReplaceSupport::full)
        return false;
    const QMutexLocker locker(&renamingDevicesMutex);
    return renamingDevices.contains(device);
}

void setRenamesOn(quint64 device, bool renames) {
    const QMutexLocker locker(&renamingDevicesMutex);
    if (renames)
        renamingDevices.insert(device);
    else
        renamingDevices.remove(device);
}

// Asks the file system, with the still empty staging file, how a finished one can be put in
// place without overwriting anything, so that a file system with neither way costs no staging
// copy at all. A file system seen to rename so is asked once: the rename of every staged write
// would otherwise cost one more change of the folder.
Placing placingIn(int directory, HiddenFile& staging, const QString& named, bool askOnce) {
    const quint64 device = deviceOf(directory);
    if (askOnce && renamesOn(device))
        return Placing::noReplaceRename;
    QByteArray probe = newHiddenName(stagingSuffix);
    if (staging.renameTo(probe)) {
        if (noReplaceSupport.load() == FileSystemTesting::NoReplaceSupport::full)
            setRenamesOn(device, true);
        return Placing::noReplaceRename;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        throwSystem(named);
    {
        // The probe's name is never left behind by an ending process.
        HiddenFiles& files = HiddenFiles::shared();
        const QMutexLocker locker(&files.mutex);
        if (hardLink(directory, staging.name(), probe.constData()) == 0) {
            ::unlinkat(directory, probe.constData(), 0);
            return Placing::hardLink;
        }
    }
    if (errno != EPERM && errno != ENOTSUP && errno != ENOSYS && errno != EMLINK)
        throwSystem(named);
    return Placing::directWrite;
}

// Without no-replace renames and hard links: the target itself is created exclusively and
// written from memory. Until it is complete a record beside it names it (device, inode, name),
// so that a crash cannot leave a half-written file that then looks like a finished copy.
void writeTargetDirectly(int directory, const QString& directoryPath, const QByteArray& name, const QString& path,
                         const SplicedBytes& contents, quint32 mode) {
    // Declared first so that it goes last, after a failed target is removed.
    std::optional<HiddenFile> record;
    Descriptor fd;
    {
        // The target and its record come into being together for an ending process, which
        // removes an incomplete target with its record.
        HiddenFiles& files = HiddenFiles::shared();
        const QMutexLocker locker(&files.mutex);
        fd = Descriptor(
            ::openat(directory, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd.valid()) {
            if (errno == EEXIST)
                throw Failure(Failure::DestinationExists{path});
            throwSystem(directoryPath);
        }
        try {
            record.emplace(directory, encoded(directoryPath), incompleteSuffix, directoryPath);
            record->setTarget(encoded(path));
        } catch (...) {
            ::unlinkat(directory, name.constData(), 0);
            throw;
        }
    }
    try {
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0)
            throwSystem(directoryPath);
        const QByteArray text = incompleteHeader.toByteArray() + QByteArray::number(quint64(st.st_dev)) + ' '
                                + QByteArray::number(quint64(st.st_ino)) + '\n' + name;
        // The record is durable before the first byte of the target is written. It is a few
        // bytes: a short write is a failure.
        const ssize_t written = ::write(record->fd().get(), text.constData(), size_t(text.size()));
        if (written != text.size())
            throwSystem(directoryPath, written < 0 ? errno : EIO);
        if (::fsync(record->fd().get()) != 0 || ::fsync(directory) != 0)
            throwSystem(directoryPath);
        finishFile(fd, contents, mode, directoryPath);
        record->targetComplete();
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

bool isInGroup(gid_t group) {
    if (group == ::getegid())
        return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(size_t(count), 0);
    const int got = ::getgroups(count, groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, group) != groups.begin() + got;
}

// By the permission bits alone, as a file manager asks, and root counts as the owner: root may
// write anything, but a file its owner made read-only says it is not to be changed.
bool bitsLetUsWrite(const struct stat& st) {
    const uid_t user = ::geteuid();
    if (user == 0 || user == st.st_uid)
        return st.st_mode & S_IWUSR;
    if (isInGroup(st.st_gid))
        return st.st_mode & S_IWGRP;
    return st.st_mode & S_IWOTH;
}

// ".moltra-" + a UUID in lower-case hexadecimal + `suffix`, exactly as newHiddenName makes them.
bool isHiddenName(QByteArrayView name, QByteArrayView suffix) {
    constexpr qsizetype uuidLength = 36;
    if (name.size() != stagingPrefix.size() + uuidLength + suffix.size() || !name.startsWith(stagingPrefix)
        || !name.endsWith(suffix))
        return false;
    const QByteArrayView uuid = name.sliced(stagingPrefix.size(), uuidLength);
    for (qsizetype i = 0; i < uuidLength; ++i) {
        const char c = uuid[i];
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

bool isBefore(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// The target a record names, removed when it is still the file that was being written.
void removeIncompleteTarget(int directory, int recordFd) {
    char buffer[4096];
    const ssize_t got = ::pread(recordFd, buffer, sizeof buffer, 0);
    if (got <= 0)
        return;
    const QByteArrayView text(buffer, got);
    if (!text.startsWith(incompleteHeader))
        return;
    const QByteArrayView rest = text.sliced(incompleteHeader.size());
    const qsizetype lineEnd = rest.indexOf('\n');
    if (lineEnd < 0)
        return;
    const QList<QByteArray> numbers = rest.first(lineEnd).toByteArray().split(' ');
    const QByteArray name = rest.sliced(lineEnd + 1).toByteArray();
    if (numbers.size() != 2 || name.isEmpty() || name.contains('/') || name.contains('\0') || name == "."
        || name == "..")
        return;
    bool deviceOK = false, inodeOK = false;
    const quint64 device = numbers[0].toULongLong(&deviceOK);
    const quint64 inode = numbers[1].toULongLong(&inodeOK);
    struct stat st {};
    if (!deviceOK || !inodeOK || ::fstatat(directory, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    if (S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && quint64(st.st_dev) == device && quint64(st.st_ino) == inode)
        ::unlinkat(directory, name.constData(), 0);
}

void removeStaleHiddenFiles(int directory);

// Folders (by device and inode) a staged write cleared, and when: the run driver stages files
// into one folder by the hundred, and a sweep reads the whole folder. What a crashed write left
// was there before this process began, so one sweep a second finds all of it.
QMutex sweptMutex;
QHash<std::pair<quint64, quint64>, qint64> swept; // steady clock, milliseconds

void removeStaleHiddenFilesAtMostEverySecond(int directory) {
    struct stat st {};
    if (::fstat(directory, &st) != 0)
        return removeStaleHiddenFiles(directory);
    const std::pair<quint64, quint64> key(quint64(st.st_dev), quint64(st.st_ino));
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const qint64 milliseconds = qint64(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
    {
        const QMutexLocker locker(&sweptMutex);
        const auto last = swept.constFind(key);
        if (last != swept.cend() && milliseconds - *last < 1000)
            return;
        swept.insert(key, milliseconds);
    }
    removeStaleHiddenFiles(directory);
}

void removeStaleHiddenFiles(int directory) {
    QList<QByteArray> names;
    {
        const int listed = ::dup(directory);
        DIR* dir = listed >= 0 ? ::fdopendir(listed) : nullptr;
        if (!dir) {
            if (listed >= 0)
                ::close(listed);
            return;
        }
        ::rewinddir(dir);
        while (const dirent* entry = ::readdir(dir)) {
            const QByteArrayView name(entry->d_name);
            if (isHiddenName(name, stagingSuffix) || isHiddenName(name, incompleteSuffix))
                names.append(name.toByteArray());
        }
        ::closedir(dir);
    }
    for (const QByteArray& name : names) {
        struct stat st {};
        if (::fstatat(directory, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)
            || st.st_uid != ::geteuid() || !isBefore(st.st_mtim, staleBefore))
            continue;
        const Descriptor fd(
            ::openat(directory, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat opened {};
        if (!fd.valid() || ::fstat(fd.get(), &opened) != 0 || opened.st_ino != st.st_ino || opened.st_dev != st.st_dev)
            continue;
        // A writer that still runs holds its lock.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
            continue;
        if (name.endsWith(incompleteSuffix.toByteArray()))
            removeIncompleteTarget(directory, fd.get());
        ::unlinkat(directory, name.constData(), 0);
    }
}

} // namespace

namespace FileSystemTesting {
void setNoReplaceSupport(NoReplaceSupport support) { noReplaceSupport.store(support); }
void setWriteFailure(int code) { writeFailure.store(code); }
void setFlushFailure(int code) { flushFailure.store(code); }
void setKernelRangeCopy(bool enabled) { kernelRangeCopy.store(enabled); }
} // namespace FileSystemTesting

FileSystem::Contents FileSystem::readWhole(const QString& path,
                                           const std::function<bool(QByteArrayView head)>& mapsWhen) {
    // Without blocking, so that a FIFO with no writer cannot hang the read before it is refused.
    Descriptor fd(::open(encoded(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid())
        throwSystem(path);
    struct stat before {};
    if (::fstat(fd.get(), &before) != 0)
        throwSystem(path);
    if (S_ISDIR(before.st_mode))
        throw Failure(Failure::Folder{path});
    if (!S_ISREG(before.st_mode))
        throw Failure(Failure::NotRegularFile{path});

    if (mapsWhen && before.st_size > 0) {
        char head[headBytes];
        const ssize_t got = ::pread(fd.get(), head, std::min<size_t>(sizeof head, size_t(before.st_size)), 0);
        if (got < 0)
            throwSystem(path);
        if (mapsWhen(QByteArrayView(head, got))) {
            // A file the system will not map is read like any other.
            if (std::shared_ptr<const MappedBytes> mapping = MappedBytes::ofFile(fd.get(), before.st_size))
                return {mapping->bytes(), identityOf(before), std::move(mapping)};
        }
    }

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
    return {std::move(bytes), identity, nullptr};
}

struct FileSystem::StagedFile::Private {
    Private(QString path, Descriptor folder) : directory(std::move(path)), dir(std::move(folder)) {}
    QString directory;
    Descriptor dir; // declared first, gone last: removing an unplaced staging file uses it
    std::optional<HiddenFile> staging;
    Descriptor lock; // the staging file's lock, held from its last write until it is named
    Placing placing = Placing::directWrite;
    std::optional<SplicedBytes> direct; // what a direct write writes once it is placed
    quint32 mode = 0;
    bool flushed = false; // the staging file's bytes are on disk
    int flushError = 0;   // what their flush failed with
    quint64 device = 0;   // the file system of the folder
    quint64 opened = 0;   // when `dir` was opened, among the folders opened for staging

    void flush() {
        if (flushed || !staging)
            return;
        // Through the descriptor that holds the lock: the same open file.
        if (::fsync(lock.get()) != 0)
            flushError = errno;
        else if (const int failure = flushFailure.load())
            flushError = failure;
        flushed = true;
    }
};

FileSystem::StagedFile::StagedFile(std::unique_ptr<Private> p) : d(std::move(p)) {}
FileSystem::StagedFile::StagedFile(StagedFile&&) noexcept = default;
FileSystem::StagedFile& FileSystem::StagedFile::operator=(StagedFile&&) noexcept = default;
FileSystem::StagedFile::~StagedFile() = default;
const QString& FileSystem::StagedFile::directory() const { return d->directory; }

qint64 FileSystem::StagedFile::heldBytes() const {
    if (!d->direct)
        return 0;
    qint64 held = 0;
    for (const SplicedBytes::Piece& piece : d->direct->pieces())
        held += piece.bytes.size();
    // Ranges are copied from the source's bytes when they come from no file.
    if (d->direct->hasSourceRanges() && !d->direct->origin())
        held += d->direct->source().size();
    return held;
}

FileSystem::StagedFile FileSystem::stageNew(const QString& directory, const SplicedBytes& contents, quint32 mode) {
    return stage(directory, contents, mode, /*ofMany=*/true);
}

FileSystem::StagedFile FileSystem::stage(const QString& directory, const SplicedBytes& contents, quint32 mode,
                                         bool ofMany) {
    auto d = std::make_unique<StagedFile::Private>(directory, openDirectory(encoded(directory), directory));
    d->opened = ++stagingFoldersOpened;
    d->device = deviceOf(d->dir.get());
    if (ofMany)
        removeStaleHiddenFilesAtMostEverySecond(d->dir.get());
    else
        removeStaleHiddenFiles(d->dir.get());
    d->staging.emplace(d->dir.get(), encoded(directory), stagingSuffix, directory);
    d->placing = placingIn(d->dir.get(), *d->staging, directory, ofMany);
    if (d->placing == Placing::directWrite) {
        d->staging->discard();
        d->staging.reset();
        d->direct = contents;
        d->mode = mode;
    } else {
        // A second descriptor of the same open file keeps its lock when the first is closed.
        d->lock = Descriptor(::dup(d->staging->fd().get()));
        if (!d->lock.valid())
            throwSystem(directory);
        finishFile(d->staging->fd(), contents, mode, directory, Flush::later);
    }
    return StagedFile(std::move(d));
}

void FileSystem::flushStaged(const QList<StagedFile*>& files) {
    QHash<quint64, QList<StagedFile::Private*>> byDevice;
    for (StagedFile* file : files)
        if (!file->d->flushed && file->d->staging)
            byDevice[file->d->device].append(file->d.get());
    for (const QList<StagedFile::Private*>& same : std::as_const(byDevice)) {
        if (same.size() > 1) {
            // syncfs reports a failed write-back of the file system since the descriptor was
            // opened, so it is asked through the folder opened before any of these were written.
            const StagedFile::Private* first = *std::min_element(
                same.cbegin(), same.cend(), [](const auto* a, const auto* b) { return a->opened < b->opened; });
            if (::syncfs(first->dir.get()) == 0 && flushFailure.load() == 0) {
                for (StagedFile::Private* d : same)
                    d->flushed = true;
                continue;
            }
        }
        for (StagedFile::Private* d : same)
            d->flush();
    }
}

QString FileSystem::placeStaged(StagedFile& staged, const QString& name) {
    StagedFile::Private& d = *staged.d;
    const QString path = d.directory + u'/' + name;
    if (!isSingleComponent(name) || (!d.direct && !d.staging))
        throwSystem(path, EINVAL);
    const QByteArray target = encoded(name);
    if (d.direct) {
        writeTargetDirectly(d.dir.get(), d.directory, target, path, *d.direct, d.mode);
        d.direct.reset();
        return path;
    }
    // The bytes are durable before the name appears.
    d.flush();
    if (d.flushError != 0)
        throwSystem(d.directory, d.flushError);
    bool placed = d.placing == Placing::noReplaceRename
                      ? renameNoReplace(d.dir.get(), d.staging->name(), target.constData()) == 0
                      : hardLink(d.dir.get(), d.staging->name(), target.constData()) == 0;
    // Told by another folder of its file system that it renames so, and it does not after all.
    if (!placed && d.placing == Placing::noReplaceRename && (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)) {
        setRenamesOn(deviceOf(d.dir.get()), false);
        d.placing = Placing::hardLink;
        placed = hardLink(d.dir.get(), d.staging->name(), target.constData()) == 0;
    }
    if (!placed && errno == EEXIST)
        throw Failure(Failure::DestinationExists{path});
    if (!placed)
        throwSystem(d.directory);
    // After a hard link the staging name goes; after a rename it is the target's.
    if (d.placing == Placing::noReplaceRename)
        d.staging->markRenamed();
    d.staging.reset();
    d.lock = Descriptor();
    return path;
}

void FileSystem::flushDirectory(const QString& directory) {
    const Descriptor dir(::open(encoded(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid())
        ::fsync(dir.get());
}

QString FileSystem::createNew(const QString& directory, const QString& name, const SplicedBytes& contents,
                              quint32 mode) {
    const QString path = directory + u'/' + name;
    if (!isSingleComponent(name))
        throwSystem(path, EINVAL);
    StagedFile staged = stage(directory, contents, mode, /*ofMany=*/false);
    placeStaged(staged, name);
    // The name is in place; a failed directory flush cannot undo that, so it is not reported.
    ::fsync(staged.d->dir.get());
    return path;
}

void FileSystem::replace(const QString& path, const SplicedBytes& contents, const FileIdentity& identity) {
    // The file a link names is replaced, not the link: swapping out the link would leave the
    // named file with every tag while reporting success.
    char* resolved = ::realpath(encoded(path).constData(), nullptr);
    if (!resolved)
        throwSystem(path);
    const QByteArray real(resolved);
    ::free(resolved);
    const qsizetype slash = real.lastIndexOf('/');
    const QByteArray directory = slash == 0 ? QByteArray("/") : real.left(slash);
    const QByteArray base = real.mid(slash + 1);
    const Descriptor dir = openDirectory(directory, path);
    removeStaleHiddenFiles(dir.get());

    auto current = [&] {
        struct stat st {};
        if (::fstatat(dir.get(), base.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            throwSystem(path);
        if (!S_ISREG(st.st_mode))
            throw Failure(Failure::NotRegularFile{path});
        if (identityOf(st) != identity)
            throw Failure(Failure::Changed{path});
        if (st.st_nlink > 1)
            throw Failure(Failure::HardLinked{path});
        if (!bitsLetUsWrite(st))
            throw Failure(Failure::ReadOnly{path});
        return st;
    };
    const struct stat original = current();

    HiddenFile staging(dir.get(), directory, stagingSuffix, path);
    // Ownership first: a change of owner clears the set-user-ID bits that fchmod then restores.
    if (::fchown(staging.fd().get(), original.st_uid, original.st_gid) != 0 && errno == EPERM)
        ::fchown(staging.fd().get(), uid_t(-1), original.st_gid);
    finishFile(staging.fd(), contents, quint32(original.st_mode & 07777), path);
    // Once more just before the swap: an edit made while the bytes were written is not lost.
    current();
    if (::renameat(dir.get(), staging.name(), dir.get(), base.constData()) != 0)
        throwSystem(path);
    staging.markRenamed();
    ::fsync(dir.get());
}

void FileSystem::removeStagingFilesForExit() { HiddenFiles::shared().removeAll(); }

void FileSystem::removeStaleStagingFiles(const QString& directory) {
    const Descriptor dir(::open(encoded(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid())
        removeStaleHiddenFiles(dir.get());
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
    const QString made = FileNames::fromNativePath(pattern);
    fallbacks.insert(base, made);
    return made;
}

QString FileSystem::uniqueName(const QString& directory, const QString& name) {
    // A name that a crashed write of ours left taken is free again.
    removeStaleStagingFiles(directory);
    return freeName(directory, name);
}

QString FileSystem::uniqueName(const StagedFile& staged, const QString& name) {
    // Its folder was cleared of what crashed writes left when it was staged.
    return freeName(staged.directory(), name);
}

QString FileSystem::freeName(const QString& directory, const QString& name) {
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

std::optional<FileIdentity> FileSystem::identity(const QString& path) {
    struct stat st {};
    if (::stat(encoded(path).constData(), &st) != 0)
        return std::nullopt;
    return identityOf(st);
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

namespace {
QString shownName(const QString& path) { return FileNames::displayText(FileNames::lastPathComponent(path)); }
} // namespace

QString FileSystem::Failure::localizedDescription() const {
    return std::visit(Overloaded{
                          [](const Failure::DestinationExists& e) {
                              return L10n::format(QStringLiteral("error.file.exists"),
                                                  QStringLiteral("“%@” already exists."), {shownName(e.path)});
                          },
                          [](const Failure::Changed& e) {
                              return L10n::format(QStringLiteral("error.file.changed"),
                                                  QStringLiteral("“%@” changed while Moltra was working with it."),
                                                  {shownName(e.path)});
                          },
                          [](const Failure::NotRegularFile& e) {
                              return L10n::format(QStringLiteral("error.file.notRegular"),
                                                  QStringLiteral("“%@” is not a regular file."), {shownName(e.path)});
                          },
                          [](const Failure::Folder& e) {
                              // Moltra refuses a folder rather than take in whatever it holds.
                              return L10n::format(QStringLiteral("error.file.folder"),
                                                  QStringLiteral("“%@” is a folder. Moltra adds files, not folders: "
                                                                 "add the files inside it instead."),
                                                  {shownName(e.path)});
                          },
                          [](const Failure::System& e) {
                              return L10n::format(QStringLiteral("error.file.system"), QStringLiteral("“%@”: %@"),
                                                  {shownName(e.path), qt_error_string(e.code)});
                          },
                          [](const Failure::HardLinked& e) {
                              return L10n::format(QStringLiteral("error.file.hardLinked"),
                                                  QStringLiteral("“%@” has other names (hard links)."),
                                                  {shownName(e.path)});
                          },
                          [](const Failure::ReadOnly& e) {
                              return L10n::format(QStringLiteral("error.file.readOnly"),
                                                  QStringLiteral("“%@” is read-only."), {shownName(e.path)});
                          },
                      },
                      payload());
}

} // namespace moltra
