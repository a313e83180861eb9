/*
 * Ties a menu action to the update controller: the controller's report decides whether it is
 * enabled, and triggering it starts a check. makeIfAvailable returns null when there is no
 * updater, so its caller must test the result.
 */
#include "Moltra/App/CheckForUpdatesButton.h"

#include "Moltra/App/UpdateController.h"
#include "Moltra/Platform/Localization.h"

namespace moltra {

CheckForUpdatesButton::CheckForUpdatesButton(UpdateController* updater, QObject* parent)
    : QAction(L10n::text(QStringLiteral("ui.menu.checkForUpdates"), QStringLiteral("Check for Updates…")), parent) {
    setObjectName(QStringLiteral("check-for-updates"));
    // The signal below reports changes only, so the starting state is read here.
    setEnabled(updater->canCheckForUpdates());
    connect(updater, &UpdateController::canCheckForUpdatesChanged, this,
            [this, updater] { setEnabled(updater->canCheckForUpdates()); });
    connect(this, &QAction::triggered, updater, &UpdateController::checkForUpdates);
}

CheckForUpdatesButton* CheckForUpdatesButton::makeIfAvailable(UpdateController* updater, QObject* parent) {
    return updater->hasUpdater() ? new CheckForUpdatesButton(updater, parent) : nullptr;
}

} // namespace moltra
