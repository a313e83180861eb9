#include "Moltra/PDF/PDFInspection.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace moltra::PDFInspection {

namespace {

// Rounded half away from zero and raised to 1; nothing when it cannot be an int.
std::optional<int> pixelLength(double length) {
    if (!std::isfinite(length) || length >= double(INT_MAX))
        return std::nullopt;
    return std::max(1, int(std::lround(length)));
}

} // namespace

QImage renderPage(const PDFDocument::Page& page, int maxPixelLength, bool whiteBackground, QDeadlineTimer deadline) {
    // The size already has width and height swapped for a page turned a quarter.
    const QSizeF box = page.size();
    const double width = box.width();
    const double height = box.height();
    if (!(width > 0) || !(height > 0) || maxPixelLength <= 0)
        return {};
    const double scale = std::min(double(maxPixelLength) / std::max(width, height), 4.0);
    const std::optional<int> pixelWidth = pixelLength(width * scale);
    const std::optional<int> pixelHeight = pixelLength(height * scale);
    if (!pixelWidth || !pixelHeight)
        return {};
    return page.render(scale, QSize(*pixelWidth, *pixelHeight), whiteBackground, deadline);
}

QImage thumbnail(const QByteArray& bytes, int maxPixelLength) {
    const std::optional<PDFDocument> document = PDFDocument::open(bytes);
    if (!document || document->isLocked())
        return {};
    const std::optional<PDFDocument::Page> first = document->page(0);
    if (!first)
        return {};
    return renderPage(*first, maxPixelLength, true);
}

} // namespace moltra::PDFInspection
