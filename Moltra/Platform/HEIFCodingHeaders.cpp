#include "Moltra/Platform/ImageBackends.h"

// The picture size and sample depth a coded image's own sequence header declares. libheif's
// decoders allocate their pictures by these, not by the item's "ispe", so the size a decode may
// reach is read here before any decode.
namespace moltra::backends {
namespace {

// A most-significant-bit-first reader whose failure sticks.
class BitReader {
public:
    explicit BitReader(QByteArrayView data) : data_(data) {}
    quint64 bits(int count) {
        quint64 value = 0;
        for (int i = 0; i < count; ++i) {
            if (at_ >= data_.size() * 8) {
                failed_ = true;
                return 0;
            }
            value = (value << 1) | ((quint8(data_[at_ / 8]) >> (7 - at_ % 8)) & 1);
            ++at_;
        }
        return value;
    }
    void skip(int count) { bits(count); }
    // Exp-Golomb code: values past 32 bits are not in any valid header.
    quint64 unsignedGolomb() {
        int zeros = 0;
        while (!failed_ && bits(1) == 0)
            if (++zeros > 31) {
                failed_ = true;
                return 0;
            }
        return (quint64(1) << zeros) - 1 + bits(zeros);
    }
    // AV1's variable length code.
    quint64 uvlc() {
        int zeros = 0;
        while (!failed_ && bits(1) == 0)
            if (++zeros >= 32)
                return UINT32_MAX;
        return (quint64(1) << zeros) - 1 + bits(zeros);
    }
    bool failed() const { return failed_; }

private:
    QByteArrayView data_;
    qint64 at_ = 0;
    bool failed_ = false;
};

// The NAL unit's payload without the bytes that keep start codes out of it.
QByteArray withoutEmulationPrevention(QByteArrayView nal) {
    QByteArray out;
    out.reserve(nal.size());
    int zeros = 0;
    for (const char c : nal) {
        if (zeros >= 2 && c == 3) {
            zeros = 0;
            continue;
        }
        zeros = c == 0 ? zeros + 1 : 0;
        out.append(c);
    }
    return out;
}

} // namespace

std::optional<CodedPictureHeader> hevcSequenceHeader(QByteArrayView nal) {
    if (nal.size() < 3 || ((quint8(nal[0]) >> 1) & 0x3F) != 33)
        return std::nullopt;
    const QByteArray payload = withoutEmulationPrevention(nal.sliced(2));
    BitReader r(payload);
    r.skip(4); // video parameter set
    const int subLayers = int(r.bits(3));
    r.skip(1);
    // Profile, tier and level: the general part, then one flag pair per sub-layer, padded to eight.
    r.skip(96);
    bool profilePresent[8] = {};
    bool levelPresent[8] = {};
    for (int i = 0; i < subLayers; ++i) {
        profilePresent[i] = r.bits(1) != 0;
        levelPresent[i] = r.bits(1) != 0;
    }
    if (subLayers > 0)
        for (int i = subLayers; i < 8; ++i)
            r.skip(2);
    for (int i = 0; i < subLayers; ++i) {
        if (profilePresent[i])
            r.skip(88);
        if (levelPresent[i])
            r.skip(8);
    }
    r.unsignedGolomb(); // its own identifier
    if (r.unsignedGolomb() == 3)
        r.skip(1); // colour planes coded apart
    CodedPictureHeader header;
    header.width = qint64(r.unsignedGolomb());
    header.height = qint64(r.unsignedGolomb());
    if (r.bits(1) != 0)
        for (int i = 0; i < 4; ++i)
            r.unsignedGolomb(); // the cropped window: the decoder still allocates the whole picture
    const quint64 lumaDepth = r.unsignedGolomb();
    const quint64 chromaDepth = r.unsignedGolomb();
    header.bitDepth = 8 + int(std::min<quint64>(std::max(lumaDepth, chromaDepth), 8));
    if (r.failed())
        return std::nullopt;
    return header;
}

std::optional<CodedPictureHeader> av1SequenceHeader(QByteArrayView payload) {
    BitReader r(payload);
    const int profile = int(r.bits(3));
    r.skip(1); // a still picture
    const bool reduced = r.bits(1) != 0;
    if (reduced) {
        r.skip(5);
    } else {
        bool decoderModel = false;
        int bufferDelayBits = 0;
        if (r.bits(1) != 0) { // timing information
            r.skip(64);
            if (r.bits(1) != 0)
                r.uvlc();
            decoderModel = r.bits(1) != 0;
            if (decoderModel) {
                bufferDelayBits = int(r.bits(5)) + 1;
                r.skip(32 + 5 + 5);
            }
        }
        const bool displayDelay = r.bits(1) != 0;
        const int points = int(r.bits(5)) + 1;
        for (int i = 0; i < points && !r.failed(); ++i) {
            r.skip(12);
            if (r.bits(5) > 7)
                r.skip(1);
            if (decoderModel && r.bits(1) != 0)
                r.skip(2 * bufferDelayBits + 1);
            if (displayDelay && r.bits(1) != 0)
                r.skip(4);
        }
    }
    const int widthBits = int(r.bits(4)) + 1;
    const int heightBits = int(r.bits(4)) + 1;
    CodedPictureHeader header;
    header.width = qint64(r.bits(widthBits)) + 1;
    header.height = qint64(r.bits(heightBits)) + 1;

    // The rest of the header, up to the colour configuration's depth.
    if (!reduced && r.bits(1) != 0) // frame identifiers
        r.skip(4 + 3);
    r.skip(3); // superblock size, filter intra, intra edge filter
    if (!reduced) {
        r.skip(4); // inter-intra, masked compound, warped motion, dual filter
        const bool orderHint = r.bits(1) != 0;
        if (orderHint)
            r.skip(2);
        const bool chooseScreenContent = r.bits(1) != 0;
        const int screenContent = chooseScreenContent ? 2 : int(r.bits(1));
        if (screenContent > 0 && r.bits(1) == 0)
            r.skip(1); // integer motion vectors forced
        if (orderHint)
            r.skip(3);
    }
    r.skip(3); // super-resolution, CDEF, loop restoration
    const bool highDepth = r.bits(1) != 0;
    header.bitDepth = highDepth ? (profile == 2 && r.bits(1) != 0 ? 12 : 10) : 8;
    if (r.failed())
        return std::nullopt;
    return header;
}

} // namespace moltra::backends
