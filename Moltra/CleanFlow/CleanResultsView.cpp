#include "Moltra/CleanFlow/CleanResultsView.h"

#include "Moltra/App/AppModel.h"
#include "Moltra/App/Components/CopyFileButton.h"
#include "Moltra/App/Components/FormSection.h"
#include "Moltra/App/Components/PlainText.h"
#include "Moltra/App/Components/Theme.h"
#include "Moltra/CleanFlow/OutcomeRow.h"
#include "Moltra/CleanFlow/SheetContent.h"
#include "Moltra/CleanFlow/SummaryHeader.h"
#include "Moltra/Platform/Localization.h"
#include "Moltra/Platform/ReviewRequester.h"

#include <QApplication>
#include <QCoro/QCoroTimer>
#include <QEvent>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

namespace moltra {
namespace {

using Kind = KelvoOutcome::Status::Kind;

QList<KelvoOutcome> outcomesOf(const QList<KelvoOutcome>& outcomes, std::initializer_list<Kind> kinds) {
    QList<KelvoOutcome> chosen;
    for (const KelvoOutcome& outcome : outcomes)
        if (std::find(kinds.begin(), kinds.end(), outcome.status.kind) != kinds.end())
            chosen.append(outcome);
    return chosen;
}

// The runs whose results were recorded with the review prompter in this process.
QSet<QUuid>& recordedRuns() {
    static QSet<QUuid> runs;
    return runs;
}

FormSection* section(const QList<KelvoOutcome>& outcomes, const QString& objectName) {
    auto* section = new FormSection;
    section->setObjectName(objectName);
    auto* rows = new QVBoxLayout;
    rows->setContentsMargins(FormSection::contentMargins());
    rows->setSpacing(8);
    for (const KelvoOutcome& outcome : outcomes)
        rows->addWidget(new OutcomeRow(outcome, true));
    section->rows()->addLayout(rows);
    return section;
}

} // namespace

QList<KelvoOutcome> CleanResultsView::problemOutcomes(const QList<KelvoOutcome>& outcomes) {
    return outcomesOf(outcomes, {Kind::skipped, Kind::failed, Kind::cancelled});
}

QList<KelvoOutcome> CleanResultsView::doneOutcomes(const QList<KelvoOutcome>& outcomes) {
    return outcomesOf(outcomes, {Kind::cleaned, Kind::nothingToRemove});
}

QCoro::Task<> CleanResultsView::reviewPromptTask(QPointer<AppModel> model, std::shared_ptr<CleanRun> run,
                                                 std::shared_ptr<ReviewRequester> requester, Delay delay,
                                                 std::shared_ptr<const bool> cancelled) {
    if (!model || !run)
        co_return;
    if (!recordedRuns().contains(run->id())) {
        recordedRuns().insert(run->id());
        model->reviewPrompter().recordRun(*run);
    }
    if (!requester || !requester->isAvailable() || !model->reviewPrompter().shouldAsk(*run))
        co_return;
    QCoro::Task<> pause = delay(reviewPause);
    co_await pause;
    if (*cancelled || !model)
        co_return;
    ReviewPrompter& prompter = model->reviewPrompter();
    prompter.defaults().setDate(ReviewPrompter::lastAskedAtKey, prompter.now());
    requester->requestReview();
}

QCoro::Task<> CleanResultsView::timerDelay(std::chrono::milliseconds duration) {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(duration);
    co_await timer;
}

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

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("results-list"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* page = new QWidget;
    auto* content = new QVBoxLayout(page);
    content->setContentsMargins(20, 4, 20, 12);
    content->setSpacing(18);
    header_ = new SummaryHeader(*run_);
    content->addWidget(header_);
    sections_ = new QVBoxLayout;
    sections_->setContentsMargins(0, 0, 0, 0);
    sections_->setSpacing(18);
    content->addLayout(sections_);
    content->addStretch(1);
    scroll->setWidget(page);
    root->addWidget(scroll, 1);
    // Whatever the keyboard reaches in the list is scrolled into view.
    connect(qApp, &QApplication::focusChanged, this, [scroll](QWidget*, QWidget* now) {
        if (now && scroll->widget()->isAncestorOf(now))
            scroll->ensureWidgetVisible(now);
    });

    done_ = new QPushButton;
    done_->setObjectName(QStringLiteral("results-done"));
    connect(done_, &QPushButton::clicked, this, &CleanResultsView::finish);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(20, 10, 20, 14);
    buttons->addStretch(1);
    buttons->addWidget(done_);
    root->addLayout(buttons);
    renewDefaultButton(done_);

    connect(run_.get(), &CleanRun::outcomesChanged, this, &CleanResultsView::showOutcomes);
    connect(header_, &SummaryHeader::selectNotReachedRequested, this, &CleanResultsView::selectNotReached);
    connect(&model_, &AppModel::itemsChanged, this,
            [this] { header_->setCanSelectNotReached(!notReachedItems(model_, *run_).isEmpty()); });
    header_->setCanSelectNotReached(!notReachedItems(model_, *run_).isEmpty());
    retranslate();
}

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

CleanResultsView::~CleanResultsView() { *reviewCancelled_ = true; }

FormSection* CleanResultsView::problemSection() const { return problems_; }
FormSection* CleanResultsView::doneSection() const { return doneList_; }

void CleanResultsView::retranslate() {
    const QString title = L10n::text(QStringLiteral("ui.results.title"), QStringLiteral("Results"));
    setWindowTitle(title);
    heading_->setText(title);
    done_->setText(L10n::text(QStringLiteral("ui.done"), QStringLiteral("Done")));
    showOutcomes();
}

void CleanResultsView::showOutcomes() {
    header_->refresh();
    delete problems_;
    delete doneList_;
    problems_ = nullptr;
    doneList_ = nullptr;
    const QList<KelvoOutcome> problems = problemOutcomes(run_->outcomes());
    if (!problems.isEmpty()) {
        problems_ = section(problems, QStringLiteral("results-problems"));
        problems_->setHeader(L10n::text(QStringLiteral("ui.results.problems"), QStringLiteral("Needs your attention")));
        sections_->addWidget(problems_);
    }
    const QList<KelvoOutcome> done = doneOutcomes(run_->outcomes());
    if (!done.isEmpty()) {
        doneList_ = section(done, QStringLiteral("results-done-list"));
        doneList_->setHeader(L10n::text(QStringLiteral("ui.done"), QStringLiteral("Done")));
        sections_->addWidget(doneList_);
    }
    // The keyboard goes from the summary (and the selection of the files not reached) through
    // each row's copy button, in list order, to Done.
    QWidget* previous = header_->summaryLabel();
    QWidget::setTabOrder(previous, header_->selectNotReachedButton());
    previous = header_->selectNotReachedButton();
    for (FormSection* list : {problems_, doneList_}) {
        if (!list)
            continue;
        for (CopyFileButton* copy : list->findChildren<CopyFileButton*>()) {
            QWidget::setTabOrder(previous, copy);
            previous = copy;
        }
    }
    QWidget::setTabOrder(previous, done_);
}

void CleanResultsView::finish() {
    *reviewCancelled_ = true;
    const QPointer<CleanResultsView> self(this);
    // The shell may close the dialog, even delete it, once the route is cleared.
    if (model_.route())
        model_.setRoute(std::nullopt);
    if (self)
        dismissSheet(self);
}

void CleanResultsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (reviewStarted_)
        return;
    reviewStarted_ = true;
    guardedTask(reviewPromptTask(&model_, run_, requester_, delay_, reviewCancelled_),
                [](const ErrorReport& report) { qWarning("Review request: %s", qUtf8Printable(report.message)); });
}

void CleanResultsView::hideEvent(QHideEvent* event) {
    // The screen went away (Done, Esc, the dialog closed): no review is asked for after that.
    if (!event->spontaneous())
        *reviewCancelled_ = true;
    QWidget::hideEvent(event);
}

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
