/*
 * Builds a row of two buttons for one file address and keeps them in step with it. The constructor
 * creates both buttons before it calls setUrl and retranslate, since these write to them. setUrl
 * hands the address to the copy button and keeps it in url_, which revealInFolder reads at the
 * click, so a later address needs no new connection. A language change runs retranslate again.
 */
#include "Moltra/Inspector/RevealButton.h"

#include "Moltra/App/Components/CopyFileButton.h"
#include "Moltra/App/Components/FitRow.h"
#include "Moltra/App/Components/PlainText.h"
#include "Moltra/App/Components/Symbols.h"
#include "Moltra/App/FileManager.h"
#include "Moltra/Platform/Localization.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>

namespace moltra {

RevealButton::RevealButton(QUrl url, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("reveal-row"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Side by side while the card has room; a large text in a narrow pane stacks them.
    auto* buttons = new FitRow;
    buttons->setSpacing(8, 6);
    copy_ = new CopyFileButton(CopyFileButton::Look::bordered);
    copy_->setObjectName(QStringLiteral("result-copy"));
    buttons->addWidget(copy_);
    show_ = new QPushButton;
    show_->setObjectName(QStringLiteral("result-show-in-folder"));
    show_->setIcon(Symbols::icon(QStringLiteral("folder")));
    // Keeps the button from becoming a dialog's automatic default, which Enter would press.
    show_->setAutoDefault(false);
    connect(show_, &QPushButton::clicked, this, &RevealButton::revealInFolder);
    buttons->addWidget(show_);
    layout->addWidget(buttons);
    // Takes the spare width, so the buttons stay together at the leading edge.
    layout->addStretch(1);
    // Needs copy_ to exist, as setUrl passes the address straight on to it.
    setUrl(std::move(url));
    retranslate();
}

void RevealButton::setUrl(QUrl url) {
    url_ = std::move(url);
    copy_->setUrl(url_);
}

void RevealButton::revealInFolder() { FileManager::shared()->showItems({url_}); }

void RevealButton::retranslate() {
    copy_->setLabel(L10n::text(QStringLiteral("ui.share"), QStringLiteral("Copy")),
                    L10n::text(QStringLiteral("ui.share.help"),
                               QStringLiteral("Copy the cleaned file to paste it into another app")));
    show_->setText(L10n::text(QStringLiteral("ui.revealInFinder"), QStringLiteral("Show in Folder")));
    setPlainToolTip(show_, L10n::text(QStringLiteral("ui.reveal.help"),
                                      QStringLiteral("Show the cleaned file in your file manager")));
}

void RevealButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

} // namespace moltra
