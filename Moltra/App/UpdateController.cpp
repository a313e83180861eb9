#include "Moltra/App/UpdateController.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

namespace moltra {

UpdateController::UpdateController(const SoftwareUpdater::Maker& maker, QObject* parent) : QObject(parent) {
    const bool start = !qEnvironmentVariableIsSet("XCTestConfigurationFilePath");
    if (maker)
        updater_ = maker(start);
    if (!updater_)
        return;
    // A report may still arrive after this controller is gone, so the handler holds it weakly.
    // One from another thread is handed to the GUI thread, where the flag lives.
    updater_->observeCanCheckForUpdates(
        [self = QPointer<UpdateController>(this), home = thread()](std::optional<bool> canCheck) {
            const bool value = canCheck.value_or(false);
            if (QThread::currentThread() == home) {
                if (self)
                    self->setCanCheckForUpdates(value);
                return;
            }
            if (QCoreApplication* application = QCoreApplication::instance())
                QMetaObject::invokeMethod(
                    application,
                    [self, value] {
                        if (self)
                            self->setCanCheckForUpdates(value);
                    },
                    Qt::QueuedConnection);
        });
}

UpdateController& UpdateController::shared() {
    static UpdateController* const controller = new UpdateController(&SoftwareUpdater::makeBuildUpdater);
    return *controller;
}

void UpdateController::checkForUpdates() {
    if (updater_)
        updater_->checkForUpdates();
}

void UpdateController::setCanCheckForUpdates(bool canCheck) {
    if (canCheckForUpdates_ == canCheck)
        return;
    canCheckForUpdates_ = canCheck;
    emit canCheckForUpdatesChanged();
}

} // namespace moltra
