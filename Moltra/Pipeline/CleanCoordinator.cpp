#include "Moltra/Pipeline/CleanCoordinator.h"

#include "Moltra/Pipeline/CleanCoordinatorTesting.h"

#include "Moltra/Model/RemovalCapability.h"
#include "Moltra/Pipeline/CameraFile.h"
#include "Moltra/Pipeline/ExportService.h"
#include "Moltra/Pipeline/PhotoLibraryAccess.h"
#include "Moltra/Pipeline/WorkerJob.h"
#include "Moltra/Platform/Error.h"
#include "Moltra/Platform/FileNames.h"
#include "Moltra/Platform/FileSystem.h"
#include "Moltra/Platform/Limits.h"
#include "Moltra/Platform/Localization.h"
#include "Moltra/Platform/ThreadBudget.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <coroutine>
#include <functional>
#include <new>
#include <vector>

namespace moltra {
namespace {

QString workerUnavailable() {
    return L10n::text(QStringLiteral("error.workerUnavailable"),
                      QStringLiteral("Moltra could not start a worker thread"));
}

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

// A camera RAW file is never rewritten; its outcome shows what it carries. One that cannot be read
// at all throws CameraFile::UnreadableError, and fails.
KelvoOutcome skippedRAW(KelvoOutcome outcome, const QByteArray& bytes) {
    MetadataSnapshot before =
        MetadataSnapshot::fromImageIO(bytes, ContainerKind::raw, RemovalCapability::protectedFormat, std::nullopt);
    before.byteCount = bytes.size();
    if (!before.pixelWidth) {
        if (const std::optional<QSize> size = KelvoEngine::pixelSize(bytes)) {
            before.pixelWidth = size->width();
            before.pixelHeight = size->height();
        } else {
            CameraFile::requireReadable(bytes);
        }
    }
    outcome.status = KelvoOutcome::Status::skipped(explanation(RemovalCapability::protectedFormat));
    outcome.before = std::move(before);
    return outcome;
}

// The outcome of the error being handled: nothing may leave a job on a worker thread. What has no
// description of its own fails the file like a rewrite that could not be done.
KelvoOutcome outcomeOfCurrentError(const QString& sourceName) {
    try {
        throw;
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
        const auto unknown = KelvoEngine::EngineError::rewriteFailed(KelvoEngine::EngineError::Detail::unknown);
        return errorOutcome(sourceName, KelvoOutcome::Status::failed(unknown.localizedDescription()));
    }
}

// One file read, cleaned and verified: its outcome, final unless `contents` are left to place.
// The outcome of a file left to place holds all it will say once placed but its status and
// output, so that however the file is placed it says the same.
struct Prepared {
    KelvoOutcome outcome;
    bool read = false;                    // false: the read failed, or never happened
    std::optional<FileIdentity> identity; // of a file on disk, for a later replace
    std::optional<QString> path;          // that file
    ContainerKind kind = ContainerKind::unknown;
    std::optional<SplicedBytes> contents;
    std::shared_ptr<const MappedBytes> mapping; // keeps `contents` valid when they share a mapped file
    qint64 heldBytes = 0;                       // what `contents` (or a staged copy) keep in memory
    // `contents` written ahead into the destination's folder, to be named at the file's turn;
    // shared with the job that flushes it.
    std::shared_ptr<ExportService::StagedCopy> staged;
    bool flushAsked = false; // its staged copy was handed to a job to flush (GUI thread)
};

// Everything but the placing, on a worker thread. Touches no item and no run.
Prepared prepareFile(const QString& sourceName, const MediaSource& source, const CleanCoordinator::Request& request) {
    Prepared prepared;
    prepared.outcome.sourceName = sourceName;
    try {
        ReadFile read = readSource(source);
        prepared.read = true;
        prepared.identity = read.identity;
        prepared.path = read.path;
        const ContainerKind kind = ContainerKindDetection::detect(read.bytes, source.pathExtension());
        prepared.kind = kind;
        if (kind == ContainerKind::raw) {
            prepared.outcome = skippedRAW(std::move(prepared.outcome), read.bytes);
            return prepared;
        }

        KelvoEngine::Product product = KelvoEngine::clean(read.bytes, kind, request.plan, request.options);
        // A mapped file cut short meanwhile read as zeros past its new end.
        if (read.mapping && read.mapping->faulted())
            throw FileSystem::Failure(FileSystem::Failure::Changed{*read.path});
        KelvoOutcome& outcome = prepared.outcome;
        outcome.before = std::move(product.before);
        outcome.after = std::move(product.after);
        outcome.strategy = product.strategy;
        outcome.verification = std::move(product.verification);
        SplicedBytes contents = product.contents();
        // A movie's output shares its media with the bytes read, which is no reason to read them.
        if (product.removedFields.isEmpty() && contents.size() == read.bytes.size()
            && contents.sameBytes(0, contents.size(), read.bytes, 0)) {
            outcome.status = KelvoOutcome::Status::nothingToRemove();
            return prepared;
        }
        // Ranges of the bytes read are copied from the file they came from, as long as it is
        // still the file that was read.
        if (read.path && read.identity && contents.hasSourceRanges())
            contents.setOrigin({*read.path, *read.identity});
        for (const SplicedBytes::Piece& piece : contents.pieces())
            prepared.heldBytes += piece.bytes.size();
        if (contents.hasSourceRanges() && !read.mapping)
            prepared.heldBytes += read.bytes.size();
        prepared.contents = std::move(contents);
        prepared.mapping = std::move(read.mapping);
        outcome.removedFields = std::move(product.removedFields);
        outcome.removedAlongside = std::move(product.removedAlongside);
        outcome.retainedFields = std::move(product.retainedFields);
        outcome.removalReasons = std::move(product.removalReasons);
        return prepared;
    } catch (...) {
        prepared.outcome = outcomeOfCurrentError(sourceName);
        prepared.contents.reset();
        prepared.mapping.reset();
        return prepared;
    }
}

// Writes what a prepared file left to place, on the pipeline's worker thread, one file after
// another: the names a destination resolves depend on the files placed before.
KelvoOutcome placeFile(Prepared prepared, const MediaSource& source, const CleanCoordinator::Request& request) {
    KelvoOutcome outcome = std::move(prepared.outcome);
    if (!prepared.contents)
        return outcome;
    try {
        const ExportDestination destination =
            CleanCoordinator::effectiveDestination(request.destination, source, prepared.kind);
        const ExportPlacement placement =
            ExportService::export_(*prepared.contents, source, prepared.kind, destination, prepared.identity);
        outcome.status = KelvoOutcome::Status::cleaned();
        outcome.outputURL = placement.url;
        return outcome;
    } catch (...) {
        return outcomeOfCurrentError(outcome.sourceName);
    }
}

// Writes a prepared file's copy into its destination's folder ahead of its turn, where the
// destination makes a new file there; only its flush and its naming then wait for the placing
// thread. What cannot be staged is written at its turn instead, failing there as it would have.
void stageCopy(Prepared& prepared, const MediaSource& source, const CleanCoordinator::Request& request) {
    if (!prepared.contents)
        return;
    std::optional<ExportService::StagedCopy> staged;
    try {
        staged =
            ExportService::stage(*prepared.contents, source,
                                 CleanCoordinator::effectiveDestination(request.destination, source, prepared.kind));
    } catch (...) {
        return;
    }
    if (!staged)
        return;
    prepared.staged = std::make_shared<ExportService::StagedCopy>(std::move(*staged));
    prepared.contents.reset();
    // Where the file system makes the copy be written only when it is named, its contents wait in
    // memory until then (ranges of a file are copied from the file).
    prepared.heldBytes = prepared.staged->file.heldBytes();
    if (prepared.heldBytes == 0)
        prepared.mapping.reset();
}

// A file placed, and the folder whose flush makes its name durable; its outcome is recorded only
// after that flush.
struct Placed {
    KelvoOutcome outcome;
    std::optional<QString> unflushedFolder;
};

Placed placeStagedCopy(Prepared prepared) {
    KelvoOutcome outcome = std::move(prepared.outcome);
    try {
        const ExportPlacement placement = ExportService::placeStaged(*prepared.staged);
        outcome.status = KelvoOutcome::Status::cleaned();
        outcome.outputURL = placement.url;
        return {std::move(outcome), prepared.staged->file.directory()};
    } catch (...) {
        return {outcomeOfCurrentError(outcome.sourceName), std::nullopt};
    }
}

// The whole work on one file, at once.
KelvoOutcome cleanFile(const QString& sourceName, const MediaSource& source, const CleanCoordinator::Request& request) {
    return placeFile(prepareFile(sourceName, source, request), source, request);
}

// Whether work done ahead on a file still stands when its turn comes: a file that changed since
// it was read (placing an earlier file replaced it under another name, say), or could not be
// read then, is read again, as it would have been had nothing been done ahead.
bool stillCurrent(const Prepared& prepared) {
    if (!prepared.read)
        return false;
    if (!prepared.path || !prepared.identity)
        return true; // bytes from the photo library, which places files only as new ones
    return FileSystem::identity(*prepared.path) == prepared.identity;
}

// One file worked on ahead, named as its item is named when its turn comes.
struct Turn {
    QString sourceName;
    MediaSource source;
    Prepared prepared;
};

// Places one file worked on ahead; one that no longer stands is worked on again, whole.
Placed placeTurn(Turn& turn, const CleanCoordinator::Request& request) {
    Prepared work = std::move(turn.prepared);
    if (!stillCurrent(work)) {
        work.staged.reset(); // its copy goes before the file is worked on again
        return {cleanFile(turn.sourceName, turn.source, request), std::nullopt};
    }
    work.outcome.sourceName = turn.sourceName;
    if (!work.staged)
        return {placeFile(std::move(work), turn.source, request), std::nullopt};
    return placeStagedCopy(std::move(work));
}

// Places one file worked on ahead, in a job of the pipeline's thread: one file a job, so that
// Stop, looked at between files, stops the run after the one being placed. The staged copies in
// `flush` (this file's and those of files done after it) are first flushed to disk together
// (FileSystem::flushStaged). With `folders` the folders
// of the files named before whose outcomes wait are flushed after this file is named, with its
// own, so that their outcomes, recorded after, say only what is on disk.
QCoro::Task<Placed> place(Turn turn, std::vector<std::shared_ptr<ExportService::StagedCopy>> flush,
                          std::optional<QStringList> folders, CleanCoordinator::Request request) {
    Placed unavailable{errorOutcome(turn.sourceName, KelvoOutcome::Status::failed(workerUnavailable())), std::nullopt};
    // Shared, since a job must be copyable and a staged copy cannot be.
    auto shared = std::make_shared<Turn>(std::move(turn));
    WorkerJob<Placed> job(
        CleanCoordinator::worker(),
        [shared, flush = std::move(flush), folders = std::move(folders), request = std::move(request)] {
            QList<FileSystem::StagedFile*> staged;
            for (const std::shared_ptr<ExportService::StagedCopy>& copy : flush)
                staged.append(&copy->file);
            FileSystem::flushStaged(staged);
            Placed placed = placeTurn(*shared, request);
            if (folders) {
                QStringList named = *folders;
                if (placed.unflushedFolder && !named.contains(*placed.unflushedFolder))
                    named.append(*placed.unflushedFolder);
                for (const QString& folder : std::as_const(named))
                    FileSystem::flushDirectory(folder);
                placed.unflushedFolder.reset();
            }
            return placed;
        },
        std::move(unavailable));
    co_return co_await job;
}

// Flushes the folders files were named in, on the pipeline's thread.
QCoro::Task<void> flushFolders(QStringList folders) {
    WorkerJob<bool> job(
        CleanCoordinator::worker(),
        [folders = std::move(folders)] {
            for (const QString& folder : folders)
                FileSystem::flushDirectory(folder);
            return true;
        },
        false);
    co_await job;
}

// The threads that work on files ahead of the one being placed: one per core, as far as the
// process may start them.
WorkerPool& preparers() {
    static WorkerPool* const pool =
        new WorkerPool(std::clamp(ThreadBudget::spareThreads(), 1, std::max(1, QThread::idealThreadCount())));
    return *pool;
}

int& filesAheadSetting() {
    static int files = -1; // GUI thread only; negative: twice the preparers
    return files;
}

// Files named one after another whose work was done when their turn came share one flush of their
// folder before their outcomes are recorded, up to this many: the flush costs as much as writing
// a small file. Bounded, so that outcomes still come in a steady stream.
constexpr qsizetype maxOutcomesPerFlush = 32;

// Room for the files sharing a flush beyond those being worked on.
qsizetype filesAhead() {
    return filesAheadSetting() >= 0 ? filesAheadSetting()
                                    : 2 * qsizetype(preparers().maxThreadCount()) + maxOutcomesPerFlush;
}

// What the work on one file may hold at its peak, from what its load found (Limits.h).
qint64 reservation(const MediaItem& item) {
    const std::optional<MetadataSnapshot>& snapshot = item.snapshot();
    const qint64 bytes = std::max(item.byteCount(), snapshot ? snapshot->byteCount : 0);
    if (item.kind() == ContainerKind::quickTime)
        return limits::cleanHeldBytesPerFileByte * std::min(bytes, limits::maxCleanMovieHeaderBytes);
    if (item.kind() == ContainerKind::pdf && bytes > 0 && snapshot && snapshot->pageCount) {
        const qint64 pages = std::clamp<qint64>(*snapshot->pageCount, 0, limits::maxCleanAheadBytes);
        return std::min(limits::pdfCleanHeldBytesPerFileByte * bytes + limits::pdfCleanBytesPerPage * pages
                            + limits::pdfCleanFixedBytes,
                        limits::maxCleanAheadBytes);
    }
    const qint64 held = limits::cleanHeldBytesPerFileByte * bytes;
    const qint64 width = snapshot ? snapshot->pixelWidth.value_or(0) : 0;
    const qint64 height = snapshot ? snapshot->pixelHeight.value_or(0) : 0;
    const qint64 decode = width > 0 && height > 0 && width <= limits::maxDecodedImageBytes / height
                              ? width * height * limits::cleanDecodeBytesPerPixel
                              : limits::maxDecodedImageBytes;
    return std::min(held + decode, limits::maxCleanAheadBytes);
}

class WorkAhead;

// Bytes reserved by the work ahead of every run (the work of a stopped run ends on its own), and
// the runs waiting for room. GUI thread only.
qint64& reservedBytes() {
    static qint64 bytes = 0;
    return bytes;
}

std::vector<std::weak_ptr<WorkAhead>>& waitingForRoom() {
    static std::vector<std::weak_ptr<WorkAhead>> waiting;
    return waiting;
}

void release(qint64 bytes);

// A run's files read, cleaned and verified on the preparers ahead of the run loop, in list order,
// as many at a time as the window and the memory budget allow; the loop takes each in turn and
// places it. GUI thread only.
class WorkAhead : public std::enable_shared_from_this<WorkAhead> {
public:
    WorkAhead(const QList<std::shared_ptr<MediaItem>>& items, CleanCoordinator::Request request, qsizetype window)
        : request_(std::move(request)), window_(window), slots_(std::size_t(items.size())) {
        for (const std::shared_ptr<MediaItem>& item : items) {
            sources_.append(item->source());
            names_.append(item->displayName());
            reservations_.append(reservation(*item));
        }
    }

    // The work done on file `index`; nothing when it is to be done now, whole (no preparer could
    // start).
    class Taken {
    public:
        Taken(WorkAhead& ahead, qsizetype index) : ahead_(ahead), index_(index) {}
        bool await_ready() {
            ahead_.current_ = index_;
            ahead_.fill();
            return ahead_.slots_[std::size_t(index_)].done || (ahead_.unavailable_ && index_ >= ahead_.next_);
        }
        void await_suspend(std::coroutine_handle<> caller) {
            ahead_.waiter_ = caller;
            ahead_.waitingFor_ = index_;
        }
        std::optional<Prepared> await_resume() {
            return std::exchange(ahead_.slots_[std::size_t(index_)].prepared, std::nullopt);
        }

    private:
        WorkAhead& ahead_;
        qsizetype index_;
    };

    // File `index` is placed: what its work held goes, and the window moves on.
    void placed(qsizetype index) {
        Slot& slot = slots_[std::size_t(index)];
        const qint64 held = std::exchange(slot.held, 0);
        slot.prepared.reset();
        current_ = index + 1;
        release(held);
        fill();
    }

    // The run ends: work not begun is never done, and work done is let go unplaced.
    void drop() {
        if (dropped_->exchange(true))
            return;
        qint64 held = 0;
        for (Slot& slot : slots_) {
            held += std::exchange(slot.held, 0);
            slot.prepared.reset();
        }
        waiter_ = nullptr;
        release(held);
    }

    // Starts work on the files from the current one on while the window and the budget allow.
    void fill() {
        isWaitingForRoom_ = false;
        while (!dropped_->load() && !unavailable_ && next_ < sources_.size() && next_ < current_ + window_) {
            if (reservedBytes() + reservations_[next_] > limits::maxCleanAheadBytes) {
                isWaitingForRoom_ = true;
                waitingForRoom().push_back(weak_from_this());
                return;
            }
            dispatch(next_++);
        }
    }

    bool isWaitingForRoom() const { return isWaitingForRoom_; }

    // Whether the work on file `index` is done, so that placing it would not wait.
    bool isReady(qsizetype index) const { return index < qsizetype(slots_.size()) && slots_[std::size_t(index)].done; }

    // Adds the staged copies of the files from `index` on whose work is done and that no job has
    // been asked to flush, for the next job to flush.
    void stagedToFlush(qsizetype index, std::vector<std::shared_ptr<ExportService::StagedCopy>>& out) {
        for (qsizetype i = index; i < next_; ++i) {
            std::optional<Prepared>& prepared = slots_[std::size_t(i)].prepared;
            if (prepared && prepared->staged && !std::exchange(prepared->flushAsked, true))
                out.push_back(prepared->staged);
        }
    }

    // The process ends: work not begun is never done, and work going on writes nothing more.
    // Safe while the loop is suspended for good; the rest is let go with the process.
    void abandon() { dropped_->store(true); }

    // Files whose work is done and that are not placed yet.
    qsizetype doneAhead() const {
        qsizetype done = 0;
        for (qsizetype i = current_; i < next_; ++i)
            done += slots_[std::size_t(i)].done;
        return done;
    }

private:
    struct Slot {
        std::optional<Prepared> prepared;
        qint64 held = 0; // of the budget, until placed or dropped
        bool done = false;
    };

    void dispatch(qsizetype index) {
        const qint64 reserved = reservations_[index];
        reservedBytes() += reserved;
        const bool started = preparers().start([owner = weak_from_this(), dropped = dropped_, index, reserved,
                                                name = names_[index], source = sources_[index], request = request_] {
            auto prepared = std::make_shared<Prepared>();
            if (!dropped->load())
                *prepared = prepareFile(name, source, request);
            if (!dropped->load())
                stageCopy(*prepared, source, request);
            const qint64 held = std::min(prepared->heldBytes, reserved);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [owner, dropped, index, reserved, held, prepared] {
                    const std::shared_ptr<WorkAhead> ahead = owner.lock();
                    if (!ahead || dropped->load()) {
                        release(reserved);
                        return;
                    }
                    ahead->finished(index, std::move(*prepared), held);
                    release(reserved - held);
                },
                Qt::QueuedConnection);
        });
        if (!started) {
            // This file and those after it are worked on whole when their turn comes.
            reservedBytes() -= reserved;
            unavailable_ = true;
            finished(index, std::nullopt, 0);
        }
    }

    void finished(qsizetype index, std::optional<Prepared> prepared, qint64 held) {
        Slot& slot = slots_[std::size_t(index)];
        slot.prepared = std::move(prepared);
        slot.held = held;
        slot.done = true;
        if (waiter_ && waitingFor_ == index)
            resumeOnGuiThread(std::exchange(waiter_, nullptr));
    }

    QList<MediaSource> sources_;
    QStringList names_;
    QList<qint64> reservations_;
    const CleanCoordinator::Request request_;
    const qsizetype window_;
    std::vector<Slot> slots_;
    qsizetype current_ = 0; // the file the run loop is on
    qsizetype next_ = 0;    // the first file not yet begun
    bool unavailable_ = false;
    bool isWaitingForRoom_ = false;
    const std::shared_ptr<std::atomic<bool>> dropped_ = std::make_shared<std::atomic<bool>>(false);
    std::coroutine_handle<> waiter_;
    qsizetype waitingFor_ = -1;
};

void release(qint64 bytes) {
    reservedBytes() -= bytes;
    if (bytes <= 0)
        return;
    for (const std::weak_ptr<WorkAhead>& waiting : std::exchange(waitingForRoom(), {}))
        if (const std::shared_ptr<WorkAhead> ahead = waiting.lock(); ahead && ahead->isWaitingForRoom())
            ahead->fill();
}

// The work ahead of runs whose loops have not ended. GUI thread only.
std::vector<std::weak_ptr<WorkAhead>>& liveWorkAhead() {
    static std::vector<std::weak_ptr<WorkAhead>> live;
    return live;
}

// How long an ending process waits for the file being placed.
constexpr int exitWaitMilliseconds = 3000;

bool& faultAfterNextFile() {
    static bool planted = false; // GUI thread only
    return planted;
}

void logRunFailure(const ErrorReport& report) {
    qWarning().noquote() << "A clean run stopped early:" << report.message << report.detail;
}

} // namespace

void CleanCoordinatorTesting::throwAfterNextFile() { faultAfterNextFile() = true; }

void CleanCoordinatorTesting::setFilesAhead(int files) { filesAheadSetting() = files; }

qint64 CleanCoordinatorTesting::reservedBytes() { return moltra::reservedBytes(); }

qint64 CleanCoordinatorTesting::reservation(const MediaItem& item) { return moltra::reservation(item); }

qsizetype CleanCoordinatorTesting::filesDoneAhead() {
    qsizetype done = 0;
    for (const std::weak_ptr<WorkAhead>& work : liveWorkAhead())
        if (const std::shared_ptr<WorkAhead> ahead = work.lock())
            done += ahead->doneAhead();
    return done;
}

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
    bool isFinished() const { return isFinished_; }

    void finish() {
        isFinished_ = true;
        for (const std::coroutine_handle<> waiter : std::exchange(waiting_, {}))
            resumeOnGuiThread(waiter);
    }

    // The tasks of runs not yet ended, oldest first. GUI thread only.
    static std::vector<std::weak_ptr<RunTask>>& live() {
        static std::vector<std::weak_ptr<RunTask>> tasks;
        return tasks;
    }

private:
    bool isCancelled_ = false;
    bool isFinished_ = false;
    std::vector<std::coroutine_handle<>> waiting_;
};

CleanCoordinator::CleanCoordinator(ErrorReporter report, QObject* parent)
    : QObject(parent), report_(report ? std::move(report) : ErrorReporter(&logRunFailure)) {}

CleanCoordinator::~CleanCoordinator() = default;

WorkerPool& CleanCoordinator::worker() {
    // Never destroyed: a run may still be going when the application quits.
    static WorkerPool* const pool = new WorkerPool(1);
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

namespace {

// An item read before the run that carries nothing the plan removes: already clean, as what was
// read shows, with nothing read, cleaned or written for it now.
KelvoOutcome alreadyCleanOutcome(const MediaItem& item) {
    KelvoOutcome outcome;
    outcome.sourceName = item.displayName();
    outcome.status = KelvoOutcome::Status::nothingToRemove();
    outcome.before = item.snapshot();
    outcome.after = item.snapshot();
    return outcome;
}

} // namespace

std::shared_ptr<CleanRun> CleanCoordinator::start(QList<std::shared_ptr<MediaItem>> items, Request request,
                                                  const QSet<QUuid>& alreadyClean) {
    std::shared_ptr<RunTask> previous = task_;
    if (previous)
        previous->cancel();
    QList<KelvoOutcome> accounted;
    if (!alreadyClean.isEmpty()) {
        QList<std::shared_ptr<MediaItem>> toClean;
        for (std::shared_ptr<MediaItem>& item : items) {
            if (!alreadyClean.contains(item->id()) || !item->snapshot()) {
                toClean.append(std::move(item));
                continue;
            }
            accounted.append(alreadyCleanOutcome(*item));
            item->setOutcome(accounted.last());
        }
        items = std::move(toClean);
    }
    auto run = std::make_shared<CleanRun>(items.size() + accounted.size());
    if (!accounted.isEmpty())
        run->setOutcomes(std::move(accounted));
    setActiveRun(run);
    task_ = std::make_shared<RunTask>();
    std::vector<std::weak_ptr<RunTask>>& live = RunTask::live();
    std::erase_if(live, [](const std::weak_ptr<RunTask>& task) { return task.expired(); });
    live.push_back(task_);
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

void CleanCoordinator::endEveryRun() {
    bool going = false;
    for (const std::weak_ptr<RunTask>& task : RunTask::live()) {
        if (const std::shared_ptr<RunTask> running = task.lock(); running && !running->isFinished()) {
            running->cancel();
            going = true;
        }
    }
    for (const std::weak_ptr<WorkAhead>& work : liveWorkAhead())
        if (const std::shared_ptr<WorkAhead> ahead = work.lock())
            ahead->abandon();
    // The file being placed now is finished, unless that takes more than a moment: jobs run in
    // order, so this one runs once that file is placed.
    auto placed = std::make_shared<QSemaphore>();
    if (going && worker().start([placed] { placed->release(); }))
        placed->tryAcquire(1, exitWaitMilliseconds);
    FileSystem::removeStagingFilesForExit();
}

void CleanCoordinator::endEveryRunOnQuit() {
    static bool connected = false;
    if (std::exchange(connected, true))
        return;
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &CleanCoordinator::endEveryRun);
}

// Awaited objects are named locals: g++ 12 destroys a temporary made inside a co_await twice.
QCoro::Task<void> CleanCoordinator::drive(QPointer<CleanCoordinator> coordinator, std::shared_ptr<RunTask> self,
                                          std::shared_ptr<RunTask> previous, std::shared_ptr<CleanRun> run,
                                          QList<std::shared_ptr<MediaItem>> items, Request request,
                                          ErrorReporter report) {
    // Outcomes the run had before its first file: items that needed no work.
    const qsizetype accounted = run->outcomes().size();
    QList<QUuid> ids;
    ids.reserve(items.size());
    for (const std::shared_ptr<MediaItem>& item : items)
        ids.append(item->id());
    QCoro::Task<void> loop = runLoop(self, std::move(previous), run, std::move(items), std::move(request));
    QCoro::Task<void> guarded = guardedTask(std::move(loop), std::move(report));
    co_await guarded;

    // Outcomes are recorded in list order, so the items after the last one were never reached:
    // the results name them, so that they can be cleaned another time.
    if (const qsizetype reached = run->outcomes().size() - accounted; reached < ids.size())
        run->setNotReachedItemIDs(ids.mid(reached));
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

    // Files are worked on ahead of the loop, which still takes and places them in list order. The
    // pipeline's own thread starts first: the preparers could take what a process limit leaves.
    std::shared_ptr<WorkAhead> ahead;
    if (filesAhead() > 0 && items.size() > 1 && worker().start([] {}))
        ahead = std::make_shared<WorkAhead>(items, request, filesAhead());
    const auto dropAhead = qScopeGuard([&ahead] {
        if (ahead)
            ahead->drop();
    });

    if (ahead) {
        std::vector<std::weak_ptr<WorkAhead>>& live = liveWorkAhead();
        std::erase_if(live, [](const std::weak_ptr<WorkAhead>& work) { return work.expired(); });
        live.push_back(ahead);
    }

    const auto record = [&run](const std::shared_ptr<MediaItem>& item, KelvoOutcome made) {
        KelvoOutcome outcome = item->keptOutcome(std::move(made));
        item->setOutcome(outcome);
        if (outcome.after)
            item->setSnapshot(outcome.after);
        run->appendOutcome(std::move(outcome));
        if (std::exchange(faultAfterNextFile(), false))
            throw std::bad_alloc();
    };
    // Files named whose outcomes wait for the flush of their folders, in list order.
    struct Named {
        qsizetype index;
        KelvoOutcome outcome;
        std::optional<QString> unflushedFolder;
    };
    std::vector<Named> named;
    const auto unflushedFolders = [&named] {
        QStringList folders;
        for (const Named& file : named)
            if (file.unflushedFolder && !folders.contains(*file.unflushedFolder))
                folders.append(*file.unflushedFolder);
        return folders;
    };
    const auto recordNamed = [&] {
        for (Named& file : std::exchange(named, {}))
            record(items[file.index], std::move(file.outcome));
    };

    for (qsizetype i = 0; i < items.size(); ++i) {
        if (self->isCancelled()) {
            run->setWasCancelled(true);
            break;
        }
        run->setCurrentFileName(items[i]->displayName());
        std::optional<Prepared> prepared;
        if (ahead) {
            // Outcomes are not held back by a file still being worked on.
            if (!named.empty() && !ahead->isReady(i)) {
                QCoro::Task<void> flush = flushFolders(unflushedFolders());
                co_await flush;
                recordNamed();
            }
            WorkAhead::Taken taken(*ahead, i);
            prepared = co_await taken;
        }
        if (prepared) {
            // The folders are flushed with the last file named before the run would wait.
            const bool lastBeforeWaiting =
                i + 1 == items.size() || qsizetype(named.size()) + 1 >= maxOutcomesPerFlush || !ahead->isReady(i + 1);
            std::vector<std::shared_ptr<ExportService::StagedCopy>> toFlush;
            if (prepared->staged && !std::exchange(prepared->flushAsked, true))
                toFlush.push_back(prepared->staged);
            ahead->stagedToFlush(i + 1, toFlush);
            QCoro::Task<Placed> job =
                place({items[i]->displayName(), items[i]->source(), std::move(*prepared)}, std::move(toFlush),
                      lastBeforeWaiting ? std::optional(unflushedFolders()) : std::nullopt, request);
            Placed placed = co_await job;
            ahead->placed(i);
            named.push_back({i, std::move(placed.outcome), std::move(placed.unflushedFolder)});
            if (lastBeforeWaiting || unflushedFolders().isEmpty())
                recordNamed();
        } else {
            if (!named.empty()) {
                QCoro::Task<void> flush = flushFolders(unflushedFolders());
                co_await flush;
                recordNamed();
            }
            QCoro::Task<KelvoOutcome> processing = processItem(items[i], request);
            KelvoOutcome outcome = co_await processing;
            record(items[i], std::move(outcome));
        }
        const EventLoopTurn next;
        co_await next;
    }
    // Stopped or done: what was named is recorded once it is on disk.
    if (!named.empty()) {
        QCoro::Task<void> flush = flushFolders(unflushedFolders());
        co_await flush;
        recordNamed();
    }
}

QCoro::Task<KelvoOutcome> CleanCoordinator::processItem(std::shared_ptr<MediaItem> item, Request request) {
    const QString sourceName = item->displayName();
    WorkerJob<KelvoOutcome> job(
        worker(),
        [sourceName, source = item->source(), request = std::move(request)] {
            return cleanFile(sourceName, source, request);
        },
        errorOutcome(sourceName, KelvoOutcome::Status::failed(workerUnavailable())));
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
