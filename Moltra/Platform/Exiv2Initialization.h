#pragma once

// Internal to the image layer: the one place exiv2 is set up for the process.

namespace moltra::backends {

// Mutes exiv2's log, turns on its ISO-BMFF reader (HEIF, AVIF, CR3) and gives its XMP toolkit
// a lock, so that the loader's and the run's threads may parse at the same time. Call before any
// other exiv2 call; cheap after the first.
void initializeExiv2();

} // namespace moltra::backends
