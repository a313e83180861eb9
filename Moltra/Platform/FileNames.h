#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace moltra {

// Splitting file names the way the desktop shows them: the extension is the text after the last
// dot of the last path component, and a leading dot (".profile") starts no extension.
namespace FileNames {

// The text after the last "/" once trailing slashes are dropped; "/" stays "/".
QString lastPathComponent(const QString& path);
// "IMG_0042.HEIC" gives "HEIC", "archive.tar.gz" "gz", "scan" and ".profile" nothing.
QString pathExtension(const QString& name);
// The name without its extension and the dot before it: "archive.tar.gz" gives "archive.tar".
QString deletingPathExtension(const QString& name);

// A name that came from outside, made one safe path component: "/" and NUL become "_"; "", "."
// and ".." become "file".
QString safeComponent(const QString& name);
// The longest prefix of `text` that ends at a character (grapheme cluster) boundary and takes at
// most `maxBytes` bytes of UTF-8.
QString truncatedUTF8(const QString& text, qsizetype maxBytes);

// Paths whose bytes are not UTF-8 (legal on Linux) survive the trip through QString and QUrl:
// each byte of an ill-formed sequence is held in a QString as the lone surrogate U+DC80-U+DCFF
// and in a file URL percent-encoded. QFile::encodeName, QUrl::toLocalFile and
// QUrl::fromLocalFile turn such a byte into U+FFFD, which names another file.

// The bytes a path names on disk: UTF-8, lone surrogates U+DC80-U+DCFF back to their byte.
QByteArray nativePath(const QString& path);
// The path for bytes read from the system (a directory entry, realpath): well-formed UTF-8
// decoded, every other byte kept as its lone surrogate. nativePath gives the bytes back.
QString fromNativePath(const QByteArray& bytes);
// The local path of a file URL with its bytes as the URL holds them; empty for any other URL.
QString localPath(const QUrl& url);
// The file URL of a local path; equal to QUrl::fromLocalFile for a path that is UTF-8.
QUrl fileURL(const QString& path);
// The path as a person reads it: each byte that is not UTF-8 shown as U+FFFD.
QString displayText(const QString& path);

} // namespace FileNames
} // namespace moltra
