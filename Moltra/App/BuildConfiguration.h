#pragma once

#include <QString>

// What the build was configured with (CMake): the values the about texts show.
namespace moltra::BuildConfiguration {

// The project version ("0.1"); the application version is set from it at start.
QString version();
// The build number a packager configured (MOLTRA_BUILD_NUMBER); empty when none was.
QString buildNumber();
// The mailbox users may write to for support (MOLTRA_SUPPORT_ADDRESS); empty when none was.
QString supportAddress();

} // namespace moltra::BuildConfiguration
