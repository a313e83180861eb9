#pragma once

#include <QString>
#include <memory>

class QWidget;

namespace moltra {

// Has a sentence read to screen-reader users when something they did not ask for happens (a
// run finishing). Qt 6.4 has no announcement event and its AT-SPI bridge drops alerts, so the
// desktop's form moves keyboard focus to a widget that reads as the sentence: screen readers
// read the element that takes the focus. Tests use a fake that records the sentences.
class Announcer {
public:
    virtual ~Announcer() = default;

    // `text` is what is read; `target` a focusable widget on screen whose accessible name is
    // `text` (a keyboard-selectable label), or null where there is none.
    virtual void announce(const QString& text, QWidget* target) = 0;

    // Focus to the target.
    static std::shared_ptr<Announcer> makeDefault();
};

} // namespace moltra
