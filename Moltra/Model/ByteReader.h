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
    struct FailureCase {
        struct OutOfBounds {
            qint64 needed;
            qint64 available;
            qint64 at;
            bool operator==(const OutOfBounds&) const = default;
        };
        struct InvalidSeek {
            qint64 to;
            qint64 count;
            bool operator==(const InvalidSeek&) const = default;
        };
    };

    class Failure : public ErrorCases<Failure, FailureCase::OutOfBounds, FailureCase::InvalidSeek>, public FailureCase {
    public:
        enum class Kind { outOfBounds, invalidSeek };
        using ErrorCases::ErrorCases;

        static Failure outOfBounds(qint64 needed, qint64 available, qint64 at) {
            return OutOfBounds{needed, available, at};
        }
        static Failure invalidSeek(qint64 to, qint64 count) { return InvalidSeek{to, count}; }

        QString localizedDescription() const override;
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
