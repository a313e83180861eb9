#pragma once

// Files of the shapes kept in ../shared/repro/, made here so that tests do not depend on that
// folder: a clone elsewhere does not have it.

#include "Support/PhotoJPEGMovie.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QSize>

namespace moltra::test_support {

// A plain JPEG of `size`: a gradient, grey or in colour, as Qt writes it.
inline QByteArray plainJPEG(QSize size, bool grey) {
    QImage image(size, grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < size.width(); ++x) {
            if (grey)
                line[x] = uchar(x + y);
            else
                reinterpret_cast<QRgb*>(line)[x] = qRgb(x % 256, y % 256, 128);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(80);
    writer.write(image);
    return bytes;
}

// A movie of uncompressed sound tracks that declare their samples through the chunk table
// (`perChunk` samples in each of `chunks` chunks) with an empty sample size table, as
// ../shared/repro/genmov_audio.py writes them: a demuxer indexes them without reading a sample.
inline QByteArray chunkTableSoundMovie(int tracks, quint32 perChunk = 0x7FFFFFFF, quint32 chunks = 2) {
    using namespace photo_jpeg_movie;
    const auto be16 = [](quint16 value) {
        QByteArray out(2, '\0');
        qToBigEndian(value, out.data());
        return out;
    };
    const QByteArray matrix =
        be32(0x10000) + be32(0) + be32(0) + be32(0) + be32(0x10000) + be32(0) + be32(0) + be32(0) + be32(0x40000000);
    const QByteArray ftyp = box("ftyp", QByteArray("qt  ") + be32(0x200) + QByteArray("qt  "));
    const QByteArray mdat = box("mdat", QByteArray(4096, '\0'));
    const quint32 offset = quint32(ftyp.size() + 8);
    const QByteArray mvhd =
        fullBox("mvhd", be32(0) + be32(0) + be32(44100) + be32(1000) + be32(0x10000) + be16(0x100)
                            + QByteArray(10, '\0') + matrix + QByteArray(24, '\0') + be32(quint32(tracks + 1)));
    QByteArray traks;
    for (int t = 0; t < tracks; ++t) {
        const QByteArray tkhd =
            box("tkhd", be32(3) + be32(0) + be32(0) + be32(quint32(t + 1)) + be32(0) + be32(1000) + QByteArray(8, '\0')
                            + be16(0) + be16(0) + be16(0x100) + be16(0) + matrix + be32(0) + be32(0));
        const QByteArray entry = box("sowt", QByteArray(6, '\0') + be16(1) + be16(0) + be16(0) + be32(0) + be16(1)
                                                 + be16(16) + be16(0) + be16(0) + be32(44100u << 16));
        QByteArray offsets;
        for (quint32 c = 0; c < chunks; ++c)
            offsets += be32(offset);
        const QByteArray stbl =
            box("stbl", fullBox("stsd", be32(1) + entry) + fullBox("stts", be32(1) + be32(1000) + be32(1))
                            + fullBox("stsc", be32(1) + be32(1) + be32(perChunk) + be32(1))
                            + fullBox("stsz", be32(1) + be32(0)) + fullBox("stco", be32(chunks) + offsets));
        const QByteArray minf =
            box("minf", fullBox("smhd", be32(0)) + box("dinf", fullBox("dref", be32(1) + box("alis", be32(1)))) + stbl);
        const QByteArray mdia =
            box("mdia", fullBox("mdhd", be32(0) + be32(0) + be32(44100) + be32(1000) + be32(0))
                            + fullBox("hdlr", QByteArray("mhlr") + QByteArray("soun") + QByteArray(13, '\0')) + minf);
        traks += box("trak", tkhd + mdia);
    }
    return ftyp + mdat + box("moov", mvhd + traks);
}

// Sixteen tracks of five million samples each, and then a box whose declared size runs past the
// end of the file: a reader of boxes refuses it, a demuxer reads on.
inline QByteArray cutShortManySampleMovie(const QByteArray& jpeg) {
    using namespace photo_jpeg_movie;
    return photoJPEGMovie(jpeg, 5'000'000, 16) + be32(4096) + QByteArray("free") + QByteArray(8, '\0');
}

// A camera file laid out as Canon's CR3 as far as its boxes go (../shared/repro/cr3-libraw-hang.cr3 is
// a real one cut about): the file type, a movie box holding Canon's metadata box, whose list is
// `canonBoxes`, and media data. LibRaw's reader walks that list box by box.
inline QByteArray cr3File(const QByteArray& canonBoxes) {
    using namespace photo_jpeg_movie;
    const QByteArray canon("\x85\xC0\xB6\x87\x82\x0F\x11\xE0\x81\x11\xF4\xCE\x46\x2B\x6A\x48", 16);
    return box("ftyp", QByteArray("crx ") + be32(1) + QByteArray("crx isom"))
           + box("moov", box("uuid", canon + canonBoxes)) + box("mdat", QByteArray(64, '\0'));
}

// Canon's first metadata box, naming the file's layout.
inline QByteArray cr3LayoutBox() { return photo_jpeg_movie::box("CNCV", QByteArray("CanonCR3_001/00.09.00/00.00.00")); }

// A CR3 whose metadata list ends in a box that gives its size in 64 bits, as 0: LibRaw's reader never
// moves past it (the reproducer has such a box where a real file has its third maker note).
inline QByteArray cr3WithAnEmptyBox() {
    return cr3File(cr3LayoutBox() + QByteArray("\0\0\0\1\0\0\0\0", 8) + QByteArray(8, '\0'));
}

} // namespace moltra::test_support
