#pragma once

#include "Moltra/Pipeline/CleanRun.h"
#include "Moltra/Platform/UserDefaults.h"

#include <QDateTime>
#include <QLatin1StringView>
#include <QObject>
#include <functional>
#include <memory>

namespace moltra {

// Decides when the application may ask for a review: only after a run in which nothing failed or
// was skipped and some file passed its verification, once five files have been handled over the
// application's life, and at most once in 120 days. Keeps the lifetime count in the user defaults;
// the caller that makes the request stores its time under `lastAskedAtKey`. GUI thread only.
class ReviewPrompter : public QObject {
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    static constexpr QLatin1StringView lifetimeFilesCleanedKey{"lifetimeFilesCleaned"};
    static constexpr QLatin1StringView lastAskedAtKey{"reviewLastAskedAt"};
    static constexpr qint64 lifetimeThreshold = 5;
    static constexpr qint64 minimumSecondsBetweenRequests = 10'368'000; // 120 days

    // Starts from the count stored in `defaults` (0 when there is none).
    ReviewPrompter(std::shared_ptr<UserDefaults> defaults, Clock now, QObject* parent = nullptr);

    UserDefaults& defaults() const { return *defaults_; }
    QDateTime now() const { return now_(); }

    qint64 lifetimeFilesCleaned() const { return lifetimeFilesCleaned_; }
    void setLifetimeFilesCleaned(qint64 count);

    // Adds the run's cleaned and already-clean files to the lifetime count and stores it; a run
    // without such files changes and writes nothing. A run recorded twice counts twice.
    void recordRun(const CleanRun& run);
    // Whether the request may be made now. Writes nothing.
    bool shouldAsk(const CleanRun& run) const;

signals:
    void lifetimeFilesCleanedChanged();

private:
    std::shared_ptr<UserDefaults> defaults_;
    Clock now_;
    qint64 lifetimeFilesCleaned_ = 0;
};

} // namespace moltra
