#include "Moltra/Model/ContainerKind.h"
#include "Moltra/PDF/PDFInspectionTesting.h"
#include "Moltra/Pipeline/KelvoEngine.h"
#include "Moltra/Pipeline/KelvoPlan.h"
#include "Moltra/Pipeline/MediaLoader.h"
#include "PDFBenchmarkFiles.h"
#include "Tests/Support/ReviewedPDF.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

// PDFs read and cleaned as the window does, one after another: the load (snapshot and the row's
// thumbnail), then the clean under "Share Safely" (its own snapshot, the rebuild and the
// verification) and the cleaned file written to a folder; beside one exiftool process writing the
// same files without their metadata (`exiftool -all:all= -o DIR FILES...`, which verifies nothing).
// The files: every PDF of the shared corpus, and documents as reviews leave them (many pages,
// comments, a form, earlier saves). Counters: the processor time of each (user and system, all
// threads) and their ratio, "readAndCleanOverExiftoolProcessor"; goal: at most 3.
namespace {

using namespace moltra;

QTemporaryDir& folder() {
    static QTemporaryDir dir;
    return dir;
}

struct PDFFile {
    QString path;
    QByteArray bytes;
};

const QList<PDFFile>& files() {
    static const QList<PDFFile> list = [] {
        QList<PDFFile> result;
        const QDir corpus(QStringLiteral(MOLTRA_CORPUS_DIR "/pdf"));
        for (const QFileInfo& info : corpus.entryInfoList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name)) {
            QFile file(info.filePath());
            if (file.open(QIODevice::ReadOnly))
                result.append({info.filePath(), file.readAll()});
        }
        const QList<std::pair<QString, QByteArray>> made = {
            {QStringLiteral("reviewed-60-pages.pdf"), test_support::reviewedPDF(60)},
            {QStringLiteral("reviewed-12-pages.pdf"), test_support::reviewedPDF(12)},
            {QStringLiteral("200-pages-two-saves.pdf"), bench::writer200PagesTwoSaves()},
        };
        for (const auto& [name, bytes] : made) {
            const QString path = folder().filePath(name);
            QFile file(path);
            if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size())
                result.append({path, bytes});
        }
        return result;
    }();
    return list;
}

// Processor time (user and system, every thread) of this process or of its ended children, in
// nanoseconds.
qint64 processorTime(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    const auto ns = [](const timeval& t) { return qint64(t.tv_sec) * 1'000'000'000 + qint64(t.tv_usec) * 1000; };
    return ns(usage.ru_utime) + ns(usage.ru_stime);
}

// Each file read from disk, loaded (its snapshot, then the row's thumbnail, as the loader makes it),
// cleaned and written into `out`, as a fresh process would (which knows no page read before); the
// count of cleaned files.
int readAndClean(const KelvoPlan& plan, const QTemporaryDir& out) {
    PDFInspectionTesting::forgetReadPages();
    int cleaned = 0;
    for (const PDFFile& pdf : files()) {
        QFile in(pdf.path);
        if (!in.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = in.readAll();
        const MediaLoader::Loaded loaded = MediaLoader::inspect(bytes, QStringLiteral("pdf"));
        benchmark::DoNotOptimize(loaded.snapshot.fields.size());
        benchmark::DoNotOptimize(MediaLoader::pictureOf(bytes, loaded.kind, MediaLoader::itemThumbnailSide).width());
        try {
            const KelvoEngine::Product product = KelvoEngine::clean(bytes, loaded.kind, plan, {});
            QFile copy(out.filePath(pdf.path.section(u'/', -1)));
            if (copy.open(QIODevice::NewOnly))
                copy.write(product.data);
            ++cleaned;
        } catch (const Error&) {
            // A locked or signed file fails, as it does in the window.
        }
    }
    return cleaned;
}

void exiftoolInto(const QString& exiftool, const QTemporaryDir& out) {
    QStringList paths;
    for (const PDFFile& pdf : files())
        paths.append(pdf.path);
    QProcess process;
    process.start(exiftool, QStringList{"-q", "-q", "-all:all=", "-o", out.path() + u'/'} + paths);
    process.waitForFinished(-1);
}

// The two in turn, each iteration starting with the other, so that a busy machine weighs on both.
void BM_PDFReadAndCleanOverExiftool(benchmark::State& state) {
    const QString exiftool = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
    if (exiftool.isEmpty()) {
        state.SkipWithError("exiftool is not installed");
        return;
    }
    const KelvoPlan plan = moltra::plan(KelvoPlan::Preset::shareSafely);
    qint64 total[2] = {0, 0};
    qint64 processor[2] = {0, 0};
    int cleaned = 0;
    bool oursFirst = true;
    for (auto _ : state) {
        qint64 round = 0;
        for (int step = 0; step < 2; ++step) {
            const int which = (step == 0) == oursFirst ? 0 : 1;
            const int who = which == 0 ? RUSAGE_SELF : RUSAGE_CHILDREN;
            // Made and removed outside what is timed: removing the outputs is neither one's work.
            const QTemporaryDir out(folder().filePath(QStringLiteral("out-XXXXXX")));
            const qint64 processorBefore = processorTime(who);
            QElapsedTimer timer;
            timer.start();
            if (which == 0)
                cleaned = readAndClean(plan, out);
            else
                exiftoolInto(exiftool, out);
            const qint64 elapsed = timer.nsecsElapsed();
            processor[which] += processorTime(who) - processorBefore;
            total[which] += elapsed;
            round += elapsed;
        }
        state.SetIterationTime(double(round) / 1e9);
        oursFirst = !oursFirst;
    }
    const double n = double(state.iterations());
    state.counters["files"] = double(files().size());
    state.counters["cleaned"] = cleaned;
    state.counters["readAndCleanSeconds"] = double(total[0]) / 1e9 / n;
    state.counters["exiftoolSeconds"] = double(total[1]) / 1e9 / n;
    state.counters["readAndCleanProcessorSeconds"] = double(processor[0]) / 1e9 / n;
    state.counters["exiftoolProcessorSeconds"] = double(processor[1]) / 1e9 / n;
    state.counters["readAndCleanOverExiftoolProcessor"] =
        processor[1] ? double(processor[0]) / double(processor[1]) : 0.0;
}
BENCHMARK(BM_PDFReadAndCleanOverExiftool)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(4);

} // namespace
