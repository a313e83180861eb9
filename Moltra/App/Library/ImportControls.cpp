#include "Moltra/App/Library/ImportControls.h"

#include "Moltra/App/AppModel.h"
#include "Moltra/App/OpenPanel.h"
#include "Moltra/Model/ContainerKind.h"
#include "Moltra/Platform/Localization.h"

#include <QMimeDatabase>
#include <QPointer>
#include <QRegularExpression>
#include <QWidget>
#include <algorithm>

namespace moltra::ImportControls {
namespace {

// The patterns a chooser's filter can hold: "*.ext" of letters, digits and a few marks. The
// database also has whole file names ("core") and patterns Qt's filter syntax cannot carry.
bool isExtensionPattern(const QString& pattern) {
    static const QRegularExpression shape(QStringLiteral("^\\*\\.[A-Za-z0-9_+~-]+$"));
    return shape.match(pattern).hasMatch();
}

// Patterns in order, each once, each also in upper case ("*.JPG" from a camera's card).
class Patterns {
public:
    void add(const QString& pattern) {
        if (!isExtensionPattern(pattern))
            return;
        for (const QString& form : {pattern.toLower(), pattern.toUpper()})
            if (!list_.contains(form))
                list_.append(form);
    }
    void add(const QStringList& patterns) {
        for (const QString& pattern : patterns)
            add(pattern);
    }
    void add(const Patterns& other) { add(other.list_); }
    bool isEmpty() const { return list_.isEmpty(); }
    QString filter(const QString& title) const { return title + QStringLiteral(" (") + list_.join(u' ') + u')'; }

private:
    QStringList list_;
};

Patterns typesUnder(const QMimeDatabase& types, QLatin1StringView prefix) {
    QList<QMimeType> matching;
    for (const QMimeType& type : types.allMimeTypes())
        if (type.name().startsWith(prefix))
            matching.append(type);
    // The database's order is a hash order: by name, so the list is the same every time.
    std::sort(matching.begin(), matching.end(),
              [](const QMimeType& a, const QMimeType& b) { return a.name() < b.name(); });
    Patterns patterns;
    for (const QMimeType& type : matching)
        patterns.add(type.globPatterns());
    return patterns;
}

Patterns rawPatterns() {
    QStringList extensions(ContainerKindDetection::rawExtensions().begin(),
                           ContainerKindDetection::rawExtensions().end());
    extensions.sort();
    Patterns patterns;
    for (const QString& extension : extensions)
        patterns.add(QStringLiteral("*.") + extension);
    return patterns;
}

QString allFiles() {
    return L10n::text(QStringLiteral("ui.openPanel.all"), QStringLiteral("All files")) + QStringLiteral(" (*)");
}

} // namespace

QStringList supportedNameFilters() {
    const QMimeDatabase types;
    const Patterns images = typesUnder(types, QLatin1StringView("image/"));
    const Patterns videos = typesUnder(types, QLatin1StringView("video/"));
    const Patterns raw = rawPatterns();
    const QMimeType pdf = types.mimeTypeForName(QStringLiteral("application/pdf"));

    Patterns supported;
    supported.add(images);
    supported.add(videos);
    supported.add(pdf.globPatterns());
    supported.add(raw);

    QStringList filters{supported.filter(
        L10n::text(QStringLiteral("ui.openPanel.supported"), QStringLiteral("Images, movies and PDFs")))};
    // One filter for one type, named as the database names it; a type it lacks, or holds as
    // another's alias (image/heic of image/heif in some versions), has none of its own.
    QStringList added;
    const auto addType = [&](const char* name) {
        const QMimeType type = types.mimeTypeForName(QLatin1StringView(name));
        Patterns patterns;
        patterns.add(type.globPatterns());
        if (!type.isValid() || patterns.isEmpty() || added.contains(type.name()))
            return;
        added.append(type.name());
        filters.append(patterns.filter(type.comment()));
    };
    for (const char* name :
         {"image/jpeg", "image/png", "image/tiff", "image/heic", "image/heif", "image/webp", "image/gif"})
        addType(name);
    // Camera RAW formats are many types; the one that stands for all of them names them.
    const QMimeType rawType = types.mimeTypeForName(QStringLiteral("image/x-dcraw"));
    filters.append(raw.filter(
        rawType.isValid() ? rawType.comment()
                          : L10n::text(QStringLiteral("ui.openPanel.raw"), QStringLiteral("Camera RAW images"))));
    for (const char* name : {"video/quicktime", "video/mp4"})
        addType(name);
    filters.append(videos.filter(L10n::text(QStringLiteral("ui.openPanel.movies"), QStringLiteral("All movies"))));
    filters.append(images.filter(L10n::text(QStringLiteral("ui.openPanel.images"), QStringLiteral("All images"))));
    addType("application/pdf");
    filters.append(allFiles());
    return filters;
}

QStringList photoNameFilters() {
    const QMimeDatabase types;
    Patterns photos = typesUnder(types, QLatin1StringView("image/"));
    photos.add(typesUnder(types, QLatin1StringView("video/")));
    photos.add(rawPatterns());
    return {
        photos.filter(L10n::text(QStringLiteral("ui.openPanel.photosAndVideos"), QStringLiteral("Photos and videos"))),
        allFiles()};
}

void presentOpenPanel(QWidget* parent, AppModel& model) {
    QPointer<AppModel> target(&model);
    OpenPanel::shared()->chooseFiles(parent ? parent->window() : nullptr, {QString(), supportedNameFilters()},
                                     [target](QList<QUrl> files) {
                                         if (target && !files.isEmpty())
                                             target->addFiles(files);
                                     });
}

QList<QUrl> localFiles(const QList<QUrl>& urls) {
    QList<QUrl> files;
    std::copy_if(urls.begin(), urls.end(), std::back_inserter(files),
                 [](const QUrl& url) { return url.isLocalFile(); });
    return files;
}

bool handleDroppedURLs(const QList<QUrl>& urls, AppModel& model) {
    const QList<QUrl> files = localFiles(urls);
    if (files.isEmpty())
        return false;
    model.addFiles(files);
    return true;
}

} // namespace moltra::ImportControls
