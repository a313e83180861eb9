#include "Moltra/App/AppModel.h"
#include "Moltra/App/Library/MacRootView.h"
#include "Moltra/Model/ContainerKind.h"
#include "Moltra/Pipeline/CleanCoordinator.h"
#include "Moltra/Pipeline/KelvoEngine.h"
#include "Moltra/Platform/InMemoryUserDefaults.h"
#include "PhonePhotos.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

// Batches of files cleaned through the run driver, as the window cleans them: files read, cleaned
// and verified on one thread per core ahead of the run loop, placed one after another.
//
// The files: 1,000 phone photos (PhonePhotos.h: 12-megapixel JPEGs and HEICs, 3.4 GB), five
// distinct ones repeated under distinct names, cleaned under "Remove Everything" into a folder.
// They are compared with `exiftool -all= -o DIR FILES...` over the same files (one process, wall
// time; it verifies and flushes nothing) and a plain copy of them into a folder.
//
// BM_BatchClean1000PhonePhotos: the run alone, each file read beforehand as the window reads it.
// Goal: at most 0.75 times exiftool, using more than four cores ("cleanCores", processor time
// over wall time).
//
// BM_ReadAndClean1000PhonePhotos: from giving the files to the model (AppModel::addFiles, as a
// drop does, read by the window's loader) to the run's last outcome. Goal: at most 1.5 times
// exiftool.
//
// BM_BatchCleanInModel: the same 1,000 files cleaned by the run driver of a model whose window
// (the root view, offscreen) lists them alone, and of one that lists 9,000 more, timed turn about
// in one loop. Goal: the counter "tenThousandOverOneThousand" at most 1.2.
namespace {

using namespace moltra;

constexpr int kFiles = 1000;

// Beside the working directory rather than in /tmp, which may be a memory file system.
QTemporaryDir& folder() {
    static QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/moltra-bench-XXXXXX"));
    return dir;
}

struct Photo {
    QString path;
    MetadataSnapshot snapshot;
    ContainerKind kind = ContainerKind::unknown;
};

// The 1,000 files, written once, each with the snapshot a load gives it.
const QList<Photo>& photos() {
    static const QList<Photo> files = [] {
        const QList<bench::PhonePhoto>& distinct = bench::phonePhotos();
        QList<Photo> read;
        for (const bench::PhonePhoto& photo : distinct) {
            Photo made{{}, {}, ContainerKindDetection::detect(photo.bytes, photo.extension)};
            made.snapshot = KelvoEngine::snapshot(photo.bytes, made.kind);
            made.snapshot.byteCount = photo.bytes.size();
            if (const std::optional<QSize> size = KelvoEngine::pixelSize(photo.bytes)) {
                made.snapshot.pixelWidth = size->width();
                made.snapshot.pixelHeight = size->height();
            }
            read.append(made);
        }
        const QString in = folder().filePath(QStringLiteral("in"));
        QDir().mkpath(in);
        QList<Photo> out;
        for (int i = 0; i < kFiles; ++i) {
            const qsizetype which = i % distinct.size();
            Photo photo = read[which];
            photo.path =
                in + QStringLiteral("/IMG_%1.%2").arg(i, 4, 10, QLatin1Char('0')).arg(distinct[which].extension);
            QFile copy(photo.path);
            copy.open(QIODevice::WriteOnly);
            copy.write(distinct[which].bytes);
            out.append(photo);
        }
        return out;
    }();
    return files;
}

QList<std::shared_ptr<MediaItem>> photoItems() {
    QList<std::shared_ptr<MediaItem>> items;
    for (const Photo& photo : photos()) {
        auto item = std::make_shared<MediaItem>(MediaSource::file(QUrl::fromLocalFile(photo.path)),
                                                photo.path.section(u'/', -1));
        item->setKind(photo.kind);
        item->setByteCount(photo.snapshot.byteCount);
        item->setSnapshot(photo.snapshot);
        item->setLoadState(MediaItem::LoadState::ready());
        items.append(std::move(item));
    }
    return items;
}

// A new folder for one contender's outputs, made and removed outside what is timed.
class OutputFolder {
public:
    OutputFolder() : dir_(folder().filePath(QStringLiteral("out-XXXXXX"))) {}
    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
};

// Waits for the run to end and counts its outcomes.
void finish(const std::shared_ptr<CleanRun>& run, qsizetype files, benchmark::State& state) {
    if (!run->isFinished()) {
        QEventLoop loop;
        QObject::connect(run.get(), &CleanRun::isFinishedChanged, &loop, &QEventLoop::quit);
        QTimer::singleShot(600000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!run->isFinished() || run->outcomes().size() != files)
        state.SkipWithError("the run did not end");
    state.counters["cleaned"] = double(run->cleanedCount());
    state.counters["alreadyClean"] = double(run->alreadyCleanCount());
    state.counters["skipped"] = double(run->skippedCount());
    state.counters["failed"] = double(run->failedCount());
}

CleanCoordinator::Request cleanInto(const QString& out) {
    return {plan(KelvoPlan::Preset::everything), ExportDestination::folder(QUrl::fromLocalFile(out), " (cleaned)"), {}};
}

// Cleans `items` into `out` through `coordinator` and answers the nanoseconds it took.
qint64 cleanInto(CleanCoordinator& coordinator, const QList<std::shared_ptr<MediaItem>>& items, const QString& out,
                 benchmark::State& state) {
    QElapsedTimer timer;
    timer.start();
    const std::shared_ptr<CleanRun> run = coordinator.start(items, cleanInto(out));
    finish(run, items.size(), state);
    return timer.nsecsElapsed();
}

// What the 1,000 files hold together.
qint64 inputBytes() {
    qint64 bytes = 0;
    for (const Photo& photo : photos())
        bytes += photo.snapshot.byteCount;
    return bytes;
}

QStringList photoPaths() {
    QStringList paths;
    for (const Photo& photo : photos())
        paths.append(photo.path);
    return paths;
}

// A model with the window's root view over it, offscreen, listing `items` and `fillers` more.
struct Window {
    explicit Window(QList<std::shared_ptr<MediaItem>> items, int fillers)
        : defaults(std::make_shared<InMemoryUserDefaults>()),
          model(std::make_unique<ReviewPrompter>(defaults, [] { return QDateTime::currentDateTimeUtc(); }), &loader),
          view(model, defaults) {
        for (int i = 0; i < fillers; ++i) {
            const QString name = QStringLiteral("IMG_%1.JPG").arg(i);
            auto item = std::make_shared<MediaItem>(MediaSource::file(QUrl::fromLocalFile("/photos/" + name)), name);
            MetadataSnapshot snapshot = photos()[i % photos().size()].snapshot;
            item->setKind(snapshot.kind);
            item->setByteCount(snapshot.byteCount);
            item->setSnapshot(std::move(snapshot));
            item->setLoadState(MediaItem::LoadState::ready());
            items.append(std::move(item));
        }
        model.setItems(std::move(items));
        view.resize(1180, 760);
        view.show();
        QCoreApplication::processEvents();
    }
    MediaLoader loader;
    std::shared_ptr<InMemoryUserDefaults> defaults;
    AppModel model;
    MacRootView view;
};

// Processor time (user and system, every thread) of this process or of its ended children, in
// nanoseconds: unlike wall time, it does not favour work spread over threads on a busy machine.
qint64 processorTime(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    const auto ns = [](const timeval& t) { return qint64(t.tv_sec) * 1'000'000'000 + qint64(t.tv_usec) * 1000; };
    return ns(usage.ru_utime) + ns(usage.ru_stime);
}

// exiftool over the files into `out`, one process; nanoseconds.
qint64 exiftoolInto(const QString& exiftool, const QString& out) {
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.start(exiftool, QStringList{"-q", "-q", "-all=", "-o", out + u'/'} + photoPaths());
    process.waitForFinished(-1);
    return timer.nsecsElapsed();
}

// Each file read whole and written to a new file in `out`, flushing nothing, as a copy in a shell
// does (QFile::copy flushes every file); nanoseconds.
qint64 copyInto(const QString& out) {
    QElapsedTimer timer;
    timer.start();
    for (const QString& path : photoPaths()) {
        QFile in(path);
        QFile copy(out + u'/' + path.section(u'/', -1));
        if (in.open(QIODevice::ReadOnly) && copy.open(QIODevice::NewOnly))
            copy.write(in.readAll());
    }
    return timer.nsecsElapsed();
}

} // namespace

// The same copy made durable as the clean's outputs are: every file written, then one flush of
// the file system, then the folder's; nanoseconds. What the disk allows the clean at best.
qint64 durableCopyInto(const QString& out) {
    QElapsedTimer timer;
    timer.start();
    for (const QString& path : photoPaths()) {
        QFile in(path);
        QFile copy(out + u'/' + path.section(u'/', -1));
        if (in.open(QIODevice::ReadOnly) && copy.open(QIODevice::NewOnly))
            copy.write(in.readAll());
    }
    const int folder = ::open(QFile::encodeName(out).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::syncfs(folder);
    ::fsync(folder);
    ::close(folder);
    return timer.nsecsElapsed();
}

// The clean, exiftool, the plain copy and the durable copy in turn, each iteration starting with
// the next of them, so that a machine busy with other work weighs on all alike; the counters give
// each one's mean seconds, the clean's ratio to exiftool (goal: at most 0.75) and to the copies,
// the processor time of the clean and of exiftool (a busy machine favours the clean's threads over
// exiftool's one), and the cores the clean used on average.
static void BM_BatchClean1000PhonePhotos(benchmark::State& state) {
    const QString exiftool = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
    if (exiftool.isEmpty()) {
        state.SkipWithError("exiftool is not installed");
        return;
    }
    const QList<std::shared_ptr<MediaItem>> items = photoItems();
    CleanCoordinator coordinator;
    qint64 total[4] = {0, 0, 0, 0};
    qint64 processor[4] = {0, 0, 0, 0};
    int turn = 0;
    for (auto _ : state) {
        qint64 round = 0;
        for (int step = 0; step < 4; ++step) {
            const int which = (turn + step) % 4;
            const int who = which == 1 ? RUSAGE_CHILDREN : RUSAGE_SELF;
            const OutputFolder out;
            const qint64 processorBefore = processorTime(who);
            const qint64 elapsed = which == 0   ? cleanInto(coordinator, items, out.path(), state)
                                   : which == 1 ? exiftoolInto(exiftool, out.path())
                                   : which == 2 ? copyInto(out.path())
                                                : durableCopyInto(out.path());
            processor[which] += processorTime(who) - processorBefore;
            total[which] += elapsed;
            round += elapsed;
        }
        state.SetIterationTime(double(round) / 1e9);
        ++turn;
    }
    const double n = double(state.iterations());
    state.counters["cleanSeconds"] = double(total[0]) / 1e9 / n;
    state.counters["exiftoolSeconds"] = double(total[1]) / 1e9 / n;
    state.counters["copySeconds"] = double(total[2]) / 1e9 / n;
    state.counters["cleanOverExiftool"] = total[1] ? double(total[0]) / double(total[1]) : 0.0;
    state.counters["durableCopySeconds"] = double(total[3]) / 1e9 / n;
    state.counters["cleanOverCopy"] = total[2] ? double(total[0]) / double(total[2]) : 0.0;
    state.counters["cleanOverDurableCopy"] = total[3] ? double(total[0]) / double(total[3]) : 0.0;
    state.counters["cleanProcessorSeconds"] = double(processor[0]) / 1e9 / n;
    state.counters["exiftoolProcessorSeconds"] = double(processor[1]) / 1e9 / n;
    state.counters["cleanOverExiftoolProcessor"] = processor[1] ? double(processor[0]) / double(processor[1]) : 0.0;
    state.counters["cleanCores"] = total[0] ? double(processor[0]) / double(total[0]) : 0.0;
    state.counters["threads"] = QThread::idealThreadCount();
    state.counters["megabytes"] = double(inputBytes()) / 1e6;
}
BENCHMARK(BM_BatchClean1000PhonePhotos)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(4);

namespace {

// The files given to a new model as a drop gives them, read by the window's loader, then cleaned
// once every one is read, as the window's Clean does; nanoseconds, and those of the reading.
qint64 readAndCleanInto(const QString& out, qint64& reading, benchmark::State& state) {
    const auto defaults = std::make_shared<InMemoryUserDefaults>();
    AppModel model(std::make_unique<ReviewPrompter>(defaults, [] { return QDateTime::currentDateTimeUtc(); }));
    model.setPreset(KelvoPlan::Preset::everything);
    model.setDestination(ExportDestination::folder(QUrl::fromLocalFile(out), " (cleaned)"));
    QList<QUrl> urls;
    for (const QString& path : photoPaths())
        urls.append(QUrl::fromLocalFile(path));
    QElapsedTimer timer;
    timer.start();
    model.addFiles(urls);
    const auto read = [&model] {
        for (const std::shared_ptr<MediaItem>& item : model.items()) {
            const MediaItem::LoadState::Kind kind = item->loadState().kind;
            if (kind != MediaItem::LoadState::Kind::ready && kind != MediaItem::LoadState::Kind::failed)
                return false;
        }
        return true;
    };
    const QDeadlineTimer deadline(1800000);
    while (!read() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    reading += timer.nsecsElapsed();
    model.beginClean();
    const std::shared_ptr<CleanRun> run =
        model.coordinator().activeRun() ? model.coordinator().activeRun() : model.coordinator().lastRun();
    if (!run) {
        state.SkipWithError("no run started");
        return timer.nsecsElapsed();
    }
    finish(run, urls.size(), state);
    return timer.nsecsElapsed();
}

} // namespace

// Reading and cleaning, and exiftool, in turn; the counters give each one's mean seconds, the
// reading's part, and the ratio to exiftool (goal: at most 1.5), with the processor time and
// cores used.
static void BM_ReadAndClean1000PhonePhotos(benchmark::State& state) {
    const QString exiftool = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
    if (exiftool.isEmpty()) {
        state.SkipWithError("exiftool is not installed");
        return;
    }
    photos();
    qint64 total[2] = {0, 0};
    qint64 processor[2] = {0, 0};
    qint64 reading = 0;
    int turn = 0;
    for (auto _ : state) {
        qint64 round = 0;
        for (int step = 0; step < 2; ++step) {
            const int which = (turn + step) % 2;
            const int who = which == 1 ? RUSAGE_CHILDREN : RUSAGE_SELF;
            const OutputFolder out;
            const qint64 processorBefore = processorTime(who);
            const qint64 elapsed =
                which == 0 ? readAndCleanInto(out.path(), reading, state) : exiftoolInto(exiftool, out.path());
            processor[which] += processorTime(who) - processorBefore;
            total[which] += elapsed;
            round += elapsed;
        }
        state.SetIterationTime(double(round) / 1e9);
        ++turn;
    }
    const double n = double(state.iterations());
    state.counters["readAndCleanSeconds"] = double(total[0]) / 1e9 / n;
    state.counters["readingSeconds"] = double(reading) / 1e9 / n;
    state.counters["exiftoolSeconds"] = double(total[1]) / 1e9 / n;
    state.counters["readAndCleanOverExiftool"] = total[1] ? double(total[0]) / double(total[1]) : 0.0;
    state.counters["readAndCleanProcessorSeconds"] = double(processor[0]) / 1e9 / n;
    state.counters["exiftoolProcessorSeconds"] = double(processor[1]) / 1e9 / n;
    state.counters["readAndCleanCores"] = total[0] ? double(processor[0]) / double(total[0]) : 0.0;
    state.counters["threads"] = QThread::idealThreadCount();
}
BENCHMARK(BM_ReadAndClean1000PhonePhotos)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

static void BM_BatchCleanInModel(benchmark::State& state) {
    Window small(photoItems(), 0);
    Window large(photoItems(), 10 * kFiles - kFiles);
    qint64 smallTime = 0;
    qint64 largeTime = 0;
    bool smallFirst = true;
    for (auto _ : state) {
        const QList<std::shared_ptr<MediaItem>> first = (smallFirst ? small : large).model.items().mid(0, kFiles);
        const OutputFolder firstOut;
        const qint64 a = cleanInto((smallFirst ? small : large).model.coordinator(), first, firstOut.path(), state);
        const QList<std::shared_ptr<MediaItem>> second = (smallFirst ? large : small).model.items().mid(0, kFiles);
        const OutputFolder secondOut;
        const qint64 b = cleanInto((smallFirst ? large : small).model.coordinator(), second, secondOut.path(), state);
        smallTime += smallFirst ? a : b;
        largeTime += smallFirst ? b : a;
        state.SetIterationTime(double(a + b) / 1e9);
        smallFirst = !smallFirst;
    }
    state.counters["oneThousandSeconds"] = double(smallTime) / 1e9 / double(state.iterations());
    state.counters["tenThousandSeconds"] = double(largeTime) / 1e9 / double(state.iterations());
    state.counters["tenThousandOverOneThousand"] = smallTime ? double(largeTime) / double(smallTime) : 0.0;
}
BENCHMARK(BM_BatchCleanInModel)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
