#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstring>

namespace moltra {

// Reads the shipped data tables (scripts/convert-map-outline, scripts/convert-places): LEB128
// integers (signed ones zig-zag), little-endian doubles and length-prefixed UTF-8 texts. Every read
// past the end, or an integer longer than 64 bits, sets `failed` and answers 0, so a damaged
// resource ends as no data rather than a crash.
class PackedReader {
public:
    explicit PackedReader(QByteArrayView bytes) : bytes_(bytes) {}

    bool failed() const { return failed_; }
    bool atEnd() const { return position_ == bytes_.size(); }

    bool expect(QByteArrayView magic) {
        if (bytes_.sliced(position_).startsWith(magic)) {
            position_ += magic.size();
            return true;
        }
        failed_ = true;
        return false;
    }

    quint64 varuint() {
        quint64 value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (position_ >= bytes_.size())
                break;
            const auto byte = quint8(bytes_[position_++]);
            value |= quint64(byte & 0x7f) << shift;
            if (!(byte & 0x80))
                return value;
        }
        failed_ = true;
        return 0;
    }

    qint64 varint() {
        const quint64 raw = varuint();
        return (raw & 1) ? -qint64(raw >> 1) - 1 : qint64(raw >> 1);
    }

    // A count of items that each take at least one byte: never more than the bytes left.
    qsizetype count() {
        const quint64 value = varuint();
        if (value > quint64(bytes_.size() - position_)) {
            failed_ = true;
            return 0;
        }
        return qsizetype(value);
    }

    double float64() {
        if (bytes_.size() - position_ < 8) {
            failed_ = true;
            return 0;
        }
        quint64 bits = 0;
        for (int i = 7; i >= 0; --i)
            bits = (bits << 8) | quint8(bytes_[position_ + i]);
        position_ += 8;
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    QByteArrayView bytes(qsizetype length) {
        if (length < 0 || bytes_.size() - position_ < length) {
            failed_ = true;
            return {};
        }
        const QByteArrayView view = bytes_.sliced(position_, length);
        position_ += length;
        return view;
    }

    QByteArrayView text() { return bytes(count()); }

private:
    QByteArrayView bytes_;
    qsizetype position_ = 0;
    bool failed_ = false;
};

} // namespace moltra
