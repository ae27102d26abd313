#pragma once
// The session picture (RdpView): shows the remote desktop that the remote-desktop
// control renders, and hands the keyboard and the mouse to the control.
//
// The view only knows IRdpControl. The session window routes the control's events to
// it: OnPaint to onPaint, OnPointer to onPointer, OnDesktopResize to onDesktopResize
// (Events is one struct, so the window, not the view, sets it on the control;
// routeEvents fills in the view's part).
//
// Sizes: the session runs in device pixels, so a HiDPI screen gets a sharp picture;
// desiredSessionSize() is the view's size in device pixels, and mouse positions are
// turned into session pixels the same way.
//
// UI thread only. The control must outlive the view.

#include <QImage>
#include <QSet>
#include <QSize>
#include <QWidget>
#include <vector>

#include "client/forms/keymap.h"
#include "platform/rdp/rdpcontrol.h"

namespace zep::client::forms {

class RdpView : public QWidget {
    Q_OBJECT
  public:
    explicit RdpView(platform::rdp::IRdpControl& control, QWidget* parent = nullptr);

    // Points the picture, pointer and size events of `events` at this view and leaves
    // the others as they are; the caller then hands `events` to the control. The
    // handlers do nothing once the view is gone.
    void routeEvents(platform::rdp::Events& events);

    // The session size that fills the view on its screen, in device pixels.
    QSize desiredSessionSize() const;
    // The view's copy of the session picture (device pixels).
    const QImage& frame() const { return frame_; }

  public Q_SLOTS:
    // The picture changed in these rectangles (session pixels): copies them from the
    // control's picture and repaints them.
    void onPaint(const std::vector<geometry::Rect>& dirty);
    // nullptr: the default arrow; a 0 x 0 shape: no pointer.
    void onPointer(const platform::rdp::PointerShape* shape);
    // The session has a new size: takes the whole picture afresh.
    void onDesktopResize(int width, int height);

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;

  private:
    qreal ratio() const;
    QPoint sessionPoint(const QPointF& local) const;
    void key(QKeyEvent* event, bool down);
    KeyboardRules keyboardRules() const;
    void copyWhole();

    platform::rdp::IRdpControl& control_;
    QImage frame_;
    // Scan codes (code | 0x100 when extended) held down, released when focus leaves.
    QSet<int> held_;
};

}  // namespace zep::client::forms
