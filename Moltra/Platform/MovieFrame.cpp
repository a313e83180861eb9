#include "Moltra/Platform/MovieFrame.h"

#include "Moltra/Platform/FileNames.h"
#include "Moltra/Platform/ImageSource.h"
#include "Moltra/Platform/MovieFrameTesting.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace moltra {
namespace {

void initializeFFmpeg() {
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_level(AV_LOG_QUIET);
        // A hostile sample table can otherwise ask the demuxer for gigabytes of index from a few
        // bytes; with the track limit this bounds every track's index together.
        av_max_alloc(size_t(limits::maxMovieFrameAllocationBytes));
    });
}

// Where the movie's bytes come from.
class Input {
public:
    virtual ~Input() = default;
    virtual qint64 size() const = 0;
    // Copies up to `count` bytes from `position`: the number copied, 0 at the end, -1 on failure.
    virtual qint64 readAt(qint64 position, uint8_t* into, qint64 count) = 0;
};

class BytesInput final : public Input {
public:
    explicit BytesInput(const QByteArray& bytes) : bytes_(bytes) {}
    qint64 size() const override { return bytes_.size(); }
    qint64 readAt(qint64 position, uint8_t* into, qint64 count) override {
        if (position >= bytes_.size())
            return 0;
        const qint64 n = std::min(count, bytes_.size() - position);
        std::memcpy(into, bytes_.data() + position, size_t(n));
        return n;
    }

private:
    QByteArrayView bytes_;
};

class FileInput final : public Input {
public:
    // Opened without blocking and used only when it is a regular file: a FIFO or a device put
    // where the movie was must not stall the loader.
    explicit FileInput(const QString& path)
        : fd_(::open(FileNames::nativePath(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)) {
        struct stat st {};
        if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode))
            size_ = st.st_size;
        else
            close();
    }
    ~FileInput() override { close(); }
    FileInput(const FileInput&) = delete;
    FileInput& operator=(const FileInput&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    qint64 size() const override { return size_; }
    qint64 readAt(qint64 position, uint8_t* into, qint64 count) override {
        for (;;) {
            const ssize_t n = ::pread(fd_, into, size_t(count), off_t(position));
            if (n >= 0)
                return n;
            if (errno != EINTR)
                return -1;
        }
    }

private:
    void close() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    int fd_ = -1;
    qint64 size_ = 0;
};

// The demuxer's view of an Input: a position, and the bytes handed out so far against the budget.
struct Reader {
    Input& input;
    qint64 position = 0;
    qint64 consumed = 0;
    bool exhausted = false;
};

int readPacket(void* opaque, uint8_t* buffer, int size) {
    auto* reader = static_cast<Reader*>(opaque);
    const qint64 left = limits::maxMovieFrameInputBytes - reader->consumed;
    if (left <= 0) {
        reader->exhausted = true;
        return AVERROR_EXIT;
    }
    const qint64 n = reader->input.readAt(reader->position, buffer, std::min<qint64>(size, left));
    if (n < 0)
        return AVERROR(EIO);
    if (n == 0)
        return AVERROR_EOF;
    reader->position += n;
    reader->consumed += n;
    return int(n);
}

int64_t seekTo(void* opaque, int64_t offset, int whence) {
    auto* reader = static_cast<Reader*>(opaque);
    int64_t base = 0;
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        return reader->input.size();
    case SEEK_SET:
        break;
    case SEEK_CUR:
        base = reader->position;
        break;
    case SEEK_END:
        base = reader->input.size();
        break;
    default:
        return AVERROR(EINVAL);
    }
    int64_t target = 0;
    if (__builtin_add_overflow(base, offset, &target) || target < 0)
        return AVERROR(EINVAL);
    reader->position = target;
    return target;
}

int interrupted(void* opaque) { return static_cast<Reader*>(opaque)->exhausted ? 1 : 0; }

// The movie is the only thing read: no data reference or playlist entry opens another file.
int refuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

struct IOContextDeleter {
    void operator()(AVIOContext* io) const {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};
struct FormatDeleter {
    void operator()(AVFormatContext* format) const { avformat_close_input(&format); }
};
struct CodecDeleter {
    void operator()(AVCodecContext* codec) const { avcodec_free_context(&codec); }
};
struct PacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct ScalerDeleter {
    void operator()(SwsContext* scaler) const { sws_freeContext(scaler); }
};

bool fitsBudget(qint64 width, qint64 height, qint64 pixelBudget) {
    return width >= 0 && height >= 0 && (height == 0 || width <= pixelBudget / 4 / height);
}

// Every frame buffer the decoder asks for before the first picture comes out of this budget,
// counted as 8-bit RGBA like an image: a stream may hold back many large frames before it shows
// one, and each is filled even when its data is a few bytes of skipped blocks.
int budgetedBuffer(AVCodecContext* decoder, AVFrame* frame, int flags) {
    auto* left = static_cast<qint64*>(decoder->opaque);
    if (!fitsBudget(frame->width, frame->height, *left))
        return AVERROR(ENOMEM);
    *left -= qint64(frame->width) * frame->height * 4;
    return avcodec_default_get_buffer2(decoder, frame, flags);
}

// The display matrix as an EXIF orientation (1 to 8): which quarter turn and mirror make the
// stored frame upright. Its rows are (a b u), (c d v), (x y w); a point (x, y) is shown at
// (a x + c y, b x + d y).
int orientationOf(const AVStream* stream) {
    size_t size = 0;
    const auto* matrix =
        reinterpret_cast<const int32_t*>(av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size));
    if (!matrix || size < 9 * sizeof(int32_t))
        return 1;
    const qint64 a = matrix[0], b = matrix[1], c = matrix[3], d = matrix[4];
    if (std::llabs(a) >= std::llabs(b)) {
        if (a >= 0)
            return d >= 0 ? 1 : 4;
        return d >= 0 ? 2 : 3;
    }
    if (b > 0)
        return c < 0 ? 6 : 5;
    return c > 0 ? 8 : 7;
}

bool isFullRange(const AVFrame& frame) {
    switch (AVPixelFormat(frame.format)) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
        return true;
    default:
        return frame.color_range == AVCOL_RANGE_JPEG;
    }
}

// The first picture the decoder gives, or false within the packet and input bounds.
bool decodeFirstPicture(AVFormatContext* format, int streamIndex, AVCodecContext* decoder, AVFrame* frame) {
    std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    if (!packet)
        return false;
    for (int packets = 0; packets < limits::maxMovieFramePacketsWithoutPicture; ++packets) {
        if (av_read_frame(format, packet.get()) < 0) {
            // The end, damage or the input bound: what the decoder still holds is all there is.
            avcodec_send_packet(decoder, nullptr);
            return avcodec_receive_frame(decoder, frame) == 0;
        }
        bool got = false;
        if (packet->stream_index == streamIndex) {
            avcodec_send_packet(decoder, packet.get()); // a damaged packet is passed over
            got = avcodec_receive_frame(decoder, frame) == 0;
        }
        av_packet_unref(packet.get());
        if (got)
            return true;
    }
    return false;
}

// Converts `frame` to 8-bit RGBA of `size` into `destination`, whose rows are `bytesPerLine`
// apart: only the first size.width() * 4 bytes of each row are written. swscale writes whole SIMD
// blocks, past the end of a row whose width is not a multiple of 16 pixels and past the end of the
// last row, so it writes into a frame of ffmpeg's own, padded and aligned as libavutil requires,
// and the rows are copied out.
bool convertFrame(const AVFrame& frame, QSize size, uchar* destination, qsizetype bytesPerLine) {
    if (size.isEmpty() || bytesPerLine < qsizetype(size.width()) * 4)
        return false;
    std::unique_ptr<SwsContext, ScalerDeleter> scaler(
        sws_getContext(frame.width, frame.height, AVPixelFormat(frame.format), size.width(), size.height(),
                       AV_PIX_FMT_RGBA, SWS_AREA, nullptr, nullptr, nullptr));
    if (!scaler)
        return false;
    // The colour matrix and range the stream declares; unspecified reads as the default.
    sws_setColorspaceDetails(scaler.get(), sws_getCoefficients(frame.colorspace), isFullRange(frame) ? 1 : 0,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    std::unique_ptr<AVFrame, FrameDeleter> rgba(av_frame_alloc());
    if (!rgba)
        return false;
    rgba->format = AV_PIX_FMT_RGBA;
    rgba->width = size.width();
    rgba->height = size.height();
    if (av_frame_get_buffer(rgba.get(), 0) < 0)
        return false;
    if (sws_scale(scaler.get(), frame.data, frame.linesize, 0, frame.height, rgba->data, rgba->linesize) <= 0)
        return false;
    const size_t row = size_t(size.width()) * 4;
    for (int y = 0; y < size.height(); ++y)
        std::memcpy(destination + qsizetype(y) * bytesPerLine, rgba->data[0] + qsizetype(y) * rgba->linesize[0], row);
    return true;
}

QImage scaledPicture(const AVFrame& frame, AVRational streamAspect, int maxPixelSize) {
    AVRational aspect = frame.sample_aspect_ratio.num > 0 ? frame.sample_aspect_ratio : streamAspect;
    double displayWidth = frame.width;
    if (aspect.num > 0 && aspect.den > 0)
        displayWidth = displayWidth * aspect.num / aspect.den;
    const double scale = std::min(1.0, maxPixelSize / std::max(displayWidth, double(frame.height)));
    const int width = std::clamp(int(std::lround(displayWidth * scale)), 1, maxPixelSize);
    const int height = std::clamp(int(std::lround(frame.height * scale)), 1, maxPixelSize);
    QImage image(width, height, QImage::Format_RGBA8888);
    if (image.isNull() || !convertFrame(frame, image.size(), image.bits(), image.bytesPerLine()))
        return {};
    return image;
}

QImage firstFrame(Input& input, int maxPixelSize, qint64 pixelBudget) {
    initializeFFmpeg();
    if (maxPixelSize <= 0)
        return {};
    Reader reader{input};
    constexpr int bufferSize = 32 * 1024;
    auto* buffer = static_cast<uint8_t*>(av_malloc(bufferSize));
    if (!buffer)
        return {};
    std::unique_ptr<AVIOContext, IOContextDeleter> io(
        avio_alloc_context(buffer, bufferSize, 0, &reader, readPacket, nullptr, seekTo));
    if (!io) {
        av_free(buffer);
        return {};
    }

    AVFormatContext* opened = avformat_alloc_context();
    if (!opened)
        return {};
    opened->pb = io.get();
    opened->flags |= AVFMT_FLAG_CUSTOM_IO;
    opened->io_open = refuseNestedOpen;
    opened->interrupt_callback = {interrupted, &reader};
    opened->max_streams = limits::maxMovieFrameStreams;
    // Only the movie demuxer: probing could hand the bytes to a playlist or image-sequence reader.
    if (avformat_open_input(&opened, "", av_find_input_format("mov"), nullptr) < 0)
        return {}; // the context is freed on failure
    std::unique_ptr<AVFormatContext, FormatDeleter> format(opened);

    int streamIndex = -1;
    const AVCodec* codec = nullptr;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        AVStream* stream = format->streams[i];
        stream->discard = AVDISCARD_ALL;
        if (streamIndex < 0 && stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO
            && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            codec = avcodec_find_decoder(stream->codecpar->codec_id);
            if (codec)
                streamIndex = int(i);
        }
    }
    if (streamIndex < 0)
        return {};
    AVStream* stream = format->streams[streamIndex];
    stream->discard = AVDISCARD_DEFAULT;
    if (!fitsBudget(stream->codecpar->width, stream->codecpar->height, pixelBudget))
        return {};

    std::unique_ptr<AVCodecContext, CodecDeleter> decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0)
        return {};
    qint64 bufferBudget = pixelBudget;
    decoder->thread_count = 1;
    decoder->max_pixels = pixelBudget / 4;
    decoder->opaque = &bufferBudget;
    decoder->get_buffer2 = budgetedBuffer;
    decoder->pkt_timebase = stream->time_base;
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0)
        return {};

    std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
    if (!frame || !decodeFirstPicture(format.get(), streamIndex, decoder.get(), frame.get()))
        return {};
    if (frame->width <= 0 || frame->height <= 0 || !fitsBudget(frame->width, frame->height, pixelBudget)
        || frame->format < 0)
        return {};
    const QImage picture = scaledPicture(*frame, stream->sample_aspect_ratio, maxPixelSize);
    return picture.isNull() ? QImage() : appliedOrientation(picture, orientationOf(stream));
}

} // namespace

bool MovieFrameTesting::convertSyntheticFrame(QSize size, const char* pixelFormat, uchar* destination,
                                              qsizetype bytesPerLine) {
    initializeFFmpeg();
    std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
    const AVPixelFormat format = av_get_pix_fmt(pixelFormat);
    if (!frame || format == AV_PIX_FMT_NONE)
        return false;
    frame->format = format;
    frame->width = size.width();
    frame->height = size.height();
    // Laid out as a decoder lays out its pictures.
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return false;
    for (int plane = 0; plane < AV_NUM_DATA_POINTERS && frame->buf[plane]; ++plane)
        std::memset(frame->buf[plane]->data, 0x60, frame->buf[plane]->size);
    return convertFrame(*frame, size, destination, bytesPerLine);
}

QImage MovieFrame::fromFile(const QString& path, int maxPixelSize, qint64 pixelBudget) {
    FileInput input(path);
    if (!input.isOpen())
        return {};
    return firstFrame(input, maxPixelSize, pixelBudget);
}

QImage MovieFrame::fromBytes(const QByteArray& bytes, int maxPixelSize, qint64 pixelBudget) {
    BytesInput input(bytes);
    return firstFrame(input, maxPixelSize, pixelBudget);
}

} // namespace moltra
