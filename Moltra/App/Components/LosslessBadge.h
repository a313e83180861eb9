#pragma once

#include "Moltra/App/Components/CapsuleLabel.h"
#include "Moltra/Model/RemovalCapability.h"

namespace moltra {

// A capsule naming how metadata leaves a file (its removal capability, or the method a finished
// clean used). One accessible element: its name is the title, its description and tooltip the
// capability's explanation.
class LosslessBadge : public CapsuleLabel {
    Q_OBJECT

public:
    explicit LosslessBadge(RemovalCapability capability, QWidget* parent = nullptr);

    RemovalCapability capability() const { return capability_; }
    void setCapability(RemovalCapability capability);

    // Symbol, colour, the capability's title, caption font at medium weight, padding 8 by 4.
    static Look look(RemovalCapability capability);

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    RemovalCapability capability_;
};

} // namespace moltra
