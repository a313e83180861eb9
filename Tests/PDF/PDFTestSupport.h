#pragma once

#include "Support/Support.h"

#include <QByteArray>
#include <QtEndian>

namespace moltra::test_support {

// A zlib stream (header, DEFLATE data, Adler-32) of the bytes.
inline QByteArray zlibCompress(const QByteArray& plain, int level = 9) {
    QByteArray out = qCompress(plain, level);
    return out.size() > 4 ? out.sliced(4) : QByteArray();  // Qt puts the plain length first
}

} // namespace moltra::test_support
