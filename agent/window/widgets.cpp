#include "agent/window/widgets.h"

#include <QContextMenuEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QWindow>

namespace zep::agent::window {

void WindowDragger::press(QWidget* window, const QPointF& globalPos) {
    adjuster_ = window->findChild<TMoveAdjuster*>(QString(), Qt::FindDirectChildrenOnly);
    if (adjuster_ && !adjuster_->adjustsMoves()) {
        adjuster_ = nullptr;
    }
    // A move handed to the window manager is smooth and works under Wayland; where
    // none is offered (no window manager, the offscreen platform) we move it ourselves.
    if (!adjuster_ && window->windowHandle() && window->windowHandle()->startSystemMove()) {
        return;
    }
    dragging_ = true;
    offset_ = globalPos.toPoint() - window->frameGeometry().topLeft();
    if (adjuster_) {
        adjuster_->moveStarted(window->frameGeometry());
    }
}

void WindowDragger::move(QWidget* window, const QPointF& globalPos) {
    if (!dragging_) {
        return;
    }
    QPoint to = globalPos.toPoint() - offset_;
    if (adjuster_) {
        to = adjuster_->moving(QRect(to, window->frameGeometry().size()));
    }
    window->move(to);
}

THeaderPanel::THeaderPanel(QWidget* parent, bool closeButton) : QFrame(parent) {
    if (closeButton) {
        close_ = new QToolButton(this);
        close_->setObjectName(QStringLiteral("sbtnClose"));
        close_->setAutoRaise(true);
        close_->setFixedSize(18, 18);
        close_->setIconSize(QSize(12, 12));
        close_->setFocusPolicy(Qt::NoFocus);
        connect(close_, &QToolButton::clicked, this, &THeaderPanel::closeClicked);
    }
    setScheme(scheme_);
}

void THeaderPanel::setCaption(const QString& caption) {
    caption_ = caption;
    update();
}

void THeaderPanel::setScheme(const ColorScheme& scheme) {
    scheme_ = scheme;
    if (close_) {
        close_->setIcon(glyphIcon(Glyph::Close, scheme.headerText, 12));
    }
    update();
}

QRect THeaderPanel::body() const {
    return rect().adjusted(1, kHeaderHeight, -1, -1);
}

void THeaderPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(outer, 5, 5);
    p.fillPath(shape, scheme_.panelBody);
    p.save();
    p.setClipPath(shape);
    QLinearGradient header(0, 0, 0, kHeaderHeight);
    header.setColorAt(0, scheme_.headerLight);
    header.setColorAt(1, scheme_.headerDark);
    p.fillRect(QRectF(0, 0, width(), kHeaderHeight), header);
    p.restore();
    p.setPen(QPen(scheme_.headerDark.darker(130), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
    QFont bold = font();
    bold.setBold(true);
    p.setFont(bold);
    p.setPen(scheme_.headerText);
    p.drawText(QRect(10, 0, width() - 40, kHeaderHeight), Qt::AlignVCenter | Qt::AlignLeft,
               caption_);
}

void THeaderPanel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && event->position().y() < kHeaderHeight) {
        drag_.press(window(), event->globalPosition());
    }
}

void THeaderPanel::mouseMoveEvent(QMouseEvent* event) {
    drag_.move(window(), event->globalPosition());
}

void THeaderPanel::mouseReleaseEvent(QMouseEvent*) {
    drag_.release();
}

void THeaderPanel::resizeEvent(QResizeEvent*) {
    if (close_) {
        close_->move(width() - close_->width() - 4, (kHeaderHeight - close_->height()) / 2);
    }
}

TDesktopArea::TDesktopArea(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
}

void TDesktopArea::setWallpaper(const QString& file) {
    wallpaper_ = file.isEmpty() ? QImage() : QImage(file);
    update();
}

void TDesktopArea::setSignedIn(bool signedIn) {
    signedIn_ = signedIn;
    update();
}

void TDesktopArea::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintDesktopBackground(p, rect(), signedIn_);
    if (!wallpaper_.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(rect(), wallpaper_);
    }
}

void TDesktopArea::contextMenuEvent(QContextMenuEvent* event) {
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
        p.fillRect(QRect(item.left(), item.top(), 20, item.height()), QColor(0, 0, 255));
    }
}

}  // namespace zep::agent::window
