#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

class QWidget;

namespace moltra {

class AppModel;

// The doors through which files come in that are not buttons: the file chooser of Add Files
// (the toolbar's, the sidebar's and the shell's menu item) and the main window's drop target.
// Neither filters duplicates nor reads a file: the model skips sources it holds and loads the rest.
namespace ImportControls {

// The chooser's name filters for Add Files, "Title (*.a *.b ...)" each: first every supported file
// ("Images, movies and PDFs": every image and video type the MIME database knows, PDF, and the
// camera RAW extensions), then JPEG, PNG, TIFF, HEIC, HEIF, WebP, GIF, camera RAW, QuickTime,
// MPEG-4, all movies, all images and PDF, each named as the database names it, then "All files".
// A pattern is given in lower and upper case: not every desktop's chooser ignores case.
QStringList supportedNameFilters();
// The chooser's name filters for the photo door: photos and videos, then all files.
QStringList photoNameFilters();

// Opens the file chooser over `parent` (its window), for existing files, several at once, and
// hands the chosen files to the model in the chooser's order; a cancelled chooser adds nothing.
// Returns at once.
void presentOpenPanel(QWidget* parent, AppModel& model);

// The local files among dropped URLs, in order: a web link (a browser's drop) is no file here.
QList<QUrl> localFiles(const QList<QUrl>& urls);
// Adds the local files among `urls` (folders and other non-images too: their items fail with the
// reason) and answers whether there was one, that is whether the drop is taken.
bool handleDroppedURLs(const QList<QUrl>& urls, AppModel& model);

} // namespace ImportControls
} // namespace moltra
