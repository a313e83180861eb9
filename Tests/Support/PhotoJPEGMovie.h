#pragma once

#include <QByteArray>
#include <QtEndian>

// A movie built in the test whose frame is a JPEG: for what a demuxer does with sample tables and
// tracks declared in a few bytes.
namespace moltra::test_support::photo_jpeg_movie {

inline QByteArray be32(quint32 value) {
    QByteArray out(4, '\0');
    qToBigEndian(value, out.data());
    return out;
}

inline QByteArray box(const char* type, const QByteArray& payload) {
    return be32(quint32(8 + payload.size())) + QByteArray(type, 4) + payload;
}

inline QByteArray fullBox(const char* type, const QByteArray& payload) { return box(type, be32(0) + payload); }

} // namespace moltra::test_support::photo_jpeg_movie

namespace moltra::test_support {

// A Photo-JPEG movie whose one chunk repeats `jpeg` `samples` times: the sample table declares the
// count in a few bytes, whatever the file holds. `tracks` copies of the track.
inline QByteArray photoJPEGMovie(const QByteArray& jpeg, quint32 samples, int tracks) {
    using namespace photo_jpeg_movie;
    const QByteArray ftyp = box("ftyp", QByteArray("qt  ") + be32(0) + QByteArray("qt  "));
    const QByteArray mdat = box("mdat", jpeg);
    const QByteArray matrix =
        be32(0x10000) + be32(0) + be32(0) + be32(0) + be32(0x10000) + be32(0) + be32(0) + be32(0) + be32(0x40000000);
    const QByteArray entry =
        box("jpeg", QByteArray(6, '\0') + QByteArray::fromHex("0001") + QByteArray(16, '\0')
                        + QByteArray::fromHex("00100010") + be32(0x480000) + be32(0x480000) + be32(0)
                        + QByteArray::fromHex("0001") + QByteArray(32, '\0') + QByteArray::fromHex("0018ffff"));
    const QByteArray stbl =
        box("stbl", fullBox("stsd", be32(1) + entry) + fullBox("stts", be32(1) + be32(samples) + be32(1))
                        + fullBox("stsc", be32(1) + be32(1) + be32(samples) + be32(1))
                        + fullBox("stsz", be32(quint32(jpeg.size())) + be32(samples))
                        + fullBox("stco", be32(1) + be32(quint32(ftyp.size() + 8))));
    const QByteArray mdia =
        box("mdia", fullBox("mdhd", be32(0) + be32(0) + be32(1000) + be32(samples) + be32(0))
                        + fullBox("hdlr", be32(0) + QByteArray("vide") + QByteArray(13, '\0')) + box("minf", stbl));
    QByteArray traks;
    for (int i = 1; i <= tracks; ++i)
        traks += box("trak", box("tkhd", be32(3) + be32(0) + be32(0) + be32(quint32(i)) + be32(0) + be32(1)
                                             + QByteArray(16, '\0') + matrix + be32(0) + be32(0))
                                 + mdia);
    const QByteArray mvhd =
        fullBox("mvhd", be32(0) + be32(0) + be32(1000) + be32(1) + be32(0x10000) + QByteArray::fromHex("0100")
                            + QByteArray(10, '\0') + matrix + QByteArray(24, '\0') + be32(quint32(tracks + 1)));
    return ftyp + mdat + box("moov", mvhd + traks);
}

} // namespace moltra::test_support
