/*
 * Builds the controls once with empty texts and fills them in two steps: one for the wording, and
 * one for the item count and whether Replace can be pressed. A language or locale change runs the
 * first step, which ends by running the second; the tick box and the model's changes run the
 * second alone. The buttons act only on the model, starting the clean or setting the route. The
 * title and the default button reach only the window the content has at that moment, so both are
 * set again when its parent changes.
 */
#include "Moltra/CleanFlow/ReplaceOriginalConfirmation.h"

#include "Moltra/App/AppModel.h"
#include "Moltra/App/Components/FormSection.h"
#include "Moltra/App/Components/PlainText.h"
#include "Moltra/App/Components/SymbolView.h"
#include "Moltra/App/Components/Theme.h"
#include "Moltra/App/Components/WrappingCheckBox.h"
#include "Moltra/CleanFlow/SheetContent.h"
#include "Moltra/Platform/Localization.h"

#include <QCheckBox>
#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace moltra {
namespace {

// The key is read as Latin-1 and the English as UTF-8, so the English may hold characters beyond
// ASCII while a key must stay plain ASCII.
QString text(const char* key, const char* english) {
    return L10n::text(QString::fromLatin1(key), QString::fromUtf8(english));
}

} // namespace

QString ReplaceOriginalConfirmation::warningText(qint64 count) {
    return L10n::plural(QStringLiteral("ui.replace.warning"), QStringLiteral("This overwrites %lld original file"),
                        QStringLiteral("This overwrites %lld original files"), count);
}

// The labels and buttons are made without a parent: the layouts hand them to this widget or to
// their section, which then owns them.
ReplaceOriginalConfirmation::ReplaceOriginalConfirmation(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    heading_ = plainLabel(QString());
    heading_->setObjectName(QStringLiteral("replace-title"));
    heading_->setContentsMargins(20, 16, 20, 8);
    Theme::setTextStyle(heading_, TextStyle::title3, QFont::DemiBold);
    root->addWidget(heading_);

    auto* content = new QVBoxLayout;
    content->setContentsMargins(20, 4, 20, 12);
    content->setSpacing(18);
    // Takes the height the heading and the button row leave over; the stretch at the end of this
    // layout then keeps the sections at the top.
    root->addLayout(content, 1);

    warningSection_ = new FormSection;
    auto* warningLine = new QHBoxLayout;
    warningLine->setContentsMargins(FormSection::contentMargins());
    warningLine->setSpacing(FormSection::symbolSpacing);
    warningLine->addWidget(
        new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), Theme::Color::red, TextStyle::headline), 0,
        Qt::AlignTop);
    warning_ = plainLabel(QString());
    warning_->setObjectName(QStringLiteral("replace-warning"));
    warning_->setWordWrap(true);
    Theme::setTextStyle(warning_, TextStyle::headline);
    Theme::setForeground(warning_, Theme::Color::red);
    warningLine->addWidget(warning_, 1);
    warningSection_->rows()->addLayout(warningLine);
    footer_ = warningSection_->addFooterText(QString());
    content->addWidget(warningSection_);

    auto* acknowledgeSection = new FormSection;
    acknowledge_ = new WrappingCheckBox;
    acknowledge_->setObjectName(QStringLiteral("replace-acknowledge"));
    auto* acknowledgeLine = new QHBoxLayout;
    acknowledgeLine->setContentsMargins(FormSection::contentMargins());
    acknowledgeLine->addWidget(acknowledge_);
    acknowledgeSection->rows()->addLayout(acknowledgeLine);
    content->addWidget(acknowledgeSection);

    auto* copiesSection = new FormSection;
    saveCopies_ = new QPushButton;
    saveCopies_->setObjectName(QStringLiteral("replace-save-copies"));
    auto* copiesLine = new QHBoxLayout;
    copiesLine->setContentsMargins(FormSection::contentMargins());
    copiesLine->addWidget(saveCopies_);
    copiesLine->addStretch(1);
    copiesSection->rows()->addLayout(copiesLine);
    content->addWidget(copiesSection);
    content->addStretch(1);

    cancel_ = new QPushButton;
    cancel_->setObjectName(QStringLiteral("replace-cancel"));
    replace_ = new QPushButton;
    replace_->setObjectName(QStringLiteral("replace-confirm"));
    // Never the default, not even while focused: Return must not overwrite originals.
    replace_->setAutoDefault(false);
    Theme::setForeground(replace_, Theme::Color::red);
    addSheetButtons(root, cancel_, replace_);
    // Comes after the button row is added, when Cancel already has this widget as its parent. If
    // the content is not in a dialog yet, event() does this again once it is.
    renewDefaultButton(cancel_);

    // The box and the model share one slot, since refresh reads both afresh and needs nothing from
    // the signal.
    connect(acknowledge_, &QCheckBox::toggled, this, &ReplaceOriginalConfirmation::refresh);
    // The tick is read again at the click, so starting the clean rests on the box itself and not
    // only on the enabled state refresh last gave the button.
    connect(replace_, &QPushButton::clicked, this, [this] {
        if (acknowledge_->isChecked())
            model_.beginClean();
    });
    connect(cancel_, &QPushButton::clicked, this, [this] { model_.setRoute(AppModel::Route::clean); });
    // The destination is set before the route, so whatever follows the route to the clean sheet
    // finds the new destination already in place.
    connect(saveCopies_, &QPushButton::clicked, this, [this] {
        model_.setDestination(ExportDestination::alongsideOriginal(QStringLiteral(" (cleaned)")));
        model_.setRoute(AppModel::Route::clean);
    });
    connect(&model_, &AppModel::derivedChanged, this, &ReplaceOriginalConfirmation::refresh);
    // These four controls are the only ones watched, which is what lets eventFilter cast the
    // watched object to a widget.
    for (QWidget* control : {static_cast<QWidget*>(acknowledge_), static_cast<QWidget*>(saveCopies_),
                             static_cast<QWidget*>(cancel_), static_cast<QWidget*>(replace_)})
        control->installEventFilter(this);

    // Last, because it writes to the labels and buttons made above and would meet null pointers
    // any earlier.
    retranslate();
}

bool ReplaceOriginalConfirmation::eventFilter(QObject* watched, QEvent* event) {
    // The focus the dialog gives as it opens (or any not given by a click) is drawn as the
    // keyboard's: the styles draw a focus frame only once the window is marked so.
    if (event->type() == QEvent::FocusIn && static_cast<QFocusEvent*>(event)->reason() != Qt::MouseFocusReason) {
        QWidget* window = this->window();
        if (!window->testAttribute(Qt::WA_KeyboardFocusChange)) {
            window->setAttribute(Qt::WA_KeyboardFocusChange);
            // The mark on the window came after this control got the focus, so the control is
            // asked to paint again with it. The event itself is passed on and the control still
            // handles it.
            static_cast<QWidget*>(watched)->update();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ReplaceOriginalConfirmation::retranslate() {
    // The window title is set first, because showTitle copies it to the heading and to the dialog.
    setWindowTitle(text("ui.replace.title", "Replace Originals?"));
    showTitle();
    footer_->setText(text("ui.replace.footer",
                          "Moltra writes each cleaned file to a temporary location, verifies it decodes correctly and "
                          "that the metadata is gone, and only then replaces the original. Even so, there is no "
                          "undo. If these files are not backed up, save copies instead."));
    acknowledge_->setText(text("ui.replace.acknowledge", "I understand these originals will be overwritten"));
    saveCopies_->setText(text("ui.replace.saveCopies", "Save copies instead"));
    cancel_->setText(text("ui.cancel", "Cancel"));
    replace_->setText(text("ui.replace.confirm", "Replace"));
    refresh();
}

void ReplaceOriginalConfirmation::refresh() {
    // The count is asked of the model each time and not kept here, so the sentence follows items
    // that come or go while the question is open.
    warning_->setText(warningText(model_.cleanableItemCount()));
    replace_->setEnabled(acknowledge_->isChecked());
}

void ReplaceOriginalConfirmation::showTitle() {
    heading_->setText(windowTitle());
    showTitleInWindow(this);
}

void ReplaceOriginalConfirmation::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::LocaleChange)
        retranslate();
    QWidget::changeEvent(event);
}

bool ReplaceOriginalConfirmation::event(QEvent* event) {
    // A parent change can arrive before the constructor has made Cancel; the null check skips it,
    // and the constructor does both steps itself.
    if (event->type() == QEvent::ParentChange && cancel_) {
        showTitle();
        renewDefaultButton(cancel_);
    }
    return QWidget::event(event);
}

} // namespace moltra
