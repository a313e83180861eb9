#include "Moltra/App/Components/NameLines.h"

#include <QTextBoundaryFinder>

namespace moltra {
namespace {

bool endsAfter(QChar c) { return c == u'_' || c == u'-' || c.isSpace(); }

} // namespace

bool isNameBreak(QStringView name, qsizetype position) {
    if (position <= 0 || position >= name.size())
        return false;
    // Not inside a run of separators ("a__b" breaks after the second underscore).
    if (endsAfter(name[position - 1]))
        return !endsAfter(name[position]);
    return name[position] == u'.' && name[position - 1] != u'.';
}

qsizetype nameLineLength(QStringView name, qsizetype start, const QFontMetricsF& metrics, qreal width) {
    const QStringView rest = name.sliced(start);
    if (rest.isEmpty() || metrics.horizontalAdvance(rest.toString()) <= width)
        return rest.size();
    // The ends of the characters (grapheme clusters) of the rest; the longest run that fits.
    QList<qsizetype> ends;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, rest.toString());
    for (qsizetype end = graphemes.toNextBoundary(); end > 0; end = graphemes.toNextBoundary())
        ends.append(end);
    qsizetype low = 0, high = ends.size() - 1; // ends[low] fits (at least one character is taken)
    while (low < high) {
        const qsizetype middle = (low + high + 1) / 2;
        if (metrics.horizontalAdvance(rest.first(ends[middle]).toString()) <= width)
            low = middle;
        else
            high = middle - 1;
    }
    const qsizetype fits = ends[low];
    // A space at the end takes no room: a break after it may stand one character further.
    qsizetype limit = fits;
    if (limit < rest.size() && rest[limit].isSpace())
        ++limit;
    for (qsizetype position = limit; position > 0; --position)
        if (isNameBreak(name, start + position))
            return position;
    return fits;
}

QStringList nameLines(const QString& name, const QFontMetricsF& metrics, qreal width, int maxLines) {
    QStringList lines;
    qsizetype start = 0;
    while (start < name.size() && lines.size() + 1 < maxLines) {
        const qsizetype length = nameLineLength(name, start, metrics, width);
        lines.append(name.mid(start, length));
        start += length;
    }
    if (start < name.size() || lines.isEmpty())
        lines.append(metrics.elidedText(name.mid(start), Qt::ElideMiddle, width));
    return lines;
}

} // namespace moltra
