#pragma once
// Dragging a frameless window by its surface.
//
// UI thread only.

#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QRect>

class QWidget;

namespace zep::ui {

// Something that adjusts a window's position while the user drags it, such as an edge
// dock. A direct child of the window; WindowDragger finds it there.
class TMoveAdjuster : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;
    // False: the window manager may move the window on its own.
    virtual bool adjustsMoves() const = 0;
    // A drag starts with the window at `bounds`.
    virtual void moveStarted(const QRect& bounds) = 0;
    // The drag proposes these bounds; the answer is where the window goes.
    virtual QPoint moving(const QRect& proposed) = 0;
};

// Presses on a frameless window's surface move the window: through the window
// manager where it offers that, else by following the mouse. A window whose moves are
// adjusted (TMoveAdjuster) always follows the mouse, since a move run by the window
// manager gives no rectangle to adjust before it is applied.
class WindowDragger {
  public:
    void press(QWidget* window, const QPointF& globalPos);
    void move(QWidget* window, const QPointF& globalPos);
    void release() {
        dragging_ = false;
        adjuster_ = nullptr;
    }

  private:
    bool dragging_ = false;
    QPoint offset_;
    QPointer<TMoveAdjuster> adjuster_;
};

}  // namespace zep::ui
