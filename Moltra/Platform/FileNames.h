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

// A name that came from outside, made one safe path component: "/" and NUL become "_"; "", "."
// and ".." become "file".
QString safeComponent(const QString& name);
// The longest prefix of `text` that ends at a character (grapheme cluster) boundary and takes at
// most `maxBytes` bytes of UTF-8.
QString truncatedUTF8(const QString& text, qsizetype maxBytes);

} // namespace FileNames
} // namespace moltra
