#pragma once

#include <QLatin1StringView>
#include <QList>
#include <QSize>
#include <QString>
#include <optional>

class QMainWindow;
class QSplitter;

namespace moltra {

class UserDefaults;

// The main window's size, whether it was maximized, and its splitter's pane widths, kept in the
// user defaults between launches as plain text ("1180x760", "true", "220,560,400"). Never its
// position: Wayland leaves that to the compositor, and elsewhere the window manager places well.
namespace WindowState {

inline constexpr QLatin1StringView sizeKey{"windowSize"};
inline constexpr QLatin1StringView maximizedKey{"windowMaximized"};
inline constexpr QLatin1StringView splitterKey{"splitterSizes"};

QString sizeText(QSize size);
// "<width>x<height>" with both positive; nothing for any other text.
std::optional<QSize> readSize(const QString& text);
// The size to open at: the stored one, else the default, at least the minimum and, where the
// screen is known (not empty), at most its available size.
QSize openingSize(std::optional<QSize> stored, QSize defaultSize, QSize minimum, QSize available);

QString sizesText(const QList<int>& sizes);
// `count` comma-separated widths, none negative and not all zero; nothing otherwise.
std::optional<QList<int>> readSizes(const QString& text, qsizetype count);

// Stores the window's size (its normal size when maximized) and the splitter's widths.
void save(const QMainWindow& window, const QSplitter* splitter, UserDefaults& defaults);
// Sizes the window (not yet shown) and its splitter from what was stored, and says whether to
// show it maximized.
bool restore(QMainWindow& window, QSplitter* splitter, const UserDefaults& defaults, QSize defaultSize);

} // namespace WindowState
} // namespace moltra
