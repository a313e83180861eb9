#include "Moltra/Platform/ImageBackends.h"

#include <QtEndian>

// A GIF as the image reader's decoder takes it: the header, the screen and its colour table, then
// blocks up to the trailer. Comment and application extensions (XMP, ICC profiles, the loop count)
// are read as chains of sub-blocks and never drawn, so each file skips its own; every other block
// (images with their colour tables and data, graphic controls, plain text) must be the same in both.
namespace moltra::backends {
namespace {

struct Block {
    enum class Kind { compared, skipped, trailer, unreadable };
    Kind kind = Kind::unreadable;
    qsizetype from = 0;
    qsizetype to = 0;
    bool image = false;
};

// Past the chain of sub-blocks that starts at `at`, its zero terminator included; -1 when the
// chain runs past the end.
qsizetype subBlocksEnd(QByteArrayView d, qsizetype at) {
    while (at < d.size()) {
        const qsizetype size = quint8(d[at]);
        ++at;
        if (size == 0)
            return at;
        at += size;
    }
    return -1;
}

qsizetype colorTableBytes(quint8 packed) { return (packed & 0x80) ? 3 * (qsizetype(2) << (packed & 7)) : 0; }

Block blockAt(QByteArrayView d, qsizetype at) {
    if (at >= d.size())
        return {Block::Kind::unreadable, at, at};
    switch (quint8(d[at])) {
    case 0x3B:
        return {Block::Kind::trailer, at, at + 1};
    case 0x21: {
        if (d.size() - at < 2)
            return {Block::Kind::unreadable, at, at};
        const quint8 label = quint8(d[at + 1]);
        const qsizetype end = subBlocksEnd(d, at + 2);
        // Qt's reader takes the first sub-block of a control or application extension as the
        // extension's fields, so an empty one does not end the chain there: it reads on.
        if (end < 0 || ((label == 0xF9 || label == 0xFF) && d[at + 2] == 0))
            return {Block::Kind::unreadable, at, at};
        const bool drawsNothing = label == 0xFE || label == 0xFF;
        return {drawsNothing ? Block::Kind::skipped : Block::Kind::compared, at, end};
    }
    case 0x2C: {
        if (d.size() - at < 11)
            return {Block::Kind::unreadable, at, at};
        const qsizetype data = at + 10 + colorTableBytes(quint8(d[at + 9])) + 1; // past the code size
        const qsizetype end = data <= d.size() ? subBlocksEnd(d, data) : -1;
        if (end < 0)
            return {Block::Kind::unreadable, at, at};
        return {Block::Kind::compared, at, end, true};
    }
    default:
        return {Block::Kind::unreadable, at, at};
    }
}

Block nextComparedBlock(QByteArrayView d, qsizetype& at) {
    for (;;) {
        const Block block = blockAt(d, at);
        at = block.to;
        if (block.kind != Block::Kind::skipped)
            return block;
    }
}

// The header, the screen descriptor and the global colour table: 13 bytes and the table.
qsizetype screenEnd(QByteArrayView d) {
    if (d.size() < 13 || !(d.startsWith("GIF87a") || d.startsWith("GIF89a")))
        return -1;
    const qsizetype end = 13 + colorTableBytes(quint8(d[10]));
    return end <= d.size() ? end : -1;
}

} // namespace

std::optional<QSize> sameCodedGIF(QByteArrayView first, QByteArrayView second) {
    qsizetype a = screenEnd(first);
    qsizetype b = screenEnd(second);
    if (a < 0 || b < 0 || first.first(a) != second.first(b))
        return std::nullopt;
    bool image = false;
    for (;;) {
        const Block ba = nextComparedBlock(first, a);
        const Block bb = nextComparedBlock(second, b);
        if (ba.kind == Block::Kind::unreadable || bb.kind == Block::Kind::unreadable || ba.kind != bb.kind)
            return std::nullopt;
        if (ba.kind == Block::Kind::trailer) {
            if (!image)
                return std::nullopt;
            return QSize(qFromLittleEndian<quint16>(first.data() + 6), qFromLittleEndian<quint16>(first.data() + 8));
        }
        if (first.sliced(ba.from, ba.to - ba.from) != second.sliced(bb.from, bb.to - bb.from))
            return std::nullopt;
        image = image || ba.image;
    }
}

} // namespace moltra::backends
