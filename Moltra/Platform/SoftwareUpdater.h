#pragma once

#include <functional>
#include <memory>
#include <optional>

namespace moltra {

// A software updater: something that can look for a newer Moltra, say whether a check can start
// now, and start one. This build has none: on Linux the distribution's package manager updates
// Moltra, and nothing in Moltra may reach the network. The interface stays so that a build that
// ships an updater plugs it in at one place (`makeBuildUpdater`), and tests drive the controller
// with a fake.
class SoftwareUpdater {
public:
    // One report of whether a check can start now; no value when the report carried none.
    using CanCheckHandler = std::function<void(std::optional<bool> canCheck)>;
    // Makes an updater that is started, or only created, as asked; null when there is none.
    using Maker = std::function<std::unique_ptr<SoftwareUpdater>(bool start)>;

    virtual ~SoftwareUpdater() = default;

    // Hands every report of the can-check flag to `handler`: the current value at once, before
    // this returns, then each change, on the GUI thread, until the updater is destroyed. One
    // handler at a time; a second call replaces the first.
    virtual void observeCanCheckForUpdates(CanCheckHandler handler) = 0;

    // Starts a check whatever the flag says; everything the check then shows or does is the
    // updater's.
    virtual void checkForUpdates() = 0;

    // The updater this build ships: none.
    static std::unique_ptr<SoftwareUpdater> makeBuildUpdater(bool start);
};

} // namespace moltra
