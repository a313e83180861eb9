#pragma once

namespace moltra::PDFInspectionTesting {

// Forgets the lines of every page read so far, as a fresh process would not know them, so that
// benchmarks that read the same files again measure what one reading costs. Any thread.
void forgetReadPages();

} // namespace moltra::PDFInspectionTesting
