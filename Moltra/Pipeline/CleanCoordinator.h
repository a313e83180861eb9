#pragma once

#include "Moltra/Model/ContainerKind.h"
#include "Moltra/Pipeline/CleanRun.h"
#include "Moltra/Pipeline/ErrorBoundary.h"
#include "Moltra/Pipeline/ExportDestination.h"
#include "Moltra/Pipeline/KelvoEngine.h"
#include "Moltra/Pipeline/KelvoOutcome.h"
#include "Moltra/Pipeline/KelvoPlan.h"
#include "Moltra/Pipeline/MediaItem.h"
#include "Moltra/Pipeline/MediaSource.h"
#include "Moltra/Pipeline/WorkerPool.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <memory>

namespace moltra {

// Drives cleaning runs: each file of a run in turn is read, cleaned, verified and placed, and
// gets one outcome. Lives on the GUI thread, where runs and items are touched. Files are read,
// cleaned and verified on worker threads ahead of their turn, one per core within a memory
// budget; each is placed (written) in list order on the pipeline's worker thread and awaited, so
// the window keeps drawing while a large movie is cleaned. A run stops only between files: once
// Stop is asked, no file is placed but the one whose turn it is, and what was done ahead for files
// it did not reach is dropped unwritten.
class CleanCoordinator : public QObject {
    Q_OBJECT

public:
    // What one run is asked to do; copied into the run, so later changes do not reach it.
    struct Request {
        KelvoPlan plan;
        ExportDestination destination; // as the user chose it
        KelvoEngine::Options options;

        bool operator==(const Request&) const = default;
    };

    // `report` hears of anything that stops a run's task early (only running out of memory can:
    // errors on one file become its outcome); the run still ends. Without one, it is logged.
    explicit CleanCoordinator(ErrorReporter report = {}, QObject* parent = nullptr);
    // Releases the runs; a run still going is not cancelled and finishes on its own.
    ~CleanCoordinator() override;

    // The run being driven; null when idle. Every assignment notifies.
    const std::shared_ptr<CleanRun>& activeRun() const { return activeRun_; }
    // The run that ended most recently. Every assignment notifies.
    const std::shared_ptr<CleanRun>& lastRun() const { return lastRun_; }

    // Cancels the earlier run's task without waiting for it, makes a new run the active one and
    // starts the task that drives it over `items` in order. The new run's first file waits until
    // the earlier run has finished the file it is on. The items named in `alreadyClean` that have
    // a snapshot were read and carry nothing the plan removes: the run counts them already clean
    // from that snapshot at once, before its first file, and neither reads nor writes them.
    std::shared_ptr<CleanRun> start(QList<std::shared_ptr<MediaItem>> items, Request request,
                                    const QSet<QUuid>& alreadyClean = {});
    // Asks the active run to stop before its next file.
    void cancel();

    // For a process that ends: stops every run before its next file, waits a moment for the file
    // being placed, and removes every copy written ahead (FileSystem::removeStagingFilesForExit).
    // GUI thread; the runs' loops are not resumed after it.
    static void endEveryRun();
    // endEveryRun whenever the application's event loop is left, however that happens.
    static void endEveryRunOnQuit();

    // One file from its source to an outcome. Never throws: every error becomes the outcome.
    static QCoro::Task<KelvoOutcome> processItem(std::shared_ptr<MediaItem> item, Request request);
    // The destination actually used: photo-library sources go where they can, PDFs never go to
    // the photo library.
    static ExportDestination effectiveDestination(const ExportDestination& requested, const MediaSource& source,
                                                  ContainerKind kind);

    // The pipeline's worker thread: one thread, kept for the life of the process, on which every
    // run places its files in turn (and works on files whole where nothing was done ahead).
    static WorkerPool& worker();

signals:
    void activeRunChanged();
    void lastRunChanged();

private:
    class RunTask;

    void setActiveRun(std::shared_ptr<CleanRun> run);
    void setLastRun(std::shared_ptr<CleanRun> run);
    static QCoro::Task<void> drive(QPointer<CleanCoordinator> coordinator, std::shared_ptr<RunTask> self,
                                   std::shared_ptr<RunTask> previous, std::shared_ptr<CleanRun> run,
                                   QList<std::shared_ptr<MediaItem>> items, Request request, ErrorReporter report);
    static QCoro::Task<void> runLoop(std::shared_ptr<RunTask> self, std::shared_ptr<RunTask> previous,
                                     std::shared_ptr<CleanRun> run, QList<std::shared_ptr<MediaItem>> items,
                                     Request request);

    ErrorReporter report_;

    std::shared_ptr<CleanRun> activeRun_;
    std::shared_ptr<CleanRun> lastRun_;
    // Drives the newest run; kept after that run ends, replaced by the next start.
    std::shared_ptr<RunTask> task_;
};

} // namespace moltra
