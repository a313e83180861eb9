/*
 * Shows what a run did and, after a pause, may ask for a review. The list and its summary header
 * read the same shared run, while the model supplies the items that can still be selected for
 * another clean. The first showing starts a review coroutine that can outlive the view, so the two
 * share a cancel flag: finishing, hiding or destroying the view sets it, and nothing here clears
 * it again. Closing goes through finish(), which allows for the view being deleted while it runs.
 */
#include "Moltra/CleanFlow/CleanResultsView.h"

#include "Moltra/App/AppModel.h"
#include "Moltra/App/Components/PlainText.h"
#include "Moltra/App/Components/Theme.h"
#include "Moltra/CleanFlow/OutcomeListModel.h"
#include "Moltra/CleanFlow/OutcomeListView.h"
#include "Moltra/CleanFlow/SheetContent.h"
#include "Moltra/CleanFlow/SummaryHeader.h"
#include "Moltra/Platform/Localization.h"
#include "Moltra/Platform/ReviewRequester.h"

#include <QCoro/QCoroTimer>
#include <QEvent>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

namespace moltra {
namespace {

using Kind = KelvoOutcome::Status::Kind;

// Keeps the run's order among the chosen outcomes; an outcome whose kind is not listed is left
// out.
QList<KelvoOutcome> outcomesOf(const QList<KelvoOutcome>& outcomes, std::initializer_list<Kind> kinds) {
    QList<KelvoOutcome> chosen;
    for (const KelvoOutcome& outcome : outcomes)
        if (std::find(kinds.begin(), kinds.end(), outcome.status.kind) != kinds.end())
            chosen.append(outcome);
    return chosen;
}

// The runs whose results were recorded with the review prompter in this process.
QSet<QUuid>& recordedRuns() {
    // Shared by every results view of the process, so opening the same run's results twice records
    // it once. The ids are not stored, so a new process starts with none.
    static QSet<QUuid> runs;
    return runs;
}

} // namespace

QList<KelvoOutcome> CleanResultsView::problemOutcomes(const QList<KelvoOutcome>& outcomes) {
    return outcomesOf(outcomes, {Kind::skipped, Kind::failed, Kind::cancelled});
}

QList<KelvoOutcome> CleanResultsView::doneOutcomes(const QList<KelvoOutcome>& outcomes) {
    return outcomesOf(outcomes, {Kind::cleaned, Kind::nothingToRemove});
}

// Uses no member of the view. What it needs is passed by value and so lives in the coroutine's
// frame: the run, requester and flag are kept alive by shared ownership, while the model is held
// weakly and checked.
QCoro::Task<> CleanResultsView::reviewPromptTask(QPointer<AppModel> model, std::shared_ptr<CleanRun> run,
                                                 std::shared_ptr<ReviewRequester> requester, Delay delay,
                                                 std::shared_ptr<const bool> cancelled) {
    if (!model || !run)
        co_return;
    // Recording comes before the checks below, so a run is counted even when no review can be
    // asked for, and shouldAsk() is called with this run already recorded.
    if (!recordedRuns().contains(run->id())) {
        recordedRuns().insert(run->id());
        model->reviewPrompter().recordRun(*run);
    }
    if (!requester || !requester->isAvailable() || !model->reviewPrompter().shouldAsk(*run))
        co_return;
    QCoro::Task<> pause = delay(reviewPause);
    co_await pause;
    // The view may have closed and the model may have gone during the pause, so both are checked
    // again before anything is touched. The prompter is fetched anew for the same reason.
    if (*cancelled || !model)
        co_return;
    ReviewPrompter& prompter = model->reviewPrompter();
    // The date is written only when a request is really about to be made; a prompt cancelled
    // during the pause leaves the earlier date in place.
    prompter.defaults().setDate(ReviewPrompter::lastAskedAtKey, prompter.now());
    requester->requestReview();
}

QCoro::Task<> CleanResultsView::timerDelay(std::chrono::milliseconds duration) {
    // The timer is a local of the coroutine, so it lives through the wait and is destroyed when
    // the task ends.
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(duration);
    co_await timer;
}

// An empty delay falls back to the real timer, so delay_ can be called without a check. The cancel
// flag is on the heap because the review task may read it after this view is destroyed.
CleanResultsView::CleanResultsView(AppModel& model, std::shared_ptr<CleanRun> run,
                                   std::shared_ptr<ReviewRequester> requester, Delay delay, QWidget* parent)
    : QWidget(parent), model_(model), run_(std::move(run)), requester_(std::move(requester)),
      delay_(delay ? std::move(delay) : Delay(&CleanResultsView::timerDelay)),
      reviewCancelled_(std::make_shared<bool>(false)) {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    heading_ = plainLabel(QString());
    heading_->setObjectName(QStringLiteral("results-title"));
    heading_->setContentsMargins(20, 16, 20, 8);
    Theme::setTextStyle(heading_, TextStyle::title3, QFont::DemiBold);
    root->addWidget(heading_);

    outcomes_ = new OutcomeListModel(run_, OutcomeListModel::Arrangement::sections, this);
    list_ = new OutcomeListView;
    list_->setObjectName(QStringLiteral("results-list"));
    list_->setContentMargins({20, 4, 20, 12});
    header_ = new SummaryHeader(*run_);
    list_->setTopWidget(header_);
    list_->setModel(outcomes_);
    root->addWidget(list_, 1);

    done_ = new QPushButton;
    done_->setObjectName(QStringLiteral("results-done"));
    connect(done_, &QPushButton::clicked, this, &CleanResultsView::finish);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(20, 10, 20, 14);
    buttons->addStretch(1);
    buttons->addWidget(done_);
    root->addLayout(buttons);
    renewDefaultButton(done_);

    // The keyboard goes from the summary (and the selection of the files not reached) to the
    // list, one stop however many rows it has, and on to Done.
    QWidget::setTabOrder(header_->summaryLabel(), header_->selectNotReachedButton());
    QWidget::setTabOrder(header_->selectNotReachedButton(), list_);
    QWidget::setTabOrder(list_, done_);
    // A list without a file to move between is no stop for Tab.
    const auto takeFocus = [this] {
        list_->setFocusPolicy(run_->outcomes().isEmpty() ? Qt::NoFocus : Qt::StrongFocus);
    };
    // A list that was empty becomes a Tab stop as soon as the run has an outcome. The direct call
    // below covers the state at construction, which no signal announces.
    connect(run_.get(), &CleanRun::outcomesChanged, this, [this, takeFocus] {
        header_->refresh();
        takeFocus();
    });
    takeFocus();
    connect(header_, &SummaryHeader::selectNotReachedRequested, this, &CleanResultsView::selectNotReached);
    // Items can leave the model while the results are open, so whether any unreached file is left
    // to select is worked out again at each change.
    connect(&model_, &AppModel::itemsChanged, this,
            [this] { header_->setCanSelectNotReached(!notReachedItems(model_, *run_).isEmpty()); });
    header_->setCanSelectNotReached(!notReachedItems(model_, *run_).isEmpty());
    retranslate();
}

// Gives the unreached items the model still holds. If the run missed A, B and C and B has since
// been removed, the result is A and C.
QSet<QUuid> CleanResultsView::notReachedItems(const AppModel& model, const CleanRun& run) {
    const QSet<QUuid> wanted(run.notReachedItemIDs().begin(), run.notReachedItemIDs().end());
    QSet<QUuid> held;
    if (wanted.isEmpty())
        return held;
    for (const std::shared_ptr<MediaItem>& item : model.items())
        if (wanted.contains(item->id()))
            held.insert(item->id());
    return held;
}

void CleanResultsView::selectNotReached() {
    // The list shows them selected, ready for another clean.
    model_.setSelection(notReachedItems(model_, *run_));
    finish();
}

// Covers a view destroyed without being hidden first; the task's own reference keeps the flag
// readable afterwards.
CleanResultsView::~CleanResultsView() { *reviewCancelled_ = true; }

void CleanResultsView::retranslate() {
    const QString title = L10n::text(QStringLiteral("ui.results.title"), QStringLiteral("Results"));
    setWindowTitle(title);
    heading_->setText(title);
    done_->setText(L10n::text(QStringLiteral("ui.done"), QStringLiteral("Done")));
    list_->setAccessibleName(L10n::text(QStringLiteral("ui.results.list.a11y"), QStringLiteral("Files of this run")));
    list_->setAccessibleDescription(L10n::text(QStringLiteral("ui.results.list.help"),
                                               QStringLiteral("Return or Space copies the cleaned file of the "
                                                              "row you are on.")));
}

void CleanResultsView::finish() {
    *reviewCancelled_ = true;
    // Becomes null if clearing the route deletes this view; after that no member may be used, and
    // the dialog needs no closing from here.
    const QPointer<CleanResultsView> self(this);
    // The shell may close the dialog, even delete it, once the route is cleared.
    if (model_.route())
        model_.setRoute(std::nullopt);
    if (self)
        dismissSheet(self);
}

// Starts the review task once per view, however often it is shown. Since hiding cancels for good,
// showing the view again does not revive the request. An error in the task ends in a logged
// warning and leaves the results usable.
void CleanResultsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (reviewStarted_)
        return;
    reviewStarted_ = true;
    guardedTask(reviewPromptTask(&model_, run_, requester_, delay_, reviewCancelled_),
                [](const ErrorReport& report) { qWarning("Review request: %s", qUtf8Printable(report.message)); });
}

// A spontaneous hide comes from the window system, such as minimizing the window, and does not
// cancel the request.
void CleanResultsView::hideEvent(QHideEvent* event) {
    // The screen went away (Done, Esc, the dialog closed): no review is asked for after that.
    if (!event->spontaneous())
        *reviewCancelled_ = true;
    QWidget::hideEvent(event);
}

// The default button belongs to the dialog around it, so moving the view to another parent means
// setting it up again. The null check covers a change of parent before the button is made.
bool CleanResultsView::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange && done_)
        renewDefaultButton(done_);
    return QWidget::event(event);
}

void CleanResultsView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::LocaleChange)
        retranslate();
    QWidget::changeEvent(event);
}

} // namespace moltra
