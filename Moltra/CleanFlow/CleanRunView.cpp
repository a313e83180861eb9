/*
 * Shows one run through a stack that holds the progress screen or the results screen. The
 * constructor picks the first screen from the run's state, and showResults() is the one-way step
 * to the results. After that, a set results_ blocks a second switch and makes the event filter let
 * everything through. The filter sits on the window that holds the view, so watchWindow() runs
 * again whenever that window may have changed.
 */
#include "Moltra/CleanFlow/CleanRunView.h"

#include "Moltra/App/Announcer.h"
#include "Moltra/CleanFlow/CleanProgressView.h"
#include "Moltra/CleanFlow/SheetContent.h"
#include "Moltra/CleanFlow/SummaryHeader.h"
#include "Moltra/Platform/ReviewRequester.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace moltra {

CleanRunView::CleanRunView(AppModel& model, std::shared_ptr<CleanRun> run, QWidget* parent)
    : CleanRunView(model, std::move(run), Services{}, parent) {}

CleanRunView::CleanRunView(AppModel& model, std::shared_ptr<CleanRun> run, Services services, QWidget* parent)
    : QWidget(parent), model_(model), run_(std::move(run)), services_(std::move(services)) {
    // Filled in before the screens are built: for a finished run, showResults() runs inside this
    // constructor and passes the requester on.
    if (!services_.announcer)
        services_.announcer = Announcer::makeDefault();
    if (!services_.reviewRequester)
        services_.reviewRequester = ReviewRequester::makeBuildRequester();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget;
    layout->addWidget(stack_);
    if (run_->isFinished()) {
        // Finished before it was shown: straight to the results, and nothing to announce.
        announced_ = true;
        showResults();
    } else {
        progress_ = new CleanProgressView(model_, run_);
        stack_->addWidget(progress_);
        setWindowTitle(progress_->windowTitle());
        connect(run_.get(), &CleanRun::isFinishedChanged, this, &CleanRunView::runFinishedChanged);
    }
    watchWindow();
}

void CleanRunView::runFinishedChanged() {
    // A repeated signal finds results_ set and leaves, so the results screen is built once.
    if (!run_->isFinished() || results_)
        return;
    showResults();
    if (!announced_) {
        announced_ = true;
        // Comes after showResults(), because the announcement is tied to a label that the results
        // screen owns.
        services_.announcer->announce(run_->summary(), results_->summaryHeader()->summaryLabel());
    }
}

void CleanRunView::showResults() {
    results_ = new CleanResultsView(model_, run_, services_.reviewRequester, services_.reviewDelay);
    stack_->addWidget(results_);
    stack_->setCurrentWidget(results_);
    if (progress_) {
        // The progress screen held the focus (Stop): it goes with the screen.
        stack_->removeWidget(progress_);
        // Deleted from the event loop, so the screen is still alive if one of its own handlers led
        // here.
        progress_->deleteLater();
        progress_ = nullptr;
    }
    setWindowTitle(results_->windowTitle());
    showTitleInWindow(this);
    renewDefaultButton(results_->doneButton());
}

void CleanRunView::watchWindow() {
    QWidget* window = this->window();
    if (window == watchedWindow_)
        return;
    // The pointer clears itself when the old window is destroyed, so the filter is removed from a
    // living window or not at all.
    if (watchedWindow_)
        watchedWindow_->removeEventFilter(this);
    watchedWindow_ = window;
    window->installEventFilter(this);
    showTitleInWindow(this);
}

bool CleanRunView::event(QEvent* event) {
    // ParentChange reports only this widget's own move; Show catches the case where an ancestor
    // was moved to another window.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        watchWindow();
    return QWidget::event(event);
}

bool CleanRunView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watchedWindow_ && !isDismissible()) {
        // A dialog rejects itself on Esc in its own key handling, which this filter comes before:
        // here Esc is Stop.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Cancel)) {
            if (progress_)
                progress_->stop();
            return true;
        }
        // The window manager's close button; a close the program asks for (quitting) still closes.
        if (event->type() == QEvent::Close && event->spontaneous()) {
            // Both steps are needed: ignore() tells Qt that the close was refused, and returning
            // true keeps the window from handling the event.
            event->ignore();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace moltra
