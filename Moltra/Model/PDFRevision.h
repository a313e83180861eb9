#pragma once

#include <QDateTime>
#include <QHashFunctions>
#include <QStringList>
#include <optional>

namespace moltra {

// An earlier saved revision of a PDF document, as the PDF inspection finds it.
struct PDFRevision {
    qint64 number = 0;
    qint64 byteLength = 0;
    qint64 pageCount = 0;
    std::optional<QDateTime> savedDate;
    std::optional<QString> author;
    std::optional<QString> title;
    std::optional<QString> producer;
    QStringList removedText;
    qint64 removedLineCount = 0;

    bool operator==(const PDFRevision&) const = default;
    qint64 id() const { return number; }
};

size_t qHash(const PDFRevision& revision, size_t seed = 0);

} // namespace moltra
