#pragma once

#include "Moltra/Platform/SoftwareUpdater.h"

#include <QObject>
#include <memory>

namespace moltra {

// The application's one wrapper around the software updater: it makes the updater at launch,
// mirrors whether a check can start now, and forwards the user's request to check. Without an
// updater (this build) it still exists, `canCheckForUpdates` stays false and `hasUpdater()` is
// false, so no menu item is made for it. GUI thread only.
class UpdateController : public QObject {
    Q_OBJECT

public:
    // Makes the updater through `maker`, started unless the environment names an
    // "XCTestConfigurationFilePath" (a test host, whatever the value), and begins following its
    // flag: the first report is taken before the constructor returns.
    explicit UpdateController(const SoftwareUpdater::Maker& maker, QObject* parent = nullptr);

    // The process's controller over the build's updater, made on first use and never destroyed.
    static UpdateController& shared();

    bool hasUpdater() const { return updater_ != nullptr; }

    // Whether the updater reports that a check can start now; false without one. Tracked: a
    // report of the stored value notifies nobody.
    bool canCheckForUpdates() const { return canCheckForUpdates_; }

    // Asks the updater to check, whatever the flag says; nothing without an updater.
    void checkForUpdates();

signals:
    void canCheckForUpdatesChanged();

private:
    void setCanCheckForUpdates(bool canCheck);

    bool canCheckForUpdates_ = false;
    std::unique_ptr<SoftwareUpdater> updater_;
};

} // namespace moltra
