/*
 * Runs the file system layer against real files in temporary folders and checks the results with
 * plain system calls, so a fault in the layer cannot hide behind its own reading. A read yields
 * bytes and an identity, and a later replace takes that identity to notice that the file has
 * changed in between. New files go through createNew, or through staging, flushing and placing as
 * separate steps. Several tests repeat under three levels of file system support, set through
 * process-wide switches that scope objects put back. After a write, whether it succeeds or fails,
 * the tests look for leftover hidden files.
 */
#include "Moltra/Platform/FileSystem.h"
#include "Moltra/Platform/FileSystemTesting.h"

#include "Support/FileTestSupport.h"
#include "Support/Support.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

#include <ctime>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace moltra;
using namespace moltra::test_support;
using Failure = FileSystem::Failure;
using Support = FileSystemTesting::NoReplaceSupport;

namespace {

// Returns a temporary, so constData() on it is valid only until the end of the full expression.
// The calls below therefore use it directly inside the system call and never store the pointer.
QByteArray encoded(const QString& path) { return QFile::encodeName(path); }

// Forces one level of rename and link support for as long as it lives. The destructor goes back to
// full support, not to the previous value, so scopes must not be nested.
class NoReplaceScope {
public:
    explicit NoReplaceScope(Support support) { FileSystemTesting::setNoReplaceSupport(support); }
    ~NoReplaceScope() { FileSystemTesting::setNoReplaceSupport(Support::full); }
};

} // namespace

TEST(FileSystem, ReadWholeGivesTheBytesAndTheIdentityOfTheFileRead) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("photo.jpg"));
    // The text is 70000 + 3 = 70003 bytes long, and its ending differs from the filler, so a read
    // that stops early or repeats a block shows up in the comparison.
    ASSERT_TRUE(writeFile(path, QByteArray(70000, 'x') + "end"));
    const FileSystem::Contents contents = FileSystem::readWhole(path);
    EXPECT_EQ(contents.bytes, QByteArray(70000, 'x') + "end");

    struct stat st {};
    ASSERT_EQ(::stat(encoded(path).constData(), &st), 0);
    EXPECT_EQ(contents.identity.inode, quint64(st.st_ino));
    EXPECT_EQ(contents.identity.size, 70003);
    // Seconds are widened to 64 bits before the multiplication, and the nanosecond part is added:
    // 5 s and 7 ns give 5000000007. Dropping the fraction would make two edits within one second
    // look alike.
    EXPECT_EQ(contents.identity.modifiedNanoseconds, qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec);
    EXPECT_EQ(contents.identity.changedNanoseconds, qint64(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec);
    // Reading must not alter the identity. It may move the access time, so an identity that
    // included that would make each later comparison fail.
    EXPECT_EQ(FileSystem::readWhole(path).identity, contents.identity);
}

TEST(FileSystem, ReadWholeRefusesWhatIsNoRegularFileAtOnce) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(encoded(fifo).constData(), 0600), 0);
    const QString missing = dir.filePath(QStringLiteral("missing.jpg"));
    struct Case {
        const char* name;
        QString path;
        Failure expected;
    };
    // A FIFO without a writer would block an ordinary open forever.
    const Case cases[] = {
        {"FIFO", fifo, Failure::NotRegularFile{fifo}},
        {"directory", dir.path(), Failure::Folder{dir.path()}},
        {"device", QStringLiteral("/dev/null"), Failure::NotRegularFile{QStringLiteral("/dev/null")}},
        {"missing", missing, Failure::System{missing, ENOENT}},
    };
    // The name only labels a failure. All four paths go through the same call, so the kind of
    // refusal depends on what the path turns out to be.
    for (const Case& c : cases)
        EXPECT_EQ(thrownError<Failure>([&] { FileSystem::readWhole(c.path); }), c.expected) << c.name;
    // The message shows the last component of the path, not the temporary folder in front of it,
    // followed by the system's text for the error number.
    EXPECT_EQ(Failure(Failure::System{missing, ENOENT}).localizedDescription(),
              QStringLiteral("“missing.jpg”: No such file or directory"));
    // A folder is refused with what to do instead.
    EXPECT_EQ(
        Failure(Failure::Folder{QStringLiteral("/home/me/Holiday")}).localizedDescription(),
        QStringLiteral("“Holiday” is a folder. Moltra adds files, not folders: add the files inside it instead."));
}

TEST(FileSystem, CreateNewWritesWithTheModeAndNeverTouchesATakenName) {
    // Taken names must be refused the same way on each kind of file system, so the whole test body
    // runs once per level of support, in a fresh folder.
    const Support supports[] = {Support::full, Support::withoutRenameFlag, Support::withoutHardLinks};
    for (Support support : supports) {
        NoReplaceScope scope(support);
        SCOPED_TRACE(int(support));
        QTemporaryDir dir;
        // The mode 0640 gives the group read access and others nothing, which tells it apart from
        // the common 0644 and from a private 0600.
        const QString made = FileSystem::createNew(dir.path(), QStringLiteral("new.jpg"), "cleaned", 0640);
        EXPECT_EQ(made, dir.filePath(QStringLiteral("new.jpg")));
        EXPECT_EQ(fileContents(made), "cleaned");
        EXPECT_EQ(modeOf(made), 0640u);

        ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("taken.jpg")), "mine"));
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.jpg")));
        // The link points at nothing, so a check that follows links would report the name as free.
        // The name is taken all the same, and writing through the link would create "nowhere".
        ASSERT_EQ(::symlink("nowhere", encoded(dir.filePath(QStringLiteral("dangling.jpg"))).constData()), 0);
        // A file, a folder, a broken link and the file made a moment ago are all equally taken.
        // The error must carry the full target path.
        for (const char* name : {"taken.jpg", "folder.jpg", "dangling.jpg", "new.jpg"}) {
            const QString target = dir.filePath(QString::fromLatin1(name));
            EXPECT_EQ(
                thrownError<Failure>([&] { FileSystem::createNew(dir.path(), QString::fromLatin1(name), "x", 0600); }),
                Failure(Failure::DestinationExists{target}))
                << name;
        }
        EXPECT_EQ(fileContents(dir.filePath(QStringLiteral("taken.jpg"))), "mine");
        EXPECT_EQ(fileContents(made), "cleaned");
        EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("dangling.jpg"))).isSymLink());
        EXPECT_EQ(stagingFiles(dir.path()), QStringList());
        // The four entries are new.jpg, taken.jpg, folder.jpg and dangling.jpg. QDir lists a
        // broken link only when System is among the filters, so without it the count would be 3.
        EXPECT_EQ(
            QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size(),
            4);
    }
}

// createNew in two steps, as the run driver writes many files ahead of their turn: a staged file
// is written under a hidden name, locked against cleanups while it waits, named without replacing
// anything, and gone when it is let go unnamed, on every kind of file system.
TEST(FileSystem, StagedFilesWaitHiddenAndLockedAndAreNamedWithoutReplacingAnything) {
    for (Support support : {Support::full, Support::withoutRenameFlag, Support::withoutHardLinks}) {
        NoReplaceScope scope(support);
        SCOPED_TRACE(int(support));
        QTemporaryDir dir;
        // One staged file will be named and the other dropped unnamed. Both exist at once, which
        // also shows that two waiting files in one folder do not collide.
        std::optional<FileSystem::StagedFile> staged = FileSystem::stageNew(dir.path(), "cleaned", 0640);
        std::optional<FileSystem::StagedFile> unplaced = FileSystem::stageNew(dir.path(), "dropped", 0640);
        const QStringList waiting = stagingFiles(dir.path());
        EXPECT_EQ(waiting.size(), support == Support::withoutHardLinks ? 0 : 2); // a direct write waits in memory
        for (const QString& name : waiting) {
            // An flock lock belongs to the open file description, so a second open conflicts with
            // it even inside the same process. LOCK_NB makes the attempt fail at once, where a
            // blocking one would hang the test.
            const int fd = ::open(encoded(dir.filePath(name)).constData(), O_RDONLY | O_CLOEXEC);
            EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0) << "held for its writer";
            ::close(fd);
        }

        ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("taken.jpg")), "mine"));
        // A refused name must not use up the staged file: the same object is placed under a free
        // name a few lines further down.
        EXPECT_EQ(thrownError<Failure>([&] { FileSystem::placeStaged(*staged, QStringLiteral("taken.jpg")); }),
                  Failure(Failure::DestinationExists{dir.filePath(QStringLiteral("taken.jpg"))}));
        EXPECT_EQ(fileContents(dir.filePath(QStringLiteral("taken.jpg"))), "mine");
        const QString made = FileSystem::placeStaged(*staged, QStringLiteral("new.jpg"));
        FileSystem::flushDirectory(dir.path());
        EXPECT_EQ(made, dir.filePath(QStringLiteral("new.jpg")));
        EXPECT_EQ(fileContents(made), "cleaned");
        EXPECT_EQ(modeOf(made), 0640u);
        // Letting go means two things here. The placed file must keep its new name, while the
        // unplaced one must take its hidden file with it.
        staged.reset();
        unplaced.reset();
        EXPECT_EQ(stagingFiles(dir.path()), QStringList());
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"new.jpg", "taken.jpg"}));
    }
}

// Staged files are flushed together before they are named; a flush that fails fails the naming
// of each file it left unflushed, naming the folder, and nothing appears under the name.
TEST(FileSystem, StagedFilesAreFlushedTogetherAndAFailedFlushNamesNone) {
    // Zero injects no failure and is the ordinary run. EIO makes the flush fail, and the same
    // number must come back from the naming.
    for (const int failure : {0, EIO}) {
        SCOPED_TRACE(failure);
        QTemporaryDir dir;
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("other")));
        const QString other = dir.filePath(QStringLiteral("other"));
        std::vector<FileSystem::StagedFile> staged;
        staged.push_back(FileSystem::stageNew(dir.path(), "first", 0640));
        // The second file waits in another folder, so one flush covers two folders and each error
        // has to name the folder of its own file.
        staged.push_back(FileSystem::stageNew(other, "second", 0640));
        staged.push_back(FileSystem::stageNew(dir.path(), "third", 0640));
        // The failure is active only around flushStaged and cleared before any file is named. An
        // error from placeStaged below must therefore have been remembered from the flush.
        FileSystemTesting::setFlushFailure(failure);
        // The flush takes pointers into the vector, so all files are staged before the addresses
        // are taken; a later push_back could move them. A failed flush does not throw here, it
        // only shows when a file is named.
        FileSystem::flushStaged({&staged[0], &staged[1], &staged[2]});
        FileSystemTesting::setFlushFailure(0);
        // Same order as the staged files: index 1 is the one in the other folder.
        const QString folders[] = {dir.path(), other, dir.path()};
        for (int i = 0; i < 3; ++i) {
            const QString name = QStringLiteral("%1.jpg").arg(i);
            if (failure == 0) {
                EXPECT_EQ(fileContents(FileSystem::placeStaged(staged[size_t(i)], name)),
                          QList<QByteArray>({"first", "second", "third"})[i]);
            } else {
                EXPECT_EQ(thrownError<Failure>([&] { FileSystem::placeStaged(staged[size_t(i)], name); }),
                          Failure(Failure::System{folders[i], failure}));
                EXPECT_FALSE(QFileInfo::exists(folders[i] + u'/' + name));
            }
        }
        // Dropping the files removes the hidden copies of those that could not be named, in both
        // folders.
        staged.clear();
        EXPECT_EQ(stagingFiles(dir.path()), QStringList());
        EXPECT_EQ(stagingFiles(other), QStringList());
    }
}

TEST(FileSystem, CreateNewRefusesNamesThatAreNoSingleComponent) {
    QTemporaryDir dir;
    // Empty, "." and ".." name no new file, "a/b" would reach into another folder, and "a"
    // followed by a NUL would arrive at the system as plain "a", a different name from the one
    // asked for.
    for (const QString& name : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("a/b"),
                                QStringLiteral("a") + QChar(0)}) {
        const auto error = thrownError<Failure>([&] { FileSystem::createNew(dir.path(), name, "x", 0600); });
        ASSERT_TRUE(error) << name.toStdString();
        EXPECT_EQ(error->as<Failure::System>()->code, EINVAL);
    }
    // The names are refused before anything is written, so not even a hidden file is left.
    EXPECT_TRUE(QDir(dir.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    const QString missing = dir.filePath(QStringLiteral("missing"));
    // With the folder itself missing, the error names the folder and not the file that was to go
    // into it.
    EXPECT_EQ(thrownError<Failure>([&] { FileSystem::createNew(missing, QStringLiteral("a"), "x", 0600); }),
              Failure(Failure::System{missing, ENOENT}));
}

TEST(FileSystem, ReplaceKeepsModeGroupAndOwnerOfTheFileBehindALink) {
    QTemporaryDir dir;
    const QString real = dir.filePath(QStringLiteral("private.jpg"));
    const QString link = dir.filePath(QStringLiteral("link.jpg"));
    ASSERT_TRUE(writeFile(real, "original with tags"));
    ASSERT_EQ(::chmod(encoded(real).constData(), 0600), 0);
    // The link target is relative and so is resolved from the folder holding the link. A
    // replacement that wrote beside the link's text instead of the real file would miss it.
    ASSERT_EQ(::symlink("private.jpg", encoded(link).constData()), 0);
    // As root the owner and group can be anyone's, which shows they are carried over.
    const uid_t owner = isRoot() ? 4321 : ::geteuid();
    // The group number differs from the owner number, so swapping the two while carrying them over
    // would be noticed. Without root both are the caller's own, which chown allows.
    const gid_t group = isRoot() ? 4242 : ::getegid();
    ASSERT_EQ(::chown(encoded(real).constData(), owner, group), 0);

    // The identity read through the link is that of the real file, and replace is given the link
    // as well, so both have to follow it in the same way.
    const FileIdentity identity = FileSystem::readWhole(link).identity;
    FileSystem::replace(link, "cleaned", identity);

    // Renaming a new file over the link's own path would turn the link into a regular file and
    // leave private.jpg with its tags.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(fileContents(real), "cleaned");
    EXPECT_EQ(modeOf(real), 0600u);
    struct stat st {};
    ASSERT_EQ(::stat(encoded(real).constData(), &st), 0);
    EXPECT_EQ(st.st_gid, group);
    EXPECT_EQ(st.st_uid, owner);
    EXPECT_EQ(stagingFiles(dir.path()), QStringList());
}

TEST(FileSystem, ReplaceRefusesAnOriginalThatChangedAfterTheRead) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("photo.jpg"));
    ASSERT_TRUE(writeFile(path, "original"));
    const FileIdentity read = FileSystem::readWhole(path).identity;

    // An edit that keeps the size and sets the modification time back.
    ASSERT_TRUE(writeFile(path, "ORIGINAL"));
    // The access time is left alone, and the stored nanoseconds are split again: 5000000007
    // becomes 5 s and 7 ns.
    const struct timespec times[2] = {
        {0, UTIME_OMIT},
        {time_t(read.modifiedNanoseconds / 1'000'000'000), long(read.modifiedNanoseconds % 1'000'000'000)}};
    ASSERT_EQ(::utimensat(AT_FDCWD, encoded(path).constData(), times, 0), 0);
    // Makes sure that the time really was put back. Size and modification time now both match the
    // first read, so comparing those alone would miss the edit; utimensat cannot set the change
    // time back.
    ASSERT_EQ(FileSystem::readWhole(path).identity.modifiedNanoseconds, read.modifiedNanoseconds);
    EXPECT_EQ(thrownError<Failure>([&] { FileSystem::replace(path, "cleaned", read); }),
              Failure(Failure::Changed{path}));
    EXPECT_EQ(fileContents(path), "ORIGINAL");

    // This edit also changes the size, from 8 bytes to 16, and is still compared with the identity
    // from the very first read.
    ASSERT_TRUE(writeFile(path, "edited elsewhere"));
    EXPECT_EQ(thrownError<Failure>([&] { FileSystem::replace(path, "cleaned", read); }),
              Failure(Failure::Changed{path}));
    EXPECT_EQ(fileContents(path), "edited elsewhere");

    // Another file moved in under the same name, same size.
    const FileIdentity second = FileSystem::readWhole(path).identity;
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("other")), "EDITED ELSEWHERE"));
    // The rename puts a different inode behind the path while the size stays at 16 bytes, so the
    // identity must tell files apart and not just names.
    ASSERT_EQ(::rename(encoded(dir.filePath(QStringLiteral("other"))).constData(), encoded(path).constData()), 0);
    EXPECT_TRUE(thrownError<Failure>([&] { FileSystem::replace(path, "cleaned", second); }));
    EXPECT_EQ(fileContents(path), "EDITED ELSEWHERE");
    EXPECT_EQ(stagingFiles(dir.path()), QStringList());
}

TEST(FileSystem, PrivateTemporaryDirectoryIsUsedOnlyWhileItIsPrivate) {
    QTemporaryDir temp;
    EnvironmentScope tmpdir("TMPDIR", encoded(temp.path()));
    // The expected folder carries the effective user ID, for example "moltra-1000", so users
    // sharing one temporary folder do not get in each other's way.
    const QString expected = temp.filePath(QStringLiteral("moltra-") + QString::number(::geteuid()));

    // The first call finds nothing there and creates the folder. The later steps spoil that same
    // folder in one respect at a time.
    EXPECT_EQ(FileSystem::privateTemporaryDirectory(), expected);
    EXPECT_EQ(modeOf(expected), 0700u);

    // Expects another folder in the same temporary place, a real one and private. Asking again
    // must return the same path, or files put there by one caller would not be found by the next.
    auto expectFallback = [&](const char* name) {
        const QString fallback = FileSystem::privateTemporaryDirectory();
        EXPECT_NE(fallback, expected) << name;
        EXPECT_TRUE(fallback.startsWith(temp.path() + QStringLiteral("/moltra-"))) << name;
        EXPECT_FALSE(QFileInfo(fallback).isSymLink()) << name;
        EXPECT_EQ(modeOf(fallback), 0700u) << name;
        // The same fallback serves the rest of the process.
        EXPECT_EQ(FileSystem::privateTemporaryDirectory(), fallback) << name;
    };

    // Owner and kind are still right, so the open mode alone must be enough to turn the folder
    // down. It must not be tightened and used, as others may already have been inside.
    ASSERT_EQ(::chmod(encoded(expected).constData(), 0755), 0);
    expectFallback("readable by others");

    ASSERT_TRUE(QDir(expected).removeRecursively());
    ASSERT_TRUE(QDir(temp.path()).mkdir(QStringLiteral("planted")));
    // The folder behind the link belongs to the caller and is private, so a check that follows
    // links would accept it. Only looking at the path itself reveals the link.
    ASSERT_EQ(::chmod(encoded(temp.filePath(QStringLiteral("planted"))).constData(), 0700), 0);
    ASSERT_EQ(::symlink("planted", encoded(expected).constData()), 0);
    expectFallback("a link");

    if (!isRoot())
        GTEST_SKIP() << "a folder owned by someone else can only be made as root";
    // The path is a link at this point, so unlink removes it without touching "planted". The new
    // folder has the right mode, which leaves the owner as the sole reason for refusal.
    ASSERT_EQ(::unlink(encoded(expected).constData()), 0);
    ASSERT_EQ(::mkdir(encoded(expected).constData(), 0700), 0);
    ASSERT_EQ(::chown(encoded(expected).constData(), 4321, 4321), 0);
    expectFallback("owned by someone else");
}

TEST(FileSystem, ReplaceRefusesAFileWithOtherNamesOrThatIsReadOnly) {
    QTemporaryDir dir;
    const QString linked = dir.filePath(QStringLiteral("linked.jpg"));
    const QString otherName = dir.filePath(QStringLiteral("other name.jpg"));
    const QString readOnly = dir.filePath(QStringLiteral("read-only.jpg"));
    ASSERT_TRUE(writeFile(linked, "original with GPS"));
    // The file now has two names for one inode. Moving a new file over one name would leave the
    // original, GPS included, under the other.
    ASSERT_EQ(::link(encoded(linked).constData(), encoded(otherName).constData()), 0);
    ASSERT_TRUE(writeFile(readOnly, "original with GPS"));
    // Mode bits do not stop root, so the refusal must come from the bits themselves.
    ASSERT_EQ(::chmod(encoded(readOnly).constData(), 0444), 0);

    const Failure expected[] = {Failure::HardLinked{linked}, Failure::ReadOnly{readOnly}};
    for (const Failure& failure : expected) {
        // Takes the path from whichever failure is held. The generic lambda is compiled for each
        // alternative of the payload, so all of them need a path member of the same type.
        const QString path = std::visit([](const auto& e) { return e.path; }, failure.payload());
        const FileIdentity identity = FileSystem::readWhole(path).identity;
        // The identity is fresh and matches, so the refusal can only come from the link count or
        // the mode, not from a changed file.
        EXPECT_EQ(thrownError<Failure>([&] { FileSystem::replace(path, "cleaned", identity); }), failure);
        EXPECT_EQ(fileContents(path), "original with GPS");
    }
    EXPECT_EQ(fileContents(otherName), "original with GPS");
    EXPECT_EQ(stagingFiles(dir.path()), QStringList());
    EXPECT_EQ(Failure(Failure::HardLinked{linked}).localizedDescription(),
              QString::fromUtf8("“linked.jpg” has other names (hard links)."));
    EXPECT_EQ(Failure(Failure::ReadOnly{readOnly}).localizedDescription(),
              QString::fromUtf8("“read-only.jpg” is read-only."));
}

// A disk that fills up halfway through: the failure names what the person chose (the folder, or
// the file being replaced), never the hidden staging file, and nothing is left behind.
TEST(FileSystem, WriteFailuresNameTheFolderOrTheOriginalAndLeaveNothing) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Pictures"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString original = dir.filePath(QStringLiteral("photo.jpg"));
    ASSERT_TRUE(writeFile(original, "original with GPS"));
    // Read before any failure is switched on, and still valid at the end because the loop writes
    // only into the other folder.
    const FileIdentity identity = FileSystem::readWhole(original).identity;
    const QByteArray cleaned(100000, 'c');

    // With hard links missing, the target itself is written directly, so cleaning up after a
    // failure means removing the target and not just a staging file.
    for (Support support : {Support::full, Support::withoutRenameFlag, Support::withoutHardLinks}) {
        SCOPED_TRACE(int(support));
        NoReplaceScope noReplace(support);
        const WriteFailureScope full(ENOSPC);
        const auto error =
            thrownError<Failure>([&] { FileSystem::createNew(folder, QStringLiteral("photo.jpg"), cleaned, 0644); });
        EXPECT_EQ(error, Failure(Failure::System{folder, ENOSPC}));
        EXPECT_EQ(error->localizedDescription(), QString::fromUtf8("“Pictures”: No space left on device"));
        EXPECT_TRUE(QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    }
    // The scope inside the loop ended with each pass, so the failure has to be switched on again
    // for the replacement.
    const WriteFailureScope full(ENOSPC);
    const auto error = thrownError<Failure>([&] { FileSystem::replace(original, cleaned, identity); });
    EXPECT_EQ(error, Failure(Failure::System{original, ENOSPC}));
    EXPECT_EQ(error->localizedDescription(), QString::fromUtf8("“photo.jpg”: No space left on device"));
    EXPECT_EQ(fileContents(original), "original with GPS");
    EXPECT_EQ(stagingFiles(dir.path()), QStringList());
}

namespace {

// A hidden file as a write of ours names it, last modified `age` seconds ago.
QString plantHidden(const QString& folder, const char* suffix, int age, const QByteArray& contents = "half") {
    const QString name =
        QStringLiteral(".moltra-") + QUuid::createUuid().toString(QUuid::WithoutBraces) + QLatin1String(suffix);
    const QString path = folder + u'/' + name;
    EXPECT_TRUE(writeFile(path, contents));
    if (age > 0) {
        const struct timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - age, 0}};
        EXPECT_EQ(::utimensat(AT_FDCWD, encoded(path).constData(), times, 0), 0);
    }
    return name;
}

// The record a direct write keeps beside its target until the target is complete.
QByteArray incompleteRecord(const QString& target) {
    struct stat st {};
    EXPECT_EQ(::stat(encoded(target).constData(), &st), 0);
    return "moltra incomplete write\n" + QByteArray::number(quint64(st.st_dev)) + ' '
           + QByteArray::number(quint64(st.st_ino)) + '\n' + encoded(QFileInfo(target).fileName());
}

} // namespace

// What a crash, the out-of-memory killer or a power cut left while writing: removed before the
// next write into the folder, but only what is ours and dead.
TEST(FileSystem, WhatACrashedWriteLeftIsRemovedBeforeTheNextWriteThere) {
    QTemporaryDir dir;
    const QString folder = dir.path();
    const QString stale = plantHidden(folder, ".tmp", 3600);
    // Differs from the stale file in age alone, and the next one differs in its lock alone, so
    // each reason to keep a file is tested by itself.
    const QString fresh = plantHidden(folder, ".tmp", 0); // another process, writing now
    const QString held = plantHidden(folder, ".tmp", 3600);
    // The descriptor must stay open until the checks are done, since closing it releases the lock
    // that stands for a running writer.
    const int holder = ::open(encoded(folder + u'/' + held).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0); // its writer still runs
    // Prefix and ending fit, but there is no UUID between them.
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/.moltra-notes.tmp"), "not ours"));
    QStringList kept = {fresh, held, QStringLiteral(".moltra-notes.tmp")};
    if (isRoot()) {
        const QString foreign = plantHidden(folder, ".tmp", 3600);
        ASSERT_EQ(::chown(encoded(folder + u'/' + foreign).constData(), 4321, 4321), 0);
        kept.append(foreign);
    }

    // A direct write cut short, and one whose name was since given to another file.
    const QString half = folder + QStringLiteral("/photo (cleaned).jpg");
    ASSERT_TRUE(writeFile(half, "half a pho"));
    plantHidden(folder, ".partial", 3600, incompleteRecord(half));
    const QString reused = folder + QStringLiteral("/movie (cleaned).mov");
    const QString newMovie = folder + QStringLiteral("/new movie.mov");
    ASSERT_TRUE(writeFile(reused, "a movie"));
    ASSERT_TRUE(writeFile(newMovie, "someone's new movie"));
    // The record has to be written before the rename below, while the name still leads to the old
    // inode. Afterwards the name matches the record but the file does not, and the file must
    // survive.
    plantHidden(folder, ".partial", 3600, incompleteRecord(reused));
    ASSERT_EQ(::rename(encoded(newMovie).constData(), encoded(reused).constData()), 0);

    // Choosing a name clears the folder too. Getting exactly this name back shows that the
    // half-written file went first, as otherwise the name would have been taken.
    EXPECT_EQ(FileSystem::uniqueName(folder, QStringLiteral("photo (cleaned).jpg")), half);
    // The names contain random UUIDs, so the order of planting says nothing about the order of the
    // listing.
    kept.sort();
    EXPECT_EQ(stagingFiles(folder), kept);
    EXPECT_FALSE(QFileInfo::exists(half));
    EXPECT_EQ(fileContents(reused), "someone's new movie");
    ::close(holder);

    // Writing a new file and replacing one clear the folder first as well.
    const QString original = folder + QStringLiteral("/original.jpg");
    ASSERT_TRUE(writeFile(original, "original"));
    // The identity is read inside the lambda, at the time of the write, because replace refuses a
    // file that has changed since it was read.
    const std::function<void()> writes[] = {
        [&] { FileSystem::createNew(folder, QStringLiteral("new.jpg"), "new", 0644); },
        [&] { FileSystem::replace(original, "cleaned", FileSystem::readWhole(original).identity); },
    };
    for (const auto& write : writes) {
        // A new leftover is planted for each write. The folder has been cleared before, so this
        // also shows that clearing is repeated and not done once per folder.
        const QString leftover = plantHidden(folder, ".tmp", 3600);
        write();
        EXPECT_FALSE(QFileInfo::exists(folder + u'/' + leftover));
    }
}

// Without no-replace renames and hard links a staging copy could never be moved into place, so
// the target is written once, from memory, and a record names it until it is complete.
TEST(FileSystem, WithoutRenamesOrLinksTheTargetIsWrittenOnceUnderARecord) {
    QTemporaryDir dir;
    NoReplaceScope scope(Support::withoutHardLinks);
    // Non-blocking, so that read fails once the queue is empty and ends the loop below; a blocking
    // read would wait forever for another event.
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    // The watch must be in place before the write. Events queue up in the kernel and are read
    // afterwards.
    ASSERT_GE(::inotify_add_watch(watch, encoded(dir.path()).constData(), IN_CREATE | IN_MODIFY | IN_DELETE), 0);

    FileSystem::createNew(dir.path(), QStringLiteral("photo (cleaned).jpg"), QByteArray(50000, 'c'), 0644);

    QStringList written, records;
    // Events are read in place through a cast pointer, so the buffer needs their alignment.
    alignas(inotify_event) char buffer[65536];
    for (ssize_t got; (got = ::read(watch, buffer, sizeof buffer)) > 0;) {
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            const QString name = QString::fromUtf8(event->name);
            if (event->mask & IN_MODIFY)
                written.append(name);
            if ((event->mask & IN_CREATE) && name.endsWith(QLatin1String(".partial")))
                records.append(name);
            // Events vary in length: a fixed header of 16 bytes plus len bytes of name, padding
            // included. With a len of 64 the next event starts 80 bytes on.
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    ::close(watch);
    // One file can raise several modify events. The first mention of each name is kept, so the
    // list still tells which file was written first.
    written.removeDuplicates();
    ASSERT_EQ(records.size(), 1);
    // The record comes before the target, so a crash in between leaves something that points to
    // the half-written file. A third name would mean that a staging copy was written.
    EXPECT_EQ(written, (QStringList{records[0], QStringLiteral("photo (cleaned).jpg")}));
    EXPECT_EQ(fileContents(dir.filePath(QStringLiteral("photo (cleaned).jpg"))), QByteArray(50000, 'c'));
    EXPECT_EQ(stagingFiles(dir.path()), QStringList());
}
