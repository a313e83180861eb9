#pragma once

#include <QtGlobal>

namespace moltra {
class MediaItem;
}

namespace moltra::CleanCoordinatorTesting {

// Makes the next run's loop throw std::bad_alloc once, right after it has recorded a file's
// outcome, as running out of memory there would: the only way the loop itself can fail (errors on
// a file become its outcome). GUI thread only.
void throwAfterNextFile();

// How many files a run works on ahead of its loop, the one being placed included; 0 does each
// file's work whole when its turn comes, as one worker would; negative restores the default (twice
// the cores). GUI thread only.
void setFilesAhead(int files);

// The memory now reserved by work ahead, of every run. GUI thread only.
qint64 reservedBytes();

// What the work on `item` is reserved before it starts, from what its load found.
qint64 reservation(const MediaItem& item);

// Files whose work is done ahead of their turn and that are not placed yet, of every run whose
// loop is going. GUI thread only.
qsizetype filesDoneAhead();

} // namespace moltra::CleanCoordinatorTesting
