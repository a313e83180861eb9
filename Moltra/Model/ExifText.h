#pragma once

#include "Moltra/Platform/Limits.h"
#include "Moltra/Platform/Unicode.h"

#include <QByteArrayView>
#include <QString>

namespace moltra::ExifText {

struct Decoded {
    QString text;
    bool truncated = false; // bytes beyond the limit were not decoded
};

// The bytes as UTF-8 (each ill-formed sequence replaced by U+FFFD), with the characters of
// `set` and NUL trimmed at both ends. Only the first `maxBytes` bytes after the leading ASCII
// trim characters are decoded; a longer text is cut there, at a character boundary.
Decoded decodeTrimmed(QByteArrayView bytes, Unicode::TrimSet set, qsizetype maxBytes = limits::maxEXIFDisplayTextBytes);

// The text followed by the marker of a cut text.
QString withTruncationMark(const QString& text);

} // namespace moltra::ExifText
