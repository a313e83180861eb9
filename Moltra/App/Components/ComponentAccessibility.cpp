/*
 * Supplies Qt's accessibility layer with interfaces for widgets that paint themselves and for
 * buttons with a spoken value. The setters store what they are told in dynamic properties on the
 * widget; the factory, which Qt calls when it needs an interface, reads the class name and those
 * properties to choose one. Since Qt keeps an interface once made, a property set later does not
 * change its kind, which is why setAccessibleValue discards an unsuitable one.
 */
#include "Moltra/App/Components/ComponentAccessibility.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

namespace moltra {
namespace {

constexpr char kValueProperty[] = "_moltra_accessible_value";
constexpr char kStaticTextProperty[] = "_moltra_accessible_static_text";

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
        // Checked and pressed are read from the button at each query, so no copy can fall out of
        // step with it.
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
        // Press and toggle both end in a click. A disabled row swallows them here, so neither
        // reaches the base class.
        if (action == toggleAction() || action == pressAction()) {
            if (widget()->isEnabled())
                button()->click();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

private:
    // The cast is unchecked: the factory pairs this class with RadioRow alone, which therefore has
    // to remain a QAbstractButton.
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

// A button as Qt presents one, with a value of its own.
class ValuedButtonAccessible : public QAccessibleWidget {
public:
    // The role is settled here from whether the button is checkable now; state() looks again at
    // each query. Make a button checkable before its interface is created.
    explicit ValuedButtonAccessible(QAbstractButton* button)
        : QAccessibleWidget(button, button->isCheckable() ? QAccessible::CheckBox : QAccessible::Button) {}

    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.pressed = button()->isDown();
        if (button()->isCheckable()) {
            s.checkable = true;
            s.checked = button()->isChecked();
        }
        return s;
    }

    QString text(QAccessible::Text t) const override {
        // Read from the property each time, so a new value needs no new interface.
        if (t == QAccessible::Value)
            return button()->property(kValueProperty).toString();
        // Without an explicit accessible name, the button's own text serves as the name.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return button()->text();
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override {
        if (!button()->isEnabled())
            return QAccessibleWidget::actionNames();
        return QStringList{button()->isCheckable() ? toggleAction() : pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& name) override {
        if (!button()->isEnabled())
            return;
        if (name == pressAction() || name == toggleAction())
            button()->click();
        else
            QAccessibleWidget::doAction(name);
    }
};

// Qt calls this with the object's class name and then those of its base classes, so a subclass of
// a named component matches too. Null means no opinion: Qt goes on to its other factories and its
// own interfaces.
QAccessibleInterface* factory(const QString& className, QObject* object) {
    if (!object || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (className == u"moltra::SymbolView")
        return new PaintedAccessible(widget, QAccessible::Graphic);
    if (className == u"moltra::CapsuleLabel" || widget->property(kStaticTextProperty).toBool())
        return new PaintedAccessible(widget, QAccessible::StaticText);
    if (className == u"moltra::RadioRow")
        return new ChoiceRowAccessible(widget);
    // Tests that the property exists, not that it has text: a button given an empty value still
    // gets this interface.
    if (widget->property(kValueProperty).isValid())
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            return new ValuedButtonAccessible(button);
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

void setAccessibleValue(QAbstractButton* button, const QString& value) {
    installComponentAccessibility();
    const QVariant previous = button->property(kValueProperty);
    // An unset property also converts to an empty string, so validity is tested first; otherwise a
    // first call with an empty value would be taken for no change.
    if (previous.isValid() && previous.toString() == value)
        return;
    // Stored before the query below: if that query is what creates the interface, the factory
    // already sees the property and makes the valued kind, which is kept.
    button->setProperty(kValueProperty, value);
    if (!previous.isValid()) {
        // Qt may have made and kept the button's interface already (setting a name does), which
        // has no value: it is dropped, and the next query makes one that has.
        QAccessibleInterface* existing = QAccessible::queryAccessibleInterface(button);
        if (existing && !dynamic_cast<ValuedButtonAccessible*>(existing))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
    } else if (QAccessible::isActive()) {
        // Later changes keep the interface and only announce the new value, and only while
        // accessibility is active.
        QAccessibleValueChangeEvent event(button, value);
        QAccessible::updateAccessibility(&event);
    }
}

void setAccessibleStaticText(QWidget* widget) {
    installComponentAccessibility();
    // The factory reads this just when it makes an interface; one that already exists keeps its
    // role.
    widget->setProperty(kStaticTextProperty, true);
}

} // namespace moltra
