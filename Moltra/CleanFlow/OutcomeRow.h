#pragma once

#include "Moltra/App/Components/Theme.h"
#include "Moltra/Pipeline/KelvoOutcome.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

class QLabel;

namespace moltra {

class CopyFileButton;
class FitRow;
class SymbolView;
class WrappedText;

// One file's outcome in a run, the one row of both run screens: the status symbol in the status's
// colour, the file's name (wrapping at its separators, never cut), a line of metrics (status, fields removed, bytes
// saved, re-encoded), and with `showsDetail` (the results lists) the reason a file was skipped or
// failed and a button that copies the cleaned file. The progress list passes false.
class OutcomeRow : public QWidget {
    Q_OBJECT

public:
    struct StatusMark {
        QString symbol;
        Theme::Color color;
        bool operator==(const StatusMark&) const = default;
    };
    // One part of the metrics line: what it shows, what a screen reader says for it, and a colour
    // of its own over the line's secondary one.
    struct MetricPart {
        QString text;
        QString accessibleName;
        std::optional<Theme::Color> color;
        bool operator==(const MetricPart&) const = default;
    };

    static StatusMark statusSymbol(KelvoOutcome::Status::Kind status);
    // Bytes before minus bytes after, when both snapshots are there; shown only above 0.
    static std::optional<qint64> savedBytes(const KelvoOutcome& outcome);
    static QList<MetricPart> metricParts(const KelvoOutcome& outcome);
    // The reason of a skipped or failed outcome, only with detail, as file-derived text is shown.
    static std::optional<QString> reason(const KelvoOutcome& outcome, bool showsDetail);
    // Only with detail, and only for an outcome with a file URL.
    static bool showsCopyButton(const KelvoOutcome& outcome, bool showsDetail);
    // "Copy cleaned file %@", the copy button's label and help.
    static QString copyLabel(const QString& sourceName);

    OutcomeRow(KelvoOutcome outcome, bool showsDetail, QWidget* parent = nullptr);

    const KelvoOutcome& outcome() const { return outcome_; }
    // Null without one.
    CopyFileButton* copyButton() const { return copy_; }
    QLabel* reasonLabel() const { return reason_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    const KelvoOutcome outcome_;
    const bool showsDetail_;
    WrappedText* name_ = nullptr;
    FitRow* metrics_ = nullptr;
    QLabel* reason_ = nullptr;
    CopyFileButton* copy_ = nullptr;
};

} // namespace moltra
