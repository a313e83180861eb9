#pragma once

namespace moltra::FileSystemTesting {

// Makes FileSystem::createNew behave as on a file system that lacks the no-replace rename
// (older kernels, some network file systems) or hard links too (FAT, exFAT), so that the
// fallbacks can be tested on any disk. Process-wide; tests restore `full`.
enum class NoReplaceSupport { full, withoutRenameFlag, withoutHardLinks };
void setNoReplaceSupport(NoReplaceSupport support);

// Makes every write of file contents by FileSystem fail with `code` (an errno value such as
// ENOSPC, EIO or EDQUOT) once half of the bytes are written, as a disk that fills up does; ranges
// copied from a source file count as written. Process-wide; 0 restores.
void setWriteFailure(int code);

// Makes every flush of a staged file's bytes (FileSystem::flushStaged and placeStaged) fail with
// `code` (an errno value such as EIO), as a disk that fails its write-back does. Process-wide; 0
// restores.
void setFlushFailure(int code);

// Makes FileSystem copy ranges of a source file with its read-write loop, as where the kernel
// cannot copy between the two files (another file system on older kernels). Process-wide; tests
// restore true.
void setKernelRangeCopy(bool enabled);

} // namespace moltra::FileSystemTesting
