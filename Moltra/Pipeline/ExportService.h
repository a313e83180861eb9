#pragma once

#include "Moltra/Model/ContainerKind.h"
#include "Moltra/Pipeline/ExportDestination.h"
#include "Moltra/Pipeline/ExportPlacement.h"
#include "Moltra/Pipeline/MediaSource.h"
#include "Moltra/Platform/Error.h"
#include "Moltra/Platform/FileSystem.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>

namespace moltra {

// Places cleaned bytes where the user asked. Never overwrites a file except the original under
// replaceOriginal, never patches a file in place, and leaves no staging file behind. Synchronous:
// it runs on the pipeline's worker thread, which the run driver awaits.
class ExportService {
public:
    ExportService() = delete;

    struct ExportErrorCase {
        struct DestinationExists {
            QUrl target;
            bool operator==(const DestinationExists&) const = default;
        };
        struct WriteFailed {
            QString detail; // the file system's description
            bool operator==(const WriteFailed&) const = default;
        };
        struct ReplaceRefused {
            QString detail; // a localized sentence
            bool operator==(const ReplaceRefused&) const = default;
        };
        struct NoWritableLocation : NoPayload {};
    };

    class ExportError : public ErrorCases<ExportError, ExportErrorCase::DestinationExists, ExportErrorCase::WriteFailed,
                                          ExportErrorCase::ReplaceRefused, ExportErrorCase::NoWritableLocation>,
                        public ExportErrorCase {
    public:
        enum class Kind { destinationExists, writeFailed, replaceRefused, noWritableLocation };
        using ErrorCases::ErrorCases;

        // The sentences a replaceRefused carries, localized when the error is raised.
        enum class Detail { replaceNeedsFile, replaceChanged, replaceHardLinked, replaceReadOnly };

        static ExportError destinationExists(QUrl target) { return DestinationExists{std::move(target)}; }
        static ExportError writeFailed(QString detail) { return WriteFailed{std::move(detail)}; }
        static ExportError replaceRefused(Detail detail);
        static ExportError noWritableLocation() { return NoWritableLocation{}; }

        QString localizedDescription() const override;
    };

    // Places `bytes` for the file that came from `source` at the resolved `destination`.
    // `originalIdentity` is the identity of the read the bytes were cleaned from; replacing the
    // original refuses without it, or when the file is no longer that one. Throws ExportError, or
    // passes on PhotoLibraryAccess::AccessError from a photo-library save.
    // Ranges of a source file (a movie's media) are copied from that file, which must still be the
    // one that was read.
    static ExportPlacement export_(const SplicedBytes& contents, const MediaSource& source, ContainerKind kind,
                                   const ExportDestination& destination,
                                   const std::optional<FileIdentity>& originalIdentity);

    // A new copy written ahead of its turn, for a destination that places it in a folder (a
    // folder, or beside the original): staged there (FileSystem::stageNew) under a hidden name,
    // flushed to disk (FileSystem::flushStaged) and named by placeStaged when its turn comes.
    // Removed when it goes unplaced.
    struct StagedCopy {
        FileSystem::StagedFile file;
        QString name; // before numbering
    };
    // Nothing for other destinations, which write at once. Throws ExportError as export_ does.
    static std::optional<StagedCopy> stage(const SplicedBytes& contents, const MediaSource& source,
                                           const ExportDestination& destination);
    // Names a staged copy as export_ names a new copy, numbered past the names taken by then,
    // flushing its bytes first unless that was done. The folder is not flushed: the caller flushes
    // it (FileSystem::flushDirectory) before it reports the copy placed. Throws ExportError.
    static ExportPlacement placeStaged(StagedCopy& copy);

    // stem + suffix + "." + extension of the source's name. A name from outside becomes one safe
    // path component, and the stem is cut so that a numbered variant still fits 255 bytes.
    static QString outputName(const MediaSource& source, const QString& suffix);
    // `name` in `directory` when free, else "stem (2).ext" ... "stem (999).ext", else
    // "stem <UUID>.ext" unchecked.
    static QUrl uniqueURL(const QUrl& directory, const QString& name);
    // Writes a new file at `target` through a hidden staging file beside it; never overwrites.
    static void stagedWrite(const SplicedBytes& contents, const QUrl& target, quint32 mode);
    // Swaps the cleaned bytes in for the original, keeping its permissions and group. Refuses an
    // original that changed since `identity` was read, that has other names (hard links, which
    // would keep the old bytes) or that is read-only.
    static void replaceOriginal(const QUrl& original, const SplicedBytes& contents, const FileIdentity& identity);
    // Removes the file at `url`, ignoring every error.
    static void removeQuietly(const QUrl& url);
};

} // namespace moltra
