/*
 * Turns camera RAW bytes that do not open as an image into an error with a localized message.
 */
#include "Moltra/Pipeline/CameraFile.h"

#include "Moltra/Platform/ImageSource.h"
#include "Moltra/Platform/Localization.h"

namespace moltra {

QString CameraFile::UnreadableError::localizedDescription() const {
    return L10n::text(QStringLiteral("error.cameraFileUnreadable"),
                      QStringLiteral("This camera file could not be read: its structure is damaged or of a kind "
                                     "Moltra does not know."));
}

void CameraFile::requireReadable(const QByteArray& bytes) {
    // Bytes that open pass even when no pixel size was found, and skippedRAW then still reports
    // the file as skipped.
    if (!ImageSource(bytes).isValid())
        throw UnreadableError(UnreadableError::Unreadable{});
}

} // namespace moltra
