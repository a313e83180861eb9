#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <fcntl.h>
#include <unistd.h>

namespace moltra::bench {

// The floor under writing a file: the bytes written to a new file at `path` with plain write calls,
// then fsync. Nothing is checked; a benchmark that needs the file checks it afterwards.
inline void writeNewFileAndFsync(const QByteArray& path, QByteArrayView bytes) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    const char* data = bytes.data();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written <= 0)
            break;
        data += written;
        left -= written;
    }
    ::fsync(fd);
    ::close(fd);
}

} // namespace moltra::bench
