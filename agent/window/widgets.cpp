/*
 * Paints the desktop area's background for the signed-in state, then stretches any loaded
 * wallpaper over it. Right-clicks pop up the context menu only when auto-popup is on and a menu is
 * set, and mouse moves call onMouseOverBackground. The Start menu paints its items normally, then
 * overlays a 20-pixel stripe on each visible non-separator item.
 */
#include "agent/window/widgets.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>

namespace zep::agent::window {

TDesktopArea::TDesktopArea(QWidget* parent) : QWidget(parent) {
    // Mouse tracking makes mouse moves arrive without a button held, so the callback fires on
    // hover.
    setMouseTracking(true);
}

void TDesktopArea::setWallpaper(const QString& file) {
    // An empty path gives a null image, which paintEvent skips.
    wallpaper_ = file.isEmpty() ? QImage() : QImage(file);
    update();
}

void TDesktopArea::setSignedIn(bool signedIn) {
    signedIn_ = signedIn;
    update();
}

void TDesktopArea::paintEvent(QPaintEvent*) {
    QPainter p(this);
    ui::paintDesktopBackground(p, rect(), signedIn_);
    if (!wallpaper_.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(rect(), wallpaper_);
    }
}

void TDesktopArea::contextMenuEvent(QContextMenuEvent* event) {
    // menu_ is a QPointer, so a deleted menu reads as null here.
    if (autoPopup_ && menu_) {
        menu_->popup(event->globalPos());
    }
}

void TDesktopArea::mouseMoveEvent(QMouseEvent*) {
    if (onMouseOverBackground) {
        onMouseOverBackground();
    }
}

void TStripeMenu::paintEvent(QPaintEvent* event) {
    QMenu::paintEvent(event);
    QPainter p(this);
    for (QAction* action : actions()) {
        if (!action->isVisible() || action->isSeparator()) {
            continue;
        }
        const QRect item = actionGeometry(action);
        // This is drawn after QMenu's own painting, so the stripe covers each item's left edge.
        p.fillRect(QRect(item.left(), item.top(), 20, item.height()), stripe_);
    }
}

}  // namespace zep::agent::window
