#pragma once

#include <QtGlobal>

namespace moltra {

// Which file a read saw: a replace refuses to swap out a file that is no longer the one read.
// The change time catches an edit that kept the size and set the modification time back: every
// write and every time change moves it, and nothing can set it.
struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNanoseconds = 0; // since the epoch
    qint64 changedNanoseconds = 0;  // since the epoch

    bool operator==(const FileIdentity&) const = default;
};

} // namespace moltra
