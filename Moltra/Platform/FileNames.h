#pragma once

#include <QString>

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

} // namespace FileNames
} // namespace moltra
