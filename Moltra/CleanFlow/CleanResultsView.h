#pragma once

#include "Moltra/Pipeline/CleanRun.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;

namespace moltra {

class AppModel;
class OutcomeListModel;
class OutcomeListView;
class ReviewRequester;
class SummaryHeader;

// The finished run: the summary header, "Needs your attention" (skipped, failed and cancelled
// files) and "Done" (cleaned and already clean files), each left out when empty, rows with their
// reasons and copy controls, and Done; the header scrolls with the rows, which are painted, so a
// run of ten thousand files shows as soon as one of ten. A run that stopped before its last file
// offers to select the files it never reached (those still in the list) and closes, so that they
// can be cleaned another time. Tab goes from the summary (and that selection) to the list, one
// stop however long it is, and on to Done. Shown, it starts the review task once (see
// reviewPromptTask); Done, or the screen going away, ends that task's wait.
class CleanResultsView : public QWidget {
    Q_OBJECT

public:
    // Waits the given time; the review task's pause. Tests pass one that returns at once.
    using Delay = std::function<QCoro::Task<>(std::chrono::milliseconds)>;
    static constexpr std::chrono::milliseconds reviewPause{1200};

    static QList<KelvoOutcome> problemOutcomes(const QList<KelvoOutcome>& outcomes);
    static QList<KelvoOutcome> doneOutcomes(const QList<KelvoOutcome>& outcomes);
    // The items the run never reached that the model still holds.
    static QSet<QUuid> notReachedItems(const AppModel& model, const CleanRun& run);

    // Records the run with the model's review prompter the first time a results screen shows it
    // in this process (a results screen shown again for the run, when the route comes back to
    // it, would count its files again); then, where the requester is available and the prompter
    // agrees, pauses, and unless `cancelled` was set meanwhile, stores the prompter's now() under
    // "reviewLastAskedAt" and then requests the review. An unavailable requester asks nothing and
    // stores nothing. Never throws.
    static QCoro::Task<> reviewPromptTask(QPointer<AppModel> model, std::shared_ptr<CleanRun> run,
                                          std::shared_ptr<ReviewRequester> requester, Delay delay,
                                          std::shared_ptr<const bool> cancelled);
    // A QTimer awaited: the real pause.
    static QCoro::Task<> timerDelay(std::chrono::milliseconds duration);

    CleanResultsView(AppModel& model, std::shared_ptr<CleanRun> run, std::shared_ptr<ReviewRequester> requester,
                     Delay delay, QWidget* parent = nullptr);
    ~CleanResultsView() override;

    SummaryHeader* summaryHeader() const { return header_; }
    QPushButton* doneButton() const { return done_; }
    // The sections and their rows, under the summary header.
    OutcomeListView* list() const { return list_; }
    OutcomeListModel* outcomes() const { return outcomes_; }

protected:
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void retranslate();
    void selectNotReached();
    void finish();

    AppModel& model_;
    const std::shared_ptr<CleanRun> run_;
    std::shared_ptr<ReviewRequester> requester_;
    Delay delay_;
    std::shared_ptr<bool> reviewCancelled_;
    bool reviewStarted_ = false;
    QLabel* heading_ = nullptr;
    SummaryHeader* header_ = nullptr;
    OutcomeListModel* outcomes_ = nullptr;
    OutcomeListView* list_ = nullptr;
    QPushButton* done_ = nullptr;
};

} // namespace moltra
