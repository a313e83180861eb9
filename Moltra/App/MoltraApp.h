#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <memory>

namespace moltra {

class AppModel;
class ApplicationService;
class RootView;
class UserDefaults;

// The application: its identity for the desktop, the one model, the one window, and the one
// instance of the user's session. A launch that finds Moltra running hands its files to it and
// ends; otherwise it serves later launches, whose files become items of this window's model and
// bring the window to the front. Files are the only thing read from the command line. GUI thread.
class MoltraApp {
public:
    // Application name and organisation ("Moltra"), version, desktop file name (the application
    // id, so the desktop matches the window to its entry and icon) and window icon.
    static void configure();

    // Right after the application object, before anything paints: counts the threads the process
    // can still start and starts the window's while it can (ThreadBudget::reserve). False when not
    // even those can start, the reason written to standard error: the program then ends with an
    // error rather than show a window that would wait for ever.
    static bool reserveThreads();

    // The model with a review prompter over `defaults` (the lifetime count read from them, 0
    // without one) and the system clock.
    static std::unique_ptr<AppModel> makeModel(std::shared_ptr<UserDefaults> defaults);

    // Launches with the command line's arguments (the program and what Qt took left out): null
    // when a running instance took the files; otherwise the shown window, its model holding the
    // files. `busAddress` names a bus to use instead of the session bus (tests).
    static std::unique_ptr<MoltraApp> launch(const QList<QByteArray>& arguments, std::shared_ptr<UserDefaults> defaults,
                                             const QString& busAddress = {});

    ~MoltraApp();
    MoltraApp(const MoltraApp&) = delete;
    MoltraApp& operator=(const MoltraApp&) = delete;

    AppModel& model() const { return *model_; }
    RootView& window() const { return *window_; }

private:
    MoltraApp() = default;
    void open(const QList<QUrl>& files);

    std::unique_ptr<ApplicationService> service_;
    std::unique_ptr<AppModel> model_;
    std::unique_ptr<RootView> window_;
};

} // namespace moltra
