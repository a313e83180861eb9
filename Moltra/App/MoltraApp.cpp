#include "Moltra/App/MoltraApp.h"

#include "Moltra/App/AboutBox.h"
#include "Moltra/App/AppModel.h"
#include "Moltra/App/BuildConfiguration.h"
#include "Moltra/App/ReviewPrompter.h"
#include "Moltra/App/RootView.h"
#include "Moltra/App/UpdateController.h"
#include "Moltra/Pipeline/CleanCoordinator.h"
#include "Moltra/Pipeline/ErrorBoundary.h"
#include "Moltra/Platform/ApplicationService.h"
#include "Moltra/Platform/FileNames.h"
#include "Moltra/Platform/Localization.h"
#include "Moltra/Platform/TerminationSignals.h"
#include "Moltra/Platform/ThreadBudget.h"

#include <QApplication>
#include <QDateTime>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace moltra {
namespace {

// The working directory as the bytes it has: relative file names are taken from there.
QString workingDirectory() {
    char buffer[PATH_MAX];
    return ::getcwd(buffer, sizeof buffer) ? FileNames::fromNativePath(QByteArray(buffer)) : QStringLiteral("/");
}

} // namespace

void MoltraApp::configure() {
    QApplication::setApplicationName(QStringLiteral("Moltra"));
    QApplication::setOrganizationName(QStringLiteral("Moltra"));
    QApplication::setApplicationVersion(BuildConfiguration::version());
    QGuiApplication::setDesktopFileName(BuildConfiguration::applicationID());
    QApplication::setWindowIcon(AboutBox::applicationIcon());
}

bool MoltraApp::reserveThreads() {
    const ThreadBudget::Reservation reserved = ThreadBudget::reserve();
    if (reserved.painting > 0)
        return true;
    const bool tooFew = reserved.startable < ThreadBudget::windowThreads;
    const QString reason =
        tooFew ? L10n::format(QStringLiteral("error.windowThreadsUnavailable"),
                              QStringLiteral("Moltra cannot show its window: it needs %1$lld more threads, and the "
                                             "system let it start %2$lld (a limit on this user's processes, or on "
                                             "memory)."),
                              {ThreadBudget::windowThreads, reserved.startable})
               : L10n::text(QStringLiteral("error.windowThreadLost"),
                            QStringLiteral("Moltra cannot show its window: a thread it needs could not start "
                                           "(another program of this user took it). Try again."));
    std::fprintf(stderr, "%s\n", reason.toLocal8Bit().constData());
    std::fflush(stderr);
    // Qt's pool holds a part no thread will run, and the application object would wait for it.
    if (!tooFew)
        std::_Exit(EXIT_FAILURE);
    return false;
}

std::unique_ptr<AppModel> MoltraApp::makeModel(std::shared_ptr<UserDefaults> defaults) {
    auto prompter =
        std::make_unique<ReviewPrompter>(std::move(defaults), [] { return QDateTime::currentDateTimeUtc(); });
    return std::make_unique<AppModel>(std::move(prompter));
}

std::unique_ptr<MoltraApp> MoltraApp::launch(const QList<QByteArray>& arguments, std::shared_ptr<UserDefaults> defaults,
                                             const QString& busAddress) {
    const QList<QUrl> files = ApplicationService::filesFromArguments(arguments, workingDirectory());
    std::unique_ptr<MoltraApp> app(new MoltraApp);
    app->service_ = std::make_unique<ApplicationService>(BuildConfiguration::applicationID(), busAddress);
    // Calls are served by the event loop, so none arrives before the window exists.
    MoltraApp* served = app.get();
    const ApplicationService::Start start =
        app->service_->start(files, [served](const QList<QUrl>& opened) { served->open(opened); });
    if (start == ApplicationService::Start::handedOver)
        return nullptr;

    // Leaving the event loop, however that happens (the window closed, SIGTERM at logout), stops
    // the runs between files and removes the copies they wrote ahead.
    CleanCoordinator::endEveryRunOnQuit();
    TerminationSignals::quitOnTermination();
    app->model_ = makeModel(defaults);
    // Made at launch, before any window: a build with an updater starts it here.
    UpdateController::shared();
    app->window_ = std::make_unique<RootView>(*app->model_, std::move(defaults));
    app->window_->showRestored();
    app->model_->addFiles(files);
    return app;
}

MoltraApp::~MoltraApp() {
    // The window goes before the model it shows, and nobody is served once either is gone.
    service_.reset();
    window_.reset();
}

void MoltraApp::open(const QList<QUrl>& files) {
    if (!model_ || !window_)
        return;
    guarded(
        [&] {
            model_->addFiles(files);
            window_->bringToFront();
        },
        [](const ErrorReport&) {});
}

} // namespace moltra
