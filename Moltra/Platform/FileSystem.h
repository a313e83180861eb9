#pragma once

#include "Moltra/Platform/Error.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace moltra {

// Which file a read saw: a replace refuses to swap out a file that is no longer the one read.
// The change time catches an edit that kept the size and set the modification time back: every
// write and every time change moves it, and nothing can set it.
struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNanoseconds = 0; // since the epoch
    qint64 changedNanoseconds = 0;  // since the epoch

    bool operator==(const FileIdentity&) const = default;
};

// Whole-file reads and writes that never leave a half-written file, never overwrite a file they
// were not asked to replace, and leave no staging file behind on any path. Every operation is
// synchronous and may run on any thread.
class FileSystem {
public:
    FileSystem() = delete;

    struct FailureCase {
        struct DestinationExists {
            QString path;
            bool operator==(const DestinationExists&) const = default;
        };
        // The file is not the one that was read: replaced, edited, or changed during the read.
        struct Changed {
            QString path;
            bool operator==(const Changed&) const = default;
        };
        struct NotRegularFile {
            QString path;
            bool operator==(const NotRegularFile&) const = default;
        };
        // A system call failed with `code` (an errno value). `path` names what the person knows:
        // the file read, the folder written into or the file replaced, never a staging file.
        struct System {
            QString path;
            int code = 0;
            bool operator==(const System&) const = default;
        };
        // A replace would leave the old bytes under the file's other names.
        struct HardLinked {
            QString path;
            bool operator==(const HardLinked&) const = default;
        };
        // A replace would overwrite a file whose permission bits keep this user from writing it.
        struct ReadOnly {
            QString path;
            bool operator==(const ReadOnly&) const = default;
        };
    };

    class Failure
        : public ErrorCases<Failure, FailureCase::DestinationExists, FailureCase::Changed, FailureCase::NotRegularFile,
                            FailureCase::System, FailureCase::HardLinked, FailureCase::ReadOnly>,
          public FailureCase {
    public:
        enum class Kind { destinationExists, changed, notRegularFile, system, hardLinked, readOnly };
        using ErrorCases::ErrorCases;
        // The platform's description of what went wrong, naming the file.
        QString localizedDescription() const override;
    };

    struct Contents {
        QByteArray bytes;
        FileIdentity identity;
    };

    // The whole file and the identity it had while it was read. Only regular files: a FIFO or a
    // device fails at once (opened without blocking) with notRegularFile; a file that changed
    // during the read fails with changed.
    static Contents readWhole(const QString& path);

    // Paths are QStrings whose bytes that are not UTF-8 ride as lone surrogates
    // (FileNames::nativePath); a path from a file URL comes from FileNames::localPath.

    // Writes `bytes` as a new file `name` in `directory` with permission bits `mode` and answers
    // its path. The bytes reach the disk before the name appears; an item already at the name
    // (even a dangling link) is never touched and gives destinationExists. Where the file system
    // has neither no-replace renames nor hard links, the target itself is created exclusively and
    // written, with a hidden record beside it until it is complete, so that a write a crash cut
    // short is removed by the next one into the folder.
    static QString createNew(const QString& directory, const QString& name, const QByteArray& bytes, quint32 mode);

    // Replaces the file at `path` (the file a link names, the link stays) with `bytes` in one
    // rename, keeping its permission bits, its group and, where allowed, its owner. Refuses with
    // changed when the file is no longer `identity`, hardLinked when it has other names (they
    // would keep the old bytes), readOnly when its permission bits do not let this user write it
    // (root counts as its owner).
    static void replace(const QString& path, const QByteArray& bytes, const FileIdentity& identity);

    // Removes what a crashed or killed write of ours left in `directory`: hidden staging files and
    // targets whose direct write never completed. Only files of this user, named as ours, older
    // than this process and not locked by a writer that is still running. Errors are ignored.
    // createNew, replace and uniqueName call it before they look at the folder.
    static void removeStaleStagingFiles(const QString& directory);

    // A directory only this user can enter: <temp>/moltra-<uid>, made 0700, used only while it is
    // a real directory (no link) owned by the user without group or other bits; otherwise a fresh
    // directory for this process.
    static QString privateTemporaryDirectory();

    // The path of `name` in `directory` if nothing is there (not even a dangling link), else the
    // first free "stem (n).ext" for n = 2...999, else "stem <UUID>.ext" without a check.
    static QString uniqueName(const QString& directory, const QString& name);

    // The permission bits of the file at `path`, or nothing when it cannot be examined.
    static std::optional<quint32> permissions(const QString& path);
    // The process's file mode creation mask.
    static quint32 currentUmask();
};

} // namespace moltra
