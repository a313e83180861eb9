#pragma once

#include <QUrl>

namespace moltra::ExternalLinks {

// Hands a link (a web page, a "mailto:" address, a "geo:" place) to the program the desktop
// chose for it. True when a handler took it; false when none is set up for the scheme.
// GUI thread only. Tests record the links instead (ExternalLinksTesting.h).
bool open(const QUrl& url);

} // namespace moltra::ExternalLinks
