#pragma once

#include <QtGlobal>

namespace moltra::PDFDocumentTesting {

// Pages the library has drawn in this process so far, so that tests can tell a page that was
// drawn from one that was not.
qint64 drawingsMade();

} // namespace moltra::PDFDocumentTesting
