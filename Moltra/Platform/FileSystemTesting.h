#pragma once

namespace moltra::FileSystemTesting {

// Makes FileSystem::createNew behave as on a file system that lacks the no-replace rename
// (older kernels, some network file systems) or hard links too (FAT, exFAT), so that the
// fallbacks can be tested on any disk. Process-wide; tests restore `full`.
enum class NoReplaceSupport { full, withoutRenameFlag, withoutHardLinks };
void setNoReplaceSupport(NoReplaceSupport support);

} // namespace moltra::FileSystemTesting
