/*
 * Turns symbol names into icons of the desktop's theme, painted in a single colour. A name is
 * looked up in kSymbols, themeIcon() loads the icon it names, and tinted() recolours it and keeps
 * the result in QPixmapCache. Symbols::pixmap() takes that path at once for a given colour, while
 * Symbols::icon() wraps it in an engine that picks its colour at each paint. Both set up the theme
 * search through ensureIconTheme() before the first lookup. The tables at the end give categories,
 * presets and statuses their symbols, which have to be rows of kSymbols.
 */
#include "Moltra/App/Components/Symbols.h"

#include "Moltra/Platform/Enumeration.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QPixmapCache>
#include <QStandardPaths>
#include <array>

namespace moltra {
namespace {

// Plain character pointers let the table be constexpr. Symbols may share an icon, as
// "checkmark.circle" and "checkmark.seal" do, so an icon name does not lead back to one symbol.
struct SymbolIcon {
    const char* symbol;
    const char* icon;
};

// Every symbol the views use, to an icon that Adwaita has under exactly that name (a test holds
// it to that: Qt would otherwise silently fall back to a shorter name, "camera-photo" for
// "camera-photo-front-symbolic").
constexpr std::array kSymbols = std::to_array<SymbolIcon>({
    {"arrow.triangle.2.circlepath", "view-refresh-symbolic"},
    {"camera.fill", "camera-photo-symbolic"},
    {"checkmark", "object-select-symbolic"},
    {"checkmark.circle", "selection-mode-symbolic"},
    {"checkmark.circle.fill", "emblem-default-symbolic"},
    {"checkmark.seal", "selection-mode-symbolic"},
    {"checkmark.seal.fill", "emblem-default-symbolic"},
    {"checkmark.shield.fill", "security-high-symbolic"},
    {"chevron.right", "go-next-symbolic"},
    {"clock.arrow.circlepath", "document-open-recent-symbolic"},
    {"clock.fill", "preferences-system-time-symbolic"},
    {"doc.on.doc", "edit-copy-symbolic"},
    {"doc.text", "x-office-document-symbolic"},
    {"ellipsis.circle.fill", "view-more-horizontal-symbolic"},
    {"envelope", "mail-unread-symbolic"},
    {"eraser.fill", "edit-clear-symbolic"},
    {"exclamationmark.arrow.trianglehead.2.clockwise.rotate.90", "document-revert-symbolic"},
    {"exclamationmark.circle.fill", "emblem-important-symbolic"},
    {"exclamationmark.triangle.fill", "dialog-warning-symbolic"},
    {"eye.fill", "view-reveal-symbolic"},
    {"eye.trianglebadge.exclamationmark.fill", "view-reveal-symbolic"},
    {"film", "video-x-generic-symbolic"},
    {"folder", "folder-symbolic"},
    {"gearshape", "emblem-system-symbolic"},
    {"info.circle.fill", "help-about-symbolic"},
    {"iphone.gen3", "computer-symbolic"},
    {"list.bullet", "view-list-bullet-symbolic"},
    {"location.fill", "find-location-symbolic"},
    {"location.slash.fill", "location-services-disabled-symbolic"},
    {"lock.fill", "changes-prevent-symbolic"},
    {"lock.shield.fill", "channel-secure-symbolic"},
    {"magnifyingglass", "edit-find-symbolic"},
    {"minus.circle.fill", "dialog-error-symbolic"},
    {"person.text.rectangle.fill", "x-office-address-book-symbolic"},
    {"photo", "image-x-generic-symbolic"},
    {"photo.on.rectangle", "insert-image-symbolic"},
    {"photo.on.rectangle.angled", "emblem-photos-symbolic"},
    {"scissors", "edit-cut-symbolic"},
    {"shield.lefthalf.filled", "security-medium-symbolic"},
    {"slider.horizontal.3", "preferences-system-symbolic"},
    {"square.and.arrow.down", "document-save-symbolic"},
    {"square.and.arrow.up", "send-to-symbolic"},
    {"square.grid.2x2", "view-grid-symbolic"},
    {"stop.circle.fill", "media-playback-stop-symbolic"},
    {"swatchpalette.fill", "preferences-color-symbolic"},
    {"trash.fill", "user-trash-symbolic"},
    {"video.fill", "camera-video-symbolic"},
    {"wand.and.rays", "document-edit-symbolic"},
    {"wand.and.sparkles", "starred-symbolic"},
    {"xmark.circle.fill", "edit-delete-symbolic"},
    {"xmark.seal.fill", "edit-delete-symbolic"},
});

// A linear search for the exact name, case included. The pointer goes into the static table, so it
// stays valid and nobody owns it; a name without a row gives nullptr, which callers must check.
const SymbolIcon* find(const QString& symbol) {
    for (const SymbolIcon& entry : kSymbols)
        if (symbol == QLatin1StringView(entry.symbol))
            return &entry;
    return nullptr;
}

QIcon themeIcon(const QString& symbol) {
    // This has to come before fromTheme(), which looks through the theme name and search paths in
    // force at that moment.
    Symbols::ensureIconTheme();
    const SymbolIcon* entry = find(symbol);
    return entry ? QIcon::fromTheme(QLatin1StringView(entry->icon)) : QIcon();
}

// The theme icon at a size, every opaque pixel painted in one colour.
QPixmap tinted(const QIcon& icon, const QString& iconName, int side, const QColor& color, qreal scale) {
    // The image is made in device pixels: side 16 at scale 1.5 gives 24. The lower bound of 1
    // avoids a null image, which a painter cannot draw on.
    const int device = qMax(1, qRound(side * scale));
    const QString key = QStringLiteral("moltra-symbol:%1:%2:%3").arg(iconName).arg(device).arg(color.rgba(), 0, 16);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;
    QImage image(device, device, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is moved into a pixmap; an image must
        // not be given away while it is being painted on.
        QPainter painter(&image);
        icon.paint(&painter, QRect(0, 0, device, device));
        // SourceIn keeps the alpha already in the image and replaces its colour, so the fill shows
        // only where the icon has ink and its soft edges stay soft.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
    }
    QPixmap result = QPixmap::fromImage(std::move(image));
    // With its ratio set, a pixmap of 24 device pixels at 1.5 counts as 16 logical pixels when
    // drawn.
    result.setDevicePixelRatio(scale);
    QPixmapCache::insert(key, result);
    return result;
}

// Draws a theme icon in a colour of ours. Without a fixed colour it takes the application
// palette's colour when it draws, so a palette change from light to dark recolours it.
class SymbolIconEngine : public QIconEngine {
public:
    SymbolIconEngine(QString symbol, std::optional<QColor> color)
        : symbol_(std::move(symbol)), color_(color), icon_(themeIcon(symbol_)), iconName_(Symbols::iconName(symbol_)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        // The symbol stays square and centred in any rectangle: one of 40 × 24 gets a 24 × 24
        // symbol, moved 8 to the right.
        const int side = qMin(rect.width(), rect.height());
        const QPixmap pixmap = scaledPixmap(QSize(side, side), mode, state, scale);
        painter->drawPixmap(
            QRect(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2, side, side), pixmap);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override {
        return tinted(icon_, iconName_, qMin(size.width(), size.height()), colorFor(mode), scale);
    }
    // Reports the square that paint() fills, so a caller that aligns by this size does not count
    // the empty margin of an oblong request.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int side = qMin(size.width(), size.height());
        return {side, side};
    }
    QIconEngine* clone() const override { return new SymbolIconEngine(*this); }
    QString key() const override { return QStringLiteral("moltra-symbol"); }
    QString iconName() override { return iconName_; }
    // True for a symbol that has a row in the table but no icon in the theme; a name without a row
    // never gets an engine, as Symbols::icon() returns early.
    bool isNull() override { return icon_.isNull(); }

private:
    // The order decides: disabled wins even over a fixed colour, and a fixed colour wins over the
    // selected state. The palette is read afresh at each call, so nothing here needs to hear of a
    // palette change.
    QColor colorFor(QIcon::Mode mode) const {
        const QPalette palette = QGuiApplication::palette();
        if (mode == QIcon::Disabled)
            return palette.color(QPalette::Disabled, QPalette::ButtonText);
        if (color_)
            return *color_;
        return palette.color(mode == QIcon::Selected ? QPalette::HighlightedText : QPalette::ButtonText);
    }

    // Must stay declared before icon_ and iconName_: members are initialised in declaration order,
    // and the constructor builds those two from symbol_ after moving its parameter away.
    QString symbol_;
    std::optional<QColor> color_;
    QIcon icon_;
    QString iconName_;
};

} // namespace

QString Symbols::iconName(const QString& symbol) {
    const SymbolIcon* entry = find(symbol);
    return entry ? QString::fromLatin1(entry->icon) : QString();
}

QStringList Symbols::names() {
    QStringList list;
    for (const SymbolIcon& entry : kSymbols)
        list.append(QString::fromLatin1(entry.symbol));
    return list;
}

QIcon Symbols::icon(const QString& symbol, std::optional<QColor> color) {
    if (!find(symbol))
        return {};
    // The QIcon takes ownership of the engine and deletes it with its last copy.
    return QIcon(new SymbolIconEngine(symbol, color));
}

QPixmap Symbols::pixmap(const QString& symbol, int side, const QColor& color, qreal devicePixelRatio) {
    const QIcon icon = themeIcon(symbol);
    // The check on the side comes before tinted(), which would raise a side of 0 to one pixel and
    // return a dot instead of a null pixmap.
    if (icon.isNull() || side <= 0)
        return {};
    return tinted(icon, iconName(symbol), side, color, devicePixelRatio);
}

void Symbols::ensureIconTheme() {
    // The work is done once per process, so a theme name or search path set later by other code is
    // left alone. The flag has no lock, which is one reason to stay on the GUI thread.
    static bool done = false;
    if (done)
        return;
    done = true;
    QStringList paths = QIcon::themeSearchPaths();
    for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        const QString icons = data + QStringLiteral("/icons");
        // Appended, so that paths Qt already knows are searched first; the check keeps a folder
        // from being listed twice.
        if (!paths.contains(icons))
            paths.append(icons);
    }
    QIcon::setThemeSearchPaths(paths);
    const QString adwaita = QStringLiteral("Adwaita");
    // "hicolor" is the base theme that others fall back to, so having it as the name counts as
    // having no theme.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == u"hicolor")
        QIcon::setThemeName(adwaita);
    if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == u"hicolor")
        QIcon::setFallbackThemeName(adwaita);
}

namespace {

struct CategoryMark {
    const char* symbol;
    Theme::Color color;
};

// Indexed by the enumerator itself, so the rows must keep the enumerators' order; a new category
// needs its row at the same place. The same holds for the two tables below.
constexpr EnumTable<MetadataCategory::other, CategoryMark> kCategoryMarks{{
    {"location.fill", Theme::Color::red},               // location
    {"camera.fill", Theme::Color::blue},                // device
    {"clock.fill", Theme::Color::indigo},               // timestamps
    {"person.text.rectangle.fill", Theme::Color::pink}, // identity
    {"wand.and.rays", Theme::Color::purple},            // software
    {"photo.on.rectangle", Theme::Color::teal},         // thumbnail
    {"swatchpalette.fill", Theme::Color::mint},         // colorProfile
    {"ellipsis.circle.fill", Theme::Color::gray},       // other
}};

constexpr EnumTable<KelvoPlan::Preset::custom, const char*> kPresetSymbols{{
    "shield.lefthalf.filled", // shareSafely
    "location.slash.fill",    // locationOnly
    "eraser.fill",            // everything
    "slider.horizontal.3",    // custom
}};

constexpr EnumTable<KelvoOutcome::Status::Kind::cancelled, const char*> kStatusSymbols{{
    "minus.circle.fill",             // skipped
    "exclamationmark.triangle.fill", // failed
    "checkmark.circle.fill",         // cleaned
    "checkmark.circle",              // nothingToRemove
    "xmark.circle.fill",             // cancelled
}};

} // namespace

QString categorySymbol(MetadataCategory category) { return QString::fromLatin1(kCategoryMarks[category].symbol); }

Theme::Color categoryColor(MetadataCategory category) { return kCategoryMarks[category].color; }

QString presetSymbol(KelvoPlan::Preset preset) { return QString::fromLatin1(kPresetSymbols[preset]); }

QString statusSymbol(KelvoOutcome::Status::Kind status) { return QString::fromLatin1(kStatusSymbols[status]); }

} // namespace moltra
