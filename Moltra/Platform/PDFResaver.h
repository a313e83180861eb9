#pragma once

#include "Moltra/Platform/Limits.h"

#include <QByteArray>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QList>
#include <QString>
#include <optional>
#include <utility>
#include <variant>

namespace moltra {

// Writes a PDF out again through the low-level object library (qpdf) as a fresh file: only the
// objects the current revision reaches, no object streams, one classic cross-reference table, no
// linearization, no encryption, and nothing added of the library's own (no producer, no dates).
// Earlier saves never survive it. Nothing here throws.
//
// The platform's PDF reader is never used to save: it appends an incremental update, so the old
// values stay in the file.
class PDFResaver {
public:
    PDFResaver() = delete;

    // A document information value: a text, or a date (written as UTC).
    using Value = std::variant<QString, QDateTime>;

    struct Request {
        // The whole information dictionary of the output, in this order; a later entry with the
        // same key replaces an earlier one. Empty: the output has no information dictionary.
        QList<std::pair<QString, Value>> information;
        // Removes /T (the comment's author) from every annotation but form widgets, whose /T is
        // the name of their form field; and /NM from an annotation written inside a page's list.
        bool clearAnnotationAuthors = false;
        // Removes /M (the modification date) from every annotation; and /CreationDate from an
        // annotation written inside a page's list.
        bool clearAnnotationDates = false;
        // Removes the usage-rights signatures (/Perms /UR3 and /UR) from the catalog, and /Perms
        // when nothing else is left in it: a rewritten file no longer matches them.
        bool removeUsageRights = false;
    };

    enum class Failure {
        unreadable, // not a PDF the library opens, encrypted, or past the decoding bound
        unwritable, // the library could not write it
        timedOut,   // it was still reading or writing at the deadline
    };

    // The new file, or why there is none. The output's /ID is new and derived from the output's
    // own bytes, never taken from the input, so a cleaned copy cannot be matched to the original.
    // The library cannot be stopped, but it reads nothing after `deadline` (see PDFObjectReader),
    // so the call ends soon after it.
    static std::variant<QByteArray, Failure> resave(
        const QByteArray& bytes, const Request& request,
        QDeadlineTimer deadline = QDeadlineTimer(limits::maxPDFRebuildMilliseconds));

    // The file written again to be drawn only: the same pages without their form widgets, and no
    // interactive form. Nothing when the library cannot read or write it by `deadline`. The
    // platform's PDF reader draws this copy of a form whose fields it would have to lay out at too
    // great a cost.
    static std::optional<QByteArray> withoutFormFields(
        const QByteArray& bytes, QDeadlineTimer deadline = QDeadlineTimer(limits::maxPDFObjectReaderMilliseconds));
};

} // namespace moltra
