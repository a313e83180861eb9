#pragma once

#include "Moltra/App/Components/CardFrame.h"
#include "Moltra/Pipeline/VerificationReport.h"

class QLabel;
class QVBoxLayout;

namespace moltra {

class SymbolView;

// The result of verifying one cleaned file, on a card tinted green when every check passed
// (an empty report passes) and red otherwise: "Verified" or "Verification failed", then the
// report's summary, or when expanded one row per check (a green check mark named "Passed" or a
// red cross named "Failed", the check's name over its detail). Check names and details are
// shown as plain text. The whole card has the summary as its tooltip.
class VerificationBadge : public CardFrame {
    Q_OBJECT

public:
    VerificationBadge(VerificationReport report, bool expanded, QWidget* parent = nullptr);

    const VerificationReport& report() const { return report_; }
    bool isExpanded() const { return expanded_; }

    struct Look {
        QString title; // "Verified" or "Verification failed"
        QString symbol;
        Theme::Color tint;
        bool operator==(const Look&) const = default;
    };
    static Look look(const VerificationReport& report);

    // The icon of one check's row, and its accessible name ("Passed" or "Failed").
    struct CheckMark {
        QString symbol;
        Theme::Color color;
        QString accessibleName;
        bool operator==(const CheckMark&) const = default;
    };
    static CheckMark checkMark(bool passed);

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();

    VerificationReport report_;
    bool expanded_;
    SymbolView* symbol_;
    QLabel* title_;
    QWidget* body_ = nullptr;
    QVBoxLayout* layout_;
};

} // namespace moltra
