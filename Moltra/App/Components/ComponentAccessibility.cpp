#include "Moltra/App/Components/ComponentAccessibility.h"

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

QAccessibleInterface* factory(const QString& className, QObject* object) {
    if (!object || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (className == u"moltra::SymbolView")
        return new PaintedAccessible(widget, QAccessible::Graphic);
    if (className == u"moltra::CapsuleLabel")
        return new PaintedAccessible(widget, QAccessible::StaticText);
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
