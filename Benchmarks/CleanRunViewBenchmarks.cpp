// The run's window over a run of thousands of files: the real progress and results screens in
// their dialog (offscreen), fed outcomes as a run feeds them, one per turn of the event loop
// with the file's name before it, then the run finished.

#include "Moltra/App/Announcer.h"
#include "Moltra/App/AppModel.h"
#include "Moltra/CleanFlow/CleanResultsView.h"
#include "Moltra/CleanFlow/CleanRunView.h"
#include "Moltra/CleanFlow/OutcomeListView.h"
#include "Moltra/Pipeline/MediaLoader.h"
#include "Moltra/Platform/InMemoryUserDefaults.h"
#include "Moltra/Platform/ReviewRequester.h"
#include "PeakMemory.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace moltra;

namespace {

qint64 residentKilobytes() { return statusKilobytes("VmRSS:"); }

// A field as a file's parse makes it: the identifier and label from the catalogue, shared by
// every file, the value of its own.
MetadataField fieldOf(int file, int n, MetadataCategory category) {
    static const QList<std::pair<QString, QString>> catalogue = [] {
        QList<std::pair<QString, QString>> names;
        for (int i = 0; i < 40; ++i)
            names.append({QStringLiteral("exif.tag%1").arg(i), QStringLiteral("Tag %1").arg(i)});
        return names;
    }();
    MetadataField field;
    field.identifier = catalogue[n].first;
    field.label = catalogue[n].second;
    field.displayValue = QStringLiteral("value %1 of file %2").arg(n).arg(file);
    field.category = category;
    field.byteSize = 12 + n;
    return field;
}

// What a run records for one photo as it keeps it: the snapshot before with fields of their own
// (the one the file's load made), the snapshot after and the fields removed sharing theirs, the
// verification's checks with the texts every file's share, and where the copy went; now and then a
// file that failed, with its reason.
KelvoOutcome outcomeOf(int file) {
    KelvoOutcome outcome;
    outcome.sourceName = file % 89 == 5 ? QStringLiteral("IMG_%1_holiday_at_the_lake_with_everyone.jpg").arg(file)
                                        : QStringLiteral("IMG_%1.jpg").arg(file, 5, 10, QLatin1Char('0'));
    if (file % 211 == 7) {
        outcome.status = KelvoOutcome::Status::failed(QStringLiteral("The file ends before its last segment."));
        return outcome;
    }
    outcome.status = KelvoOutcome::Status::cleaned();
    MetadataSnapshot before;
    before.kind = ContainerKind::jpeg;
    before.byteCount = 3'400'000 + file;
    before.capability = RemovalCapability::lossless;
    for (int n = 0; n < 40; ++n)
        before.fields.append(fieldOf(file, n, n < 28 ? MetadataCategory::location : MetadataCategory::device));
    MetadataSnapshot after = before;
    after.byteCount -= 40'000;
    after.fields = before.fields.mid(28);
    outcome.removedFields = before.fields.mid(0, 28);
    outcome.before = std::move(before);
    outcome.after = std::move(after);
    outcome.strategy = KelvoStrategy::containerSurgery;
    outcome.outputURL = QUrl::fromLocalFile(QStringLiteral("/photos/") + outcome.sourceName);
    VerificationReport report;
    static const QStringList checkNames = [] {
        QStringList names;
        for (int n = 0; n < 6; ++n)
            names.append(QStringLiteral("Check %1").arg(n));
        return names;
    }();
    for (const QString& name : checkNames)
        report.checks.append({name, true, QStringLiteral("passed")});
    outcome.verification = std::move(report);
    return outcome;
}

// The time the GUI thread has run.
double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// A run's pace: a file ends every millisecond (faster than any run of photos), and the event loop
// turns meanwhile, as it does while a run works. Answers by how much the wait overran: the
// longest the GUI thread was busy with something else meanwhile.
double waitForTheNextFile() {
    constexpr int paceMs = 1;
    QElapsedTimer waited;
    waited.start();
    QEventLoop loop;
    QTimer::singleShot(paceMs, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
    return double(waited.nsecsElapsed()) / 1e6 - paceMs;
}

struct Followed {
    double feedSeconds = 0;   // of the GUI thread's time, every outcome appended and drawn
    double longestStepMs = 0; // the longest one turn took
    double resultsMs = 0;     // from the run's end to the results drawn
    qint64 outcomesKB = 0;    // the outcomes as the run holds them
    qint64 viewsKB = 0;       // what the window added to them, results shown
    qint64 residentKB = 0;
};

// Sets `painted` once its watched widget is first drawn.
class FirstPaint : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            painted = true;
        return QObject::eventFilter(watched, event);
    }
};

// One run of `files` outcomes followed by the window, to its results; without `window`, the run
// alone, for what its own record costs.
Followed follow(int files, bool window = true) {
    Followed seen;
    MediaLoader loader;
    auto defaults = std::make_shared<InMemoryUserDefaults>();
    AppModel model(std::make_unique<ReviewPrompter>(defaults, [] { return QDateTime::currentDateTimeUtc(); }), &loader);
    malloc_trim(0);
    const qint64 startKB = residentKilobytes();
    QList<KelvoOutcome> outcomes;
    outcomes.reserve(files);
    for (int i = 0; i < files; ++i)
        outcomes.append(outcomeOf(i));
    seen.outcomesKB = residentKilobytes() - startKB;

    auto run = std::make_shared<CleanRun>(files);
    QDialog dialog;
    CleanRunView* view = nullptr;
    if (window) {
        auto* layout = new QVBoxLayout(&dialog);
        layout->setContentsMargins(0, 0, 0, 0);
        view = new CleanRunView(model, run, {Announcer::makeDefault(), ReviewRequester::makeBuildRequester(), nullptr});
        layout->addWidget(view);
        dialog.resize(520, 640);
        dialog.show();
    }
    QApplication::processEvents();
    const qint64 shownKB = residentKilobytes();

    const double feedStart = threadSeconds();
    for (int i = 0; i < files; ++i) {
        QElapsedTimer step;
        step.start();
        run->setCurrentFileName(outcomes[i].sourceName);
        run->appendOutcome(std::move(outcomes[i]));
        // The turn a run yields after each file: the window follows, and draws at its own pace.
        QApplication::processEvents();
        seen.longestStepMs = std::max(seen.longestStepMs, double(step.nsecsElapsed()) / 1e6);
        seen.longestStepMs = std::max(seen.longestStepMs, waitForTheNextFile());
    }
    seen.feedSeconds = threadSeconds() - feedStart;

    QElapsedTimer end;
    end.start();
    run->setIsFinished(true);
    run->setCurrentFileName(std::nullopt);
    FirstPaint painted;
    if (CleanResultsView* results = view ? view->resultsView() : nullptr)
        results->list()->viewport()->installEventFilter(&painted);
    while (view && !painted.painted && end.elapsed() < 60000)
        QApplication::processEvents();
    seen.resultsMs = double(end.nsecsElapsed()) / 1e6;
    seen.longestStepMs = std::max(seen.longestStepMs, seen.resultsMs);
    // The progress screen goes at the next turn.
    QApplication::processEvents();
    seen.residentKB = residentKilobytes();
    seen.viewsKB = seen.residentKB - shownKB;
    return seen;
}

} // namespace

// Runs of 1,000 and 10,000 files, a file ending every millisecond, followed by the window: the
// GUI thread's time per outcome at 10,000 over the same at 1,000 (goal: at most 1.2), each the
// best of a few runs, as the machine is shared, in all ("costRatio") and for the window's own share
// over the run alone ("windowCostRatio"); the longest the GUI thread was busy at once in any of
// them, the run's end and the results drawn included (goal: under 100 ms); the time from the run's
// end to its results drawn (goal: under a second); and the resident set after a 10,000-file run
// with the results shown (goal: under 300 MB), with the share of the outcomes the run holds and of
// what the window added to them. About a minute.
static void BM_RunViewFollowsTenThousandOutcomes(benchmark::State& state) {
    // The first window made meets caches the others find filled (fonts, the icon theme): not timed.
    follow(200);
    for (auto _ : state) {
        std::vector<Followed> small, smallAlone;
        for (int i = 0; i < 3; ++i) {
            small.push_back(follow(1000));
            smallAlone.push_back(follow(1000, false));
        }
        std::vector<Followed> large, largeAlone;
        for (int i = 0; i < 2; ++i) {
            large.push_back(follow(10000));
            largeAlone.push_back(follow(10000, false));
        }
        const auto best = [](const std::vector<Followed>& runs) {
            return std::min_element(runs.begin(), runs.end(),
                                    [](const Followed& a, const Followed& b) { return a.feedSeconds < b.feedSeconds; });
        };
        const double smallPer = best(small)->feedSeconds / 1000 * 1e6;
        const double largePer = best(large)->feedSeconds / 10000 * 1e6;
        // The window's own share: what following the run adds to the run alone.
        const double smallWindow = smallPer - best(smallAlone)->feedSeconds / 1000 * 1e6;
        const double largeWindow = largePer - best(largeAlone)->feedSeconds / 10000 * 1e6;
        double longest = 0;
        double results = 0;
        for (const auto* runs : {&small, &large})
            for (const Followed& run : *runs)
                longest = std::max(longest, run.longestStepMs);
        for (const Followed& run : large)
            results = std::max(results, run.resultsMs);
        state.SetIterationTime(best(large)->feedSeconds);
        state.counters["perOutcomeUs1k"] = smallPer;
        state.counters["perOutcomeUs10k"] = largePer;
        state.counters["costRatio"] = largePer / smallPer;
        state.counters["windowUs1k"] = smallWindow;
        state.counters["windowUs10k"] = largeWindow;
        state.counters["windowCostRatio"] = largeWindow / smallWindow;
        state.counters["longestStallMs"] = longest;
        state.counters["resultsMs10k"] = results;
        state.counters["residentMB"] = double(large.back().residentKB) * 1024 / 1e6;
        state.counters["outcomesMB"] = double(large.back().outcomesKB) * 1024 / 1e6;
        state.counters["viewsMB"] = double(large.back().viewsKB) * 1024 / 1e6;
    }
}
BENCHMARK(BM_RunViewFollowsTenThousandOutcomes)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
