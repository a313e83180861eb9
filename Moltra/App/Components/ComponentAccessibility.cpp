#include "Moltra/App/Components/ComponentAccessibility.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace moltra {
namespace {

class PaintedAccessible : public QAccessibleWidget {
public:
    PaintedAccessible(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        // A nameless graphic is decoration: nothing to read.
        if (role() == QAccessible::Graphic && widget()->accessibleName().isEmpty())
            s.invisible = true;
        return s;
    }
};

// A row of a list of choices reads as a radio button, but the owner decides what is chosen: a
// reader's toggle clicks it, as Space does. Qt's radio button would check the row itself and
// leave the owner's model as it was.
class ChoiceRowAccessible : public QAccessibleWidget {
public:
    explicit ChoiceRowAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::RadioButton) {}

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = button()->isChecked();
        s.pressed = button()->isDown();
        return s;
    }
    QStringList actionNames() const override {
        QStringList names;
        if (widget()->isEnabled())
            names << toggleAction();
        return names << QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (action == toggleAction() || action == pressAction()) {
            if (widget()->isEnabled())
                button()->click();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

private:
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

QAccessibleInterface* factory(const QString& className, QObject* object) {
    if (!object || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (className == u"moltra::SymbolView")
        return new PaintedAccessible(widget, QAccessible::Graphic);
    if (className == u"moltra::CapsuleLabel")
        return new PaintedAccessible(widget, QAccessible::StaticText);
    if (className == u"moltra::RadioRow")
        return new ChoiceRowAccessible(widget);
    return nullptr;
}

} // namespace

void installComponentAccessibility() {
    static bool installed = false;
    if (!installed) {
        installed = true;
        QAccessible::installFactory(factory);
    }
}

} // namespace moltra
