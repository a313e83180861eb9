/*
 * Helpers that let a sheet's content act on the window around it, whether that is a dialog or the
 * content itself, and that lay out its two closing buttons.
 */
#include "Moltra/CleanFlow/SheetContent.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStyle>
#include <QWidget>

namespace moltra {

void dismissSheet(QWidget* content) {
    QWidget* window = content->window();
    if (auto* dialog = qobject_cast<QDialog*>(window))
        dialog->reject();
    else
        window->close();
}

void showTitleInWindow(QWidget* content) {
    if (content->window() != content)
        content->window()->setWindowTitle(content->windowTitle());
}

void renewDefaultButton(QPushButton* button) {
    // QPushButton ignores setDefault when the value does not change, so it is cleared first;
    // setting true on a default button would tell the new dialog nothing.
    button->setDefault(false);
    button->setDefault(true);
}

void addSheetButtons(QBoxLayout* contentLayout, QPushButton* cancel, QPushButton* confirm) {
    // The layout must already be installed on a widget, whose style is asked here.
    const QWidget* content = contentLayout->parentWidget();
    auto* row = new QHBoxLayout;
    row->setContentsMargins(20, 10, 20, 14);
    row->setSpacing(8);
    row->addStretch(1);
    const int layout = content->style()->styleHint(QStyle::SH_DialogButtonLayout, nullptr, content);
    const bool cancelFirst = layout == QDialogButtonBox::GnomeLayout || layout == QDialogButtonBox::MacLayout;
    QPushButton* first = cancelFirst ? cancel : confirm;
    QPushButton* second = cancelFirst ? confirm : cancel;
    row->addWidget(first);
    row->addWidget(second);
    contentLayout->addLayout(row);
    // Only after the row is added do both buttons share a window, which setTabOrder needs.
    QWidget::setTabOrder(first, second);
}

} // namespace moltra
