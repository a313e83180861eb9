/*
 * Times the engine's clean over real images and over one large photo. The corpus benchmarks take a
 * format index, load that folder through a shared cache and run either the engine on the bytes in
 * memory or one exiftool process on the paths. The photo benchmarks time the full clean and the
 * bare JPEG rewrite, first apart and then in turns within one loop. Files, plans and targets that
 * can be prepared ahead are made before the loops, and where setup must happen inside one, a
 * manual timer leaves it out.
 */
#include "GeneratedPhoto.h"

#include "Moltra/Model/ContainerKind.h"
#include "Moltra/Pipeline/KelvoEngine.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

// The clean of every image of one format of the shared corpus under "Remove Everything", its
// verification included, beside one exiftool process writing the same files without metadata
// (`exiftool -all= -o DIR FILES...`, wall time; exiftool verifies nothing). Goal per format: the
// clean at most 1.0 times exiftool's time. And a 24-megapixel photo's clean beside its surgery
// alone, the JPEG rewrite under the same targets: goal, at most 3 times the surgery.
namespace {

using moltra::ContainerKind;
using moltra::KelvoEngine;

// The corpus folders, one a format; the HEIF folder holds AVIF files too.
const char* const kFormats[] = {"jpeg", "heic", "webp", "png", "gif", "tiff"};

// The bytes feed the engine and the path feeds exiftool, so both work on the same list of files.
struct CorpusFile {
    QString path;
    QByteArray bytes;
    ContainerKind kind = ContainerKind::unknown;
};

// Reads a folder at the first request for its index, which must be a valid position in kFormats.
// The reference points into the hash, and adding another format may move its entries, so finish
// with one list before asking for the next.
const QList<CorpusFile>& corpusFiles(qint64 format) {
    static QHash<qint64, QList<CorpusFile>> cache;
    if (!cache.contains(format)) {
        // This creates the entry before anything is read, so a missing folder is remembered as an
        // empty list, which the callers take as a reason to skip.
        QList<CorpusFile>& files = cache[format];
        const QDir folder(QStringLiteral(MOLTRA_CORPUS_DIR "/") + QLatin1StringView(kFormats[format]));
        for (const QFileInfo& info : folder.entryInfoList(QDir::Files, QDir::Name)) {
            QFile file(info.filePath());
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray bytes = file.readAll();
            // The kind comes from the content and suffix of each file, not from its folder, since
            // one folder can hold more than one kind.
            files.append({info.filePath(), bytes, moltra::ContainerKindDetection::detect(bytes, info.suffix())});
        }
    }
    return cache[format];
}

// Call this after the timing loop, when the iteration count is final. The benchmark's first
// argument must be the format index, as it also picks the label.
void describe(benchmark::State& state, const QList<CorpusFile>& files) {
    qint64 bytes = 0;
    for (const CorpusFile& file : files)
        bytes += file.bytes.size();
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["files"] = double(files.size());
    state.SetLabel(kFormats[state.range(0)]);
}

} // namespace

static void BM_CorpusCleanEverything(benchmark::State& state) {
    const QList<CorpusFile>& files = corpusFiles(state.range(0));
    if (files.isEmpty()) {
        state.SkipWithError("the corpus is not there");
        return;
    }
    const moltra::KelvoPlan plan = moltra::plan(moltra::KelvoPlan::Preset::everything);
    for (auto _ : state) {
        for (const CorpusFile& file : files) {
            // A file the engine refuses must not end the run: the time until the throw still
            // counts, and so do its bytes in the throughput.
            try {
                benchmark::DoNotOptimize(KelvoEngine::clean(file.bytes, file.kind, plan, {}).data.constData());
            } catch (const moltra::Error&) {
            }
        }
    }
    describe(state, files);
}
// The range 0 to 5 covers the six entries of kFormats; a format added there needs a wider range
// here and in the exiftool benchmark.
BENCHMARK(BM_CorpusCleanEverything)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_CorpusCleanExiftool(benchmark::State& state) {
    const QList<CorpusFile>& files = corpusFiles(state.range(0));
    const QString exiftool = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
    if (files.isEmpty() || exiftool.isEmpty()) {
        state.SkipWithError(files.isEmpty() ? "the corpus is not there" : "exiftool is not installed");
        return;
    }
    QStringList paths;
    for (const CorpusFile& file : files)
        paths.append(file.path);
    for (auto _ : state) {
        // Each pass gets an empty folder because exiftool does not overwrite an existing file
        // named by -o. The folder is made before the timer starts and removed after it is read, so
        // neither is counted.
        QTemporaryDir outputs;
        QElapsedTimer timer;
        timer.start();
        QProcess process;
        process.start(exiftool, QStringList{"-q", "-q", "-all=", "-o", outputs.path() + u'/'} + paths);
        // Waits without a limit; the default of 30 seconds could cut off a long batch and record
        // too short a time.
        process.waitForFinished(-1);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    describe(state, files);
}
// Manual time makes the benchmark use the value set in the loop instead of its own clock, which
// would include the folder's creation and removal.
BENCHMARK(BM_CorpusCleanExiftool)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

static void BM_EngineClean24MPJPEG(benchmark::State& state) {
    const moltra::KelvoPlan plan = moltra::plan(moltra::KelvoPlan::Preset::everything);
    for (auto _ : state) {
        const KelvoEngine::Product product =
            KelvoEngine::clean(moltra::bench::photoLikeJPEG24MPWithEXIF(), ContainerKind::jpeg, plan, {});
        // A product with fewer than three checks is refused even if those passed, so that a clean
        // with little verification is not timed as a full one.
        if (product.verification.checks.size() < 3 || !product.verification.passed())
            state.SkipWithError("the photo does not clean");
        benchmark::DoNotOptimize(product.data.constData());
    }
}
BENCHMARK(BM_EngineClean24MPJPEG)->Unit(benchmark::kMillisecond);

static void BM_EngineSurgery24MPJPEG(benchmark::State& state) {
    const QByteArray& photo = moltra::bench::photoLikeJPEG24MPWithEXIF();
    // Inspecting the photo and choosing the targets happen once, ahead of the loop, which leaves
    // only the rewrite to be timed.
    const QSet<QString> targets = moltra::plan(moltra::KelvoPlan::Preset::everything)
                                      .fieldsToRemove(KelvoEngine::snapshot(photo, ContainerKind::jpeg));
    for (auto _ : state) {
        // A new list for each pass, so that none starts with entries from the one before.
        QList<moltra::RetainedField> retained;
        benchmark::DoNotOptimize(KelvoEngine::cleanJPEG(photo, targets, retained).constData());
    }
}
BENCHMARK(BM_EngineSurgery24MPJPEG)->Unit(benchmark::kMillisecond);

// The two above timed in one loop, taking turns at going first, so that a slow or fast spell of a
// shared machine falls on both alike; the counter "cleanOverSurgery" is the ratio the goal is
// stated in.
static void BM_EngineCleanOverSurgery24MPJPEG(benchmark::State& state) {
    const QByteArray& photo = state.range(0) ? moltra::bench::photoLikeJPEG24MPWithRestartsAndEXIF()
                                             : moltra::bench::photoLikeJPEG24MPWithEXIF();
    state.SetLabel(state.range(0) ? "a restart marker after every block" : "no restart markers");
    const moltra::KelvoPlan plan = moltra::plan(moltra::KelvoPlan::Preset::everything);
    const QSet<QString> targets = plan.fieldsToRemove(KelvoEngine::snapshot(photo, ContainerKind::jpeg));
    QList<moltra::RetainedField> retained;
    const KelvoEngine::Product first = KelvoEngine::clean(photo, ContainerKind::jpeg, plan, {});
    // The ratio means something only if both sides produce the same file, so the clean must pass
    // its verification and match the surgery's output byte for byte. This trial run is not timed.
    if (!first.verification.passed() || first.data != KelvoEngine::cleanJPEG(photo, targets, retained)) {
        state.SkipWithError("the photo does not clean");
        return;
    }
    const auto timed = [](auto&& work) {
        QElapsedTimer timer;
        timer.start();
        work();
        return timer.nsecsElapsed();
    };
    const auto clean = [&] {
        benchmark::DoNotOptimize(KelvoEngine::clean(photo, ContainerKind::jpeg, plan, {}).data.constData());
    };
    const auto surgery = [&] {
        QList<moltra::RetainedField> kept;
        benchmark::DoNotOptimize(KelvoEngine::cleanJPEG(photo, targets, kept).constData());
    };
    qint64 cleanTime = 0;
    qint64 surgeryTime = 0;
    bool cleanFirst = true;
    for (auto _ : state) {
        // These hold the first and second run of the pass, whichever work that was. With
        // cleanFirst false, a surgery of 10 ms lands in before and a clean of 25 ms in after, and
        // the sums below swap them back.
        const qint64 before = cleanFirst ? timed(clean) : timed(surgery);
        const qint64 after = cleanFirst ? timed(surgery) : timed(clean);
        cleanTime += cleanFirst ? before : after;
        surgeryTime += cleanFirst ? after : before;
        // The reported time is that of the pair, so only the counter tells the two apart.
        state.SetIterationTime(double(before + after) / 1e9);
        cleanFirst = !cleanFirst;
    }
    // A ratio of the totals, not a mean of the ratios per pass: 60 ms of cleaning over 30 ms of
    // surgery gives 2.0. A surgery total of zero gives 0 rather than a division by zero.
    state.counters["cleanOverSurgery"] = surgeryTime ? double(cleanTime) / double(surgeryTime) : 0.0;
}
BENCHMARK(BM_EngineCleanOverSurgery24MPJPEG)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime();
