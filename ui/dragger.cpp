#include "ui/dragger.h"

#include <QWidget>
#include <QWindow>

namespace zep::ui {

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

}  // namespace zep::ui
