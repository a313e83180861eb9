#pragma once

#include <QString>

// What the build was configured with (CMake): the values the about texts show.
namespace moltra::BuildConfiguration {

// The reverse-DNS application id ("org.moltra.Moltra"): the desktop entry's name without
// ".desktop", and the name the running instance owns on the session bus.
QString applicationID();
// The project version ("0.1"); the application version is set from it at start.
QString version();
// The build number a packager configured (MOLTRA_BUILD_NUMBER); empty when none was.
QString buildNumber();
// The mailbox users may write to for support (MOLTRA_SUPPORT_ADDRESS); empty when none was.
QString supportAddress();

} // namespace moltra::BuildConfiguration
