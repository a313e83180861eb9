#pragma once

#include <QFontMetricsF>
#include <QStringList>
#include <QStringView>

namespace moltra {

// How a file name wraps: where a reader expects, at its separators, before breaking inside a word.
// A name may break after an underscore, a hyphen or a space, and before a dot (so that ".jpg"
// stays whole); only a word longer than the line breaks inside, between two characters.

// Whether a line of `name` may end before `position` (0 < position < the name's length).
bool isNameBreak(QStringView name, qsizetype position);

// How many code units of `name`, from `start`, go on a line `width` wide: all that are left when
// they fit; else up to the last break that fits; else as many characters as fit, at least one.
qsizetype nameLineLength(QStringView name, qsizetype start, const QFontMetricsF& metrics, qreal width);

// The name in lines `width` wide, at most `maxLines` of them: the last line allowed holds the
// rest of the name, shortened in its middle when it does not fit (its end, the extension, stays).
QStringList nameLines(const QString& name, const QFontMetricsF& metrics, qreal width, int maxLines);

} // namespace moltra
