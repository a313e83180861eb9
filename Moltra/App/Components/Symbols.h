#pragma once

#include "Moltra/App/Components/Theme.h"
#include "Moltra/Model/MetadataCategory.h"
#include "Moltra/Pipeline/KelvoOutcome.h"
#include "Moltra/Pipeline/KelvoPlan.h"

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <optional>

namespace moltra {

// The symbols the views name ("location.fill", "checkmark.seal.fill", ...) drawn with icons of
// the desktop's icon theme, through one table from symbol name to freedesktop icon name.
// Symbolic icons are monochrome and drawn in a colour of ours, so they read on light and dark
// palettes alike. GUI thread only.
namespace Symbols {

// The freedesktop icon name for a symbol ("location.fill" → "find-location-symbolic"); empty
// for a name the table lacks.
QString iconName(const QString& symbol);

// Every symbol name of the table, in table order.
QStringList names();

// The symbol as an icon for buttons and actions: drawn in `color`, or when none is given in the
// application palette's button text colour (its disabled colour for a disabled button). Null for
// a name the table lacks.
QIcon icon(const QString& symbol, std::optional<QColor> color = std::nullopt);

// The symbol in one colour, `side` logical pixels square, for a device pixel ratio. Null for a
// name the table lacks or an icon the theme does not have.
QPixmap pixmap(const QString& symbol, int side, const QColor& color, qreal devicePixelRatio = 1);

// Makes theme icons findable where the platform names no icon theme (offscreen, a bare X
// server): "Adwaita" becomes the theme and the fallback theme, and the XDG data folders'
// "icons" directories join the search path. A desktop's own theme is kept, with Adwaita as its
// fallback. Idempotent; icon() and pixmap() call it.
void ensureIconTheme();

} // namespace Symbols

// One pair of symbol and colour per metadata category, the same wherever a category is marked.
QString categorySymbol(MetadataCategory category);
Theme::Color categoryColor(MetadataCategory category);

// The symbol of each preset in every list of presets.
QString presetSymbol(KelvoPlan::Preset preset);

// The symbol of each outcome status; the colours are each view's own.
QString statusSymbol(KelvoOutcome::Status::Kind status);

} // namespace moltra
