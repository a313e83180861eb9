/*
 * Builds the settings page: the re-encoding toggle, a table-driven explanation, and a support link
 * with the version. The constructor stacks the three sections in a scroll area and keeps the Done
 * button below it. The toggle and the model update each other through signals, so the page holds
 * no setting of its own. Done clears the model's route first and then closes the hosting window
 * itself only if that is still needed.
 */
#include "Moltra/App/SettingsView.h"

#include "Moltra/App/AppModel.h"
#include "Moltra/App/BuildConfiguration.h"
#include "Moltra/App/Components/PlainText.h"
#include "Moltra/App/Components/SymbolView.h"
#include "Moltra/App/Components/Symbols.h"
#include "Moltra/App/Components/Theme.h"
#include "Moltra/App/Components/WrappingCheckBox.h"
#include "Moltra/Platform/ExternalLinks.h"
#include "Moltra/Platform/Localization.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

namespace moltra {
namespace {

// Holds raw literals: each text is a localization key paired with its English wording, looked up
// when the row's widgets are built rather than when the table is initialized.
struct HowItWorksRow {
    const char* symbol;
    const char* titleKey;
    const char* title;
    const char* detailKey;
    const char* detail;
};

// clang-format off
// One row per line, as the page shows them.
const HowItWorksRow kHowItWorks[] = {
    {"scissors",
     "ui.settings.how.surgery.title", "Container surgery",
     "ui.settings.how.surgery.detail",
     "Moltra removes metadata by rewriting the structure around your image — JPEG segments, PNG chunks, HEIF items, "
     "QuickTime boxes — and copying the compressed picture across untouched. This is why a cleaned file keeps its "
     "format and its quality."},
    {"checkmark.shield.fill",
     "ui.settings.how.verification.title", "Verification",
     "ui.settings.how.verification.detail",
     "Every file Moltra writes is read back before you see it. It must decode, match the original's dimensions, hash "
     "to the same pixels, and contain none of the fields you asked to remove. A file that fails any check is deleted "
     "rather than delivered."},
    {"lock.shield.fill",
     "ui.settings.how.raw.title", "RAW negatives",
     "ui.settings.how.raw.detail",
     "Moltra will not rewrite CR2, CR3, NEF, ARW, DNG or other camera negatives. Their internal layouts are "
     "proprietary and a bad edit destroys an image you cannot recreate. Export a cleaned JPEG or HEIC instead."},
    // True of this build: no updater, no network library, map data shipped with the program.
    {"iphone.gen3",
     "ui.settings.how.offline.title", "Nothing leaves your device",
     "ui.settings.how.offline.detail.direct",
     "Moltra has no account and no analytics, and your files never leave this computer."},
};
// clang-format on

// Tight enough that the page fits the settings window (520 by 560) at the usual font size.
const QMargins kSectionMargins(10, 6, 10, 6);

// Decoded as UTF-8 because the English texts contain dashes and other characters beyond ASCII.
QString text(const char* key, const char* englishDefault) {
    return L10n::text(QString::fromUtf8(key), QString::fromUtf8(englishDefault));
}

QLabel* wrappingLabel(const QString& content) {
    QLabel* label = plainLabel(content);
    label->setWordWrap(true);
    return label;
}

// The index only goes into the object names, so the first row's title is "settings-how-title-0".
// Reordering the table moves these names to other rows.
QWidget* howItWorksRow(const HowItWorksRow& row, int index) {
    auto* widget = new QWidget;
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(12);

    auto* symbol = new SymbolView(QString::fromUtf8(row.symbol), Theme::Color::accent, TextStyle::callout);
    symbol->setObjectName(QStringLiteral("settings-how-symbol-%1").arg(index));
    auto* symbolFrame = new QVBoxLayout;
    symbolFrame->setContentsMargins(0, 0, 0, 0);
    symbolFrame->addWidget(symbol, 0, Qt::AlignHCenter);
    // The stretch below keeps the symbol at the top, level with the title, when the detail text
    // wraps over several lines.
    symbolFrame->addStretch(1);
    auto* frame = new QWidget;
    // One width for the symbol column lines up the texts of all rows, whatever the width of each
    // symbol.
    frame->setFixedWidth(24);
    frame->setLayout(symbolFrame);
    layout->addWidget(frame);

    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    QLabel* title = wrappingLabel(text(row.titleKey, row.title));
    title->setObjectName(QStringLiteral("settings-how-title-%1").arg(index));
    Theme::setTextStyle(title, TextStyle::callout, QFont::Medium);
    column->addWidget(title);
    QLabel* detail = wrappingLabel(text(row.detailKey, row.detail));
    detail->setObjectName(QStringLiteral("settings-how-detail-%1").arg(index));
    Theme::setTextStyle(detail, TextStyle::caption);
    Theme::setForeground(detail, Theme::Color::secondary);
    column->addWidget(detail);
    // The text column takes all the width left beside the symbol, which is what its labels wrap
    // to.
    layout->addLayout(column, 1);
    return widget;
}

QGroupBox* cleaningSection(AppModel& model) {
    auto* box = new QGroupBox(text("ui.settings.section.cleaning", "Cleaning"));
    box->setObjectName(QStringLiteral("settings-cleaning"));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(kSectionMargins);
    layout->setSpacing(4);

    // Its sentence wraps in a narrow window or at a large font rather than widening the page.
    auto* toggle =
        new WrappingCheckBox(text("ui.settings.allowReencoding", "Allow re-encoding when there is no lossless option"));
    toggle->setObjectName(QStringLiteral("settings-allow-reencoding"));
    // Set before the connections are made, so showing the stored value does not write it back to
    // the model.
    toggle->setChecked(model.allowReencoding());
    QObject::connect(toggle, &QCheckBox::toggled, &model, &AppModel::setAllowReencoding);
    // Follows changes made elsewhere. This does not loop: after a click the model's signal sets
    // the value the box already has, and Qt emits toggled only for a real change. The toggle is
    // the context object, so the connection ends with the page while the model lives on.
    QObject::connect(&model, &AppModel::allowReencodingChanged, toggle,
                     [toggle, &model] { toggle->setChecked(model.allowReencoding()); });
    layout->addWidget(toggle);

    const QString footerText = text("ui.settings.allowReencoding.footer",
                                    "Off by default. When off, a file that cannot be cleaned without re-compressing "
                                    "the image is reported and left alone rather than quietly degraded.");
    // A screen reader can then give the explanation together with the toggle, instead of leaving
    // it as an unrelated label below.
    toggle->setAccessibleDescription(footerText);
    QLabel* footer = wrappingLabel(footerText);
    footer->setObjectName(QStringLiteral("settings-allow-reencoding-footer"));
    Theme::setTextStyle(footer, TextStyle::caption);
    Theme::setForeground(footer, Theme::Color::secondary);
    // Lined up with the toggle's text rather than its box.
    const QStyle* style = toggle->style();
    // Both parts come from the style, so the indent fits each platform. A 16 pixel box with 6
    // pixels of spacing gives a left margin of 22.
    const int indent = style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, toggle)
                       + style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, toggle);
    footer->setContentsMargins(indent, 0, 0, 0);
    layout->addWidget(footer);
    return box;
}

QGroupBox* howItWorksSection() {
    auto* box = new QGroupBox(text("ui.settings.section.howItWorks", "How Moltra works"));
    box->setObjectName(QStringLiteral("settings-how-it-works"));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(kSectionMargins);
    layout->setSpacing(6);
    int index = 0;
    for (const HowItWorksRow& row : kHowItWorks)
        layout->addWidget(howItWorksRow(row, index++));
    return box;
}

// Expects an address already trimmed. With an empty one the link is left out and the section shows
// the version alone.
QGroupBox* supportSection(const QString& address) {
    auto* box = new QGroupBox;
    box->setObjectName(QStringLiteral("settings-support"));
    auto* form = new QFormLayout(box);
    form->setContentsMargins(kSectionMargins);
    if (!address.isEmpty()) {
        auto* link =
            new QPushButton(Symbols::icon(QStringLiteral("envelope")), text("ui.settings.support", "Contact Support"));
        link->setObjectName(QStringLiteral("settings-support-link"));
        // Keeps the button at its natural width instead of letting it fill the row.
        link->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        // The address comes from the build, so it is shown as plain text like any caller's text.
        setPlainToolTip(link, L10n::format(QStringLiteral("ui.settings.supportHint"),
                                           QStringLiteral("Opens your email app to contact %@"), {address}));
        // Built here and captured by value, since the address is only a reference that may be gone
        // when the button is clicked.
        const QUrl url(QStringLiteral("mailto:") + address);
        QObject::connect(link, &QPushButton::clicked, link, [url] { ExternalLinks::open(url); });
        form->addRow(link);
    }
    QLabel* version = plainLabel(SettingsView::versionText());
    version->setObjectName(QStringLiteral("settings-version"));
    // Lets the user select and copy the version, for instance into a support message.
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Theme::setNumberFont(version);
    form->addRow(plainLabel(text("ui.settings.version", "Version")), version);
    return box;
}

} // namespace

// Uses the build's own address; the other constructor takes one from the caller and does all the
// work.
SettingsView::SettingsView(AppModel& model, QWidget* parent)
    : SettingsView(model, BuildConfiguration::supportAddress(), parent) {}

SettingsView::SettingsView(AppModel& model, const QString& supportAddress, QWidget* parent)
    : QWidget(parent), model_(&model) {
    setObjectName(QStringLiteral("settings"));
    setWindowTitle(text("ui.settings.title", "Settings"));

    auto* content = new QWidget;
    auto* sections = new QVBoxLayout(content);
    sections->setContentsMargins(16, 12, 16, 4);
    sections->setSpacing(10);
    sections->addWidget(cleaningSection(model));
    sections->addWidget(howItWorksSection());
    // Trimmed here, so an address of nothing but spaces counts as none and brings no link.
    sections->addWidget(supportSection(supportAddress.trimmed()));
    // Takes up spare height, so the sections stay together at the top of a tall window.
    sections->addStretch(1);

    // The page is taller than the smallest dialog; it scrolls rather than cutting the rows.
    auto* scroll = new QScrollArea;
    // RootView::sheetSize looks for a scroll area in the sheet's content and sizes the dialog by
    // the page inside it. Without this one the dialog would take only the plain size hint.
    scroll->setObjectName(QStringLiteral("settings-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The page follows the viewport's width, which makes its labels wrap; with horizontal
    // scrolling turned off, nothing else would bring overlong text into view.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Keeps the scroll area itself out of the Tab order, so the focus moves between the page's
    // controls and the Done button.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidget(content);
    // Gives the page the window's background rather than that of a list or text field.
    scroll->viewport()->setBackgroundRole(QPalette::Window);

    auto* buttons = new QDialogButtonBox;
    // The accept role makes the button box emit accepted when it is clicked, and that leads to
    // done().
    doneButton_ = buttons->addButton(text("ui.done", "Done"), QDialogButtonBox::AcceptRole);
    doneButton_->setObjectName(QStringLiteral("settings-done"));
    connect(buttons, &QDialogButtonBox::accepted, this, &SettingsView::done);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Only the page stretches and scrolls; the button row sits outside it and stays visible.
    layout->addWidget(scroll, 1);
    auto* buttonRow = new QVBoxLayout;
    buttonRow->setContentsMargins(16, 6, 16, 12);
    buttonRow->addWidget(buttons);
    layout->addLayout(buttonRow);
}

void SettingsView::showEvent(QShowEvent* event) {
    // A button is made a dialog's default only while in it, and a dialog shown without one takes
    // its first button (the support link); the view is usually put into its dialog after it is made.
    doneButton_->setDefault(true);
    QWidget::showEvent(event);
}

// Each empty part gets its own default: "2.3" without a build gives "2.3 (1)", and two empty
// strings give "1.0 (1)". Both values go into one arg() call, so a percent sign with a digit in
// the version is not taken for the second placeholder.
QString SettingsView::versionText(const QString& shortVersion, const QString& build) {
    return QStringLiteral("%1 (%2)").arg(shortVersion.isEmpty() ? QStringLiteral("1.0") : shortVersion,
                                         build.isEmpty() ? QStringLiteral("1") : build);
}

QString SettingsView::versionText() {
    return versionText(QCoreApplication::applicationVersion(), BuildConfiguration::buildNumber());
}

// Works with a host that follows the route and with one that does not. In RootView the route
// change already hides the dialog, so the steps after it find nothing to close.
void SettingsView::done() {
    // A guarded pointer turns null if the view is deleted during setRoute; touching a member after
    // that would be invalid.
    const QPointer<SettingsView> self(this);
    if (model_ && model_->route())
        model_->setRoute(std::nullopt);
    // A host may close and delete the view as soon as the route changes.
    if (!self)
        return;
    if (auto* dialog = qobject_cast<QDialog*>(window())) {
        // A dialog that is still visible was not closed by the route change, so it is accepted
        // here. A hidden one is left alone, which avoids finishing it a second time.
        if (dialog->isVisible())
            dialog->accept();
    } else if (isWindow()) {
        // Only for a view that is a window of its own. Inside some other, non-dialog window,
        // closing is left to the host.
        close();
    }
}

} // namespace moltra
