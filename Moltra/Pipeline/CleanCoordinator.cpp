#include "Moltra/Pipeline/CleanCoordinator.h"

#include "Moltra/Pipeline/CleanCoordinatorTesting.h"

#include "Moltra/Model/RemovalCapability.h"
#include "Moltra/Pipeline/ExportService.h"
#include "Moltra/Pipeline/PhotoLibraryAccess.h"
#include "Moltra/Platform/Error.h"
#include "Moltra/Platform/FileNames.h"
#include "Moltra/Platform/FileSystem.h"
#include "Moltra/Platform/Localization.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>

#include <coroutine>
#include <functional>
#include <new>
#include <vector>

namespace moltra {
namespace {

void resumeOnGuiThread(std::coroutine_handle<> handle) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
}

// Lets other work waiting for the GUI thread (redrawing the progress, a click on Stop) run first.
class EventLoopTurn {
public:
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> caller) const { resumeOnGuiThread(caller); }
    void await_resume() const noexcept {}
};

// Runs `work`, which never throws, on the worker thread and resumes the caller on the GUI
// thread with its result.
template <typename T>
class WorkerJob {
public:
    explicit WorkerJob(std::function<T()> work) : work_(std::move(work)) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> caller) {
        CleanCoordinator::worker().start([this, caller] {
            result_.emplace(work_());
            // What the work captured goes now, on this thread, not when the caller resumes.
            work_ = nullptr;
            resumeOnGuiThread(caller);
        });
    }
    T await_resume() { return std::move(*result_); }

private:
    std::function<T()> work_;
    std::optional<T> result_;
};

struct ReadFile {
    QByteArray bytes;
    std::optional<FileIdentity> identity;       // of a file on disk, for a later replace
    std::optional<QString> path;                // that file
    std::shared_ptr<const MappedBytes> mapping; // keeps `bytes` valid when they are the file mapped
};

// A movie is mapped rather than read: only its header is ever in memory, and its media is copied
// file to file when the cleaned movie is written.
ReadFile readSource(const MediaSource& source) {
    const QString extension = source.pathExtension();
    const auto isMovie = [&](QByteArrayView head) {
        return ContainerKindDetection::detect(head, extension) == ContainerKind::quickTime;
    };
    if (const auto* asset = source.as<MediaSource::PhotoAsset>()) {
        PhotoLibraryAccess::OriginalContents original =
            PhotoLibraryAccess::originalContents(asset->localIdentifier, isMovie);
        FileSystem::Contents& contents = original.contents;
        // A library file is never replaced, so its identity serves only the copy of its ranges.
        const std::optional<FileIdentity> identity =
            original.path ? std::optional(contents.identity) : std::optional<FileIdentity>();
        return {std::move(contents.bytes), identity, original.path, std::move(contents.mapping)};
    }
    const auto* copy = source.as<MediaSource::TemporaryCopy>();
    const QString path = FileNames::localPath(copy ? copy->url : source.as<MediaSource::File>()->url);
    FileSystem::Contents contents = FileSystem::readWhole(path, isMovie);
    return {std::move(contents.bytes), contents.identity, path, std::move(contents.mapping)};
}

// An outcome made from an error carries nothing but its status.
KelvoOutcome errorOutcome(const QString& sourceName, KelvoOutcome::Status status) {
    KelvoOutcome outcome;
    outcome.sourceName = sourceName;
    outcome.status = std::move(status);
    return outcome;
}

// A camera RAW file is never rewritten; its outcome shows what it carries.
KelvoOutcome skippedRAW(KelvoOutcome outcome, const QByteArray& bytes) {
    MetadataSnapshot before =
        MetadataSnapshot::fromImageIO(bytes, ContainerKind::raw, RemovalCapability::protectedFormat, std::nullopt);
    before.byteCount = bytes.size();
    if (!before.pixelWidth) {
        if (const std::optional<QSize> size = KelvoEngine::pixelSize(bytes)) {
            before.pixelWidth = size->width();
            before.pixelHeight = size->height();
        }
    }
    outcome.status = KelvoOutcome::Status::skipped(explanation(RemovalCapability::protectedFormat));
    outcome.before = std::move(before);
    return outcome;
}

// The synchronous work on one file, on the worker thread. Touches no item and no run.
KelvoOutcome cleanFile(const QString& sourceName, const MediaSource& source, const CleanCoordinator::Request& request) {
    KelvoOutcome outcome;
    outcome.sourceName = sourceName;
    try {
        const ReadFile read = readSource(source);
        const ContainerKind kind = ContainerKindDetection::detect(read.bytes, source.pathExtension());
        if (kind == ContainerKind::raw)
            return skippedRAW(std::move(outcome), read.bytes);

        KelvoEngine::Product product = KelvoEngine::clean(read.bytes, kind, request.plan, request.options);
        // A mapped file cut short meanwhile read as zeros past its new end.
        if (read.mapping && read.mapping->faulted())
            throw FileSystem::Failure(FileSystem::Failure::Changed{*read.path});
        outcome.before = std::move(product.before);
        outcome.after = std::move(product.after);
        outcome.strategy = product.strategy;
        outcome.verification = std::move(product.verification);
        SplicedBytes contents = product.contents();
        // A movie's output shares its media with the bytes read, which is no reason to read them.
        if (product.removedFields.isEmpty() && contents.size() == read.bytes.size()
            && contents.sameBytes(0, contents.size(), read.bytes, 0)) {
            outcome.status = KelvoOutcome::Status::nothingToRemove();
            return outcome;
        }
        // Ranges of the bytes read are copied from the file they came from, as long as it is
        // still the file that was read.
        if (read.path && read.identity && contents.hasSourceRanges())
            contents.setOrigin({*read.path, *read.identity});

        const ExportDestination destination = CleanCoordinator::effectiveDestination(request.destination, source, kind);
        const ExportPlacement placement = ExportService::export_(contents, source, kind, destination, read.identity);
        outcome.status = KelvoOutcome::Status::cleaned();
        outcome.removedFields = std::move(product.removedFields);
        outcome.removedAlongside = std::move(product.removedAlongside);
        outcome.retainedFields = std::move(product.retainedFields);
        outcome.outputURL = placement.url;
        return outcome;
    } catch (const KelvoEngine::EngineError& error) {
        const bool refused = error.kind() == KelvoEngine::EngineError::Kind::protectedFormat;
        return errorOutcome(sourceName, refused ? KelvoOutcome::Status::skipped(error.localizedDescription())
                                                : KelvoOutcome::Status::failed(error.localizedDescription()));
    } catch (const Error& error) {
        return errorOutcome(sourceName, KelvoOutcome::Status::failed(error.localizedDescription()));
    } catch (const std::bad_alloc&) {
        return errorOutcome(sourceName, KelvoOutcome::Status::failed(
                                            L10n::text(QStringLiteral("error.outOfMemory"),
                                                       QStringLiteral("Not enough memory to clean this file"))));
    } catch (...) {
        // Nothing may leave a job on the worker thread; what has no description of its own fails
        // the file like a rewrite that could not be done.
        const auto unknown = KelvoEngine::EngineError::rewriteFailed(KelvoEngine::EngineError::Detail::unknown);
        return errorOutcome(sourceName, KelvoOutcome::Status::failed(unknown.localizedDescription()));
    }
}

bool& faultAfterNextFile() {
    static bool planted = false; // GUI thread only
    return planted;
}

void logRunFailure(const ErrorReport& report) {
    qWarning().noquote() << "A clean run stopped early:" << report.message << report.detail;
}

} // namespace

void CleanCoordinatorTesting::throwAfterNextFile() { faultAfterNextFile() = true; }

// The task that drives one run: its cancellation flag, and the runs that wait for its end.
class CleanCoordinator::RunTask {
public:
    class Finished {
    public:
        explicit Finished(RunTask& task) : task_(task) {}
        bool await_ready() const noexcept { return task_.isFinished_; }
        void await_suspend(std::coroutine_handle<> caller) { task_.waiting_.push_back(caller); }
        void await_resume() const noexcept {}

    private:
        RunTask& task_;
    };

    bool isCancelled() const { return isCancelled_; }
    void cancel() { isCancelled_ = true; }

    void finish() {
        isFinished_ = true;
        for (const std::coroutine_handle<> waiter : std::exchange(waiting_, {}))
            resumeOnGuiThread(waiter);
    }

private:
    bool isCancelled_ = false;
    bool isFinished_ = false;
    std::vector<std::coroutine_handle<>> waiting_;
};

CleanCoordinator::CleanCoordinator(ErrorReporter report, QObject* parent)
    : QObject(parent), report_(report ? std::move(report) : ErrorReporter(&logRunFailure)) {}

CleanCoordinator::~CleanCoordinator() = default;

QThreadPool& CleanCoordinator::worker() {
    // Never destroyed: a run may still be going when the application quits.
    static QThreadPool* const pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        return p;
    }();
    return *pool;
}

void CleanCoordinator::setActiveRun(std::shared_ptr<CleanRun> run) {
    activeRun_ = std::move(run);
    emit activeRunChanged();
}

void CleanCoordinator::setLastRun(std::shared_ptr<CleanRun> run) {
    lastRun_ = std::move(run);
    emit lastRunChanged();
}

std::shared_ptr<CleanRun> CleanCoordinator::start(QList<std::shared_ptr<MediaItem>> items, Request request) {
    std::shared_ptr<RunTask> previous = task_;
    if (previous)
        previous->cancel();
    auto run = std::make_shared<CleanRun>(items.size());
    setActiveRun(run);
    task_ = std::make_shared<RunTask>();
    // The coroutine keeps itself alive until its end; the task object it returns is not needed.
    drive(QPointer<CleanCoordinator>(this), task_, std::move(previous), run, std::move(items), std::move(request),
          report_);
    return run;
}

void CleanCoordinator::cancel() {
    if (activeRun_ && !activeRun_->wasCancelled())
        activeRun_->setWasCancelled(true);
    if (task_)
        task_->cancel();
}

// Awaited objects are named locals: g++ 12 destroys a temporary made inside a co_await twice.
QCoro::Task<void> CleanCoordinator::drive(QPointer<CleanCoordinator> coordinator, std::shared_ptr<RunTask> self,
                                          std::shared_ptr<RunTask> previous, std::shared_ptr<CleanRun> run,
                                          QList<std::shared_ptr<MediaItem>> items, Request request,
                                          ErrorReporter report) {
    QList<QUuid> ids;
    ids.reserve(items.size());
    for (const std::shared_ptr<MediaItem>& item : items)
        ids.append(item->id());
    QCoro::Task<void> loop = runLoop(self, std::move(previous), run, std::move(items), std::move(request));
    QCoro::Task<void> guarded = guardedTask(std::move(loop), std::move(report));
    co_await guarded;

    // Outcomes are recorded in list order, so the items after the last one were never reached:
    // the results name them, so that they can be cleaned another time.
    if (run->outcomes().size() < ids.size())
        run->setNotReachedItemIDs(ids.mid(run->outcomes().size()));
    // However the loop ended: a run left unfinished could never be stopped, and every later run
    // would wait for it.
    run->setIsFinished(true);
    run->setCurrentFileName(std::nullopt);
    // A newer run that started meanwhile stays the active one.
    if (coordinator && coordinator->activeRun_ == run) {
        coordinator->setLastRun(run);
        coordinator->setActiveRun(nullptr);
    }
    self->finish();
}

QCoro::Task<void> CleanCoordinator::runLoop(std::shared_ptr<RunTask> self, std::shared_ptr<RunTask> previous,
                                            std::shared_ptr<CleanRun> run, QList<std::shared_ptr<MediaItem>> items,
                                            Request request) {
    // Begin only once start() has returned, as a newly created task does.
    const EventLoopTurn turn;
    co_await turn;
    // The earlier run may still be placing its current file, which this run might read or write.
    if (previous) {
        RunTask::Finished previousFinished(*previous);
        co_await previousFinished;
        previous.reset();
    }

    for (const std::shared_ptr<MediaItem>& item : items) {
        if (self->isCancelled()) {
            run->setWasCancelled(true);
            break;
        }
        run->setCurrentFileName(item->displayName());
        QCoro::Task<KelvoOutcome> processing = processItem(item, request);
        KelvoOutcome outcome = co_await processing;
        item->setOutcome(outcome);
        if (outcome.after)
            item->setSnapshot(outcome.after);
        run->appendOutcome(std::move(outcome));
        if (std::exchange(faultAfterNextFile(), false))
            throw std::bad_alloc();
        const EventLoopTurn next;
        co_await next;
    }
}

QCoro::Task<KelvoOutcome> CleanCoordinator::processItem(std::shared_ptr<MediaItem> item, Request request) {
    WorkerJob<KelvoOutcome> job([sourceName = item->displayName(), source = item->source(),
                                 request = std::move(request)] { return cleanFile(sourceName, source, request); });
    co_return co_await job;
}

ExportDestination CleanCoordinator::effectiveDestination(const ExportDestination& requested, const MediaSource& source,
                                                         ContainerKind kind) {
    const bool isFile = source.as<MediaSource::File>() != nullptr;
    ExportDestination destination = requested;
    if (requested.as<ExportDestination::ReplaceOriginal>() && source.as<MediaSource::PhotoAsset>())
        destination = ExportDestination::photoLibrary();
    else if (requested.as<ExportDestination::AlongsideOriginal>() && !isFile)
        destination = ExportDestination::photoLibrary();
    if (kind == ContainerKind::pdf && destination.as<ExportDestination::PhotoLibrary>())
        destination = isFile ? ExportDestination::alongsideOriginal(QStringLiteral(" (cleaned)"))
                             : ExportDestination::shareOnly();
    return destination;
}

} // namespace moltra
