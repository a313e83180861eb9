/*
 * Turns window and splitter sizes into text for the user defaults and back, checking what is read
 * before it reaches a widget. save() and restore() work on the widgets through the same three
 * keys; the other functions are conversions that keep no state. restore() treats each value
 * separately, so unreadable text for one leaves the others in use.
 */
#include "Moltra/App/WindowState.h"

#include "Moltra/Platform/UserDefaults.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QSplitter>
#include <QStringList>
#include <algorithm>

namespace moltra::WindowState {

QString sizeText(QSize size) { return QStringLiteral("%1x%2").arg(size.width()).arg(size.height()); }

std::optional<QSize> readSize(const QString& text) {
    const QStringList parts = text.split(u'x');
    if (parts.size() != 2)
        return std::nullopt;
    bool widthRead = false;
    bool heightRead = false;
    const int width = parts[0].toInt(&widthRead);
    const int height = parts[1].toInt(&heightRead);
    if (!widthRead || !heightRead || width <= 0 || height <= 0)
        return std::nullopt;
    return QSize(width, height);
}

// The minimum wins even over a small screen. With a minimum of 800x600, a stored 3000x2000 becomes
// 1920x1080 on a screen of that size, but on one of 700x500 the bound itself grows to 800x600.
QSize openingSize(std::optional<QSize> stored, QSize defaultSize, QSize minimum, QSize available) {
    QSize size = stored.value_or(defaultSize).expandedTo(minimum);
    if (!available.isEmpty())
        size = size.boundedTo(available.expandedTo(minimum));
    return size;
}

QString sizesText(const QList<int>& sizes) {
    QStringList parts;
    for (int size : sizes)
        parts.append(QString::number(size));
    return parts.join(u',');
}

std::optional<QList<int>> readSizes(const QString& text, qsizetype count) {
    const QStringList parts = text.split(u',');
    if (parts.size() != count)
        return std::nullopt;
    QList<int> sizes;
    for (const QString& part : parts) {
        bool read = false;
        const int size = part.toInt(&read);
        if (!read || size < 0)
            return std::nullopt;
        sizes.append(size);
    }
    // Single zeros pass, since a collapsed pane has width 0: "220,0,400" is accepted, "0,0,0" is
    // not.
    if (std::all_of(sizes.begin(), sizes.end(), [](int size) { return size == 0; }))
        return std::nullopt;
    return sizes;
}

void save(const QMainWindow& window, const QSplitter* splitter, UserDefaults& defaults) {
    const bool maximized = window.isMaximized();
    // A maximized window's own size is that of the filled screen, so the size it returns to is
    // taken instead. An empty size is not written, which keeps the one stored earlier.
    const QSize size = maximized ? window.normalGeometry().size() : window.size();
    if (!size.isEmpty())
        defaults.setText(sizeKey, sizeText(size));
    defaults.setText(maximizedKey, maximized ? QStringLiteral("true") : QStringLiteral("false"));
    if (splitter)
        defaults.setText(splitterKey, sizesText(splitter->sizes()));
}

bool restore(QMainWindow& window, QSplitter* splitter, const UserDefaults& defaults, QSize defaultSize) {
    const std::optional<QString> storedSize = defaults.text(sizeKey);
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    window.resize(openingSize(storedSize ? readSize(*storedSize) : std::nullopt, defaultSize, window.minimumSize(),
                              screen ? screen->availableSize() : QSize()));
    if (splitter)
        if (const std::optional<QString> text = defaults.text(splitterKey))
            if (const std::optional<QList<int>> sizes = readSizes(*text, splitter->count()))
                splitter->setSizes(*sizes);
    // A missing value compares unequal to the text, so a first launch gives false.
    return defaults.text(maximizedKey) == QStringLiteral("true");
}

} // namespace moltra::WindowState
