#pragma once

#include "Moltra/CleanFlow/OutcomeRow.h"
#include "Moltra/Pipeline/CleanRun.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace moltra {

class SymbolView;

// The head of the results: a green seal, an orange mark or a stop mark, the run's summary
// sentence, the bytes of metadata removed, how many files the run never reached (with a button
// that selects them for another clean), how many written files were verified after writing, and
// what was proven for each kind of file (pixels, pages, media data); lines with nothing to say are
// left out. The summary is a keyboard-selectable label whose accessible name is the sentence, so
// it can take the focus to be read out when the run finishes.
class SummaryHeader : public QWidget {
    Q_OBJECT

public:
    // What a verification proved of a file cleaned without re-encoding.
    enum class Proof {
        pixels, // an image: every pixel the same
        pages,  // a rebuilt PDF: the pages compared draw the same
        media,  // a movie: its media data byte for byte the same
    };
    struct ProofLine {
        Proof proof;
        qint64 count;
        QString symbol;
        QString text;
        bool operator==(const ProofLine&) const = default;
    };

    // Written files (cleaned outcomes) whose report passed every check (a report without checks
    // passes): files already clean were not written, and failed ones have no report.
    static qint64 verifiedCount(const QList<KelvoOutcome>& outcomes);
    // What the outcome's verification proved, for a cleaned file whose strategy kept its content:
    // none for a re-encoding, an outcome without strategy, or any other status.
    static std::optional<Proof> proofOf(const KelvoOutcome& outcome);
    // One line per kind of proof that some outcome has, in the order pixels, pages, media: "3
    // images cleaned without touching a single pixel", "1 PDF rebuilt, every page drawing the
    // same as before" (or, when a PDF had more pages than the check draws, "every page up to the
    // 60th"), "2 movies cleaned with their media data byte for byte the same".
    static QList<ProofLine> proofLines(const QList<KelvoOutcome>& outcomes);
    // Orange "exclamationmark.circle.fill" when a file failed or was skipped; else, for a run that
    // ended before its last file, the grey stop mark; else the green seal. Cancelled files change
    // nothing.
    static OutcomeRow::StatusMark statusSymbol(const QList<KelvoOutcome>& outcomes, qint64 notReachedCount);
    // "17 files not reached".
    static QString notReachedText(qint64 count);

    explicit SummaryHeader(const CleanRun& run, QWidget* parent = nullptr);

    QLabel* summaryLabel() const { return summary_; }
    // The button that selects the files not reached; shown only with `setCanSelectNotReached`.
    QPushButton* selectNotReachedButton() const { return selectNotReached_; }
    void setCanSelectNotReached(bool can);
    // Shows the run as it is now.
    void refresh();

signals:
    void selectNotReachedRequested();

protected:
    void changeEvent(QEvent* event) override;

private:
    const CleanRun& run_;
    bool canSelectNotReached_ = false;
    SymbolView* symbol_ = nullptr;
    QLabel* summary_ = nullptr;
    QLabel* bytes_ = nullptr;
    QWidget* notReached_ = nullptr;
    QLabel* notReachedText_ = nullptr;
    QPushButton* selectNotReached_ = nullptr;
    QWidget* verified_ = nullptr;
    QLabel* verifiedText_ = nullptr;
    QList<QWidget*> proofs_; // one line per Proof, in its order
    QList<QLabel*> proofTexts_;
};

} // namespace moltra
