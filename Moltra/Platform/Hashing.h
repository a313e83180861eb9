#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace moltra::Hashing {

// SHA-256 of the bytes, as 64 lower-case hexadecimal digits.
QString sha256Hex(QByteArrayView bytes);

// Incremental SHA-256, for data hashed piece by piece (rows of pixels, rendered pages).
class SHA256 {
public:
    SHA256();
    ~SHA256();
    SHA256(const SHA256&) = delete;
    SHA256& operator=(const SHA256&) = delete;
    void update(QByteArrayView bytes);
    QString finalizeHex();

private:
    void* context_;
};

} // namespace moltra::Hashing
