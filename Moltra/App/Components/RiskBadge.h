#pragma once

#include "Moltra/App/Components/CapsuleLabel.h"
#include "Moltra/Model/PrivacyRisk.h"

namespace moltra {

// A capsule naming a file's privacy risk: symbol and title in the risk colour, or in its compact
// form the symbol alone. Both forms carry "<title> metadata" as accessible name and tooltip, so
// the compact one still names the risk.
class RiskBadge : public CapsuleLabel {
    Q_OBJECT

public:
    RiskBadge(PrivacyRisk risk, bool compact, QWidget* parent = nullptr);

    PrivacyRisk risk() const { return risk_; }
    void setRisk(PrivacyRisk risk);
    bool isCompact() const { return compact_; }

    // "Clean", "Minor", "Revealing", "Identifying".
    static QString title(PrivacyRisk risk);
    // "Revealing metadata".
    static QString accessibleText(PrivacyRisk risk);
    // Symbol, colour and the form's title, font and padding.
    static Look look(PrivacyRisk risk, bool compact);

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    PrivacyRisk risk_;
    bool compact_;
};

} // namespace moltra
