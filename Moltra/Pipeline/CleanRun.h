#pragma once

#include "Moltra/Pipeline/KelvoOutcome.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <optional>

namespace moltra {

// The observable record of one cleaning run; lives on the GUI thread. The run driver sets the
// current file before each file, appends one outcome after it, and finishes the run at the end.
class CleanRun : public QObject {
    Q_OBJECT

public:
    explicit CleanRun(qint64 totalCount, QObject* parent = nullptr);

    const QUuid& id() const { return id_; }
    const QDateTime& startedAt() const { return startedAt_; } // UTC
    qint64 totalCount() const { return totalCount_; }

    const QList<KelvoOutcome>& outcomes() const { return outcomes_; }
    // Every assignment notifies, appending too.
    void setOutcomes(QList<KelvoOutcome> outcomes);
    void appendOutcome(KelvoOutcome outcome);

    const std::optional<QString>& currentFileName() const { return currentFileName_; }
    void setCurrentFileName(std::optional<QString> name);

    bool isFinished() const { return isFinished_; }
    void setIsFinished(bool finished);

    bool wasCancelled() const { return wasCancelled_; }
    void setWasCancelled(bool cancelled);

    // The items of a run that ended before reaching them (a stop, or a run cut short), in list
    // order; set by the driver as the run ends, before it is finished. Empty otherwise.
    const QList<QUuid>& notReachedItemIDs() const { return notReachedItemIDs_; }
    void setNotReachedItemIDs(QList<QUuid> ids);
    // How many files a finished run never reached; 0 while it runs.
    qint64 notReachedCount() const { return notReachedCount(outcomes_, totalCount_, isFinished_); }

    qint64 cleanedCount() const { return cleanedCount(outcomes_); }
    qint64 alreadyCleanCount() const { return alreadyCleanCount(outcomes_); }
    qint64 skippedCount() const { return skippedCount(outcomes_); }
    qint64 failedCount() const { return failedCount(outcomes_); }
    qint64 bytesSaved() const { return bytesSaved(outcomes_); }
    QString summary() const { return summary(outcomes_, totalCount_, wasCancelled_, isFinished_); }

    // The same answers as plain functions of an outcome list. Cancelled outcomes count nowhere.
    static qint64 cleanedCount(const QList<KelvoOutcome>& outcomes);
    static qint64 alreadyCleanCount(const QList<KelvoOutcome>& outcomes);
    static qint64 skippedCount(const QList<KelvoOutcome>& outcomes);
    static qint64 failedCount(const QList<KelvoOutcome>& outcomes);
    // Over outcomes with both snapshots, before minus after bytes; a file that grew adds nothing.
    static qint64 bytesSaved(const QList<KelvoOutcome>& outcomes);
    // Files of a finished run without an outcome.
    static qint64 notReachedCount(const QList<KelvoOutcome>& outcomes, qint64 totalCount, bool isFinished);
    // "Cancelled after 2 of 5." while a cancelled run is going, else "2 cleaned and 1 failed."
    // from the non-zero counts, or "Nothing to do."; a finished run that did not reach every file
    // says so first: "Stopped after 2 of 5 files. 1 cleaned and 1 failed.".
    static QString summary(const QList<KelvoOutcome>& outcomes, qint64 totalCount, bool wasCancelled, bool isFinished);

signals:
    void outcomesChanged();
    void currentFileNameChanged();
    void isFinishedChanged();
    void wasCancelledChanged();

private:
    const QUuid id_;
    const QDateTime startedAt_;
    const qint64 totalCount_;
    QList<KelvoOutcome> outcomes_;
    std::optional<QString> currentFileName_;
    bool isFinished_ = false;
    bool wasCancelled_ = false;
    QList<QUuid> notReachedItemIDs_;
};

} // namespace moltra
