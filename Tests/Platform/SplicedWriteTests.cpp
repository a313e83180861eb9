#include "Moltra/Platform/FileSystem.h"
#include "Moltra/Platform/FileSystemTesting.h"

#include "Support/FileTestSupport.h"
#include "Support/Support.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <unistd.h>

// Contents made of bytes of their own and ranges of a source file, as a cleaned movie is: the
// ranges are copied file to file, by the kernel or through a buffer, into every kind of write, and
// never from a file that is no longer the one read.

using namespace moltra;
using namespace moltra::test_support;
using Failure = FileSystem::Failure;
using Support = FileSystemTesting::NoReplaceSupport;

namespace {

class CopyScope {
public:
    CopyScope(bool kernel, Support support) {
        FileSystemTesting::setKernelRangeCopy(kernel);
        FileSystemTesting::setNoReplaceSupport(support);
    }
    ~CopyScope() {
        FileSystemTesting::setKernelRangeCopy(true);
        FileSystemTesting::setNoReplaceSupport(Support::full);
    }
};

// Bytes that differ at every offset within a range, so that a range copied from the wrong place shows.
QByteArray patterned(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xFF);
    return bytes;
}

// A header, two ranges of the source far apart and bytes between and after them.
SplicedBytes splicedOver(const FileSystem::Contents& source, const QString& path, bool fromFile) {
    SplicedBytes contents = SplicedBytes::over(source.bytes);
    contents.append("new header");
    contents.appendSourceRange(100, 2'000'000);
    contents.append("between");
    contents.appendSourceRange(2'500'000, 300'001);
    contents.append("end");
    if (fromFile)
        contents.setOrigin({path, source.identity});
    return contents;
}

struct Writer {
    const char* name;
    Support support;
    bool replaces;
};

const Writer kWriters[] = {
    {"staged and renamed", Support::full, false},
    {"staged and linked", Support::withoutRenameFlag, false},
    {"written directly", Support::withoutHardLinks, false},
    {"replacing the source", Support::full, true},
};

} // namespace

TEST(SplicedWrites, RangesReachTheFileExactlyWhicheverWayTheyAreCopied) {
    for (const Writer& writer : kWriters) {
        for (const bool kernel : {true, false}) {
            for (const bool fromFile : {true, false}) {
                SCOPED_TRACE(std::string(writer.name) + (kernel ? ", kernel copy" : ", read-write loop")
                             + (fromFile ? ", from the file" : ", from memory"));
                QTemporaryDir dir;
                const QString source = dir.filePath(QStringLiteral("movie.mov"));
                ASSERT_TRUE(writeFile(source, patterned(3'000'000)));
                const FileSystem::Contents read = FileSystem::readWhole(source);
                const SplicedBytes contents = splicedOver(read, source, fromFile);
                const QByteArray expected = contents.joined();
                ASSERT_EQ(expected.size(), 2'300'001 + 20);

                const CopyScope scope(kernel, writer.support);
                if (writer.replaces) {
                    FileSystem::replace(source, contents, read.identity);
                    EXPECT_EQ(fileContents(source), expected);
                } else {
                    const QString made =
                        FileSystem::createNew(dir.path(), QStringLiteral("cleaned.mov"), contents, 0640);
                    EXPECT_EQ(fileContents(made), expected);
                    EXPECT_EQ(modeOf(made), 0640u);
                    EXPECT_EQ(fileContents(source), read.bytes);
                }
                EXPECT_EQ(stagingFiles(dir.path()), QStringList());
            }
        }
    }
}

// A source saved over since its read: copying its ranges now would splice new media under the old
// header. Refused before anything is written, naming the source.
TEST(SplicedWrites, ASourceChangedSinceItsReadIsRefusedAndNothingIsLeft) {
    for (const Writer& writer : kWriters) {
        SCOPED_TRACE(writer.name);
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("movie.mov"));
        ASSERT_TRUE(writeFile(source, patterned(3'000'000)));
        const FileSystem::Contents read = FileSystem::readWhole(source);
        const SplicedBytes contents = splicedOver(read, source, true);
        const QByteArray edited = read.bytes + "saved again";
        ASSERT_TRUE(writeFile(source, edited));

        const CopyScope scope(true, writer.support);
        const auto error = thrownError<Failure>([&] {
            if (writer.replaces)
                FileSystem::replace(source, contents, read.identity);
            else
                FileSystem::createNew(dir.path(), QStringLiteral("cleaned.mov"), contents, 0644);
        });
        EXPECT_EQ(error, Failure(Failure::Changed{source}));
        EXPECT_EQ(fileContents(source), edited);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("movie.mov")});
    }
}

// A disk that fills up while the media is copied: the failure names the folder or the original,
// and neither a partial file nor a staging file is left.
TEST(SplicedWrites, ADiskThatFillsWhileRangesAreCopiedLeavesNoPartialFile) {
    for (const Writer& writer : kWriters) {
        for (const bool kernel : {true, false}) {
            SCOPED_TRACE(std::string(writer.name) + (kernel ? ", kernel copy" : ", read-write loop"));
            QTemporaryDir dir;
            const QString source = dir.filePath(QStringLiteral("movie.mov"));
            const QByteArray original = patterned(3'000'000);
            ASSERT_TRUE(writeFile(source, original));
            const FileSystem::Contents read = FileSystem::readWhole(source);
            const SplicedBytes contents = splicedOver(read, source, true);

            const CopyScope scope(kernel, writer.support);
            const WriteFailureScope full(ENOSPC);
            const auto error = thrownError<Failure>([&] {
                if (writer.replaces)
                    FileSystem::replace(source, contents, read.identity);
                else
                    FileSystem::createNew(dir.path(), QStringLiteral("cleaned.mov"), contents, 0644);
            });
            EXPECT_EQ(error, Failure(Failure::System{writer.replaces ? source : dir.path(), ENOSPC}));
            EXPECT_EQ(fileContents(source), original);
            EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                      QStringList{QStringLiteral("movie.mov")});
        }
    }
}

// A movie is mapped, not read: its pages come in only where a parser looks. A file cut short by
// another program meanwhile reads as zeros past its new end, is marked, and stops nothing.
TEST(MappedRead, AMappedFileIsTheFileAndOneCutShortReadsAsZeros) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("movie.mov"));
    const QByteArray bytes = patterned(1'000'000);
    ASSERT_TRUE(writeFile(path, bytes));

    QByteArray head;
    const FileSystem::Contents plain = FileSystem::readWhole(path, [&](QByteArrayView first) {
        head = first.toByteArray();
        return false;
    });
    EXPECT_EQ(head, bytes.first(FileSystem::headBytes));
    EXPECT_FALSE(plain.mapping);
    EXPECT_EQ(plain.bytes, bytes);

    const FileSystem::Contents mapped = FileSystem::readWhole(path, [](QByteArrayView) { return true; });
    ASSERT_TRUE(mapped.mapping);
    EXPECT_EQ(mapped.identity, plain.identity);
    EXPECT_EQ(mapped.bytes, bytes);
    EXPECT_FALSE(mapped.mapping->faulted());

    ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), 4096), 0);
    EXPECT_EQ(mapped.bytes.first(4096), bytes.first(4096));
    EXPECT_EQ(mapped.bytes.sliced(500'000, 3), QByteArray(3, '\0'));
    EXPECT_TRUE(mapped.mapping->faulted());
    EXPECT_FALSE(plain.mapping);
}
