/*
 * Announces by giving the target widget keyboard focus, so the spoken sentence comes from its
 * accessible name.
 */
#include "Moltra/App/Announcer.h"

#include <QWidget>

namespace moltra {
namespace {

class FocusAnnouncer final : public Announcer {
public:
    void announce(const QString&, QWidget* target) override {
        // With a null target, nothing is announced.
        if (target)
            target->setFocus(Qt::OtherFocusReason);
    }
};

} // namespace

std::shared_ptr<Announcer> Announcer::makeDefault() { return std::make_shared<FocusAnnouncer>(); }

} // namespace moltra
