#pragma once

#include "Moltra/Platform/Enumeration.h"

#include <QHash>
#include <QLatin1StringView>
#include <QList>
#include <QPointer>
#include <QStatusBar>
#include <QString>
#include <QToolBar>
#include <QWidget>
#include <memory>
#include <optional>

class QAction;
class QActionGroup;
class QLabel;
class QLineEdit;
class QMainWindow;
class QSplitter;
class QStackedWidget;

namespace moltra {

class AppModel;
class EmptyStateView;
class FileImportButton;
class InspectorView;
class LibraryGridView;
class MacTableView;
class MediaItemListModel;
class PhotoImportButton;
class SourceSidebar;
class UserDefaults;

// The main window's content: the sidebar, the file list (a table or a gallery, or the empty state
// while there are no files) and the inspector of the inspected file, side by side in a splitter;
// and the window's parts the shell installs around it: the toolbar (the View picker, Add Files,
// Add from Pictures, Clean… and the filter) and the status bar with the subtitle. Dropping local
// files anywhere on it adds them.
//
// It keeps no state but the browsing mode (in the user defaults, under "browsingMode") and the
// table's sort order (for as long as the window lives); everything else follows the model.
class MacRootView : public QWidget {
    Q_OBJECT

public:
    enum class BrowsingMode { grid, table };

    static constexpr QLatin1StringView browsingModeKey{"browsingMode"};
    static constexpr int galleryTileSize = 120;
    // The inspector pane's width the first time it shows.
    static constexpr int inspectorStartWidth = 340;

    // `defaults` keeps the browsing mode.
    MacRootView(AppModel& model, std::shared_ptr<UserDefaults> defaults, QWidget* parent = nullptr);
    ~MacRootView() override;

    // Makes this the window's content: central widget, toolbar, status bar, the title "Moltra",
    // the smallest size, and the keyboard's way from the toolbar through the panes.
    void install(QMainWindow& window);

    // The toolbar and the status bar, for a window to install; this view owns them until then.
    QToolBar* toolBar() const { return toolBar_; }
    QStatusBar* statusBar() const { return statusBar_; }
    // Clean… (Ctrl+Shift+K), enabled while something is cleanable: the toolbar's button, and the
    // item the shell puts in its Clean menu.
    QAction* cleanAction() const { return cleanAction_; }
    // The View picker's two exclusive actions, for the View menu too.
    QAction* browsingModeAction(BrowsingMode mode) const { return modeActions_.value(mode); }
    // The filter, for the shell's Filter Files (Ctrl+F) to focus.
    QLineEdit* filterField() const { return filter_; }

    BrowsingMode browsingMode() const { return browsingMode_; }
    // Shows the mode's view and stores it.
    void setBrowsingMode(BrowsingMode mode);

    // Opens the clean sheet unless it is open.
    void startClean();

    SourceSidebar* sidebar() const { return sidebar_; }
    QSplitter* splitter() const { return splitter_; }
    // Hidden while nothing is inspected.
    InspectorView* inspector() const { return inspector_; }
    EmptyStateView* emptyState() const { return empty_; }
    MacTableView* table() const { return table_; }
    LibraryGridView* gallery() const { return gallery_; }
    QLabel* subtitleLabel() const { return subtitle_; }

    // --- Decisions, without a screen -------------------------------------------------------------

    // Empty without items; else "%lld files", then "%lld metadata fields" when there are any, then
    // "%lld with location" when any item has a place, joined by " · ". The counts cover every item.
    static QString subtitle(qint64 itemCount, qint64 removableFieldCount, qint64 locatedItemCount);
    // The stored mode: "grid" or "table"; anything else, or nothing, reads as the table.
    static BrowsingMode storedBrowsingMode(const UserDefaults& defaults);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildToolBar();
    void buildContent();
    void retranslate();
    void refresh();
    void refreshInspector();
    void showBrowsingMode();
    void showContent();
    void orderFocusChain();

    AppModel& model_;
    std::shared_ptr<UserDefaults> defaults_;
    BrowsingMode browsingMode_;

    QPointer<QToolBar> toolBar_;
    QPointer<QStatusBar> statusBar_;
    QLabel* subtitle_;
    QActionGroup* modeGroup_;
    QHash<BrowsingMode, QAction*> modeActions_;
    FileImportButton* addFiles_;
    PhotoImportButton* addPhotos_;
    QAction* cleanAction_;
    QLineEdit* filter_;
    QAction* filterIcon_;

    QSplitter* splitter_;
    SourceSidebar* sidebar_;
    QStackedWidget* content_;
    EmptyStateView* empty_;
    std::unique_ptr<MediaItemListModel> rows_;
    MacTableView* table_;
    LibraryGridView* gallery_;
    InspectorView* inspector_;
    int inspectorWidth_ = inspectorStartWidth;
};

QString rawValue(MacRootView::BrowsingMode mode);
template <>
std::optional<MacRootView::BrowsingMode> fromRawValue<MacRootView::BrowsingMode>(const QString& raw);
template <>
QList<MacRootView::BrowsingMode> allCases<MacRootView::BrowsingMode>();
// "Gallery", "List".
QString title(MacRootView::BrowsingMode mode);
// The View picker's symbol of the mode.
QString symbol(MacRootView::BrowsingMode mode);
inline size_t qHash(MacRootView::BrowsingMode mode, size_t seed = 0) { return ::qHash(int(mode), seed); }

} // namespace moltra
