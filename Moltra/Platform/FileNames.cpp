#include "Moltra/Platform/FileNames.h"

#include "Moltra/Platform/Unicode.h"

namespace moltra::FileNames {
namespace {

QString withoutTrailingSlashes(const QString& path) {
    qsizetype end = path.size();
    while (end > 1 && path.at(end - 1) == u'/')
        --end;
    return path.left(end);
}

} // namespace

QString lastPathComponent(const QString& path) {
    const QString trimmed = withoutTrailingSlashes(path);
    if (trimmed == QStringLiteral("/"))
        return trimmed;
    return trimmed.mid(trimmed.lastIndexOf(u'/') + 1);
}

QString pathExtension(const QString& name) {
    const QString component = lastPathComponent(name);
    const qsizetype dot = component.lastIndexOf(u'.');
    return dot <= 0 ? QString() : component.mid(dot + 1);
}

QString deletingPathExtension(const QString& name) {
    const QString trimmed = withoutTrailingSlashes(name);
    const QString component = lastPathComponent(trimmed);
    const qsizetype dot = component.lastIndexOf(u'.');
    if (dot <= 0)
        return trimmed;
    return trimmed.left(trimmed.size() - component.size() + dot);
}

QString safeComponent(const QString& name) {
    if (name.isEmpty() || name == u"." || name == u"..")
        return QStringLiteral("file");
    QString safe = name;
    safe.replace(u'/', u'_');
    safe.replace(QChar(0), u'_');
    return safe;
}

QString truncatedUTF8(const QString& text, qsizetype maxBytes) {
    if (text.toUtf8().size() <= maxBytes)
        return text;
    const QList<qsizetype> boundaries = Unicode::graphemeClusterBoundaries(text);
    qsizetype bytes = 0;
    qsizetype end = 0;
    for (qsizetype i = 1; i < boundaries.size(); ++i) {
        bytes += QStringView(text).mid(boundaries[i - 1], boundaries[i] - boundaries[i - 1]).toUtf8().size();
        if (bytes > maxBytes)
            break;
        end = boundaries[i];
    }
    return text.left(end);
}

} // namespace moltra::FileNames
