/*
 * Turns a run's outcomes into list rows that refer to them by index. The progress arrangement
 * stores only a count and computes its rows from it, while the results arrangement stores a row
 * table that is rebuilt whole. The run's outcomesChanged signal leads to follow, which announces
 * an insertion or a reset and changes that state between the begin and end calls, as Qt's views
 * require. Reading goes through rowAt, the one place where a row number becomes an outcome or a
 * header.
 */
#include "Moltra/CleanFlow/OutcomeListModel.h"

#include "Moltra/App/Components/PlainText.h"
#include "Moltra/CleanFlow/OutcomeRow.h"
#include "Moltra/Platform/Localization.h"

namespace moltra {
namespace {

using Kind = KelvoOutcome::Status::Kind;

// Decides the section of the results; any other kind goes under the "Done" header.
bool isProblem(Kind kind) { return kind == Kind::skipped || kind == Kind::failed || kind == Kind::cancelled; }

} // namespace

OutcomeListModel::OutcomeListModel(std::shared_ptr<CleanRun> run, Arrangement arrangement, QObject* parent)
    : QAbstractListModel(parent), run_(std::move(run)), arrangement_(arrangement) {
    if (arrangement_ == Arrangement::sections) {
        buildSections();
    } else {
        shown_ = run_->outcomes().size();
        lastShown_ = shown_ > 0 ? run_->outcomes().last().id : QUuid();
    }
    connect(run_.get(), &CleanRun::outcomesChanged, this, &OutcomeListModel::follow);
}

void OutcomeListModel::follow() {
    const QList<KelvoOutcome>& outcomes = run_->outcomes();
    if (arrangement_ == Arrangement::sections) {
        // A reset rather than an insertion: a new outcome can land in the middle of the list,
        // bring a header with it and take the lastInSection mark from another row.
        beginResetModel();
        buildSections();
        endResetModel();
        return;
    }
    // Outcomes are only ever appended: the new ones go on top. A list replaced by another is
    // shown again whole.
    const bool appended = outcomes.size() >= shown_ && (shown_ == 0 || outcomes[shown_ - 1].id == lastShown_);
    // With three outcomes shown, a list of five whose third still has the remembered identifier
    // has grown by two. A shorter list, or another identifier in that place, is a different list.
    if (!appended) {
        beginResetModel();
        shown_ = outcomes.size();
        lastShown_ = shown_ > 0 ? outcomes.last().id : QUuid();
        endResetModel();
        return;
    }
    // Nothing new: going on would announce an insertion whose last row is -1.
    if (outcomes.size() == shown_)
        return;
    // Growing from 3 to 5 outcomes inserts rows 0 to 1. shown_ may change only after this call,
    // since rowCount reads it.
    beginInsertRows({}, 0, int(outcomes.size() - shown_) - 1);
    shown_ = outcomes.size();
    lastShown_ = outcomes.last().id;
    endInsertRows();
}

void OutcomeListModel::buildSections() {
    rows_.clear();
    const QList<KelvoOutcome>& outcomes = run_->outcomes();
    // Two passes over the run, problems first, so that outcomes keep the run's order within their
    // section.
    for (const bool problems : {true, false}) {
        const std::size_t header = rows_.size();
        for (qsizetype i = 0; i < outcomes.size(); ++i) {
            if (isProblem(outcomes[i].status.kind) != problems)
                continue;
            // The header is added with the first outcome that belongs under it, so an empty
            // section leaves no header.
            if (rows_.size() == header)
                rows_.push_back({problems ? RowKind::problemsHeader : RowKind::doneHeader, -1, false, false});
            // The size is header + 1 just after the header was added, which marks the first
            // outcome of the section.
            rows_.push_back({RowKind::outcome, i, rows_.size() == header + 1, false});
        }
        if (rows_.size() > header)
            rows_.back().lastInSection = true;
    }
}

OutcomeListModel::Row OutcomeListModel::rowAt(int row) const {
    if (row < 0 || row >= rowCount())
        return {RowKind::outcome, -1, false, false};
    if (arrangement_ == Arrangement::sections)
        return rows_[std::size_t(row)];
    // Rows run against the run's order: with 5 shown, row 0 is outcome 4 and row 4 is outcome 0.
    return {RowKind::outcome, shown_ - 1 - row, row == 0, row == shown_ - 1};
}

const KelvoOutcome* OutcomeListModel::outcomeAt(int row) const {
    const qsizetype index = rowAt(row).outcome;
    // Rows date from the last follow but the run's list is read live, hence the upper bound. The
    // pointer goes into that list, so don't keep it across a change of the run.
    return index >= 0 && index < run_->outcomes().size() ? &run_->outcomes()[index] : nullptr;
}

QString OutcomeListModel::headerText(RowKind kind) {
    if (kind == RowKind::problemsHeader)
        return L10n::text(QStringLiteral("ui.results.problems"), QStringLiteral("Needs your attention"));
    return L10n::text(QStringLiteral("ui.done"), QStringLiteral("Done"));
}

QString OutcomeListModel::accessibleText(const KelvoOutcome& outcome, bool showsDetail) {
    QStringList parts{displayText(outcome.sourceName)};
    for (const OutcomeRow::MetricPart& part : OutcomeRow::metricParts(outcome))
        parts.append(part.accessibleName);
    if (const std::optional<QString> reason = OutcomeRow::reason(outcome, showsDetail))
        parts.append(*reason);
    return parts.join(QStringLiteral(", "));
}

int OutcomeListModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: no row has children.
    if (parent.isValid())
        return 0;
    return int(arrangement_ == Arrangement::sections ? qsizetype(rows_.size()) : shown_);
}

QVariant OutcomeListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row row = rowAt(index.row());
    if (row.kind != RowKind::outcome) {
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return headerText(row.kind);
        return {};
    }
    const KelvoOutcome* outcome = outcomeAt(index.row());
    if (!outcome)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return displayText(outcome->sourceName);
    case Qt::AccessibleTextRole:
        return accessibleText(*outcome, showsDetail());
    case Qt::AccessibleDescriptionRole:
        if (OutcomeRow::showsCopyButton(*outcome, showsDetail()))
            return OutcomeRow::copyLabel(outcome->sourceName);
        return {};
    default:
        return {};
    }
}

Qt::ItemFlags OutcomeListModel::flags(const QModelIndex& index) const {
    // The view's moveCursor looks for ItemIsEnabled, so a header without flags is stepped over by
    // the keyboard.
    if (!index.isValid() || rowAt(index.row()).kind != RowKind::outcome)
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

void OutcomeListModel::retranslate() {
    // An empty model has no last row to name. No roles are listed, which tells views that all of
    // them may have changed.
    if (rowCount() > 0)
        emit dataChanged(index(0), index(rowCount() - 1));
}

} // namespace moltra
