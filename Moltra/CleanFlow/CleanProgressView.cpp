/*
 * Shows a run in progress and keeps the widgets in step with it without redrawing for every
 * signal. The constructor builds the layout with empty texts, connects to the run, and then fills
 * everything in once through showFileName() and retranslate(). From then on the run's signals go
 * to followRun(), which redraws at once or, while its timer runs, only notes that a redraw is due.
 * The view shares ownership of the run, so the run stays alive as long as the screen does.
 */
#include "Moltra/CleanFlow/CleanProgressView.h"

#include "Moltra/App/AppModel.h"
#include "Moltra/App/Components/ElidedLabel.h"
#include "Moltra/App/Components/PlainText.h"
#include "Moltra/App/Components/Theme.h"
#include "Moltra/CleanFlow/OutcomeListModel.h"
#include "Moltra/CleanFlow/OutcomeListView.h"
#include "Moltra/Platform/Localization.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <utility>

namespace moltra {
namespace {
// The bar counts in thousandths, so progress in a long run moves it in finer steps than whole
// percents would.
constexpr int kBarSteps = 1000;
} // namespace

double CleanProgressView::fraction(qint64 outcomeCount, qint64 totalCount) {
    // Also avoids dividing zero by zero, which would give NaN and no usable bar position.
    if (totalCount == 0)
        return 1.0;
    return double(outcomeCount) / double(totalCount);
}

QString CleanProgressView::countText(qint64 outcomeCount, qint64 totalCount) {
    return L10n::plural(QStringLiteral("ui.run.progressCount"), QStringLiteral("%lld of %lld"),
                        QStringLiteral("%lld of %lld"), totalCount, {outcomeCount, totalCount});
}

CleanProgressView::CleanProgressView(AppModel& model, std::shared_ptr<CleanRun> run, QWidget* parent)
    : QWidget(parent), model_(model), run_(std::move(run)) {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    heading_ = plainLabel(QString());
    heading_->setObjectName(QStringLiteral("run-title"));
    heading_->setContentsMargins(20, 16, 20, 0);
    Theme::setTextStyle(heading_, TextStyle::title3, QFont::DemiBold);
    root->addWidget(heading_);

    auto* block = new QVBoxLayout;
    block->setContentsMargins(20, 16, 20, 16);
    block->setSpacing(8);
    bar_ = new QProgressBar;
    bar_->setObjectName(QStringLiteral("run-progress"));
    bar_->setRange(0, kBarSteps);
    bar_->setTextVisible(false);
    block->addWidget(bar_);
    auto* countLine = new QHBoxLayout;
    countLine->setSpacing(8);
    count_ = plainLabel(QString());
    count_->setObjectName(QStringLiteral("run-count"));
    Theme::setNumberFont(count_);
    countLine->addWidget(count_);
    // The name, right-aligned, takes all the room the count leaves: shortened only when it must.
    fileName_ = new ElidedLabel;
    fileName_->setObjectName(QStringLiteral("run-file-name"));
    fileName_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Theme::setTextStyle(fileName_, TextStyle::caption);
    Theme::setForeground(fileName_, Theme::Color::secondary);
    countLine->addWidget(fileName_, 1);
    block->addLayout(countLine);
    root->addLayout(block);

    outcomes_ = new OutcomeListModel(run_, OutcomeListModel::Arrangement::newestFirst, this);
    list_ = new OutcomeListView;
    list_->setObjectName(QStringLiteral("run-outcomes"));
    list_->setContentMargins({20, 0, 20, 8});
    list_->setModel(outcomes_);
    root->addWidget(list_, 1);

    stop_ = new QPushButton;
    stop_->setObjectName(QStringLiteral("run-stop"));
    // Stopping is destructive, drawn as Replace is, and never what Return does.
    stop_->setAutoDefault(false);
    Theme::setForeground(stop_, Theme::Color::red);
    connect(stop_, &QPushButton::clicked, this, &CleanProgressView::stop);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(20, 10, 20, 14);
    buttons->addStretch(1);
    buttons->addWidget(stop_);
    root->addLayout(buttons);

    QWidget::setTabOrder(list_, stop_);
    follow_ = new QTimer(this);
    follow_->setSingleShot(true);
    follow_->setInterval(OutcomeListView::refreshInterval);
    // A single-shot timer is already inactive when it times out, so this call to followRun() draws
    // and starts the next interval. The flag is cleared first, so a change during that interval is
    // noted afresh. If nothing changed, the timer stays stopped until the run's next signal.
    connect(follow_, &QTimer::timeout, this, [this] {
        if (std::exchange(behind_, false))
            followRun();
    });
    connect(run_.get(), &CleanRun::outcomesChanged, this, &CleanProgressView::followRun);
    connect(run_.get(), &CleanRun::currentFileNameChanged, this, &CleanProgressView::followRun);
    connect(run_.get(), &CleanRun::isFinishedChanged, this, [this] { stop_->setEnabled(!run_->isFinished()); });
    // The signal only tells of later changes; a run that had finished before this view was made
    // needs its state read here.
    stop_->setEnabled(!run_->isFinished());
    showFileName();
    // Sets the texts left empty above and, through showProgress(), the first count and bar
    // position. It uses the heading, bar, list and button, so it must come after all of them are
    // made.
    retranslate();
}

// The check matters for callers other than the button, whose clicks already stop when it is
// disabled: a finished run is not cancelled. The button is not disabled here; that waits for the
// run's finished signal.
void CleanProgressView::stop() {
    if (stop_->isEnabled())
        model_.coordinator().cancel();
}

void CleanProgressView::retranslate() {
    const QString title = L10n::text(QStringLiteral("ui.run.title"), QStringLiteral("Cleaning"));
    setWindowTitle(title);
    heading_->setText(title);
    bar_->setAccessibleName(title);
    list_->setAccessibleName(L10n::text(QStringLiteral("ui.run.outcomes.a11y"), QStringLiteral("Files done so far")));
    stop_->setText(L10n::text(QStringLiteral("ui.run.stop"), QStringLiteral("Stop")));
    showProgress();
}

// The first change is drawn immediately, and later ones within the interval are merged into one
// redraw at its end. Fifty outcomes in one interval thus cost two redraws, and the last state is
// still shown because the labels are read from the run when drawn, not from the signal.
void CleanProgressView::followRun() {
    if (follow_->isActive()) {
        behind_ = true;
        return;
    }
    showProgress();
    showFileName();
    follow_->start();
}

void CleanProgressView::showProgress() {
    const qint64 done = run_->outcomes().size();
    // With 2 of 3 done the fraction is 0.667 and the bar stands at 667. The clamp keeps the value
    // within the bar's range even if there were more outcomes than the total.
    bar_->setValue(int(std::lround(std::clamp(fraction(done, run_->totalCount()), 0.0, 1.0) * kBarSteps)));
    count_->setText(countText(done, run_->totalCount()));
}

void CleanProgressView::showFileName() {
    const std::optional<QString>& name = run_->currentFileName();
    fileName_->setFullText(name ? displayText(*name) : QString());
    // Hiding the label as well as emptying it leaves no blank element between files or after the
    // last one.
    fileName_->setVisible(name.has_value());
}

void CleanProgressView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The dialog opens on Stop: Space stops, as Esc does.
    if (!shown_ && stop_->isEnabled())
        stop_->setFocus(Qt::OtherFocusReason);
    // Set even when Stop was disabled, so only the first showing can move the focus; later ones
    // leave it where the user put it.
    shown_ = true;
}

void CleanProgressView::changeEvent(QEvent* event) {
    // The texts are set from code, so a change of language or locale has to set them again; the
    // count is rebuilt with them.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::LocaleChange)
        retranslate();
    QWidget::changeEvent(event);
}

} // namespace moltra
