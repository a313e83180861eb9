/*
 * Puts together the About dialog: open() fills one message box from versionLine(), notices() and
 * applicationIcon(), then shows it without waiting for an answer. The wording goes through L10n as
 * a key paired with its English text.
 */
#include "Moltra/App/AboutBox.h"

#include "Moltra/App/BuildConfiguration.h"
#include "Moltra/App/SettingsView.h"
#include "Moltra/Platform/Localization.h"

#include <QIcon>
#include <QLabel>
#include <QMessageBox>

namespace moltra::AboutBox {

QString versionLine() {
    return L10n::format(QStringLiteral("ui.about.version"), QStringLiteral("Version %@"),
                        {SettingsView::versionText()});
}

// open() joins these with a blank line between them and shows them as plain text, so markup in a
// notice would appear literally.
QStringList notices() {
    return {
        L10n::text(QStringLiteral("ui.about.summary"),
                   QStringLiteral("Moltra shows the private metadata hidden in photos, movies and PDFs, and removes "
                                  "it without touching the picture.")),
        L10n::text(QStringLiteral("ui.about.mapNotice"),
                   QStringLiteral("Map outline: Natural Earth (naturalearthdata.com), in the public domain, as the "
                                  "world-atlas package prepares it (ISC licence, Copyright 2013-2019 Michael "
                                  "Bostock).")),
        L10n::text(QStringLiteral("ui.about.placesNotice"),
                   QStringLiteral("Place names from GeoNames (geonames.org), licensed under CC BY 4.0 "
                                  "(creativecommons.org/licenses/by/4.0). Moltra ships a shortened copy: each place's "
                                  "name, position, country and region.")),
    };
}

// The application ID names both the theme icon and the built-in SVG, so the resource file must be
// renamed along with the ID.
QIcon applicationIcon() {
    return QIcon::fromTheme(BuildConfiguration::applicationID(),
                            QIcon(QStringLiteral(":/moltra/%1.svg").arg(BuildConfiguration::applicationID())));
}

QMessageBox* open(QWidget* parent) {
    // Any widget may be passed: the box attaches to its top-level window, or has no parent when
    // given null.
    auto* box = new QMessageBox(parent ? parent->window() : nullptr);
    box->setObjectName(QStringLiteral("about-box"));
    // The box deletes itself once closed, so a caller must not use the returned pointer after
    // that.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setWindowTitle(L10n::text(QStringLiteral("ui.menu.about"), QStringLiteral("About Moltra")));
    box->setTextFormat(Qt::PlainText);
    box->setText(QStringLiteral("Moltra\n") + versionLine());
    // Must precede the lookup below, because QMessageBox creates that label only when informative
    // text is set. The label's name is internal to Qt, hence the null check.
    box->setInformativeText(notices().join(QStringLiteral("\n\n")));
    // QMessageBox gives its informative text the format it guesses, whatever the main text's is.
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box->setIconPixmap(applicationIcon().pixmap(64, 64));
    box->setStandardButtons(QMessageBox::Ok);
    // Unlike exec(), this returns while the box is still showing, which is why the box lives on
    // the heap.
    box->open();
    return box;
}

} // namespace moltra::AboutBox
