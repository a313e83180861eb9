#include "Moltra/App/AppModel.h"
#include "Moltra/App/Library/MacRootView.h"
#include "Moltra/Model/ContainerKind.h"
#include "Moltra/Pipeline/CleanCoordinator.h"
#include "Moltra/Pipeline/KelvoEngine.h"
#include "Moltra/Platform/InMemoryUserDefaults.h"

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

#include <sys/resource.h>

// Batches of files cleaned through the run driver, as the window cleans them: files read, cleaned
// and verified on one thread per core ahead of the run loop, placed one after another.
//
// BM_BatchClean1000PhonePhotos: the JPEGs and HEICs of the shared corpus and a phone's HDR photo
// (Tests/Fixtures/heif/phone-hdr.heic: a grid, a thumbnail, Exif, XMP and a gain map with its own
// XMP), repeated under distinct names to 1,000 files, each read beforehand as the window reads it,
// cleaned under "Remove Everything" into a folder; in turn with `exiftool -all= -o DIR FILES...`
// over the same files (one process, wall time; it verifies and flushes nothing) and a plain copy
// of them into a folder. Goal: the clean at most 1.0 times exiftool.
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
        QStringList sources;
        for (const char* format : {"jpeg", "heic"}) {
            const QDir dir(QStringLiteral(MOLTRA_CORPUS_DIR "/") + QLatin1StringView(format));
            for (const QFileInfo& info : dir.entryInfoList(QDir::Files, QDir::Name))
                if (info.suffix().compare(QLatin1StringView("avif"), Qt::CaseInsensitive) != 0)
                    sources.append(info.filePath());
        }
        if (sources.isEmpty())
            return QList<Photo>();
        sources.append(QStringLiteral(MOLTRA_FIXTURES_DIR "/heif/phone-hdr.heic"));
        const QString in = folder().filePath(QStringLiteral("in"));
        QDir().mkpath(in);
        QList<Photo> out;
        for (int i = 0; i < kFiles; ++i) {
            const QFileInfo source(sources[i % sources.size()]);
            QFile file(source.filePath());
            file.open(QIODevice::ReadOnly);
            const QByteArray bytes = file.readAll();
            const QString path = in + QStringLiteral("/%1 %2").arg(i, 4, 10, QLatin1Char('0')).arg(source.fileName());
            QFile copy(path);
            copy.open(QIODevice::WriteOnly);
            copy.write(bytes);
            Photo photo{path, {}, ContainerKindDetection::detect(bytes, source.suffix())};
            photo.snapshot = KelvoEngine::snapshot(bytes, photo.kind);
            photo.snapshot.byteCount = bytes.size();
            if (const std::optional<QSize> size = KelvoEngine::pixelSize(bytes)) {
                photo.snapshot.pixelWidth = size->width();
                photo.snapshot.pixelHeight = size->height();
            }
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

// Cleans `items` into a new folder through `coordinator` and answers the nanoseconds it took.
qint64 cleanInto(CleanCoordinator& coordinator, const QList<std::shared_ptr<MediaItem>>& items,
                 benchmark::State& state) {
    QTemporaryDir out(folder().filePath(QStringLiteral("out-XXXXXX")));
    const CleanCoordinator::Request request{plan(KelvoPlan::Preset::everything),
                                            ExportDestination::folder(QUrl::fromLocalFile(out.path()), " (cleaned)"),
                                            {}};
    QElapsedTimer timer;
    timer.start();
    const std::shared_ptr<CleanRun> run = coordinator.start(items, request);
    QEventLoop loop;
    QObject::connect(run.get(), &CleanRun::isFinishedChanged, &loop, &QEventLoop::quit);
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    loop.exec();
    if (!run->isFinished() || run->outcomes().size() != items.size())
        state.SkipWithError("the run did not end");
    const qint64 elapsed = timer.nsecsElapsed();
    state.counters["cleaned"] = double(run->cleanedCount());
    state.counters["alreadyClean"] = double(run->alreadyCleanCount());
    state.counters["skipped"] = double(run->skippedCount());
    state.counters["failed"] = double(run->failedCount());
    return elapsed;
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

} // namespace

// exiftool over the files into a new folder, one process; nanoseconds.
qint64 exiftoolInto(const QString& exiftool) {
    QTemporaryDir out(folder().filePath(QStringLiteral("out-XXXXXX")));
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.start(exiftool, QStringList{"-q", "-q", "-all=", "-o", out.path() + u'/'} + photoPaths());
    process.waitForFinished(-1);
    return timer.nsecsElapsed();
}

// Each file read whole and written to a new file in a new folder, flushing nothing, as a copy
// in a shell does (QFile::copy flushes every file); nanoseconds.
qint64 copyInto() {
    QTemporaryDir out(folder().filePath(QStringLiteral("out-XXXXXX")));
    QElapsedTimer timer;
    timer.start();
    for (const QString& path : photoPaths()) {
        QFile in(path);
        QFile copy(out.filePath(path.section(u'/', -1)));
        if (in.open(QIODevice::ReadOnly) && copy.open(QIODevice::NewOnly))
            copy.write(in.readAll());
    }
    return timer.nsecsElapsed();
}

// The clean, exiftool and the plain copy in turn, each iteration starting with the next of them,
// so that a machine busy with other work weighs on all three alike; the counters give each one's
// mean seconds and the clean's ratio to exiftool (goal: at most 1.0) and to the copy, and the
// processor time of the clean and of exiftool, since a busy machine favours the clean's threads
// over exiftool's one.
static void BM_BatchClean1000PhonePhotos(benchmark::State& state) {
    const QString exiftool = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
    if (photos().isEmpty() || exiftool.isEmpty()) {
        state.SkipWithError(photos().isEmpty() ? "the corpus is not there" : "exiftool is not installed");
        return;
    }
    const QList<std::shared_ptr<MediaItem>> items = photoItems();
    CleanCoordinator coordinator;
    qint64 total[3] = {0, 0, 0};
    qint64 processor[3] = {0, 0, 0};
    int turn = 0;
    for (auto _ : state) {
        qint64 round = 0;
        for (int step = 0; step < 3; ++step) {
            const int which = (turn + step) % 3;
            const int who = which == 1 ? RUSAGE_CHILDREN : RUSAGE_SELF;
            const qint64 processorBefore = processorTime(who);
            const qint64 elapsed = which == 0   ? cleanInto(coordinator, items, state)
                                   : which == 1 ? exiftoolInto(exiftool)
                                                : copyInto();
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
    state.counters["cleanOverCopy"] = total[2] ? double(total[0]) / double(total[2]) : 0.0;
    state.counters["cleanProcessorSeconds"] = double(processor[0]) / 1e9 / n;
    state.counters["exiftoolProcessorSeconds"] = double(processor[1]) / 1e9 / n;
    state.counters["cleanOverExiftoolProcessor"] = processor[1] ? double(processor[0]) / double(processor[1]) : 0.0;
    state.counters["threads"] = QThread::idealThreadCount();
}
BENCHMARK(BM_BatchClean1000PhonePhotos)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);

static void BM_BatchCleanInModel(benchmark::State& state) {
    if (photos().isEmpty()) {
        state.SkipWithError("the corpus is not there");
        return;
    }
    Window small(photoItems(), 0);
    Window large(photoItems(), 10 * kFiles - kFiles);
    qint64 smallTime = 0;
    qint64 largeTime = 0;
    bool smallFirst = true;
    for (auto _ : state) {
        const QList<std::shared_ptr<MediaItem>> first = (smallFirst ? small : large).model.items().mid(0, kFiles);
        const qint64 a = cleanInto((smallFirst ? small : large).model.coordinator(), first, state);
        const QList<std::shared_ptr<MediaItem>> second = (smallFirst ? large : small).model.items().mid(0, kFiles);
        const qint64 b = cleanInto((smallFirst ? large : small).model.coordinator(), second, state);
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
