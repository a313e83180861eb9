#pragma once

#include "Moltra/Platform/Error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

namespace moltra {

// Bounds-checked big-endian cursor over bytes held in memory. A read or seek that does not fit
// throws Failure and leaves `offset` unchanged (readUInt64 may consume its first half).
class ByteReader {
public:
    class Failure : public Error {
    public:
        enum class Kind { outOfBounds, invalidSeek };

        static Failure outOfBounds(qint64 needed, qint64 available, qint64 at) {
            return Failure(Kind::outOfBounds, needed, available, at);
        }
        static Failure invalidSeek(qint64 to, qint64 count) { return Failure(Kind::invalidSeek, to, count, 0); }

        Kind kind() const { return kind_; }
        // outOfBounds(needed:available:at:)
        qint64 needed() const { return a_; }
        qint64 available() const { return b_; }
        qint64 at() const { return c_; }
        // invalidSeek(to:count:)
        qint64 to() const { return a_; }
        qint64 count() const { return b_; }

        QString localizedDescription() const override;
        bool operator==(const Failure& other) const {
            return kind_ == other.kind_ && a_ == other.a_ && b_ == other.b_ && c_ == other.c_;
        }

    private:
        Failure(Kind kind, qint64 a, qint64 b, qint64 c) : kind_(kind), a_(a), b_(b), c_(c) {}
        Kind kind_;
        qint64 a_;
        qint64 b_;
        qint64 c_;
    };

    // Reads all of `bytes`, starting at `offset`. An offset outside 0 to the byte count is refused.
    explicit ByteReader(QByteArray bytes, qint64 offset = 0);
    // Reads the `length` bytes of `whole` that begin at `from`, addressed from 0, sharing its buffer.
    ByteReader(QByteArray whole, qint64 from, qint64 length, qint64 offset = 0);

    QByteArrayView bytes() const { return view_; }
    qint64 count() const { return view_.size(); }
    qint64 offset() const { return offset_; }
    qint64 remaining() const { return view_.size() - offset_; }

    QByteArray read(qint64 count);
    // Like read, without a copy; valid as long as the bytes the reader was made from.
    QByteArrayView readView(qint64 count);
    void skip(qint64 count) { (void)readView(count); }
    quint8 readUInt8();
    quint16 readUInt16();
    quint32 readUInt32();
    quint64 readUInt64();
    QString readFourCC();
    void seek(qint64 to);
    // A UTF-8 text up to a NUL (consumed) or the end; nothing when no byte came before either.
    std::optional<QString> readCString();

private:
    const uchar* take(qint64 count);

    QByteArray storage_;
    QByteArrayView view_;
    qint64 offset_ = 0;
};

} // namespace moltra
