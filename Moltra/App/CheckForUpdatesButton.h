#pragma once

#include <QAction>

namespace moltra {

class UpdateController;

// The menu item "Check for Updates…": asks its controller to check, and is enabled exactly while
// the controller reports that a check can start, following each change at once.
class CheckForUpdatesButton : public QAction {
    Q_OBJECT

public:
    explicit CheckForUpdatesButton(UpdateController* updater, QObject* parent = nullptr);

    // The item for a menu, or null when the controller has no updater: an item greyed out for
    // good would offer what the build lacks.
    static CheckForUpdatesButton* makeIfAvailable(UpdateController* updater, QObject* parent = nullptr);
};

} // namespace moltra
