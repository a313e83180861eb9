// Loads as the window makes them, one process for many files, each run in a process of its own so
// that what it measures or limits is that process's alone: a limit on the user's processes, the
// peak resident set, and glibc's heap checks.

#include "Moltra/Pipeline/MediaItem.h"

#include "Moltra/Model/ContainerKind.h"
#include "Moltra/Pipeline/CameraFile.h"
#include "Moltra/Pipeline/KelvoEngine.h"
#include "Moltra/Pipeline/MediaLoader.h"
#include "Support/ChildProcess.h"
#include "Support/FileTestSupport.h"
#include "Support/ReproducerFiles.h"
#include "Support/Support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace moltra;
using namespace moltra::test_support;

namespace {

// Loads `path` through a new item and the shared loader, as the window does.
MediaItem::LoadState loadThroughItem(const QString& path, bool* hasThumbnail = nullptr,
                                     QStringList* warnings = nullptr) {
    MediaItem item(MediaSource::file(QUrl::fromLocalFile(path)), QFileInfo(path).fileName());
    QCoro::waitFor(item.load());
    if (hasThumbnail)
        *hasThumbnail = item.thumbnail().has_value();
    if (warnings && item.snapshot())
        *warnings = item.snapshot()->warnings;
    return item.loadState();
}

// The load state of a file that is damaged (cut short, or empty), whatever threads it is given.
std::optional<QString> damagedState(const QString& path) {
    const QByteArray bytes = readFile(path);
    const std::optional<QString> damage =
        KelvoEngine::snapshot(bytes, ContainerKindDetection::detect(bytes, QFileInfo(path).suffix())).damage;
    return damage ? std::optional(QStringLiteral("failed ") + *damage) : std::nullopt;
}

// Every file below `folder`, in a fixed order; none when it is absent.
QStringList filesBelow(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    files.sort();
    return files;
}

// The shapes of the reproducers, made here, written into `dir`: a clone elsewhere has no
// ../shared/repro/. The reproducers themselves are added when they are there.
QStringList reproducers(const QTemporaryDir& dir) {
    const QByteArray jpeg = readFixture(QStringLiteral("image/photo.jpg"));
    const struct {
        const char* name;
        QByteArray bytes;
    } made[] = {
        {"movie-300x200.mov", photoJPEGMovie(plainJPEG(QSize(300, 200), false), 1, 1)},
        {"movie-250x250.mov", photoJPEGMovie(plainJPEG(QSize(250, 250), false), 1, 1)},
        {"grey-4000x3000.jpg", plainJPEG(QSize(4000, 3000), true)},
        {"sound-chunks.mov", chunkTableSoundMovie(16)},
        {"many-samples-cut-short.mov", cutShortManySampleMovie(jpeg)},
    };
    QStringList files;
    for (const auto& file : made) {
        const QString path = dir.filePath(QString::fromLatin1(file.name));
        if (writeFile(path, file.bytes))
            files.append(path);
    }
    return files + filesBelow(QStringLiteral(MOLTRA_DEFAULT_CORPUS_DIR "/../repro"));
}

// The states loads end in, one line a file: "ready", or "failed" and the message.
QString stateLine(const MediaItem::LoadState& state) {
    switch (state.kind) {
    case MediaItem::LoadState::Kind::ready:
        return QStringLiteral("ready");
    case MediaItem::LoadState::Kind::failed:
        return QStringLiteral("failed ") + state.message;
    default:
        return QStringLiteral("unfinished");
    }
}

// In a process of its own, under a user of its own so that only its threads count: loads every file
// given after the limit, with at most `limit` threads for the process, the loader started only now.
const bool underProcessLimit = registerChild("loadsUnderProcessLimit", [](const QStringList& arguments) {
    if (const int failed = limitThreadsAsOwnUser(arguments.value(0).toULong()))
        return failed;
    for (const QString& path : arguments.sliced(1)) {
        bool thumbnail = false;
        const MediaItem::LoadState state = loadThroughItem(path, &thumbnail);
        std::printf("%s%s\n", qPrintable(stateLine(state)), thumbnail ? " thumbnail" : "");
    }
    return 0;
});

// Loads one movie and prints how far the load raised the process's peak resident set, in KiB,
// whether it made a thumbnail, its warnings, and the process's peak resident set in KiB.
// The process's own peak resident set in KiB. Not getrusage's: Linux carries the peak of the
// process that started this one across the exec, so a test process grown large would be measured.
long peakResidentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

const bool peakMemory = registerChild("moviePeakMemory", [](const QStringList& arguments) {
    const long before = peakResidentKiB();
    bool thumbnail = false;
    QStringList warnings;
    const MediaItem::LoadState state = loadThroughItem(arguments.value(0), &thumbnail, &warnings);
    const long after = peakResidentKiB();
    std::printf("%ld\n%s\n%s\n%s\n%ld\n", after - before, qPrintable(stateLine(state)),
                thumbnail ? "thumbnail" : "none", qPrintable(warnings.join(u'|')), after);
    return 0;
});

// Loads every file given twice, one process for all, and prints how many loads ended.
const bool twice = registerChild("loadsTwice", [](const QStringList& arguments) {
    int ended = 0;
    for (int round = 0; round < 2; ++round)
        for (const QString& path : arguments)
            ended += loadThroughItem(path).kind != MediaItem::LoadState::Kind::loading;
    std::printf("%d\n", ended);
    return 0;
});

// glibc checks its heap at every call (MALLOC_CHECK_, which glibc 2.34 and later read only with
// its debugging library preloaded) and fills what is allocated and freed (MALLOC_PERTURB_): a write
// past a buffer, or a read of freed memory, ends the process. The sanitizer build has its own
// allocator and checks, and the preloaded library would come before the sanitizer's.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

QStringList heapCheckEnvironment() {
    if (sanitized)
        return {};
    QStringList environment{QStringLiteral("MALLOC_CHECK_=3"), QStringLiteral("MALLOC_PERTURB_=165")};
    for (const char* library : {"/lib/x86_64-linux-gnu/libc_malloc_debug.so.0", "/usr/lib/libc_malloc_debug.so.0"})
        if (QFileInfo::exists(QString::fromLatin1(library)))
            return environment << QStringLiteral("LD_PRELOAD=") + QString::fromLatin1(library);
    return environment;
}

void expectEveryLoadTwiceEnds(const QStringList& files) {
    ASSERT_FALSE(files.isEmpty());
    const ChildRun run = runChild(QStringLiteral("loadsTwice"), files, 240'000, heapCheckEnvironment());
    ASSERT_TRUE(run.finished) << "the loads did not end";
    EXPECT_EQ(run.exitCode, 0) << "the process ended abnormally (a heap check, or a crash)";
    EXPECT_EQ(run.output.trimmed().toInt(), 2 * files.size());
}

} // namespace

// Thumbnails are scaled on the loader's worker, never on Qt's thread pool, which waits for threads
// that cannot start; LibRaw decodes on the calling thread only, as its OpenMP runtime ends the
// process when a thread cannot start; a worker of the loader that cannot start fails the load with
// its message, and a thumbnail whose thread cannot start is not made. So whatever the limit, every
// load ends, ready or failed with a message.
TEST(MediaLoadUnderProcessLimit, EveryFixtureLoadEndsReadyOrFailedWithAMessage) {
    if (!isRoot())
        GTEST_SKIP() << "only root can give the test process a user of its own, whose threads alone are counted";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Readable by the child's user of its own.
    QFile::setPermissions(dir.path(), QFile::permissions(dir.path()) | QFile::ReadOther | QFile::ExeOther);
    // Not the PDFs made to take a page's whole drawing time: they show nothing about threads.
    QStringList files = filesBelow(QStringLiteral(MOLTRA_FIXTURES_DIR)) + reproducers(dir);
    files.removeIf([](const QString& path) { return QFileInfo(path).fileName().startsWith(QStringLiteral("slow-")); });
    // One process for each limit, all at once.
    std::vector<std::future<ChildRun>> runs;
    for (int limit = 2; limit <= 8; ++limit)
        runs.push_back(std::async(std::launch::async, [limit, &files] {
            return runChild(QStringLiteral("loadsUnderProcessLimit"), QStringList{QString::number(limit)} + files,
                            240'000);
        }));
    const QString workerFailure = QStringLiteral("failed Moltra could not start a worker thread");
    QList<std::optional<QString>> damaged;
    for (const QString& file : std::as_const(files))
        damaged.append(damagedState(file));
    // A camera file no reader can open (the CR3 reproducer) fails on its own, whatever the limit.
    const QString unreadableCamera =
        QStringLiteral("failed ")
        + CameraFile::UnreadableError(CameraFile::UnreadableError::Unreadable{}).localizedDescription();
    int readyAtMost = 0;
    qsizetype thumbnailsAtFewest = 0, thumbnailsAtMost = 0;
    for (int limit = 2; limit <= 8; ++limit) {
        SCOPED_TRACE(limit);
        const ChildRun run = runs[size_t(limit - 2)].get();
        ASSERT_TRUE(run.finished) << "a load did not end with " << limit << " threads";
        ASSERT_EQ(run.exitCode, 0);
        const QStringList lines = QString::fromUtf8(run.output).split(u'\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), files.size());
        // Every file can be read: a load fails only for want of a thread, or because the file is
        // damaged, with the sentence that says so.
        int ready = 0;
        for (qsizetype i = 0; i < files.size(); ++i) {
            const bool camera = files[i].endsWith(QStringLiteral(".cr3")) && lines[i] == unreadableCamera;
            const bool read = damaged[i] ? lines[i] == *damaged[i] : lines[i].startsWith(QStringLiteral("ready"));
            EXPECT_TRUE(read || lines[i] == workerFailure || camera)
                << files[i].toStdString() << ": " << lines[i].toStdString();
            ready += read || camera;
        }
        readyAtMost = std::max(readyAtMost, ready);
        const qsizetype thumbnails = lines.filter(QStringLiteral(" thumbnail")).size();
        (limit == 2 ? thumbnailsAtFewest : thumbnailsAtMost) = thumbnails;
    }
    // With the fewest threads a movie's frame finds no thread of its own; with the most, every
    // worker starts.
    EXPECT_LT(thumbnailsAtFewest, thumbnailsAtMost);
    EXPECT_EQ(readyAtMost, files.size());
}

// A movie of 10 KB whose tracks declare billions of samples through their chunk tables, and one
// whose boxes cannot be read (sixteen tracks of five million samples, then a box past the end),
// each cost the demuxer gigabytes of index: neither is given to it, so the load's peak resident set
// rises by far less than 100 MB. The second says why it has no thumbnail: made here, its last box is
// cut short, and its load fails saying so.
TEST(MediaLoadPeakMemory, MoviesDeclaringMillionsOfSamplesLoadWithinAHundredMegabytes) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString chunks = dir.filePath(QStringLiteral("sound-chunks.mov"));
    const QString cutShort = dir.filePath(QStringLiteral("many-samples-cut-short.mov"));
    ASSERT_TRUE(writeFile(chunks, chunkTableSoundMovie(16)));
    ASSERT_TRUE(writeFile(cutShort, cutShortManySampleMovie(readFixture(QStringLiteral("image/photo.jpg")))));
    const QString repro = QStringLiteral(MOLTRA_DEFAULT_CORPUS_DIR "/../repro/");
    const QString unreadable = QStringLiteral("This movie's structure could not be read.");
    const struct {
        QString path;
        QString state;
        QString warnings;
    } cases[] = {
        {chunks, QStringLiteral("ready"), {}},
        {cutShort,
         QStringLiteral(
             "failed This file is damaged or incomplete: it ends at byte %1, in the middle of its “free” box.")
             .arg(QFileInfo(cutShort).size()),
         {}},
        {repro + QStringLiteral("mov-16audio-chunks.mov"), QStringLiteral("ready"), {}},
        {repro + QStringLiteral("mov-16x5M-badtail.mov"), QStringLiteral("ready"), unreadable},
    };
    for (const auto& c : cases) {
        if (!QFileInfo::exists(c.path))
            continue; // a reproducer, in a clone without ../shared/repro/
        SCOPED_TRACE(c.path.toStdString());
        const ChildRun run = runChild(QStringLiteral("moviePeakMemory"), {c.path}, 120'000);
        ASSERT_TRUE(run.finished);
        ASSERT_EQ(run.exitCode, 0);
        const QStringList lines = QString::fromUtf8(run.output).split(u'\n');
        ASSERT_GE(lines.size(), 5);
        EXPECT_LT(lines[0].toLongLong(), 100 * 1000) << "KiB";
        // Only without a sanitizer is the whole process's peak what the program's would be.
        if (!sanitized) {
            EXPECT_LT(lines[4].toLongLong(), 100 * 1000) << "KiB, the whole process";
        }
        RecordProperty(QFileInfo(c.path).fileName().toStdString() + "-peak-KiB", lines[4].toStdString());
        EXPECT_EQ(lines[1], c.state);
        EXPECT_EQ(lines[2], QStringLiteral("none"));
        EXPECT_EQ(lines[3], c.warnings);
    }
}

// The release build aborted on the second load of an ordinary phone movie in one process: the
// system's conversion library (which no sanitizer sees) wrote past the thumbnail. Every fixture,
// reproducer and fuzz regression input is loaded twice in one process with glibc's heap checks on.
// The sanitizer build, blind to what the system's libraries write, loads only the reproducers so:
// its other tests load the fixtures and the corpus.
TEST(MediaLoadHeapChecks, EveryFixtureLoadsTwiceInOneProcess) {
    if (sanitized)
        GTEST_SKIP() << "glibc's heap checks run in the release build; other tests load the fixtures here";
    // Not the PDFs made to take a page's whole drawing time: under the heap checks they take more
    // than a minute; the other PDFs draw through the same code.
    QStringList files = filesBelow(QStringLiteral(MOLTRA_FIXTURES_DIR));
    files.removeIf([](const QString& path) { return QFileInfo(path).fileName().startsWith(QStringLiteral("slow-")); });
    expectEveryLoadTwiceEnds(files);
}

TEST(MediaLoadHeapChecks, EveryReproducerAndFuzzRegressionLoadsTwiceInOneProcess) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    expectEveryLoadTwiceEnds(reproducers(dir) + filesBelow(QStringLiteral(MOLTRA_FUZZ_CORPUS_DIR)));
}

TEST(MediaLoadHeapChecksCorpus, EveryCorpusFileLoadsTwiceInOneProcess) {
    MOLTRA_SKIP_WITHOUT_CORPUS();
    if (sanitized)
        GTEST_SKIP() << "glibc's heap checks run in the release build; MediaLoaderCorpus loads the corpus here";
    expectEveryLoadTwiceEnds(filesBelow(corpusDirectory()));
}
