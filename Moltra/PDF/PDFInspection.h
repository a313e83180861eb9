#pragma once

#include "Moltra/Platform/Limits.h"
#include "Moltra/Platform/PDFDocument.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QImage>

// The PDF reading operations: page drawing, and what a PDF reveals through the platform's readers.
// Nothing here keeps state between calls or throws.
namespace moltra::PDFInspection {

// The page drawn so that its longer side is `maxPixelLength` pixels, at most 4 pixels a point, from
// its crop box turned by its own rotation; 8 bits a component, alpha premultiplied (pixelHash
// reads it as RGBA). Null when the box is empty, the size cannot be formed, or the drawing fails
// or runs past `deadline`.
QImage renderPage(const PDFDocument::Page& page, int maxPixelLength, bool whiteBackground,
                  QDeadlineTimer deadline = QDeadlineTimer(limits::maxPDFPageRenderMilliseconds));

// Page 1 of the file drawn on white with renderPage; null when the bytes do not open, the document
// is locked or it has no first page.
QImage thumbnail(const QByteArray& bytes, int maxPixelLength);

} // namespace moltra::PDFInspection
