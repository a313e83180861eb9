#pragma once

#include "Moltra/Model/ContainerKind.h"
#include "Moltra/Model/MetadataSnapshot.h"
#include "Moltra/Pipeline/MediaSource.h"
#include "Moltra/Pipeline/MemoryBudget.h"
#include "Moltra/Pipeline/WorkerThreads.h"
#include "Moltra/Platform/Error.h"
#include "Moltra/Platform/Limits.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QTimer>
#include <QUuid>

#include <coroutine>
#include <deque>
#include <functional>
#include <list>
#include <optional>
#include <vector>

namespace moltra {

// A decoded image handed from the loader's threads to the GUI thread. QImage shares its pixels
// and copies them only on a write, so the hand-over needs no copy and no lock.
using SendableImage = QImage;

// The one loader through which every imported item is read and inspected. It lives on the GUI
// thread, where loads are admitted and resumed: as many at once as it has workers (a thread a core),
// later callers waiting in arrival order. The synchronous work of a load (reading a file, detecting
// its kind, the snapshot) runs on those workers, so the window never waits for it; an item's
// thumbnail is made afterwards, by itemThumbnail(), once no snapshot waits for a worker, the
// thumbnails of items in sight first. Each piece of work reserves, before it starts, the memory it
// may hold (limits::maxLoadingBytes for all together), and is given up when it runs past a deadline:
// its caller goes on with an error and the next file gets a thread of its own. Reading a
// photo-library original and making a movie frame run beside the workers, so a load waiting for
// either lets the others go on.
class MediaLoader : public QObject {
    Q_OBJECT

public:
    // The shorter side, in pixels, of the thumbnail a load makes and an item keeps (smaller only where
    // the picture is): a file-list row's picture at a pixel density of 1. Thousands of items are held
    // at once, so each keeps a small picture; a view showing one larger (a gallery tile, the
    // inspector, a row on a denser screen) asks for a picture of its own size (thumbnail()).
    static constexpr int itemThumbnailSide = 26;
    // The longer side of any picture made here is at most this many times its shorter side: a
    // panorama is not made the more costly for being long.
    static constexpr int maximumAspect = 4;

    struct Options {
        // Loads admitted at once, each with a worker: the machine's cores unless given.
        int workers = 0;
        // How long one piece of a load's work may run on its thread before it is given up.
        qint64 deadlineMilliseconds = limits::maxLoadMilliseconds;
        // What all loads' work may hold together (see MemoryBudget).
        qint64 memoryBytes = limits::maxLoadingBytes;
    };

    struct Loaded {
        ContainerKind kind = ContainerKind::unknown;
        // The before-cleaning metadata, with the byte count and (for images) the pixel size.
        MetadataSnapshot snapshot;
    };

    struct LoadErrorCase {
        // A thread the load needs could not be started (a limit on the user's processes).
        struct WorkerUnavailable : NoPayload {};
        // The load's work ran past the loader's deadline and was given up.
        struct TookTooLong : NoPayload {};
    };
    class LoadError : public ErrorCases<LoadError, LoadErrorCase::WorkerUnavailable, LoadErrorCase::TookTooLong>,
                      public LoadErrorCase {
    public:
        enum class Kind { workerUnavailable, tookTooLong };
        using ErrorCases::ErrorCases;
        QString localizedDescription() const override;
    };

    // Reads a whole file, throwing its reading error. Tests stand in a reader of their own.
    using FileReader = std::function<QByteArray(const QString& path)>;

    // Files are read with FileSystem::readWhole unless `readFile` is given, a movie mapped rather
    // than read: its snapshot touches only the boxes it lists.
    explicit MediaLoader(FileReader readFile = {}, QObject* parent = nullptr);
    MediaLoader(FileReader readFile, Options options, QObject* parent = nullptr);
    // Waits for work still running on its threads. Tests end their loads first.
    ~MediaLoader() override;

    // Made on first use, on the GUI thread, and kept for the life of the process.
    static MediaLoader& shared();

    // Loads admitted at once: its number of workers.
    int maximumConcurrent() const { return workers_; }

    // Reads the source and inspects its bytes: kind, and the snapshot with its byte count and pixel
    // size. Throws the source's reading error unchanged (FileSystem::Failure,
    // PhotoLibraryAccess::AccessError), or LoadError when a thread it needs cannot start or its work
    // runs past the deadline, after giving up the slot.
    QCoro::Task<Loaded> load(MediaSource source);

    // The thumbnail an item keeps (itemThumbnailSide), of the source read again; nothing when none
    // can be made, a reading error or the deadline included. It waits for a slot behind every load
    // waiting for one, and among thumbnails behind those whose key was last said to be in sight
    // (inSight), the most recent first, then in the order asked. `key` names the request (an item's
    // identifier); `estimate` is what the picture's decode may hold (decodeEstimate).
    QCoro::Task<std::optional<SendableImage>> itemThumbnail(MediaSource source, QUuid key, qint64 estimate);
    // The item named `key` is shown: its thumbnail, still waiting, goes first.
    void inSight(const QUuid& key);
    // The item named `key` is gone: its thumbnail, still waiting, is not made.
    void forget(const QUuid& key);

    // A picture of the source whose shorter side is `side` pixels (less where the picture is
    // smaller), turned upright, for a view that shows an item larger than its own thumbnail; nothing
    // when none can be made, a reading error included. Takes no slot: views ask only for what they
    // show, a few at a time, and should not wait behind every file still to be read.
    QCoro::Task<std::optional<SendableImage>> thumbnail(MediaSource source, int side);

    // Returns once the caller holds a slot.
    QCoro::Task<void> acquire();
    // Hands the slot to the oldest waiting load, else to the first waiting thumbnail, or frees it.
    void release();

    int active() const { return active_; }
    qsizetype waitingCount() const { return qsizetype(waiting_.size()); }
    qsizetype waitingThumbnailCount() const { return qsizetype(waitingThumbnails_.size()); }
    // Work given up on past its deadline that has not returned yet.
    int givenUpCount() const { return worker_.heldByGivenUpJobs() + frames_.heldByGivenUpJobs(); }
    qint64 heldBytes() const { return budget_.heldBytes(); }

    // What the bytes show: kind, and the snapshot with byte count and pixel size. Never fails.
    static Loaded inspect(const QByteArray& bytes, const QString& extensionHint);
    // What making the thumbnail of a file of `kind`, `byteCount` bytes and `pixelSize` may hold at its
    // peak: the bytes read and the picture decoded (the decode budget of one image when its size is
    // unknown); a movie's header and one frame.
    static qint64 decodeEstimate(ContainerKind kind, qint64 byteCount, std::optional<QSize> pixelSize);
    // Whether the frame of the movie `bytes` may be read: the demuxer builds an index entry for every
    // sample the tracks declare, however few bytes declare them, so a movie of a few kilobytes could
    // make it build gigabytes. A movie whose boxes cannot be read gets no frame either: what it
    // declares cannot be counted.
    static bool movieFrameAllowed(const QByteArray& bytes);
    // The picture of an image or PDF whose shorter side is `side` (see thumbnail()). From a preview
    // the file carries where one is at least that large and of the picture's shape (see
    // docs/ARCHITECTURE.md), else from the picture itself; a camera file's from its preview whatever
    // its size.
    static QImage pictureOf(const QByteArray& bytes, ContainerKind kind, int side);

private:
    class SlotWait;
    class ThumbnailWait;
    class JobContext;
    template <typename T>
    class ThreadJob;
    struct Framing;
    struct JobShared;
    struct Watched;

    void giveBackFreedMemory();
    // Jobs running on the loader's threads are looked at every so often; one past the deadline is
    // given up and its caller resumed with LoadError::TookTooLong.
    void watch(Watched watched);
    void checkDeadlines();
    // Resumes the front waiting thumbnail with the slot; false when none waits.
    bool handSlotToThumbnail();
    // A movie's first frame with a shorter side of `side`, from its file where it has one.
    static QImage movieFrame(const std::optional<QString>& file, const QByteArray& bytes, int side);
    // The picture of the source at `side`, or what its movie frame is read from, made on a worker.
    QCoro::Task<std::optional<SendableImage>> picture(MediaSource source, int side, qint64 estimate);

    // A thumbnail waiting for a slot; `dropped` when its item went first.
    struct ThumbnailWaiter {
        QUuid key;
        std::coroutine_handle<> caller;
        bool* dropped = nullptr;
    };

    FileReader readFile_;
    const int workers_;
    const qint64 deadlineMilliseconds_;
    int active_ = 0;
    std::deque<std::coroutine_handle<>> waiting_;
    std::list<ThumbnailWaiter> waitingThumbnails_; // in sight first, then in the order asked
    QHash<QUuid, std::list<ThumbnailWaiter>::iterator> thumbnailByKey_;
    MemoryBudget budget_;
    std::vector<Watched> watched_;
    QTimer watchdog_;
    // Last, so that they finish their work (which resumes loads on this object) first.
    WorkerThreads worker_;    // the synchronous work of loads and thumbnails, a thread a slot
    WorkerThreads library_;   // photo-library reads, one per admitted load
    WorkerThreads frames_{1}; // a movie frame may take a whole pixel budget, so one at a time
};

} // namespace moltra
