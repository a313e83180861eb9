/*
 * Writes cleaned bytes to the destination the user picked and reports where they landed. There are
 * two routes. The direct one, export_, chooses a free name and writes at once, or hands the bytes
 * to the photo library or to the replacement of the original. The two-step one, stage followed by
 * placeStaged, writes the bytes early and settles the final name later. Both build names with
 * outputName, and file system failures are turned into ExportError at the point of each call, so
 * callers get a sentence fit to show. No state is kept between calls except the StagedCopy the
 * caller holds.
 */
#include "Moltra/Pipeline/ExportService.h"

#include "Moltra/Pipeline/PhotoLibraryAccess.h"
#include "Moltra/Platform/FileNames.h"
#include "Moltra/Platform/Localization.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

namespace moltra {
namespace {

using ExportError = ExportService::ExportError;

// The longest file name most Linux file systems take, in bytes.
constexpr qsizetype maxNameBytes = 255;

// QString::size counts UTF-16 units while the name limit is in bytes: "é" is one unit but two
// bytes.
qsizetype utf8Size(const QString& text) { return text.toUtf8().size(); }

// The name the user knows the file by, before it is made safe; for a temporary copy that is the
// recorded original name, not the name of the copy on disk.
QString baseName(const MediaSource& source) {
    return std::visit(
        Overloaded{
            // From the path's own bytes, so that a name that is not UTF-8 keeps them.
            [](const MediaSource::File& file) { return FileNames::lastPathComponent(FileNames::localPath(file.url)); },
            [](const MediaSource::PhotoAsset& asset) { return asset.filename; },
            [](const MediaSource::TemporaryCopy& copy) { return copy.originalName; },
        },
        source.value());
}

// As cp does: a copy of a file takes its permission bits less the umask; anything else 0666
// less the umask.
quint32 copyMode(const MediaSource& source) {
    // With a umask of 022 a source that is no file gives 0644, and a file with mode 0600 stays
    // 0600. The mask 0777 drops the setuid, setgid and sticky bits, which a copy must not inherit.
    // Permissions that cannot be read count as 0666.
    quint32 bits = 0666;
    if (const auto* file = source.as<MediaSource::File>())
        bits = FileSystem::permissions(FileNames::localPath(file->url)).value_or(0666) & 0777;
    return bits & ~FileSystem::currentUmask();
}

// The folder of a file's path, string by string: QFileInfo would lose bytes that are not UTF-8.
QString parentPath(const QString& path) {
    // "/home/a.jpg" gives "/home", "/a.jpg" gives "/" because cutting at the slash would leave an
    // empty path, and a bare "a.jpg" gives "." for the current folder.
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/") : path.left(slash);
}

// The path of a chosen folder; a URL with another scheme than file has no local path to write to
// and is refused before anything is staged.
QString localFolder(const QUrl& url) {
    if (!url.isLocalFile())
        throw ExportError::noWritableLocation();
    return FileNames::localPath(url);
}

// Puts the copy into a shared folder under the private temporary directory, always with the suffix
// " (cleaned)", since this destination carries none of its own.
ExportPlacement exportToShareFolder(const SplicedBytes& bytes, const MediaSource& source) {
    // In a directory only this user can enter, so no other user can plant the folder or read it.
    QString folder;
    // Translates the failure to obtain the directory; stagedWrite below translates its own, so it
    // stays outside this block.
    try {
        folder = FileSystem::privateTemporaryDirectory() + QStringLiteral("/Moltra Shared");
    } catch (const FileSystem::Failure& failure) {
        throw ExportError::writeFailed(failure.localizedDescription());
    }
    // The result is ignored because mkdir also fails when the folder is left from an earlier
    // share. If the folder is really absent, the write below fails and reports it.
    QDir().mkdir(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QUrl target = ExportService::uniqueURL(FileNames::fileURL(folder),
                                                 ExportService::outputName(source, QStringLiteral(" (cleaned)")));
    // Owner read and write whatever the mode of the source, unlike the other new copies, which use
    // copyMode.
    ExportService::stagedWrite(bytes, target, 0600);
    return {target, std::nullopt, false};
}

} // namespace

// Each new-copy branch first picks a free name and then writes without overwriting. Another
// program may take the name between the two steps; the write then throws destinationExists instead
// of replacing that file.
ExportPlacement ExportService::export_(const SplicedBytes& bytes, const MediaSource& source, ContainerKind kind,
                                       const ExportDestination& destination,
                                       const std::optional<FileIdentity>& originalIdentity) {
    return std::visit(Overloaded{
                          [&](const ExportDestination::AlongsideOriginal& alongside) -> ExportPlacement {
                              // "Beside the original" has a meaning only for a source that is a
                              // local file; a photo asset or temporary copy has no folder of the
                              // user's to go back to.
                              const auto* file = source.as<MediaSource::File>();
                              if (!file || !file->url.isLocalFile())
                                  throw ExportError::noWritableLocation();
                              const QUrl directory = FileNames::fileURL(parentPath(FileNames::localPath(file->url)));
                              const QUrl target = uniqueURL(directory, outputName(source, alongside.suffix));
                              stagedWrite(bytes, target, copyMode(source));
                              return {target, std::nullopt, false};
                          },
                          [&](const ExportDestination::Folder& folder) -> ExportPlacement {
                              const QUrl target = uniqueURL(FileNames::fileURL(localFolder(folder.url)),
                                                            outputName(source, folder.suffix));
                              stagedWrite(bytes, target, copyMode(source));
                              return {target, std::nullopt, false};
                          },
                          [&](const ExportDestination::PhotoLibrary&) -> ExportPlacement {
                              // In the Pictures folder it is a copy like any other: a private original stays private.
                              const QString identifier =
                                  PhotoLibraryAccess::save(bytes, outputName(source, QStringLiteral(" (cleaned)")),
                                                           kind == ContainerKind::quickTime, copyMode(source));
                              // The library answers with an identifier rather than a path, so the
                              // placement has no url.
                              return {std::nullopt, identifier, false};
                          },
                          [&](const ExportDestination::ReplaceOriginal&) -> ExportPlacement {
                              const auto* file = source.as<MediaSource::File>();
                              if (!file || !file->url.isLocalFile())
                                  throw ExportError::replaceRefused(ExportError::Detail::replaceNeedsFile);
                              // Without the identity of the read there is no telling whether the file changed since.
                              if (!originalIdentity)
                                  throw ExportError::replaceRefused(ExportError::Detail::replaceChanged);
                              // The identity goes down to the file system call, which compares it
                              // as part of the replacement; a check made here would leave a gap
                              // before the swap.
                              replaceOriginal(file->url, bytes, *originalIdentity);
                              // The url is the original's own, and the flag tells the caller that
                              // no second file exists.
                              return {file->url, std::nullopt, true};
                          },
                          [&](const ExportDestination::ShareOnly&) { return exportToShareFolder(bytes, source); },
                      },
                      destination.value());
}

// Makes the same checks on source and folder as export_, so a destination that cannot work fails
// the same way on either route.
std::optional<ExportService::StagedCopy> ExportService::stage(const SplicedBytes& bytes, const MediaSource& source,
                                                              const ExportDestination& destination) {
    QString folder;
    QString name;
    if (const auto* alongside = destination.as<ExportDestination::AlongsideOriginal>()) {
        const auto* file = source.as<MediaSource::File>();
        if (!file || !file->url.isLocalFile())
            throw ExportError::noWritableLocation();
        folder = parentPath(FileNames::localPath(file->url));
        name = outputName(source, alongside->suffix);
    } else if (const auto* chosen = destination.as<ExportDestination::Folder>()) {
        folder = localFolder(chosen->url);
        name = outputName(source, chosen->suffix);
    } else {
        // These destinations have no folder to stage in; the caller has to use export_ for them.
        return std::nullopt;
    }
    try {
        // The name is stored without a number. One that is free now may be taken when this copy's
        // turn comes, for instance by another copy of the same batch, so numbering waits for
        // placeStaged.
        return StagedCopy{FileSystem::stageNew(folder, bytes, copyMode(source)), name};
    } catch (const FileSystem::Failure& failure) {
        throw ExportError::writeFailed(failure.localizedDescription());
    }
}

// Second half of the staged route: numbers the stored name against the folder as it is now and
// gives the staged file that name.
ExportPlacement ExportService::placeStaged(StagedCopy& copy) {
    const QString path = FileSystem::uniqueName(copy.file, copy.name);
    const QUrl target = FileNames::fileURL(path);
    try {
        FileSystem::placeStaged(copy.file, FileNames::lastPathComponent(path));
    } catch (const FileSystem::Failure& failure) {
        // The name was taken after uniqueName found it free. The copy is not placed, and the error
        // names the target that was in the way.
        if (failure.kind() == FileSystem::Failure::Kind::destinationExists)
            throw ExportError::destinationExists(target);
        throw ExportError::writeFailed(failure.localizedDescription());
    }
    return {target, std::nullopt, false};
}

// Builds the name before any numbering. "photo.jpg" with the suffix " (cleaned)" becomes "photo
// (cleaned).jpg"; the suffix goes before the extension so the file type stays recognizable.
QString ExportService::outputName(const MediaSource& source, const QString& suffix) {
    const QString name = FileNames::safeComponent(baseName(source));
    QString stem = FileNames::deletingPathExtension(name);
    QString extension = FileNames::pathExtension(name);
    // Room for the suffix, a number " (999)" and the extension; an extension too long to leave
    // any room goes back into the stem, where it is cut with it.
    const qsizetype fixed = utf8Size(suffix) + utf8Size(QStringLiteral(" (999)"));
    // For the suffix " (cleaned)", 10 bytes, and the number, 6 bytes, fixed is 16. The extension
    // "jpg" takes 4 more with its dot, so the stem may have 255 - 16 - 4 = 235 bytes.
    qsizetype room = maxNameBytes - fixed - (extension.isEmpty() ? 0 : 1 + utf8Size(extension));
    // With the same suffix this happens from an extension of 238 bytes on, where 255 - 16 - 239
    // leaves 0.
    if (room < 1 && !extension.isEmpty()) {
        stem = name;
        extension.clear();
        room = maxNameBytes - fixed;
    }
    // A very long suffix can make room negative, so it is raised to 0. The cut is measured in
    // UTF-8 bytes, like room itself.
    stem = FileNames::truncatedUTF8(stem, std::max<qsizetype>(room, 0));
    // Without an extension no dot is added, so "notes" does not end in a stray one.
    return extension.isEmpty() ? stem + suffix : stem + suffix + u'.' + extension;
}

// Only looks for a free name and reserves nothing, so the caller must still write in a way that
// refuses an existing file.
QUrl ExportService::uniqueURL(const QUrl& directory, const QString& name) {
    return FileNames::fileURL(FileSystem::uniqueName(FileNames::localPath(directory), name));
}

// The target is split into folder and name because createNew takes them apart.
void ExportService::stagedWrite(const SplicedBytes& bytes, const QUrl& target, quint32 mode) {
    const QString path = FileNames::localPath(target);
    try {
        FileSystem::createNew(parentPath(path), FileNames::lastPathComponent(path), bytes, mode);
    } catch (const FileSystem::Failure& failure) {
        // Kept apart from other failures so that the message can name the file in the way; this is
        // how a name lost after uniqueURL shows up.
        if (failure.kind() == FileSystem::Failure::Kind::destinationExists)
            throw ExportError::destinationExists(target);
        throw ExportError::writeFailed(failure.localizedDescription());
    }
}

void ExportService::replaceOriginal(const QUrl& original, const SplicedBytes& bytes, const FileIdentity& identity) {
    try {
        FileSystem::replace(FileNames::localPath(original), bytes, identity);
    } catch (const FileSystem::Failure& failure) {
        // The three kinds that describe the state of the original become refusals with advice of
        // their own. The rest, such as a failed write, keep the file system's description.
        switch (failure.kind()) {
        case FileSystem::Failure::Kind::changed:
            throw ExportError::replaceRefused(ExportError::Detail::replaceChanged);
        case FileSystem::Failure::Kind::hardLinked:
            throw ExportError::replaceRefused(ExportError::Detail::replaceHardLinked);
        case FileSystem::Failure::Kind::readOnly:
            throw ExportError::replaceRefused(ExportError::Detail::replaceReadOnly);
        default:
            throw ExportError::writeFailed(failure.localizedDescription());
        }
    }
}

// The result of unlink is dropped on purpose, so a file already gone is no error; a caller that
// must know whether it went cannot learn it here.
void ExportService::removeQuietly(const QUrl& url) { ::unlink(FileNames::nativePath(FileNames::localPath(url))); }

// The sentence is looked up here and stored as text, so the error keeps the language in use when
// it was raised.
ExportService::ExportError ExportService::ExportError::replaceRefused(Detail detail) {
    switch (detail) {
    case Detail::replaceChanged:
        return ExportError::ReplaceRefused{
            L10n::text(QStringLiteral("error.detail.replaceChanged"),
                       QStringLiteral("the original changed while it was being cleaned"))};
    case Detail::replaceHardLinked:
        return ExportError::ReplaceRefused{
            L10n::text(QStringLiteral("error.detail.replaceHardLinked"),
                       QStringLiteral("this file has other names (hard links) that would keep its metadata; save a "
                                      "copy instead"))};
    case Detail::replaceReadOnly:
        return ExportError::ReplaceRefused{
            L10n::text(QStringLiteral("error.detail.replaceReadOnly"),
                       QStringLiteral("the file is read-only; save a copy instead, or make it writable first"))};
    // Leaves the switch for the return below, which also gives the function a result on every
    // path.
    case Detail::replaceNeedsFile:
        break;
    }
    return ExportError::ReplaceRefused{
        L10n::text(QStringLiteral("error.detail.replaceNeedsFile"),
                   QStringLiteral("only files opened from disk can be replaced in place"))};
}

// The whole message, put together on request from the payload; each case of the error needs a
// branch here or the visit does not compile.
QString ExportService::ExportError::localizedDescription() const {
    return std::visit(
        Overloaded{
            [](const ExportError::DestinationExists& e) {
                // Shows the last path component, not the full path, in place of %@.
                return L10n::format(QStringLiteral("error.destinationExists"),
                                    QStringLiteral("A file named %@ already exists and Moltra would not overwrite it."),
                                    {e.target.fileName()});
            },
            [](const ExportError::WriteFailed& e) {
                // The detail is already a finished sentence, so it is appended as it stands. The
                // English prefix ends in a space, and a translation needs its own separator.
                return L10n::text(QStringLiteral("error.writeFailed"),
                                  QStringLiteral("The cleaned file could not be written: "))
                       + e.detail;
            },
            [](const ExportError::ReplaceRefused& e) {
                return L10n::text(QStringLiteral("error.replaceRefused"),
                                  QStringLiteral("Moltra would not replace the original: "))
                       + e.detail;
            },
            [](const ExportError::NoWritableLocation&) {
                return L10n::text(QStringLiteral("error.noWritableLocation"),
                                  QStringLiteral("Moltra could not work out where to save this file. Choose a folder "
                                                 "and try again."));
            },
        },
        payload());
}

} // namespace moltra
