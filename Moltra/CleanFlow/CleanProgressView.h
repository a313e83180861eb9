#pragma once

#include "Moltra/Pipeline/CleanRun.h"

#include <QString>
#include <QWidget>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace moltra {

class AppModel;
class ElidedLabel;
class OutcomeListModel;
class OutcomeListView;

// The run while it goes: a bar, "3 of 10" with the name of the file in hand, the outcomes so far
// (newest first, without detail, one painted row each, so an outcome costs the same at the ten
// thousandth as at the first) and Stop. Follows the run's outcomes and current name; Stop asks
// the model's coordinator to cancel and stays enabled until the run has finished, since the run
// ends only once the file in hand is dealt with. Stop has the focus when the screen is first
// shown. What follows the run is drawn a few dozen times a second at most, however fast files
// end.
class CleanProgressView : public QWidget {
    Q_OBJECT

public:
    // Outcomes so far over the total; 1 for a run of no files.
    static double fraction(qint64 outcomeCount, qint64 totalCount);
    // "3 of 10".
    static QString countText(qint64 outcomeCount, qint64 totalCount);

    CleanProgressView(AppModel& model, std::shared_ptr<CleanRun> run, QWidget* parent = nullptr);

    QPushButton* stopButton() const { return stop_; }
    QProgressBar* progressBar() const { return bar_; }
    QLabel* countLabel() const { return count_; }
    // Shown only while the run names a file.
    ElidedLabel* fileNameLabel() const { return fileName_; }
    // The outcomes so far, the newest on top.
    OutcomeListView* list() const { return list_; }
    // What Stop does, while it is enabled.
    void stop();

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void retranslate();
    // The count, the bar and the name follow the run at once, then at most every
    // OutcomeListView::refreshInterval however fast outcomes come.
    void followRun();
    void showProgress();
    void showFileName();

    AppModel& model_;
    const std::shared_ptr<CleanRun> run_;
    QLabel* heading_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QLabel* count_ = nullptr;
    ElidedLabel* fileName_ = nullptr;
    OutcomeListModel* outcomes_ = nullptr;
    OutcomeListView* list_ = nullptr;
    QPushButton* stop_ = nullptr;
    QTimer* follow_ = nullptr;
    bool behind_ = false; // the run changed since the labels were last shown
    bool shown_ = false;
};

} // namespace moltra
