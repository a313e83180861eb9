#include "Moltra/App/Library/MacRootView.h"

#include "Moltra/App/AppModel.h"
#include "Moltra/App/Components/EmptyStateView.h"
#include "Moltra/App/Components/PlainText.h"
#include "Moltra/App/Components/Symbols.h"
#include "Moltra/App/Library/FileImportButton.h"
#include "Moltra/App/Library/ImportControls.h"
#include "Moltra/App/Library/LibraryGridView.h"
#include "Moltra/App/Library/MacTableView.h"
#include "Moltra/App/Library/MediaItemListModel.h"
#include "Moltra/App/Library/PhotoImportButton.h"
#include "Moltra/App/Library/SourceSidebar.h"
#include "Moltra/Inspector/InspectorView.h"
#include "Moltra/Platform/Localization.h"
#include "Moltra/Platform/UserDefaults.h"

#include <QAction>
#include <QActionGroup>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMimeData>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace moltra {
namespace {

QString text(const char* key, const char* english) {
    return L10n::text(QString::fromLatin1(key), QString::fromUtf8(english));
}

constexpr int sidebarMinimum = 200;
constexpr int sidebarIdeal = 230;
constexpr int sidebarMaximum = 300;
constexpr int contentMinimum = 360;
constexpr int contentIdeal = 560;
constexpr int inspectorMinimum = 320;
// Narrower than the 400 the pane would like: at the window's first size (1180 wide) the list
// then keeps about 600, room for every column and names of about fifteen characters.
constexpr int inspectorIdeal = MacRootView::inspectorStartWidth;

enum Pane { sidebarPane, contentPane, inspectorPane };

bool carriesFiles(const QMimeData* data) { return data && !ImportControls::localFiles(data->urls()).isEmpty(); }

} // namespace

// --- Browsing mode --------------------------------------------------------------------------------

namespace {

struct ModeInfo {
    const char* raw;
    const char* titleKey;
    const char* title;
    const char* symbol;
};

constexpr EnumTable<MacRootView::BrowsingMode::table, ModeInfo> kModes{{
    {"grid", "ui.mac.view.gallery", "Gallery", "square.grid.2x2"},
    {"table", "ui.mac.view.list", "List", "list.bullet"},
}};

} // namespace

QString rawValue(MacRootView::BrowsingMode mode) { return kModes.rawValue(mode); }

template <>
std::optional<MacRootView::BrowsingMode> fromRawValue<MacRootView::BrowsingMode>(const QString& raw) {
    return kModes.fromRawValue(raw);
}

template <>
QList<MacRootView::BrowsingMode> allCases<MacRootView::BrowsingMode>() {
    return kModes.all();
}

QString title(MacRootView::BrowsingMode mode) { return text(kModes[mode].titleKey, kModes[mode].title); }

QString symbol(MacRootView::BrowsingMode mode) { return QString::fromLatin1(kModes[mode].symbol); }

// --- Decisions ------------------------------------------------------------------------------------

QString MacRootView::subtitle(qint64 itemCount, qint64 removableFieldCount, qint64 locatedItemCount) {
    if (itemCount == 0)
        return {};
    QStringList parts{L10n::plural(QStringLiteral("ui.mac.subtitle.files"), QStringLiteral("%lld file"),
                                   QStringLiteral("%lld files"), itemCount)};
    if (removableFieldCount > 0)
        parts.append(L10n::plural(QStringLiteral("ui.mac.subtitle.fields"), QStringLiteral("%lld metadata field"),
                                  QStringLiteral("%lld metadata fields"), removableFieldCount));
    if (locatedItemCount > 0)
        parts.append(L10n::plural(QStringLiteral("ui.mac.subtitle.located"), QStringLiteral("%lld with location"),
                                  QStringLiteral("%lld with location"), locatedItemCount));
    return parts.join(text("ui.mac.subtitle.separator", " · "));
}

MacRootView::BrowsingMode MacRootView::storedBrowsingMode(const UserDefaults& defaults) {
    return fromRawValue<BrowsingMode>(defaults.text(browsingModeKey).value_or(QString())).value_or(BrowsingMode::table);
}

// --- The view -------------------------------------------------------------------------------------

MacRootView::MacRootView(AppModel& model, std::shared_ptr<UserDefaults> defaults, QWidget* parent)
    : QWidget(parent), model_(model), defaults_(std::move(defaults)), browsingMode_(storedBrowsingMode(*defaults_)) {
    setObjectName(QStringLiteral("main-window-content"));
    setAcceptDrops(true);
    buildContent();
    buildToolBar();

    statusBar_ = new QStatusBar;
    statusBar_->setObjectName(QStringLiteral("main-status-bar"));
    subtitle_ = plainLabel(QString());
    subtitle_->setObjectName(QStringLiteral("window-subtitle"));
    subtitle_->setContentsMargins(8, 0, 8, 0);
    statusBar_->addWidget(subtitle_, 1);

    for (const auto changed : {&AppModel::itemsChanged, &AppModel::derivedChanged})
        connect(&model_, changed, this, &MacRootView::refresh);
    for (const auto changed : {&AppModel::itemsChanged, &AppModel::inspectedItemIDChanged})
        connect(&model_, changed, this, &MacRootView::refreshInspector);
    connect(&model_, &AppModel::searchTextChanged, this, [this] {
        if (filter_->text() != model_.searchText())
            filter_->setText(model_.searchText());
    });

    retranslate();
    showBrowsingMode();
    refreshInspector();
}

MacRootView::~MacRootView() {
    // The views go before the item model they show; the toolbar and the status bar with them
    // unless a window took them.
    delete splitter_;
    rows_.reset();
    if (toolBar_ && !toolBar_->parent())
        delete toolBar_;
    if (statusBar_ && !statusBar_->parent())
        delete statusBar_;
}

void MacRootView::buildContent() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    splitter_ = new QSplitter(Qt::Horizontal);
    splitter_->setObjectName(QStringLiteral("main-splitter"));
    splitter_->setChildrenCollapsible(false);
    layout->addWidget(splitter_);

    sidebar_ = new SourceSidebar(model_);
    sidebar_->setMinimumWidth(sidebarMinimum);
    sidebar_->setMaximumWidth(sidebarMaximum);
    splitter_->addWidget(sidebar_);

    content_ = new QStackedWidget;
    content_->setObjectName(QStringLiteral("content-pane"));
    content_->setMinimumWidth(contentMinimum);
    empty_ = new EmptyStateView(QString(), QString(), QStringLiteral("square.and.arrow.down"));
    empty_->setObjectName(QStringLiteral("empty-state"));
    rows_ = std::make_unique<MediaItemListModel>(model_);
    table_ = new MacTableView(model_, rows_.get());
    gallery_ = new LibraryGridView(model_, rows_.get(), galleryTileSize);
    content_->addWidget(empty_);
    content_->addWidget(table_);
    content_->addWidget(gallery_);
    splitter_->addWidget(content_);

    inspector_ = new InspectorView(model_);
    inspector_->setMinimumWidth(inspectorMinimum);
    // A text field takes a drop of files as the text of their paths: over the inspector's search,
    // files dropped on the pane would become a query instead of items.
    for (QLineEdit* field : inspector_->findChildren<QLineEdit*>())
        field->setAcceptDrops(false);
    splitter_->addWidget(inspector_);

    splitter_->setStretchFactor(sidebarPane, 0);
    splitter_->setStretchFactor(contentPane, 1);
    splitter_->setStretchFactor(inspectorPane, 0);
    splitter_->setSizes({sidebarIdeal, contentIdeal, inspectorIdeal});
}

void MacRootView::buildToolBar() {
    toolBar_ = new QToolBar;
    toolBar_->setObjectName(QStringLiteral("main-toolbar"));
    toolBar_->setMovable(false);
    toolBar_->setFloatable(false);
    toolBar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // The symbols are drawn for 16 pixels, as the desktop's header bars show them.
    toolBar_->setIconSize(QSize(16, 16));
    // Without the toolbar the filter would be out of reach: the window offers no menu to hide it.
    toolBar_->setContextMenuPolicy(Qt::PreventContextMenu);

    // Buttons made for actions are left out of Tab; every control here is in it.
    const auto addFocusable = [this](QAction* action) {
        toolBar_->addAction(action);
        if (QWidget* button = toolBar_->widgetForAction(action))
            button->setFocusPolicy(Qt::TabFocus);
    };

    modeGroup_ = new QActionGroup(this);
    modeGroup_->setExclusive(true);
    for (BrowsingMode mode : allCases<BrowsingMode>()) {
        auto* action = new QAction(this);
        action->setObjectName(QStringLiteral("view-") + rawValue(mode));
        action->setCheckable(true);
        action->setIcon(Symbols::icon(symbol(mode)));
        modeGroup_->addAction(action);
        modeActions_.insert(mode, action);
        connect(action, &QAction::triggered, this, [this, mode] { setBrowsingMode(mode); });
        addFocusable(action);
        if (QWidget* button = toolBar_->widgetForAction(action))
            button->setObjectName(QStringLiteral("view-picker-") + rawValue(mode));
    }
    toolBar_->addSeparator();

    addFiles_ = new FileImportButton(model_, QString());
    addPhotos_ = new PhotoImportButton(model_, QString());
    // Widgets of the toolbar's own do not follow its icon size and style as its action buttons do.
    for (QToolButton* button : {static_cast<QToolButton*>(addFiles_), static_cast<QToolButton*>(addPhotos_)}) {
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setAutoRaise(true);
        button->setIconSize(toolBar_->iconSize());
        connect(toolBar_, &QToolBar::iconSizeChanged, button, &QToolButton::setIconSize);
        toolBar_->addWidget(button);
    }

    cleanAction_ = new QAction(this);
    cleanAction_->setObjectName(QStringLiteral("clean-action"));
    cleanAction_->setIcon(Symbols::icon(QStringLiteral("eraser.fill")));
    cleanAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K));
    connect(cleanAction_, &QAction::triggered, this, &MacRootView::startClean);
    addFocusable(cleanAction_);
    if (auto* button = qobject_cast<QToolButton*>(toolBar_->widgetForAction(cleanAction_))) {
        button->setObjectName(QStringLiteral("clean-button"));
        // The main action says what it does beside its symbol: an eraser alone reads as "clear".
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
    // The shortcut works wherever the content is, whether or not a window shows the toolbar.
    addAction(cleanAction_);

    auto* spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolBar_->addWidget(spacer);

    filter_ = new QLineEdit;
    filter_->setObjectName(QStringLiteral("filter-field"));
    filter_->setClearButtonEnabled(true);
    filterIcon_ = filter_->addAction(Symbols::icon(QStringLiteral("magnifyingglass")), QLineEdit::LeadingPosition);
    filter_->setMinimumWidth(160);
    filter_->setMaximumWidth(240);
    // Every keystroke, also one that clears the field.
    connect(filter_, &QLineEdit::textChanged, this, [this](const QString& text) { model_.setSearchText(text); });
    toolBar_->addWidget(filter_);
}

void MacRootView::install(QMainWindow& window) {
    window.setCentralWidget(this);
    window.addToolBar(Qt::TopToolBarArea, toolBar_);
    window.setStatusBar(statusBar_);
    window.setWindowTitle(QStringLiteral("Moltra"));
    window.setMinimumSize(900, 560);
    orderFocusChain();
}

void MacRootView::orderFocusChain() {
    // Qt appends a window's later widgets to the end of its Tab chain, so the toolbar, installed
    // after the content, would come last. The chain is laid again: the toolbar, then the sidebar,
    // the list and the inspector, each pane keeping its own order. Widgets a pane makes later are
    // appended after the inspector, the last pane, where the inspector's own come.
    QWidget* window = this->window();
    QList<QWidget*> panes[4];
    for (QWidget* widget = window->nextInFocusChain(); widget && widget != window;
         widget = widget->nextInFocusChain()) {
        if (toolBar_ && toolBar_->isAncestorOf(widget))
            panes[0].append(widget);
        else if (sidebar_->isAncestorOf(widget))
            panes[1].append(widget);
        else if (content_->isAncestorOf(widget))
            panes[2].append(widget);
        else if (inspector_->isAncestorOf(widget))
            panes[3].append(widget);
    }
    QList<QWidget*> chain;
    for (const QList<QWidget*>& pane : panes)
        chain.append(pane);
    for (qsizetype i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void MacRootView::setBrowsingMode(BrowsingMode mode) {
    browsingMode_ = mode;
    if (defaults_->text(browsingModeKey) != rawValue(mode))
        defaults_->setText(browsingModeKey, rawValue(mode));
    showBrowsingMode();
}

void MacRootView::showBrowsingMode() {
    modeActions_.value(browsingMode_)->setChecked(true);
    showContent();
}

void MacRootView::startClean() {
    if (model_.route() != AppModel::Route::clean)
        model_.setRoute(AppModel::Route::clean);
}

void MacRootView::showContent() {
    QWidget* shown = model_.items().isEmpty()              ? static_cast<QWidget*>(empty_)
                     : browsingMode_ == BrowsingMode::grid ? static_cast<QWidget*>(gallery_)
                                                           : static_cast<QWidget*>(table_);
    if (content_->currentWidget() == shown)
        return;
    const bool hadFocus = content_->currentWidget() && content_->currentWidget()->hasFocus();
    content_->setCurrentWidget(shown);
    if (hadFocus && shown->focusPolicy() != Qt::NoFocus)
        shown->setFocus(Qt::OtherFocusReason);
}

void MacRootView::refresh() {
    showContent();
    subtitle_->setText(subtitle(model_.items().size(), model_.removableFieldCount(), model_.locatedItemCount()));
    cleanAction_->setEnabled(model_.cleanableItemCount() > 0);
}

void MacRootView::refreshInspector() {
    const std::shared_ptr<MediaItem> item = model_.inspectedItem();
    const bool shown = !inspector_->isHidden();
    if (!item) {
        if (shown) {
            inspectorWidth_ = splitter_->sizes().value(inspectorPane, inspectorWidth_);
            inspector_->hide();
        }
        inspector_->setItem(nullptr);
        return;
    }
    if (inspector_->item() != item)
        inspector_->setItem(item);
    if (shown)
        return;
    // The pane comes back as wide as it was; the list gives up the room.
    QList<int> sizes = splitter_->sizes();
    inspector_->show();
    sizes[contentPane] = qMax(contentMinimum, sizes[contentPane] - inspectorWidth_ - splitter_->handleWidth());
    sizes[inspectorPane] = inspectorWidth_;
    splitter_->setSizes(sizes);
}

void MacRootView::retranslate() {
    for (BrowsingMode mode : allCases<BrowsingMode>()) {
        QAction* action = modeActions_.value(mode);
        action->setText(title(mode));
        action->setToolTip(title(mode));
        // The picker's own title, which a group of tool buttons has no place for: each says it.
        if (QWidget* button = toolBar_->widgetForAction(action))
            button->setAccessibleDescription(text("ui.mac.view", "View"));
    }
    addFiles_->setLabel(text("ui.addFiles", "Add Files"));
    addPhotos_->setLabel(text("ui.addPhotos", "Add from Pictures…"));
    // A menu may give the action a text of its own ("Clean Selected…"); the button's is the icon text.
    const QString clean = text("ui.mac.cleanMenuItem", "Clean…");
    if (cleanAction_->text().isEmpty() || cleanAction_->text() == cleanAction_->iconText())
        cleanAction_->setText(clean);
    cleanAction_->setIconText(clean);
    cleanAction_->setToolTip(text("ui.mac.cleanHelp", "Review the plan and clean the selected files"));
    if (QWidget* button = toolBar_->widgetForAction(cleanAction_))
        button->setAccessibleDescription(cleanAction_->toolTip());
    const QString filter = text("ui.filterFiles", "Filter files");
    filter_->setPlaceholderText(filter);
    filter_->setAccessibleName(filter);
    filterIcon_->setText(filter);
    empty_->titleLabel()->setText(text("ui.mac.empty.title", "Drop files here"));
    empty_->messageLabel()->setText(text("ui.mac.empty.message",
                                         "Drag photos or videos onto this window. Moltra shows you everything hidden "
                                         "inside them and removes it without re-compressing a single pixel."));
    refresh();
}

void MacRootView::dragEnterEvent(QDragEnterEvent* event) {
    if (carriesFiles(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void MacRootView::dragMoveEvent(QDragMoveEvent* event) {
    if (carriesFiles(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void MacRootView::dropEvent(QDropEvent* event) {
    if (event->mimeData() && ImportControls::handleDroppedURLs(event->mimeData()->urls(), model_))
        event->acceptProposedAction();
    else
        event->ignore();
}

void MacRootView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::LocaleChange)
        retranslate();
    QWidget::changeEvent(event);
}

} // namespace moltra
