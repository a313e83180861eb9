#include "Moltra/Platform/FileSystem.h"
#include "Moltra/Platform/FileSystemTesting.h"

#include "Support/FileTestSupport.h"
#include "Support/Support.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace moltra;
using namespace moltra::test_support;
using Failure = FileSystem::Failure;
using Support = FileSystemTesting::NoReplaceSupport;

namespace {

QByteArray encoded(const QString& path) { return QFile::encodeName(path); }

class NoReplaceScope {
public:
    explicit NoReplaceScope(Support support) { FileSystemTesting::setNoReplaceSupport(support); }
    ~NoReplaceScope() { FileSystemTesting::setNoReplaceSupport(Support::full); }
};

} // namespace

TEST(FileSystem, ReadWholeGivesTheBytesAndTheIdentityOfTheFileRead) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("photo.jpg"));
    ASSERT_TRUE(writeFile(path, QByteArray(70000, 'x') + "end"));
    const FileSystem::Contents contents = FileSystem::readWhole(path);
    EXPECT_EQ(contents.bytes, QByteArray(70000, 'x') + "end");

    struct stat st {};
    ASSERT_EQ(::stat(encoded(path).constData(), &st), 0);
    EXPECT_EQ(contents.identity.inode, quint64(st.st_ino));
    EXPECT_EQ(contents.identity.size, 70003);
    EXPECT_EQ(contents.identity.modifiedNanoseconds, qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec);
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
        {"directory", dir.path(), Failure::NotRegularFile{dir.path()}},
        {"device", QStringLiteral("/dev/null"), Failure::NotRegularFile{QStringLiteral("/dev/null")}},
        {"missing", missing, Failure::System{missing, ENOENT}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(thrownError<Failure>([&] { FileSystem::readWhole(c.path); }), c.expected) << c.name;
    EXPECT_EQ(Failure(Failure::System{missing, ENOENT}).localizedDescription(),
              QStringLiteral("“missing.jpg”: No such file or directory"));
}

TEST(FileSystem, CreateNewWritesWithTheModeAndNeverTouchesATakenName) {
    const Support supports[] = {Support::full, Support::withoutRenameFlag, Support::withoutHardLinks};
    for (Support support : supports) {
        NoReplaceScope scope(support);
        SCOPED_TRACE(int(support));
        QTemporaryDir dir;
        const QString made = FileSystem::createNew(dir.path(), QStringLiteral("new.jpg"), "cleaned", 0640);
        EXPECT_EQ(made, dir.filePath(QStringLiteral("new.jpg")));
        EXPECT_EQ(fileContents(made), "cleaned");
        EXPECT_EQ(modeOf(made), 0640u);

        ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("taken.jpg")), "mine"));
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.jpg")));
        ASSERT_EQ(::symlink("nowhere", encoded(dir.filePath(QStringLiteral("dangling.jpg"))).constData()), 0);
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
        EXPECT_EQ(
            QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size(),
            4);
    }
}

TEST(FileSystem, CreateNewRefusesNamesThatAreNoSingleComponent) {
    QTemporaryDir dir;
    for (const QString& name : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("a/b"),
                                QStringLiteral("a") + QChar(0)}) {
        const auto error = thrownError<Failure>([&] { FileSystem::createNew(dir.path(), name, "x", 0600); });
        ASSERT_TRUE(error) << name.toStdString();
        EXPECT_EQ(error->as<Failure::System>()->code, EINVAL);
    }
    EXPECT_TRUE(QDir(dir.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    const QString missing = dir.filePath(QStringLiteral("missing"));
    EXPECT_EQ(thrownError<Failure>([&] { FileSystem::createNew(missing, QStringLiteral("a"), "x", 0600); }),
              Failure(Failure::System{missing, ENOENT}));
}

TEST(FileSystem, ReplaceKeepsModeGroupAndOwnerOfTheFileBehindALink) {
    QTemporaryDir dir;
    const QString real = dir.filePath(QStringLiteral("private.jpg"));
    const QString link = dir.filePath(QStringLiteral("link.jpg"));
    ASSERT_TRUE(writeFile(real, "original with tags"));
    ASSERT_EQ(::chmod(encoded(real).constData(), 0600), 0);
    ASSERT_EQ(::symlink("private.jpg", encoded(link).constData()), 0);
    // As root the owner and group can be anyone's, which shows they are carried over.
    const uid_t owner = isRoot() ? 4321 : ::geteuid();
    const gid_t group = isRoot() ? 4242 : ::getegid();
    ASSERT_EQ(::chown(encoded(real).constData(), owner, group), 0);

    const FileIdentity identity = FileSystem::readWhole(link).identity;
    FileSystem::replace(link, "cleaned", identity);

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

    ASSERT_TRUE(writeFile(path, "edited elsewhere"));
    EXPECT_EQ(thrownError<Failure>([&] { FileSystem::replace(path, "cleaned", read); }),
              Failure(Failure::Changed{path}));
    EXPECT_EQ(fileContents(path), "edited elsewhere");

    // Another file moved in under the same name, same size.
    const FileIdentity second = FileSystem::readWhole(path).identity;
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("other")), "EDITED ELSEWHERE"));
    ASSERT_EQ(::rename(encoded(dir.filePath(QStringLiteral("other"))).constData(), encoded(path).constData()), 0);
    EXPECT_TRUE(thrownError<Failure>([&] { FileSystem::replace(path, "cleaned", second); }));
    EXPECT_EQ(fileContents(path), "EDITED ELSEWHERE");
    EXPECT_EQ(stagingFiles(dir.path()), QStringList());
}

TEST(FileSystem, PrivateTemporaryDirectoryIsUsedOnlyWhileItIsPrivate) {
    QTemporaryDir temp;
    EnvironmentScope tmpdir("TMPDIR", encoded(temp.path()));
    const QString expected = temp.filePath(QStringLiteral("moltra-") + QString::number(::geteuid()));

    EXPECT_EQ(FileSystem::privateTemporaryDirectory(), expected);
    EXPECT_EQ(modeOf(expected), 0700u);

    auto expectFallback = [&](const char* name) {
        const QString fallback = FileSystem::privateTemporaryDirectory();
        EXPECT_NE(fallback, expected) << name;
        EXPECT_TRUE(fallback.startsWith(temp.path() + QStringLiteral("/moltra-"))) << name;
        EXPECT_FALSE(QFileInfo(fallback).isSymLink()) << name;
        EXPECT_EQ(modeOf(fallback), 0700u) << name;
        // The same fallback serves the rest of the process.
        EXPECT_EQ(FileSystem::privateTemporaryDirectory(), fallback) << name;
    };

    ASSERT_EQ(::chmod(encoded(expected).constData(), 0755), 0);
    expectFallback("readable by others");

    ASSERT_TRUE(QDir(expected).removeRecursively());
    ASSERT_TRUE(QDir(temp.path()).mkdir(QStringLiteral("planted")));
    ASSERT_EQ(::chmod(encoded(temp.filePath(QStringLiteral("planted"))).constData(), 0700), 0);
    ASSERT_EQ(::symlink("planted", encoded(expected).constData()), 0);
    expectFallback("a link");

    if (!isRoot())
        GTEST_SKIP() << "a folder owned by someone else can only be made as root";
    ASSERT_EQ(::unlink(encoded(expected).constData()), 0);
    ASSERT_EQ(::mkdir(encoded(expected).constData(), 0700), 0);
    ASSERT_EQ(::chown(encoded(expected).constData(), 4321, 4321), 0);
    expectFallback("owned by someone else");
}
