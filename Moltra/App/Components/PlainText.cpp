/*
 * Prepares strings from files or callers so that widgets show them literally. displayText() first
 * checks whether any character needs a name, then either copies the text whole or rebuilds it
 * piece by piece, with the same isolating marks around both results. The two widget helpers keep
 * Qt from reading a string as HTML; they do not call displayText() themselves, so a caller that
 * wants control characters named passes its result in.
 */
#include "Moltra/App/Components/PlainText.h"

#include <QLabel>
#include <QTextDocument>
#include <QWidget>

#include <algorithm>

namespace moltra {
namespace {

// Indexed by the code unit itself, so the order is fixed and an index must be below 0x20.
constexpr const char* kC0Names[32] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT",  "LF",
                                      "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
                                      "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};

// A null result means "not directional": displayText() uses it both as a test and as the name to
// print.
const char* directionalName(char16_t c) {
    switch (c) {
    case 0x061C:
        return "ALM";
    case 0x200E:
        return "LRM";
    case 0x200F:
        return "RLM";
    case 0x202A:
        return "LRE";
    case 0x202B:
        return "RLE";
    case 0x202C:
        return "PDF";
    case 0x202D:
        return "LRO";
    case 0x202E:
        return "RLO";
    case 0x2066:
        return "LRI";
    case 0x2067:
        return "RLI";
    case 0x2068:
        return "FSI";
    case 0x2069:
        return "PDI";
    default:
        return nullptr;
    }
}

} // namespace

QString displayText(const QString& text) {
    // Must accept every character the loop below replaces; one left out here could take the
    // whole-copy path and stay invisible.
    const auto named = [](char16_t c) {
        return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029
               || directionalName(c) != nullptr;
    };
    // Most texts show as they are: copied whole, not a character at a time (thousands of rows).
    if (std::none_of(text.begin(), text.end(), [&](QChar qc) { return named(qc.unicode()); })) {
        // The buffer starts uninitialized, so each unit has to be written: "ab" takes 4, the
        // opening mark, two letters and the closing mark at at[2], since `at` has already moved
        // past the first.
        QString out(text.size() + 2, Qt::Uninitialized);
        QChar* at = out.data();
        *at++ = QChar(0x2068);
        std::copy(text.begin(), text.end(), at);
        at[text.size()] = QChar(0x2069);
        return out;
    }
    QString out;
    out.reserve(text.size() + 2);
    out.append(QChar(0x2068));
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        const char* name = c < 0x20 ? kC0Names[c] : c == 0x7F ? "DEL" : directionalName(c);
        if (name)
            out.append(u'<').append(QLatin1StringView(name)).append(u'>');
        else if ((c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029)
            out.append(QStringLiteral("<U+%1>").arg(QString::number(uint(c), 16).toUpper().rightJustified(4, u'0')));
        else
            out.append(qc);
    }
    out.append(QChar(0x2069));
    return out;
}

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

void setPlainToolTip(QWidget* widget, const QString& text) {
    // Empty text clears the tooltip instead of being wrapped in markup.
    widget->setToolTip(text.isEmpty() ? QString() : Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal));
    widget->setAccessibleDescription(text);
}

} // namespace moltra
