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

class JPEGDocument;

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
    // The shorter side, in pixels, of the thumbnail a load makes and an item keeps (smaller only where
    // the picture is): a file-list row's picture at a pixel density of 1. Thousands of items are held
    // at once, so each keeps a small picture; a view showing one larger (a gallery tile, the
    // inspector, a row on a denser screen) asks for a picture of its own size (thumbnail()).
    static constexpr int itemThumbnailSide = 26;
    // The longer side of any picture made here is at most this many times its shorter side: a
    // panorama is not made the more costly for being long.
    static constexpr int maximumAspect = 4;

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

    // A picture of the source whose shorter side is `side` pixels (less where the picture is
    // smaller), turned upright, for a view that shows an item larger than its own thumbnail; nothing
    // when none can be made, a reading error included. Takes no slot: views ask only for what they
    // show, a few at a time, and should not wait behind every file still to be read.
    QCoro::Task<std::optional<SendableImage>> thumbnail(MediaSource source, int side);

    // Returns once the caller holds a slot.
    QCoro::Task<void> acquire();
    // Hands the slot to the oldest waiting caller, or frees it.
    void release();

    int active() const { return active_; }
    qsizetype waitingCount() const { return qsizetype(waiting_.size()); }

    // What the bytes show: kind, snapshot with byte count and pixel size, and the thumbnail of an
    // image or PDF (see itemThumbnailSide). A movie's thumbnail is not made here: its frame is read afterwards, from
    // its file where it has one, so the bytes need not be held meanwhile, and only when its tracks declare at most
    // limits::maxMovieFrameDeclaredSamples samples (see movieFrameAllowed). Never fails.
    static Loaded inspect(const QByteArray& bytes, const QString& extensionHint);
    // Whether the frame of the movie `bytes` may be read: the demuxer builds an index entry for every
    // sample the tracks declare, however few bytes declare them, so a movie of a few kilobytes could
    // make it build gigabytes. A movie whose boxes cannot be read gets no frame either: what it
    // declares cannot be counted.
    static bool movieFrameAllowed(const QByteArray& bytes);
    // The picture of an image or PDF whose shorter side is `side` (see thumbnail()). From a preview
    // the file carries where one is at least that large and of the picture's shape (see
    // docs/ARCHITECTURE.md), else from the picture itself; a camera file's from its preview whatever
    // its size. `parsed` is the JPEG's structure when the caller has read it already.
    static QImage pictureOf(const QByteArray& bytes, ContainerKind kind, int side,
                            const JPEGDocument* parsed = nullptr);

private:
    class SlotWait;
    void giveBackFreedMemory();
    // A movie's first frame with a shorter side of `side`, from its file where it has one.
    static QImage movieFrame(const std::optional<QString>& file, const QByteArray& bytes, int side);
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
