#pragma once

namespace moltra::CleanCoordinatorTesting {

// Makes the next run's loop throw std::bad_alloc once, right after it has recorded a file's
// outcome, as running out of memory there would: the only way the loop itself can fail (errors on
// a file become its outcome). GUI thread only.
void throwAfterNextFile();

} // namespace moltra::CleanCoordinatorTesting
