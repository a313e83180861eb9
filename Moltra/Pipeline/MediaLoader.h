#pragma once

#include "Moltra/Model/ContainerKind.h"
#include "Moltra/Model/MetadataSnapshot.h"
#include "Moltra/Pipeline/MediaSource.h"
#include "Moltra/Pipeline/WorkerThreads.h"
#include "Moltra/Platform/Error.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QObject>

#include <coroutine>
#include <deque>
#include <functional>
#include <optional>

namespace moltra {

// A decoded image handed from the loader's threads to the GUI thread. QImage shares its pixels
// and copies them only on a write, so the hand-over needs no copy and no lock.
using SendableImage = QImage;

// The one loader through which every imported item is read and inspected. It lives on the GUI
// thread, where loads are admitted and resumed: at most four at once, later callers waiting in
// arrival order. The synchronous work of a load (reading a file, detecting its kind, the
// snapshot, an image or PDF thumbnail) runs on one worker thread, one load at a time, so parses
// never overlap and the window never waits for them. Reading a photo-library original and making
// a movie frame run beside it, so a load waiting for either lets the others inspect meanwhile.
class MediaLoader : public QObject {
    Q_OBJECT

public:
    static constexpr int maximumConcurrent = 4;
    static constexpr int thumbnailMaxPixelSize = 512;

    struct Loaded {
        ContainerKind kind = ContainerKind::unknown;
        // The before-cleaning metadata, with the byte count and (for images) the pixel size.
        MetadataSnapshot snapshot;
        std::optional<SendableImage> thumbnail; // never a null image
    };

    struct LoadErrorCase {
        // A thread the load needs could not be started (a limit on the user's processes).
        struct WorkerUnavailable : NoPayload {};
    };
    class LoadError : public ErrorCases<LoadError, LoadErrorCase::WorkerUnavailable>, public LoadErrorCase {
    public:
        enum class Kind { workerUnavailable };
        using ErrorCases::ErrorCases;
        QString localizedDescription() const override;
    };

    // Reads a whole file, throwing its reading error. Tests stand in a reader of their own.
    using FileReader = std::function<QByteArray(const QString& path)>;

    // Files are read with FileSystem::readWhole unless `readFile` is given, a movie mapped rather
    // than read: its snapshot touches only the boxes it lists.
    explicit MediaLoader(FileReader readFile = {}, QObject* parent = nullptr);
    // Waits for work still running on its threads. Tests end their loads first.
    ~MediaLoader() override;

    // Made on first use, on the GUI thread, and kept for the life of the process.
    static MediaLoader& shared();

    // Reads the source and inspects its bytes. Throws the source's reading error unchanged
    // (FileSystem::Failure, PhotoLibraryAccess::AccessError), or LoadError when a thread it needs
    // cannot start, after giving up the slot.
    QCoro::Task<Loaded> load(MediaSource source);

    // Returns once the caller holds a slot.
    QCoro::Task<void> acquire();
    // Hands the slot to the oldest waiting caller, or frees it.
    void release();

    int active() const { return active_; }
    qsizetype waitingCount() const { return qsizetype(waiting_.size()); }

    // What the bytes show: kind, snapshot with byte count and pixel size, and the thumbnail of an
    // image or PDF. A movie's thumbnail is not made here: its frame is read afterwards, from its
    // file where it has one, so the bytes need not be held meanwhile, and only when its tracks
    // declare at most limits::maxMovieFrameDeclaredSamples samples (see movieFrameAllowed). Never
    // fails.
    static Loaded inspect(const QByteArray& bytes, const QString& extensionHint);
    // Whether the frame of the movie `bytes` may be read: the demuxer builds an index entry for every
    // sample the tracks declare, however few bytes declare them, so a movie of a few kilobytes could
    // make it build gigabytes. A movie whose boxes cannot be read gets no frame either: what it
    // declares cannot be counted.
    static bool movieFrameAllowed(const QByteArray& bytes);

private:
    class SlotWait;
    template <typename T>
    class ThreadJob;

    FileReader readFile_;
    int active_ = 0;
    std::deque<std::coroutine_handle<>> waiting_;
    // Last, so that they finish their work (which resumes loads on this object) first.
    WorkerThreads worker_{1};                  // the synchronous work of every load, in turn
    WorkerThreads library_{maximumConcurrent}; // photo-library reads, one per admitted load
    WorkerThreads frames_{1};                  // a movie frame may take a whole pixel budget, so one at a time
};

} // namespace moltra
