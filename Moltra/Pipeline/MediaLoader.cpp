#include "Moltra/Pipeline/MediaLoader.h"

#include "Moltra/Containers/ISOBMFFDocument.h"
#include "Moltra/Pipeline/CameraFile.h"
#include "Moltra/Pipeline/KelvoEngine.h"
#include "Moltra/Pipeline/PhotoLibraryAccess.h"
#include "Moltra/Platform/FileNames.h"
#include "Moltra/Platform/FileSystem.h"
#include "Moltra/Platform/Localization.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace moltra {
namespace {

qint64 steadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// What a job on one of the loader's threads shares with the load awaiting it and with the watch on
// its deadline; it outlives the load when the job is given up.
struct MediaLoader::JobShared {
    std::mutex mutex;
    enum class Phase { running, done, givenUp } phase = Phase::running;
    std::coroutine_handle<> caller;
    // When the job's work started or went on after waiting for memory, in steadyMilliseconds(); 0
    // while it waits for a thread or for memory, when its deadline does not run.
    std::atomic<qint64> runningSince{0};
    std::atomic<quint64> reservation{0};
};

// A job whose deadline the loader watches, and how its caller is told that it was given up.
struct MediaLoader::Watched {
    std::shared_ptr<JobShared> job;
    WorkerThreads* threads = nullptr;
    std::function<void()> giveUp;
};

// What a job's work may ask of the loader while it runs on a worker: memory, reserved before the
// work that needs it.
class MediaLoader::JobContext {
public:
    JobContext(MemoryBudget& budget, JobShared& shared) : budget_(budget), shared_(shared) {}

    // Waits until `bytes` may be held, and holds them until the job ends; the deadline does not run
    // meanwhile. A second call gives the first reservation back before it waits.
    void reserve(qint64 bytes) {
        reservation_.release();
        shared_.reservation = 0;
        shared_.runningSince = 0;
        reservation_ = budget_.reserve(bytes);
        shared_.reservation = reservation_.id();
        shared_.runningSince = steadyMilliseconds();
    }

private:
    MemoryBudget& budget_;
    JobShared& shared_;
    MemoryBudget::Reservation reservation_;
};

// Suspends the caller at the end of the queue; release() resumes it holding the slot.
class MediaLoader::SlotWait {
public:
    explicit SlotWait(std::deque<std::coroutine_handle<>>& waiting) : waiting_(waiting) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> caller) { waiting_.push_back(caller); }
    void await_resume() const noexcept {}

private:
    std::deque<std::coroutine_handle<>>& waiting_;
};

// Suspends a thumbnail behind the others until release() hands it a slot; answers false when it
// was dropped instead (forget()), holding none.
class MediaLoader::ThumbnailWait {
public:
    ThumbnailWait(MediaLoader& loader, QUuid key) : loader_(loader), key_(key) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> caller) {
        loader_.waitingThumbnails_.push_back(ThumbnailWaiter{key_, caller, &dropped_});
        if (!key_.isNull())
            loader_.thumbnailByKey_.insert(key_, std::prev(loader_.waitingThumbnails_.end()));
    }
    bool await_resume() const noexcept { return !dropped_; }

private:
    MediaLoader& loader_;
    QUuid key_;
    bool dropped_ = false;
};

// Runs `work` on `threads` and resumes the caller on the loader's thread with its result, or with
// the exception it threw. Work still running `deadline` milliseconds after it started (not counting
// its waits for memory) is given up: the caller goes on with LoadError::TookTooLong, the thread
// stops counting against its set's maximum until the work returns, and what the work holds of the
// memory budget stops keeping others from going alone.
template <typename T>
class MediaLoader::ThreadJob {
public:
    using Work = std::function<T(JobContext&)>;

    ThreadJob(WorkerThreads& threads, MediaLoader* loader, Work work)
        : threads_(threads), loader_(loader), work_(std::move(work)), shared_(std::make_shared<Shared>()) {}
    bool await_ready() const noexcept { return false; }
    // Suspends the caller until the work is done; when no thread can run it, the caller goes on
    // at once with LoadError.
    bool await_suspend(std::coroutine_handle<> caller) {
        shared_->caller = caller;
        auto run = [shared = shared_, work = std::move(work_), budget = &loader_->budget_]() mutable {
            JobContext context(*budget, *shared);
            shared->runningSince = steadyMilliseconds();
            try {
                shared->result.emplace(work(context));
            } catch (...) {
                shared->error = std::current_exception();
            }
            // What the work captured (a file's bytes) and held goes now, not when the caller resumes.
            work = nullptr;
        };
        // Once the thread is free again, so that the work the caller goes on with finds it free.
        auto handBack = [shared = shared_, threads = &threads_, loader = loader_] {
            std::unique_lock lock(shared->mutex);
            if (shared->phase == Shared::Phase::givenUp) {
                lock.unlock();
                threads->givenUpJobReturned();
                return;
            }
            shared->phase = Shared::Phase::done;
            lock.unlock();
            QMetaObject::invokeMethod(
                loader, [shared] { shared->caller.resume(); }, Qt::QueuedConnection);
        };
        const bool started = threads_.start(std::move(run), std::move(handBack));
        if (!started) {
            shared_->error = std::make_exception_ptr(LoadError(LoadError::WorkerUnavailable{}));
            return false;
        }
        loader_->watch(Watched{shared_, &threads_, [shared = shared_] {
                                   shared->tookTooLong = true;
                                   shared->caller.resume();
                               }});
        return true;
    }
    T await_resume() {
        if (shared_->tookTooLong)
            throw LoadError(LoadError::TookTooLong{});
        if (shared_->error)
            std::rethrow_exception(shared_->error);
        return std::move(*shared_->result);
    }

private:
    struct Shared : JobShared {
        std::optional<T> result;
        std::exception_ptr error;
        bool tookTooLong = false; // set on the loader's thread only
    };

    WorkerThreads& threads_;
    MediaLoader* loader_;
    Work work_;
    std::shared_ptr<Shared> shared_;
};

namespace {

// Gives up the slot on every way out of a load, a thrown read error included.
class SlotGuard {
public:
    explicit SlotGuard(MediaLoader& loader) : loader_(&loader) {}
    ~SlotGuard() {
        if (loader_)
            loader_->release();
    }
    SlotGuard(const SlotGuard&) = delete;
    SlotGuard& operator=(const SlotGuard&) = delete;

private:
    QPointer<MediaLoader> loader_;
};

// Whether a file is a movie, to be mapped rather than read.
bool isMovie(QByteArrayView head, const QString& extension) {
    return ContainerKindDetection::detect(head, extension) == ContainerKind::quickTime;
}

// inspect(), but a camera file that cannot be read at all fails the load.
MediaLoader::Loaded inspected(const QByteArray& bytes, const QString& hint) {
    MediaLoader::Loaded loaded = MediaLoader::inspect(bytes, hint);
    if (loaded.kind == ContainerKind::raw && !loaded.snapshot.pixelWidth)
        CameraFile::requireReadable(bytes);
    return loaded;
}

// What reading and inspecting `fileBytes` bytes may hold: a movie is mapped, and its snapshot reads
// its header only.
qint64 heldForReading(qint64 fileBytes, bool movie) {
    return limits::loadHeldBytesPerFileByte
           * (movie ? std::min(fileBytes, limits::maxCleanMovieHeaderBytes) : fileBytes);
}

struct AssetRead {
    QByteArray bytes;
    std::optional<QString> file;
    std::shared_ptr<const MappedBytes> mapping; // keeps `bytes` valid when they are the file mapped
};

AssetRead assetRead(const QString& localIdentifier, const QString& hint) {
    PhotoLibraryAccess::OriginalContents original =
        PhotoLibraryAccess::originalContents(localIdentifier, [&](QByteArrayView head) { return isMovie(head, hint); });
    return AssetRead{std::move(original.contents.bytes), std::move(original.path),
                     std::move(original.contents.mapping)};
}

// glibc raises its thresholds as large buffers are freed, to keep up to 32 MiB buffers in a thread's
// heap and up to 64 MiB free at its top; the first mallopt freezes them. Frozen where a busy loader
// ends up anyway (reads stay as fast), so that the idle trim below can lower the trim threshold for
// a moment without leaving the thresholds wherever they happened to stand.
constexpr int kHeapBufferMax = 32 << 20;
constexpr int kHeapTopFreeMax = 64 << 20;

void settleHeapThresholds() {
#if defined(__GLIBC__)
    static const bool settled = [] {
        mallopt(M_MMAP_THRESHOLD, kHeapBufferMax);
        mallopt(M_TRIM_THRESHOLD, kHeapTopFreeMax);
        return true;
    }();
    (void)settled;
#endif
}

int workerCount(int asked) {
    if (asked > 0)
        return asked;
    return std::max(1, QThread::idealThreadCount());
}

} // namespace

// What a thumbnail's worker made: the picture, or what a movie's frame is to be read from.
struct MediaLoader::Framing {
    QImage picture;
    bool movie = false;
    bool frameAllowed = false;
    std::optional<QString> movieFile;
    QByteArray movieBytes; // only for a movie without a file of its own
};

MediaLoader::MediaLoader(FileReader readFile, QObject* parent) : MediaLoader(std::move(readFile), Options{}, parent) {}

MediaLoader::MediaLoader(FileReader readFile, Options options, QObject* parent)
    : QObject(parent), readFile_(std::move(readFile)), workers_(workerCount(options.workers)),
      deadlineMilliseconds_(std::max<qint64>(options.deadlineMilliseconds, 1)), budget_(options.memoryBytes),
      worker_(workers_), library_(workers_) {
    settleHeapThresholds();
    // Often enough that a deadline is kept to within a second, or a fraction of a short one.
    watchdog_.setInterval(std::chrono::milliseconds(std::clamp<qint64>(deadlineMilliseconds_ / 4, 1, 1000)));
    connect(&watchdog_, &QTimer::timeout, this, &MediaLoader::checkDeadlines);
}

MediaLoader::~MediaLoader() = default;

QString MediaLoader::LoadError::localizedDescription() const {
    switch (kind()) {
    case Kind::workerUnavailable:
        return L10n::text(QStringLiteral("error.workerUnavailable"),
                          QStringLiteral("Moltra could not start a worker thread"));
    case Kind::tookTooLong:
        return L10n::text(QStringLiteral("error.loadTookTooLong"),
                          QStringLiteral("Reading this file took too long, so Moltra gave up on it."));
    }
    return {};
}

MediaLoader& MediaLoader::shared() {
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    // Never destroyed: a load may still be suspended in it when the application quits.
    static MediaLoader* const loader = new MediaLoader;
    return *loader;
}

QCoro::Task<void> MediaLoader::acquire() {
    if (active_ < workers_) {
        ++active_;
        co_return;
    }
    co_await SlotWait(waiting_);
}

void MediaLoader::release() {
    if (!waiting_.empty()) {
        // The slot passes straight to the oldest load; it resumes from the event loop, not inside the
        // load that is finishing.
        const std::coroutine_handle<> next = waiting_.front();
        waiting_.pop_front();
        QMetaObject::invokeMethod(
            this, [next] { next.resume(); }, Qt::QueuedConnection);
        return;
    }
    if (handSlotToThumbnail())
        return;
    if (--active_ == 0) {
        // In a later turn, and only if no load has started meanwhile: an item's thumbnail is asked
        // for right after its load ends, and should find the worker free.
        QTimer::singleShot(0, this, [this] {
            if (active_ == 0)
                giveBackFreedMemory();
        });
    }
}

bool MediaLoader::handSlotToThumbnail() {
    if (waitingThumbnails_.empty())
        return false;
    const ThumbnailWaiter next = waitingThumbnails_.front();
    waitingThumbnails_.pop_front();
    thumbnailByKey_.remove(next.key);
    QMetaObject::invokeMethod(
        this, [caller = next.caller] { caller.resume(); }, Qt::QueuedConnection);
    return true;
}

void MediaLoader::watch(Watched watched) {
    watched_.push_back(std::move(watched));
    if (!watchdog_.isActive())
        watchdog_.start();
}

void MediaLoader::checkDeadlines() {
    const qint64 now = steadyMilliseconds();
    std::vector<Watched> late;
    std::vector<Watched> still;
    for (Watched& watched : watched_) {
        std::unique_lock lock(watched.job->mutex);
        if (watched.job->phase != JobShared::Phase::running)
            continue;
        // A job waiting for a thread or for memory is not running late.
        const qint64 since = watched.job->runningSince;
        if (since == 0 || now - since < deadlineMilliseconds_) {
            lock.unlock();
            still.push_back(std::move(watched));
            continue;
        }
        // Counted before the job can see itself given up and count its return.
        watched.job->phase = JobShared::Phase::givenUp;
        watched.threads->jobGivenUp();
        lock.unlock();
        budget_.givenUp(watched.job->reservation);
        late.push_back(std::move(watched));
    }
    watched_ = std::move(still);
    if (watched_.empty())
        watchdog_.stop();
    // Last: a caller going on may start jobs of its own.
    for (Watched& watched : late)
        watched.giveUp();
}

void MediaLoader::inSight(const QUuid& key) {
    const auto found = thumbnailByKey_.constFind(key);
    if (found == thumbnailByKey_.constEnd() || *found == waitingThumbnails_.begin())
        return;
    waitingThumbnails_.splice(waitingThumbnails_.begin(), waitingThumbnails_, *found);
}

void MediaLoader::forget(const QUuid& key) {
    const auto found = thumbnailByKey_.find(key);
    if (found == thumbnailByKey_.end())
        return;
    const ThumbnailWaiter waiter = **found;
    waitingThumbnails_.erase(*found);
    thumbnailByKey_.erase(found);
    *waiter.dropped = true;
    QMetaObject::invokeMethod(
        this, [caller = waiter.caller] { caller.resume(); }, Qt::QueuedConnection);
}

// Decoding thousands of files leaves the heaps of the loader's threads holed between what the items
// keep, and their tops holding what the largest decode freed: pages that would stay resident until
// the next load reuses them. malloc_trim gives back the holes of every heap but the top of the main
// heap only; the top of a thread's heap goes when a large block freed into it finds the trim
// threshold low, so every worker frees one. Done once no load runs, on the workers, not on the GUI
// thread; the threshold is the process's, so one thread at a time lowers it.
void MediaLoader::giveBackFreedMemory() {
#if defined(__GLIBC__)
    worker_.atEachThread([] {
        static std::mutex threshold;
        {
            const std::lock_guard lock(threshold);
            mallopt(M_TRIM_THRESHOLD, 0);
            // Through a volatile pointer: the compiler drops a block that is allocated and freed unused.
            void* volatile block = malloc(256 << 10);
            free(block);
            mallopt(M_TRIM_THRESHOLD, kHeapTopFreeMax);
        }
        malloc_trim(0);
    });
#endif
}

bool MediaLoader::movieFrameAllowed(const QByteArray& bytes) {
    try {
        const ISOBMFFDocument document(bytes);
        return ISOBMFFDocument::declaredSampleCount(document.boxes) <= limits::maxMovieFrameDeclaredSamples;
    } catch (const Error&) {
        // What our reader cannot read is not handed to the demuxer unchecked.
        return false;
    }
}

MediaLoader::Loaded MediaLoader::inspect(const QByteArray& bytes, const QString& extensionHint) {
    Loaded loaded;
    loaded.kind = ContainerKindDetection::detect(bytes, extensionHint);
    loaded.snapshot = KelvoEngine::snapshot(bytes, loaded.kind);
    loaded.snapshot.byteCount = bytes.size();
    if (loaded.kind != ContainerKind::quickTime && loaded.kind != ContainerKind::pdf && !loaded.snapshot.pixelWidth) {
        if (const std::optional<QSize> size = KelvoEngine::pixelSize(bytes)) {
            loaded.snapshot.pixelWidth = size->width();
            loaded.snapshot.pixelHeight = size->height();
        }
    }
    return loaded;
}

qint64 MediaLoader::decodeEstimate(ContainerKind kind, qint64 byteCount, std::optional<QSize> pixelSize) {
    byteCount = std::max<qint64>(byteCount, 0);
    qint64 picture = limits::maxDecodedImageBytes;
    if (kind == ContainerKind::quickTime) {
        picture = limits::maxMovieFrameAllocationBytes;
    } else if (pixelSize && pixelSize->width() > 0 && pixelSize->height() > 0
               && pixelSize->width() <= limits::maxDecodedImageBytes / pixelSize->height()) {
        picture = std::min(qint64(pixelSize->width()) * pixelSize->height() * limits::loadDecodeBytesPerPixel,
                           limits::maxDecodedImageBytes);
    }
    return heldForReading(byteCount, kind == ContainerKind::quickTime) + picture;
}

// Jobs are built as named locals before they are awaited: g++ 12 destroys a lambda made inside a
// co_await expression twice.
QCoro::Task<MediaLoader::Loaded> MediaLoader::load(MediaSource source) {
    co_await acquire();
    const SlotGuard slot(*this);
    const QString hint = source.pathExtension();

    if (const auto* asset = source.as<MediaSource::PhotoAsset>()) {
        // Beside the workers: the library may take its time, and other loads inspect meanwhile.
        auto readAsset = [id = asset->localIdentifier, hint](JobContext&) { return assetRead(id, hint); };
        ThreadJob<AssetRead> reading(library_, this, std::move(readAsset));
        AssetRead read = co_await reading;
        auto inspectAsset = [read = std::move(read), hint](JobContext& context) {
            context.reserve(heldForReading(read.bytes.size(), read.mapping != nullptr));
            return inspected(read.bytes, hint);
        };
        ThreadJob<Loaded> inspecting(worker_, this, std::move(inspectAsset));
        co_return co_await inspecting;
    }
    const auto* copy = source.as<MediaSource::TemporaryCopy>();
    const QString path = FileNames::localPath(copy ? copy->url : source.as<MediaSource::File>()->url);
    // The bytes live only inside this job.
    auto readAndInspect = [readFile = readFile_, path, hint](JobContext& context) {
        if (readFile) {
            const QByteArray bytes = readFile(path);
            context.reserve(heldForReading(bytes.size(), false));
            return inspected(bytes, hint);
        }
        const qint64 size = QFileInfo(path).size();
        const FileSystem::Contents contents = FileSystem::readWhole(path, [&](QByteArrayView head) {
            const bool movie = isMovie(head, hint);
            context.reserve(heldForReading(size, movie));
            return movie;
        });
        return inspected(contents.bytes, hint);
    };
    ThreadJob<Loaded> inspecting(worker_, this, std::move(readAndInspect));
    co_return co_await inspecting;
}

QCoro::Task<std::optional<SendableImage>> MediaLoader::itemThumbnail(MediaSource source, QUuid key, qint64 estimate) {
    if (active_ < workers_ && waiting_.empty() && waitingThumbnails_.empty()) {
        ++active_;
    } else {
        ThumbnailWait wait(*this, key);
        if (!co_await wait)
            co_return std::nullopt;
    }
    const SlotGuard slot(*this);
    co_return co_await picture(std::move(source), itemThumbnailSide, estimate);
}

QCoro::Task<std::optional<SendableImage>> MediaLoader::thumbnail(MediaSource source, int side) {
    return picture(std::move(source), side, -1);
}

QCoro::Task<std::optional<SendableImage>> MediaLoader::picture(MediaSource source, int side, qint64 estimate) {
    const QString hint = source.pathExtension();
    // What the picture may hold is reserved before the file is read when the caller knows it, else
    // estimated from the file once it is read.
    const auto make = [side, hint, estimate](JobContext& context, const QByteArray& bytes,
                                             std::optional<QString> file) {
        Framing made;
        const ContainerKind kind = ContainerKindDetection::detect(bytes, hint);
        if (kind != ContainerKind::quickTime) {
            if (estimate < 0) {
                std::optional<QSize> size;
                if (kind != ContainerKind::pdf)
                    size = KelvoEngine::pixelSize(bytes);
                context.reserve(decodeEstimate(kind, bytes.size(), size));
            }
            made.picture = pictureOf(bytes, kind, side);
            return made;
        }
        made.movie = true;
        if (estimate < 0)
            context.reserve(heldForReading(bytes.size(), true));
        made.frameAllowed = movieFrameAllowed(bytes);
        made.movieFile = std::move(file);
        if (!made.movieFile && made.frameAllowed)
            made.movieBytes = bytes;
        return made;
    };

    Framing made;
    try {
        if (const auto* asset = source.as<MediaSource::PhotoAsset>()) {
            auto readAsset = [id = asset->localIdentifier, hint](JobContext&) { return assetRead(id, hint); };
            ThreadJob<AssetRead> reading(library_, this, std::move(readAsset));
            AssetRead read = co_await reading;
            auto fromAsset = [read = std::move(read), make, estimate](JobContext& context) {
                if (estimate >= 0)
                    context.reserve(estimate);
                return make(context, read.bytes, read.file);
            };
            ThreadJob<Framing> making(worker_, this, std::move(fromAsset));
            made = co_await making;
        } else {
            const auto* copy = source.as<MediaSource::TemporaryCopy>();
            const QString path = FileNames::localPath(copy ? copy->url : source.as<MediaSource::File>()->url);
            auto readAndMake = [readFile = readFile_, path, hint, make, estimate](JobContext& context) {
                if (estimate >= 0)
                    context.reserve(estimate);
                if (readFile)
                    return make(context, readFile(path), path);
                const FileSystem::Contents contents =
                    FileSystem::readWhole(path, [&](QByteArrayView head) { return isMovie(head, hint); });
                return make(context, contents.bytes, path);
            };
            ThreadJob<Framing> making(worker_, this, std::move(readAndMake));
            made = co_await making;
        }
        if (made.movie && made.frameAllowed) {
            auto readFrame = [file = std::move(made.movieFile), bytes = std::move(made.movieBytes),
                              side](JobContext& context) {
                context.reserve(decodeEstimate(ContainerKind::quickTime, bytes.size(), std::nullopt));
                return movieFrame(file, bytes, side);
            };
            ThreadJob<QImage> framing(frames_, this, std::move(readFrame));
            made.picture = co_await framing;
        }
    } catch (const Error&) {
        // The file cannot be read (any more), no thread could run the work, or it took too long: no picture.
        co_return std::nullopt;
    }
    if (made.picture.isNull())
        co_return std::nullopt;
    co_return std::move(made.picture);
}

} // namespace moltra
