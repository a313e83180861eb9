#pragma once

#include "Moltra/CleanFlow/CleanResultsView.h"
#include "Moltra/Pipeline/CleanRun.h"

#include <QPointer>
#include <QWidget>
#include <memory>

class QStackedWidget;

namespace moltra {

class AppModel;
class Announcer;
class CleanProgressView;
class ReviewRequester;

// The content of the dialog the shell shows while the route is `run`, over one run (the
// coordinator's active run, or its last one): the progress screen while the run goes, the results
// screen once it has finished, switched in place at that moment, when the summary is announced
// once. While the progress screen shows, Esc is Stop and the window's close button does nothing:
// the window stays until the run has ended and its results are read. The window takes the shown
// screen's title.
class CleanRunView : public QWidget {
    Q_OBJECT

public:
    // What the views ask of the desktop; each left empty takes the build's own.
    struct Services {
        std::shared_ptr<Announcer> announcer;
        std::shared_ptr<ReviewRequester> reviewRequester;
        CleanResultsView::Delay reviewDelay;
    };

    // `run` is never null.
    CleanRunView(AppModel& model, std::shared_ptr<CleanRun> run, QWidget* parent = nullptr);
    CleanRunView(AppModel& model, std::shared_ptr<CleanRun> run, Services services, QWidget* parent = nullptr);

    const std::shared_ptr<CleanRun>& run() const { return run_; }
    CleanProgressView* progressView() const { return progress_; }
    // Null until the run has finished.
    CleanResultsView* resultsView() const { return results_; }
    // Whether Esc and the close button may end the window: once the results show. Before, Esc
    // stops the run.
    bool isDismissible() const { return results_ != nullptr; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void runFinishedChanged();
    void showResults();
    void watchWindow();

    AppModel& model_;
    const std::shared_ptr<CleanRun> run_;
    Services services_;
    QStackedWidget* stack_ = nullptr;
    CleanProgressView* progress_ = nullptr;
    CleanResultsView* results_ = nullptr;
    bool announced_ = false;
    QPointer<QWidget> watchedWindow_;
};

} // namespace moltra
