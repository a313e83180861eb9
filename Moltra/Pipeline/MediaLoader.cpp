#include "Moltra/Pipeline/MediaLoader.h"

#include "Moltra/Containers/ISOBMFFDocument.h"
#include "Moltra/Containers/JPEGDocument.h"
#include "Moltra/Pipeline/KelvoEngine.h"
#include "Moltra/Pipeline/PhotoLibraryAccess.h"
#include "Moltra/Platform/FileNames.h"
#include "Moltra/Platform/FileSystem.h"
#include "Moltra/Platform/Limits.h"
#include "Moltra/Platform/Localization.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <exception>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace moltra {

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

// Runs `work` on a pool thread and resumes the caller on the loader's thread with its result,
// or with the exception it threw.
template <typename T>
class MediaLoader::ThreadJob {
public:
    ThreadJob(WorkerThreads& threads, MediaLoader* loader, std::function<T()> work)
        : threads_(threads), loader_(loader), work_(std::move(work)) {}
    bool await_ready() const noexcept { return false; }
    // Suspends the caller until the work is done; when no thread can run it, the caller goes on
    // at once with LoadError.
    bool await_suspend(std::coroutine_handle<> caller) {
        const bool started = threads_.start([this, caller] {
            try {
                result_.emplace(work_());
            } catch (...) {
                error_ = std::current_exception();
            }
            // What the work captured (a file's bytes) goes now, not when the caller resumes.
            work_ = nullptr;
            QMetaObject::invokeMethod(
                loader_, [caller] { caller.resume(); }, Qt::QueuedConnection);
        });
        if (!started) {
            work_ = nullptr;
            error_ = std::make_exception_ptr(LoadError(LoadError::WorkerUnavailable{}));
        }
        return started;
    }
    T await_resume() {
        if (error_)
            std::rethrow_exception(error_);
        return std::move(*result_);
    }

private:
    WorkerThreads& threads_;
    MediaLoader* loader_;
    std::function<T()> work_;
    std::optional<T> result_;
    std::exception_ptr error_;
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

// What a load inspected, and what its movie frame is to be read from when it is a movie.
struct Inspected {
    MediaLoader::Loaded loaded;
    std::optional<QString> movieFile;
    QByteArray movieBytes; // only for a movie without a file of its own
    bool frameAllowed = true;
};

Inspected inspected(const QByteArray& bytes, const QString& extensionHint, std::optional<QString> file) {
    Inspected out{MediaLoader::inspect(bytes, extensionHint), std::move(file), {}, true};
    if (out.loaded.kind != ContainerKind::quickTime)
        return out;
    out.frameAllowed = MediaLoader::movieFrameAllowed(bytes);
    if (!out.movieFile && out.frameAllowed)
        out.movieBytes = bytes;
    return out;
}

// Whether a file is a movie, to be mapped rather than read.
bool isMovie(QByteArrayView head, const QString& extension) {
    return ContainerKindDetection::detect(head, extension) == ContainerKind::quickTime;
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

} // namespace

MediaLoader::MediaLoader(FileReader readFile, QObject* parent) : QObject(parent), readFile_(std::move(readFile)) {
    settleHeapThresholds();
}

MediaLoader::~MediaLoader() = default;

QString MediaLoader::LoadError::localizedDescription() const {
    return L10n::text(QStringLiteral("error.workerUnavailable"),
                      QStringLiteral("Moltra could not start a worker thread"));
}

MediaLoader& MediaLoader::shared() {
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    // Never destroyed: a load may still be suspended in it when the application quits.
    static MediaLoader* const loader = new MediaLoader;
    return *loader;
}

QCoro::Task<void> MediaLoader::acquire() {
    if (active_ < maximumConcurrent) {
        ++active_;
        co_return;
    }
    co_await SlotWait(waiting_);
}

void MediaLoader::release() {
    if (waiting_.empty()) {
        if (--active_ == 0)
            giveBackFreedMemory();
        return;
    }
    // The slot passes straight to the oldest caller; it resumes from the event loop, not inside
    // the load that is finishing.
    const std::coroutine_handle<> next = waiting_.front();
    waiting_.pop_front();
    QMetaObject::invokeMethod(
        this, [next] { next.resume(); }, Qt::QueuedConnection);
}

// Decoding thousands of files leaves the heap of the loader's thread holed between what the items
// keep, and its top holding what the largest decode freed: pages that would stay resident until the
// next load reuses them. malloc_trim gives back the holes of every heap but the top of the main heap
// only; the top of this thread's heap goes when a large block freed into it finds the trim threshold
// low. Done once no load runs, on the worker, not on the GUI thread.
void MediaLoader::giveBackFreedMemory() {
#if defined(__GLIBC__)
    (void)worker_.start([] {
        mallopt(M_TRIM_THRESHOLD, 0);
        // Through a volatile pointer: the compiler drops a block that is allocated and freed unused.
        void* volatile block = malloc(256 << 10);
        free(block);
        malloc_trim(0);
        mallopt(M_TRIM_THRESHOLD, kHeapTopFreeMax);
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
    // A JPEG's structure is read once, for its snapshot and for the previews it carries.
    const std::optional<JPEGDocument> jpeg =
        loaded.kind == ContainerKind::jpeg ? JPEGDocument::tryParse(bytes) : std::nullopt;
    loaded.snapshot = jpeg ? MetadataSnapshot::fromJPEG(bytes, &*jpeg) : KelvoEngine::snapshot(bytes, loaded.kind);
    loaded.snapshot.byteCount = bytes.size();
    if (loaded.kind != ContainerKind::quickTime && loaded.kind != ContainerKind::pdf && !loaded.snapshot.pixelWidth) {
        if (const std::optional<QSize> size = KelvoEngine::pixelSize(bytes)) {
            loaded.snapshot.pixelWidth = size->width();
            loaded.snapshot.pixelHeight = size->height();
        }
    }
    QImage thumbnail = pictureOf(bytes, loaded.kind, itemThumbnailSide, jpeg ? &*jpeg : nullptr);
    if (!thumbnail.isNull())
        loaded.thumbnail = std::move(thumbnail);
    return loaded;
}

// Jobs are built as named locals before they are awaited: g++ 12 destroys a lambda made inside a
// co_await expression twice.
QCoro::Task<MediaLoader::Loaded> MediaLoader::load(MediaSource source) {
    co_await acquire();
    const SlotGuard slot(*this);
    const QString hint = source.pathExtension();

    Inspected result;
    if (const auto* asset = source.as<MediaSource::PhotoAsset>()) {
        // Beside the worker: the library may take its time, and other loads inspect meanwhile.
        auto readAsset = [id = asset->localIdentifier, hint] { return assetRead(id, hint); };
        ThreadJob<AssetRead> reading(library_, this, std::move(readAsset));
        AssetRead read = co_await reading;
        auto inspectAsset = [read = std::move(read), hint] { return inspected(read.bytes, hint, read.file); };
        ThreadJob<Inspected> inspecting(worker_, this, std::move(inspectAsset));
        result = co_await inspecting;
    } else {
        const auto* copy = source.as<MediaSource::TemporaryCopy>();
        const QString path = FileNames::localPath(copy ? copy->url : source.as<MediaSource::File>()->url);
        // The bytes live only inside this job: a movie's are gone before its frame is read.
        auto readAndInspect = [readFile = readFile_, path, hint] {
            if (readFile)
                return inspected(readFile(path), hint, path);
            const FileSystem::Contents contents =
                FileSystem::readWhole(path, [&](QByteArrayView head) { return isMovie(head, hint); });
            return inspected(contents.bytes, hint, path);
        };
        ThreadJob<Inspected> inspecting(worker_, this, std::move(readAndInspect));
        result = co_await inspecting;
    }

    if (result.loaded.kind == ContainerKind::quickTime && result.frameAllowed) {
        auto readFrame = [file = std::move(result.movieFile), bytes = std::move(result.movieBytes)] {
            return movieFrame(file, bytes, itemThumbnailSide);
        };
        ThreadJob<QImage> framing(frames_, this, std::move(readFrame));
        QImage frame = co_await framing;
        if (!frame.isNull())
            result.loaded.thumbnail = std::move(frame);
    }
    co_return std::move(result.loaded);
}

QCoro::Task<std::optional<SendableImage>> MediaLoader::thumbnail(MediaSource source, int side) {
    const QString hint = source.pathExtension();
    // What the worker made: the picture, or what a movie's frame is to be read from.
    struct Made {
        QImage picture;
        bool movie = false;
        bool frameAllowed = false;
        std::optional<QString> movieFile;
        QByteArray movieBytes; // only for a movie without a file of its own
    };
    const auto make = [side, hint](const QByteArray& bytes, std::optional<QString> file) {
        Made made;
        const ContainerKind kind = ContainerKindDetection::detect(bytes, hint);
        if (kind != ContainerKind::quickTime) {
            made.picture = pictureOf(bytes, kind, side);
            return made;
        }
        made.movie = true;
        made.frameAllowed = movieFrameAllowed(bytes);
        made.movieFile = std::move(file);
        if (!made.movieFile && made.frameAllowed)
            made.movieBytes = bytes;
        return made;
    };

    Made made;
    try {
        if (const auto* asset = source.as<MediaSource::PhotoAsset>()) {
            auto readAsset = [id = asset->localIdentifier, hint] { return assetRead(id, hint); };
            ThreadJob<AssetRead> reading(library_, this, std::move(readAsset));
            AssetRead read = co_await reading;
            auto picture = [read = std::move(read), make] { return make(read.bytes, read.file); };
            ThreadJob<Made> making(worker_, this, std::move(picture));
            made = co_await making;
        } else {
            const auto* copy = source.as<MediaSource::TemporaryCopy>();
            const QString path = FileNames::localPath(copy ? copy->url : source.as<MediaSource::File>()->url);
            auto readAndMake = [readFile = readFile_, path, hint, make] {
                if (readFile)
                    return make(readFile(path), path);
                const FileSystem::Contents contents =
                    FileSystem::readWhole(path, [&](QByteArrayView head) { return isMovie(head, hint); });
                return make(contents.bytes, path);
            };
            ThreadJob<Made> making(worker_, this, std::move(readAndMake));
            made = co_await making;
        }
    } catch (const Error&) {
        co_return std::nullopt; // the file cannot be read (any more): no picture
    }
    if (made.movie && made.frameAllowed) {
        auto readFrame = [file = std::move(made.movieFile), bytes = std::move(made.movieBytes), side] {
            return movieFrame(file, bytes, side);
        };
        ThreadJob<QImage> framing(frames_, this, std::move(readFrame));
        made.picture = co_await framing;
    }
    if (made.picture.isNull())
        co_return std::nullopt;
    co_return std::move(made.picture);
}

} // namespace moltra
