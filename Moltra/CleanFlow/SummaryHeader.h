#pragma once

#include "Moltra/CleanFlow/OutcomeRow.h"
#include "Moltra/Pipeline/CleanRun.h"

#include <QWidget>

class QLabel;

namespace moltra {

class SymbolView;

// The head of the results: a green seal or an orange mark, the run's summary sentence, the bytes
// of metadata removed, how many files were verified after writing and how many were cleaned
// without touching a pixel; lines with nothing to say are left out. The summary is a
// keyboard-selectable label whose accessible name is the sentence, so it can take the focus to
// be read out when the run finishes.
class SummaryHeader : public QWidget {
    Q_OBJECT

public:
    // Outcomes whose report passed every check (a report without checks passes); none without one.
    static qint64 verifiedCount(const QList<KelvoOutcome>& outcomes);
    // Cleaned outcomes whose strategy kept the picture (anything but re-encoding).
    static qint64 losslessCount(const QList<KelvoOutcome>& outcomes);
    // Orange "exclamationmark.circle.fill" when a file failed or was skipped, else the green seal;
    // cancelled files change nothing.
    static OutcomeRow::StatusMark statusSymbol(const QList<KelvoOutcome>& outcomes);

    explicit SummaryHeader(const CleanRun& run, QWidget* parent = nullptr);

    QLabel* summaryLabel() const { return summary_; }
    // Shows the run as it is now.
    void refresh();

protected:
    void changeEvent(QEvent* event) override;

private:
    const CleanRun& run_;
    SymbolView* symbol_ = nullptr;
    QLabel* summary_ = nullptr;
    QLabel* bytes_ = nullptr;
    QWidget* verified_ = nullptr;
    QLabel* verifiedText_ = nullptr;
    QWidget* lossless_ = nullptr;
    QLabel* losslessText_ = nullptr;
};

} // namespace moltra
