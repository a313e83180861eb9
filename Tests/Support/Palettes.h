/*
 * Builds two palettes as plain values and makes a given one the application's palette while a
 * scope lasts. A PaletteScope keeps the palette it found and puts it back on destruction. That
 * palette is shared by the whole application, so nested scopes must end in reverse order, as
 * locals do.
 */
#pragma once

// The two palettes views are checked and drawn in: Fusion's own light palette, and a dark one
// like the dark themes of the desktops.

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <memory>

namespace moltra::test_support {

inline QPalette lightPalette() {
    // The caller owns the style the factory creates; the palette is returned by value, so it
    // outlives the style deleted here.
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    return fusion->standardPalette();
}

inline QPalette darkPalette() {
    QPalette p;
    const QColor window(0x2d, 0x2d, 0x2d), base(0x1e, 0x1e, 0x1e), text(0xe8, 0xe8, 0xe8);
    const QColor disabledText(0x80, 0x80, 0x80);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        // Disabled differs in four roles: three text roles drop to grey 0x80, and the highlight
        // turns from blue to grey.
        const bool disabled = group == QPalette::Disabled;
        p.setColor(group, QPalette::Window, window);
        p.setColor(group, QPalette::WindowText, disabled ? disabledText : text);
        p.setColor(group, QPalette::Base, base);
        p.setColor(group, QPalette::AlternateBase, QColor(0x26, 0x26, 0x26));
        p.setColor(group, QPalette::Text, disabled ? disabledText : text);
        p.setColor(group, QPalette::Button, QColor(0x3a, 0x3a, 0x3a));
        p.setColor(group, QPalette::ButtonText, disabled ? disabledText : text);
        p.setColor(group, QPalette::BrightText, Qt::white);
        // The bevel shades keep QPalette's order around Button's 0x3a: Light 0x4a and Midlight
        // 0x40 above it, Mid 0x30 and Dark 0x1a below.
        p.setColor(group, QPalette::Light, QColor(0x4a, 0x4a, 0x4a));
        p.setColor(group, QPalette::Midlight, QColor(0x40, 0x40, 0x40));
        p.setColor(group, QPalette::Mid, QColor(0x30, 0x30, 0x30));
        p.setColor(group, QPalette::Dark, QColor(0x1a, 0x1a, 0x1a));
        p.setColor(group, QPalette::Shadow, Qt::black);
        p.setColor(group, QPalette::Highlight, disabled ? QColor(0x50, 0x50, 0x50) : QColor(0x35, 0x84, 0xe4));
        p.setColor(group, QPalette::HighlightedText, Qt::white);
        p.setColor(group, QPalette::Link, QColor(0x78, 0xae, 0xed));
        p.setColor(group, QPalette::LinkVisited, QColor(0xb0, 0x8c, 0xe8));
        p.setColor(group, QPalette::ToolTipBase, QColor(0x3a, 0x3a, 0x3a));
        p.setColor(group, QPalette::ToolTipText, text);
        p.setColor(group, QPalette::PlaceholderText, QColor(0x9a, 0x9a, 0x9a));
    }
    return p;
}

// Makes `palette` the application palette for the scope.
class PaletteScope {
public:
    // The current palette is saved in the initialiser, before the body replaces it.
    explicit PaletteScope(const QPalette& palette) : saved_(QApplication::palette()) {
        QApplication::setPalette(palette);
    }
    ~PaletteScope() { QApplication::setPalette(saved_); }
    // A copy would restore the saved palette a second time, at its own end.
    PaletteScope(const PaletteScope&) = delete;
    PaletteScope& operator=(const PaletteScope&) = delete;

private:
    QPalette saved_;
};

} // namespace moltra::test_support
