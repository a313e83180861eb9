#include "Moltra/Platform/FileNames.h"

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

} // namespace moltra::FileNames
