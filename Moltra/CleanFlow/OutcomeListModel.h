#pragma once

#include "Moltra/Pipeline/CleanRun.h"

#include <QAbstractListModel>
#include <memory>
#include <vector>

namespace moltra {

// A run's outcomes as the rows of a list, in one of the two arrangements of the run screens: the
// progress list (every outcome, the newest first, without detail) or the results (a "Needs your
// attention" header over the skipped, failed and cancelled outcomes, a "Done" header over the
// cleaned and already clean ones, each left out when it has no rows, with detail). Holds no copy
// of an outcome, only where it stands in the run: an outcome appended to the run is one row
// inserted, whatever the run's length. GUI thread only; follows the run until it goes.
class OutcomeListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum class Arrangement { newestFirst, sections };
    enum class RowKind { outcome, problemsHeader, doneHeader };
    // Where an outcome row stands in its section's panel (results only).
    struct Row {
        RowKind kind = RowKind::outcome;
        qsizetype outcome = -1; // in the run's list; -1 for a header
        bool firstInSection = false;
        bool lastInSection = false;
        bool operator==(const Row&) const = default;
    };

    OutcomeListModel(std::shared_ptr<CleanRun> run, Arrangement arrangement, QObject* parent = nullptr);

    Arrangement arrangement() const { return arrangement_; }
    // Rows with the reasons of skipped and failed files and the copy control: the results.
    bool showsDetail() const { return arrangement_ == Arrangement::sections; }
    const CleanRun& run() const { return *run_; }

    Row rowAt(int row) const;
    // Null for a header row or a row out of range.
    const KelvoOutcome* outcomeAt(int row) const;
    // "Needs your attention" or "Done".
    static QString headerText(RowKind kind);
    // What a screen reader reads for a row: the name, the status and its metrics, the reason.
    static QString accessibleText(const KelvoOutcome& outcome, bool showsDetail);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // Outcome rows can be current (the keyboard moves between them); headers cannot.
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The texts follow the locale: every row changes.
    void retranslate();

private:
    void follow();
    void buildSections();

    const std::shared_ptr<CleanRun> run_;
    const Arrangement arrangement_;
    // newestFirst: how many outcomes are rows, and the identifier of the last of them.
    qsizetype shown_ = 0;
    QUuid lastShown_;
    // sections: every row.
    std::vector<Row> rows_;
};

} // namespace moltra
