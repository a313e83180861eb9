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

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>

using namespace moltra;

namespace {

qint64 residentKilobytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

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

// What a run records for one photo: the snapshots before and after with fields of their own, the
// fields removed, the verification's checks and where the copy went; now and then a file that
// failed, with its reason.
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
    after.fields.clear();
    for (int n = 28; n < 40; ++n)
        after.fields.append(fieldOf(file, n, MetadataCategory::device));
    outcome.removedFields = before.fields.mid(0, 28);
    outcome.before = std::move(before);
    outcome.after = std::move(after);
    outcome.strategy = KelvoStrategy::containerSurgery;
    outcome.outputURL = QUrl::fromLocalFile(QStringLiteral("/photos/") + outcome.sourceName);
    VerificationReport report;
    for (int n = 0; n < 6; ++n)
        report.checks.append({QStringLiteral("Check %1").arg(n), true, QStringLiteral("passed")});
    outcome.verification = std::move(report);
    return outcome;
}

struct Followed {
    double feedSeconds = 0;   // every outcome appended and drawn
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

// One run of `files` outcomes followed by the window, to its results.
Followed follow(int files) {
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
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view =
        new CleanRunView(model, run, {Announcer::makeDefault(), ReviewRequester::makeBuildRequester(), nullptr});
    layout->addWidget(view);
    dialog.resize(520, 640);
    dialog.show();
    QApplication::processEvents();
    const qint64 shownKB = residentKilobytes();

    QElapsedTimer feed;
    feed.start();
    for (int i = 0; i < files; ++i) {
        QElapsedTimer step;
        step.start();
        run->setCurrentFileName(outcomes[i].sourceName);
        run->appendOutcome(std::move(outcomes[i]));
        // The turn a run yields after each file: the window follows and draws.
        QApplication::processEvents();
        seen.longestStepMs = std::max(seen.longestStepMs, double(step.nsecsElapsed()) / 1e6);
    }
    seen.feedSeconds = double(feed.nsecsElapsed()) / 1e9;

    QElapsedTimer end;
    end.start();
    run->setIsFinished(true);
    run->setCurrentFileName(std::nullopt);
    FirstPaint painted;
    if (CleanResultsView* results = view->resultsView())
        results->list()->viewport()->installEventFilter(&painted);
    while (!painted.painted && end.elapsed() < 60000)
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

// The cost per outcome of the window that follows a run of 10,000 files over the same for 1,000,
// measured one after the other (goal: at most 1.2); the longest turn of the GUI thread, the run's
// end and the results drawn included (goal: under 100 ms); the time from the run's end to its
// results drawn (goal: under a second); and the resident set after the 10,000-file run with the
// results shown (goal: under 300 MB), with the share of the outcomes the run holds and of what
// the window added to them.
static void BM_RunViewFollowsTenThousandOutcomes(benchmark::State& state) {
    // The first window made meets caches the others find filled (fonts, the icon theme): not timed.
    follow(200);
    for (auto _ : state) {
        const Followed small = follow(1000);
        const Followed large = follow(10000);
        state.SetIterationTime(small.feedSeconds + large.feedSeconds);
        const double smallPer = small.feedSeconds / 1000 * 1e6;
        const double largePer = large.feedSeconds / 10000 * 1e6;
        state.counters["perOutcomeUs1k"] = smallPer;
        state.counters["perOutcomeUs10k"] = largePer;
        state.counters["costRatio"] = largePer / smallPer;
        state.counters["longestStallMs"] = std::max(small.longestStepMs, large.longestStepMs);
        state.counters["resultsMs1k"] = small.resultsMs;
        state.counters["resultsMs10k"] = large.resultsMs;
        state.counters["residentMB"] = double(large.residentKB) * 1024 / 1e6;
        state.counters["outcomesMB"] = double(large.outcomesKB) * 1024 / 1e6;
        state.counters["viewsMB"] = double(large.viewsKB) * 1024 / 1e6;
    }
}
BENCHMARK(BM_RunViewFollowsTenThousandOutcomes)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
