#pragma once

#include <QtGlobal>

namespace moltra::PDFDocumentTesting {

// Pages the library has drawn in this process so far, so that tests can tell a page that was
// drawn from one that was not.
qint64 drawingsMade();

// Pages whose text the library has read in this process so far.
qint64 textsRead();

} // namespace moltra::PDFDocumentTesting
