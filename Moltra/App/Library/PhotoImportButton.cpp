#include "Moltra/App/Library/PhotoImportButton.h"

#include "Moltra/App/AppModel.h"
#include "Moltra/App/Components/PlainText.h"
#include "Moltra/App/Components/Symbols.h"
#include "Moltra/App/Library/ImportControls.h"
#include "Moltra/App/OpenPanel.h"
#include "Moltra/Pipeline/ErrorBoundary.h"
#include "Moltra/Pipeline/PhotoLibraryAccess.h"
#include "Moltra/Platform/FileNames.h"
#include "Moltra/Platform/FileSystem.h"
#include "Moltra/Platform/Localization.h"

#include <QCoro/QCoroFuture>
#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QStandardPaths>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

namespace moltra {
namespace {

// What the library knows of a picked identifier.
struct Lookup {
    bool found = false;
    bool isVideo = false;
    std::optional<QString> filename; // the original resource's name, when it has one
};

// On a worker thread: the library decides what it holds, links out of its folders included.
Lookup lookUp(const QString& identifier) {
    Lookup lookup;
    const std::optional<PhotoLibrary::Asset> asset = PhotoLibrary::shared()->fetchAsset(identifier);
    if (!asset)
        return lookup;
    lookup.found = true;
    lookup.isVideo = asset->isVideo;
    if (const std::optional<PhotoLibrary::Resource> resource = PhotoLibraryAccess::originalResource(*asset))
        lookup.filename = resource->originalFilename;
    return lookup;
}

// On a worker thread: the item's bytes in a new file only this user can read, or nothing when the
// item has no bytes to give. A write that fails leaves no file, and its item fails when it loads.
std::optional<MediaSource> temporaryCopy(const PhotoImportButton::PickedItem::DataLoader& load) {
    std::optional<QByteArray> bytes;
    try {
        bytes = load ? load() : std::nullopt;
    } catch (...) {
        // The picker's own failure, whatever its type: the item is skipped, as when it gives nothing.
        return std::nullopt;
    }
    if (!bytes)
        return std::nullopt;
    const QString name =
        QStringLiteral("moltra-import-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    QString directory;
    try {
        directory = FileSystem::privateTemporaryDirectory();
        FileSystem::createNew(directory, name, *bytes, 0600);
    } catch (const Error& error) {
        qWarning().noquote() << "A picked item could not be copied:" << error.localizedDescription();
        if (directory.isEmpty())
            directory = QDir::tempPath();
    }
    return MediaSource::temporaryCopy(FileNames::fileURL(directory + u'/' + name), name);
}

void logImportFailure(const ErrorReport& report) {
    qWarning().noquote() << "A photo import stopped early:" << report.message << report.detail;
}

// The import of one confirmed pick. Parameters by value and the objects as QPointers: the window
// may close while it waits.
QCoro::Task<> importPicked(QPointer<PhotoImportButton> button, QPointer<AppModel> model,
                           QList<PhotoImportButton::PickedItem> items) {
    // Its answer is not consulted: an item the library will not give fails when it loads.
    QFuture<PhotoLibrary::AuthorizationStatus> authorization =
        QtConcurrent::run(&PhotoLibraryAccess::requestReadAuthorization);
    co_await authorization;

    QList<MediaSource> sources;
    for (const PhotoImportButton::PickedItem& item : items) {
        if (item.localIdentifier) {
            const QString identifier = *item.localIdentifier;
            QFuture<Lookup> lookingUp = QtConcurrent::run(&lookUp, identifier);
            const Lookup lookup = co_await lookingUp;
            if (!lookup.found && item.file) {
                sources.append(MediaSource::file(*item.file));
                continue;
            }
            const QString filename = lookup.filename.value_or(PhotoImportButton::unnamedPhotoName(sources.size()));
            sources.append(MediaSource::photoAsset(identifier, filename, lookup.found && lookup.isVideo));
        } else {
            QFuture<std::optional<MediaSource>> copying = QtConcurrent::run(&temporaryCopy, item.load);
            if (std::optional<MediaSource> source = co_await copying)
                sources.append(*source);
        }
    }

    if (model)
        model->addSources(sources);
    if (button)
        button->setSelection({});
}

} // namespace

PhotoImportButton::PickedItem PhotoImportButton::PickedItem::libraryItem(QString localIdentifier) {
    return {std::move(localIdentifier), std::nullopt, {}};
}

PhotoImportButton::PickedItem PhotoImportButton::PickedItem::chosenFile(const QUrl& url) {
    return {FileNames::localPath(url), url, {}};
}

PhotoImportButton::PickedItem PhotoImportButton::PickedItem::data(DataLoader load) {
    return {std::nullopt, std::nullopt, std::move(load)};
}

PhotoImportButton::PhotoImportButton(AppModel& model, const QString& label, QWidget* parent)
    : QToolButton(parent), model_(&model) {
    setObjectName(QStringLiteral("add-photos"));
    setIcon(Symbols::icon(QStringLiteral("photo.on.rectangle.angled")));
    setFocusPolicy(Qt::TabFocus);
    setLabel(label);
    retranslate();
    connect(this, &QToolButton::clicked, this, &PhotoImportButton::pick);
}

void PhotoImportButton::setLabel(const QString& label) {
    setText(label);
    setAccessibleName(label);
}

void PhotoImportButton::setSelection(QList<PickedItem> selection) {
    selection_ = std::move(selection);
    emit selectionChanged();
    if (selection_.isEmpty() || !model_)
        return;
    guardedTask(importPicked(this, model_, selection_), &logImportFailure);
}

void PhotoImportButton::pick() {
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    QPointer<PhotoImportButton> self(this);
    OpenPanel::shared()->chooseFiles(window(), {pictures, ImportControls::photoNameFilters()},
                                     [self](QList<QUrl> files) {
                                         if (!self || files.isEmpty())
                                             return;
                                         QList<PickedItem> picked;
                                         for (const QUrl& file : files)
                                             picked.append(PickedItem::chosenFile(file));
                                         self->setSelection(std::move(picked));
                                     });
}

QString PhotoImportButton::unnamedPhotoName(qint64 collected) {
    return L10n::format(QStringLiteral("ui.import.unnamedPhoto"), QStringLiteral("Photo %lld"), {collected + 1});
}

void PhotoImportButton::retranslate() {
    setPlainToolTip(this,
                    L10n::text(QStringLiteral("ui.import.photosHint"), QStringLiteral("Opens your Pictures folder")));
}

void PhotoImportButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QToolButton::changeEvent(event);
}

} // namespace moltra
