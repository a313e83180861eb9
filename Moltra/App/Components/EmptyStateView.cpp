/*
 * Stacks a symbol, a title, a message and possibly a button in one column, all built in the
 * constructor. Nothing is rebuilt afterwards: the accessors expose the labels and the button, and
 * a click runs the stored callback.
 */
#include "Moltra/App/Components/EmptyStateView.h"

#include "Moltra/App/Components/PlainText.h"
#include "Moltra/App/Components/ProminentButton.h"
#include "Moltra/App/Components/SymbolView.h"
#include "Moltra/App/Components/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace moltra {

EmptyStateView::EmptyStateView(QString title, QString message, QString symbol, std::function<void()> action,
                               std::optional<QString> actionTitle, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->setSpacing(14);
    // This stretch and the equal one at the end share the spare height, keeping the content in the
    // middle.
    layout->addStretch(1);

    // Created without a parent; adding it to the layout makes this panel its owner, as with the
    // labels and the button.
    symbol_ = new SymbolView(std::move(symbol), Theme::Color::tertiary, TextStyle::largeTitle);
    Theme::setTextStyle(symbol_, TextStyle::largeTitle, QFont::Light);
    layout->addWidget(symbol_, 0, Qt::AlignHCenter);

    title_ = plainLabel(title);
    title_->setObjectName(QStringLiteral("empty-state-title"));
    title_->setAlignment(Qt::AlignHCenter);
    title_->setWordWrap(true);
    Theme::setTextStyle(title_, TextStyle::title3, QFont::DemiBold);
    layout->addWidget(title_);

    message_ = plainLabel(message);
    message_->setObjectName(QStringLiteral("empty-state-message"));
    message_->setAlignment(Qt::AlignHCenter);
    message_->setWordWrap(true);
    // At most 420 wide and centred; an alignment flag in the column would lose the height the
    // wrapped lines need, so spacers centre it instead.
    message_->setMaximumWidth(420);
    message_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    Theme::setTextStyle(message_, TextStyle::callout);
    Theme::setForeground(message_, Theme::Color::secondary);
    auto* centred = new QHBoxLayout;
    centred->addStretch(1);
    // The large factor gives the message nearly all the width until it reaches its maximum. With
    // 500 available it stops at 420, and the spacers take 40 on each side.
    centred->addWidget(message_, 100);
    centred->addStretch(1);
    layout->addLayout(centred);

    // An empty function counts as no action, so a title alone makes no button.
    if (action && actionTitle) {
        layout->addSpacing(4);
        // The title is text: an ampersand in it would make a shortcut of the next letter.
        QString escaped = *actionTitle;
        button_ = new ProminentButton(escaped.replace(u'&', QStringLiteral("&&")));
        button_->setObjectName(QStringLiteral("empty-state-action"));
        // The callback is moved into the connection, which lives no longer than this panel;
        // whatever it captures must stay valid that long.
        connect(button_, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
        layout->addWidget(button_, 0, Qt::AlignHCenter);
    }
    layout->addStretch(1);
}

} // namespace moltra
