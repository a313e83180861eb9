#pragma once

#include "Moltra/Platform/Error.h"
#include "Moltra/Platform/FileIdentity.h"
#include "Moltra/Platform/MappedBytes.h"
#include "Moltra/Platform/SplicedBytes.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace moltra {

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
        // A folder where a file was expected: Moltra takes files, not folders.
        struct Folder {
            QString path;
            bool operator==(const Folder&) const = default;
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
                            FailureCase::Folder, FailureCase::System, FailureCase::HardLinked, FailureCase::ReadOnly>,
          public FailureCase {
    public:
        enum class Kind { destinationExists, changed, notRegularFile, folder, system, hardLinked, readOnly };
        using ErrorCases::ErrorCases;
        // The platform's description of what went wrong, naming the file.
        QString localizedDescription() const override;
    };

    struct Contents {
        QByteArray bytes;
        FileIdentity identity;
        // Set when `bytes` is a view of the file mapped into memory: it stays valid while this lives.
        std::shared_ptr<const MappedBytes> mapping;
    };

    // The first bytes of a file (up to this many) that readWhole shows to its `mapsWhen`.
    static constexpr qsizetype headBytes = 64;

    // The whole file and the identity it had while it was read. Only regular files: a folder
    // fails with folder, a FIFO or a device at once (opened without blocking) with
    // notRegularFile; a file that changed
    // during the read fails with changed. When `mapsWhen` answers true for the file's first bytes
    // the file is mapped rather than read, so that only the pages a parser touches take memory
    // (a movie's header, not its media); a mapped file that changes afterwards is caught by the
    // identity checks of the writes that copy from it.
    static Contents readWhole(const QString& path, const std::function<bool(QByteArrayView head)>& mapsWhen = {});

    // Paths are QStrings whose bytes that are not UTF-8 ride as lone surrogates
    // (FileNames::nativePath); a path from a file URL comes from FileNames::localPath.

    // Writes `contents` as a new file `name` in `directory` with permission bits `mode` and answers
    // its path. The bytes reach the disk before the name appears; an item already at the name
    // (even a dangling link) is never touched and gives destinationExists. Where the file system
    // has neither no-replace renames nor hard links, the target itself is created exclusively and
    // written, with a hidden record beside it until it is complete, so that a write a crash cut
    // short is removed by the next one into the folder. Ranges of a source file are copied file
    // to file (copy_file_range, which shares extents where the file system can, else a
    // read-write loop); a source file that is no longer its origin's identity, before or after
    // the copy, fails with changed naming it.
    static QString createNew(const QString& directory, const QString& name, const SplicedBytes& contents, quint32 mode);

    // createNew in steps, so that the writing of many new files can happen at once, ahead of the
    // order in which they get their names, and their flushes together: a file staged in a folder
    // is written and given its bits under a hidden name (locked while this lives, so a cleanup of
    // stale staging files leaves it alone), flushed to disk with others by flushStaged, and named
    // by placeStaged, which flushes it first if nothing did. One that goes unplaced is removed.
    // Where the file system has neither no-replace renames nor hard links, nothing is written
    // ahead: placeStaged writes the target directly, as createNew does, from the contents kept
    // in memory until then.
    class StagedFile {
    public:
        StagedFile(StagedFile&&) noexcept;
        StagedFile& operator=(StagedFile&&) noexcept;
        ~StagedFile();
        const QString& directory() const;
        // The bytes kept in memory until it is named: those of a direct write.
        qint64 heldBytes() const;

    private:
        friend class FileSystem;
        struct Private;
        explicit StagedFile(std::unique_ptr<Private> d);
        std::unique_ptr<Private> d;
    };
    // Fails as createNew fails, naming the folder. Made for staging many files into one folder:
    // the folder is cleared of what crashed writes left at most once a second, and a file system
    // seen to rename without replacing is not asked again.
    static StagedFile stageNew(const QString& directory, const SplicedBytes& contents, quint32 mode);
    // Flushes the bytes of staged files to disk now, together: on a file system that holds more
    // than one of them, one flush of all that was written there (syncfs), which on ext4 costs
    // about what one file's does, rather than a wait for each; where that reports a failure, and
    // for a file alone on its file system, each file's own flush, which tells which failed. A
    // failure is kept, and given by placeStaged.
    static void flushStaged(const QList<StagedFile*>& files);
    // Gives a staged file the name `name` in its folder and answers its path; never replaces
    // anything (destinationExists). The name is durable only once the folder is flushed
    // (flushDirectory): between the two, a crash may lose it, never leave a half-written file.
    static QString placeStaged(StagedFile& staged, const QString& name);
    // Flushes a folder's names to disk. A name in place cannot be taken back, so errors are ignored.
    static void flushDirectory(const QString& directory);

    // Replaces the file at `path` (the file a link names, the link stays) with `contents` in one
    // rename, keeping its permission bits, its group and, where allowed, its owner. Refuses with
    // changed when the file is no longer `identity`, hardLinked when it has other names (they
    // would keep the old bytes), readOnly when its permission bits do not let this user write it
    // (root counts as its owner). Ranges of a source file are copied as createNew copies them.
    static void replace(const QString& path, const SplicedBytes& contents, const FileIdentity& identity);

    // For a process that ends: removes every hidden file of this process's writes now (staging
    // files not named yet; a direct write's record with its incomplete target), and fails every
    // write that would make one from then on. A write being named at that moment either is
    // complete under its name or leaves nothing. Also done at exit, however the process exits.
    static void removeStagingFilesForExit();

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
    // The same in a staged file's folder, which was cleared when the file was staged.
    static QString uniqueName(const StagedFile& staged, const QString& name);

    // The permission bits of the file at `path`, or nothing when it cannot be examined.
    static std::optional<quint32> permissions(const QString& path);
    // The identity of the file at `path` (the file a link names), as readWhole gives it, or nothing
    // when it cannot be examined.
    static std::optional<FileIdentity> identity(const QString& path);
    // The process's file mode creation mask.
    static quint32 currentUmask();

private:
    static QString freeName(const QString& directory, const QString& name);
    // `ofMany`: one of many staged into the folder, which need not each clear it or ask how it
    // places files.
    static StagedFile stage(const QString& directory, const SplicedBytes& contents, quint32 mode, bool ofMany);
};

} // namespace moltra
