/*
 * Offers one file URL to other applications through the clipboard or a drag, with both routes
 * building their data in mimeDataFor. A left press is remembered with its position; moving far
 * enough turns it into a drag, and otherwise the release is an ordinary click that copies. The URL
 * also governs whether the button is enabled.
 */
#include "Moltra/App/Components/CopyFileButton.h"

#include "Moltra/App/Components/PlainText.h"
#include "Moltra/App/Components/Symbols.h"

#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>

namespace moltra {
namespace {
constexpr int kMinimumHitSide = 28;
} // namespace

CopyFileButton::CopyFileButton(Look look, const QUrl& url, QWidget* parent) : QToolButton(parent), look_(look) {
    setIcon(Symbols::icon(QStringLiteral("square.and.arrow.up")));
    if (look_ == Look::bordered) {
        setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        setAutoRaise(false);
    } else {
        setToolButtonStyle(Qt::ToolButtonIconOnly);
        setAutoRaise(true);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    connect(this, &QToolButton::clicked, this, &CopyFileButton::copyToClipboard);
    // Called even for an empty URL, since this is what disables the button.
    setUrl(url);
}

void CopyFileButton::setUrl(const QUrl& url) {
    url_ = url;
    setEnabled(url_.isValid() && !url_.isEmpty());
}

void CopyFileButton::setLabel(const QString& label, const QString& help) {
    // An ampersand in a file name is a character, not a keyboard shortcut.
    QString shown = label;
    // The replacement works on the copy: "A & B.jpg" is set as "A && B.jpg" to show one ampersand,
    // while the accessible name keeps the label as given.
    setText(shown.replace(QLatin1Char('&'), QLatin1String("&&")));
    setAccessibleName(label);
    setPlainToolTip(this, help);
    updateGeometry();
}

std::unique_ptr<QMimeData> CopyFileButton::mimeDataFor(const QUrl& url) {
    auto data = std::make_unique<QMimeData>();
    data->setUrls({url});
    data->setData(QStringLiteral("x-special/gnome-copied-files"), QByteArrayLiteral("copy\n") + url.toEncoded());
    return data;
}

void CopyFileButton::copyToClipboard() const {
    if (!isEnabled())
        return;
    // The clipboard takes ownership of the data, hence the release.
    QGuiApplication::clipboard()->setMimeData(mimeDataFor(url_).release());
}

QSize CopyFileButton::sizeHint() const {
    QSize size = QToolButton::sizeHint();
    // Each side grows separately: a hint of 22 by 30 becomes 28 by 30.
    if (look_ == Look::iconOnly)
        size = size.expandedTo({kMinimumHitSide, kMinimumHitSide});
    return size;
}

QSize CopyFileButton::minimumSizeHint() const { return sizeHint(); }

bool CopyFileButton::hitButton(const QPoint& pos) const { return rect().contains(pos); }

void CopyFileButton::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    pressPosition_ = event->position().toPoint();
    QToolButton::mousePressEvent(event);
}

void CopyFileButton::mouseMoveEvent(QMouseEvent* event) {
    // The distance is horizontal plus vertical travel: with a drag distance of 10, moving 6 across
    // and 4 down starts the drag.
    if (!pressed_ || !(event->buttons() & Qt::LeftButton) || !isEnabled()
        || (event->position().toPoint() - pressPosition_).manhattanLength() < QApplication::startDragDistance()) {
        QToolButton::mouseMoveEvent(event);
        return;
    }
    // Cleared before exec, which runs its own event loop until the drop, so one press starts at
    // most one drag.
    pressed_ = false;
    // A drag is not a click: the release that ends it must not copy as well.
    setDown(false);
    auto* drag = new QDrag(this);
    // The drag owns its data from here on.
    drag->setMimeData(mimeDataFor(url_).release());
    drag->setPixmap(icon().pixmap(iconSize(), devicePixelRatio()));
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

} // namespace moltra
