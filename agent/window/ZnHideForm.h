#pragma once
// TZnHideForm: docks the window that owns it to the top, left or right edge of its
// screen when the user drags it there, slides the docked window out of sight when the
// mouse leaves it (a strip of EdgeSpace pixels stays on the screen) and back when the
// mouse touches that strip. The rules are TEdgeDock's (dockrules.h); this class feeds
// it the window's moves and the mouse, and moves the window.
//
// Snapping needs the window's drag to run through WindowDragger (ui/dragger.h), which
// asks this helper for every step; window systems that do not let a program place its
// windows (Wayland) get no snapping: there the helper leaves moves to the compositor.
//
// Window managers keep part of a normal window on the screen when a program moves it
// (openbox keeps a tenth, mutter more), so a slid-out window may stop short of where
// it was sent. While it is hidden the window is therefore also shaped down to the
// strip along the screen edge, wherever it ended up: the user sees, and can touch,
// just EdgeSpace pixels at the edge. Sliding back gives the window its own shape again.
//
// UI thread only.

#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QWidget>

#include "agent/core/dockrules.h"
#include "ui/dragger.h"

class QTimer;

namespace zep::agent::window {

class TZnHideForm : public ui::TMoveAdjuster {
    Q_OBJECT
  public:
    // The window is the first widget window up the owner chain; DockError(kNoMainForm)
    // when there is none. Starts with AutoDock off.
    explicit TZnHideForm(QObject* owner);
    ~TZnHideForm() override;

    TDockPos DockPos() const { return rules_.DockPos(); }
    bool AutoDock() const { return rules_.AutoDock(); }
    void setAutoDock(bool on);
    int EdgeSpace() const { return rules_.EdgeSpace(); }
    void setEdgeSpace(int pixels) { rules_.setEdgeSpace(pixels); }
    int ValidSpace() const { return rules_.ValidSpace(); }
    void setValidSpace(int pixels) { rules_.setValidSpace(pixels); }
    bool isFormHidden() const { return rules_.hidden(); }
    QWidget* form() const { return form_; }

    // DockPos := pos, then slides the window back (show) or out.
    void setDockPos(TDockPos pos, bool show);
    // The drag step applied to `bounds`, as when the user had dragged the window
    // there; the window is moved to the result.
    void checkBounds(const QRect& bounds);

    // What the window does when the mouse leaves or enters it (public for tests that
    // cannot move a real pointer).
    void formMouseLeft(const QPoint& cursor);
    void formMouseEntered();

    // TMoveAdjuster
    bool adjustsMoves() const override;
    void moveStarted(const QRect& bounds) override;
    QPoint moving(const QRect& proposed) override;

  Q_SIGNALS:
    // A drag step ended with the window at an edge.
    void DockEvent(TDockPos pos);
    // Before the window slides out, and before it slides back.
    void OnHideForm(TDockPos pos);
    void OnShowForm(TDockPos pos);
    // The part of the window (window coordinates) that stays on the screen while it
    // is slid out; an empty rectangle when the whole window shows again.
    void StripShown(const QRect& strip);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    DockRect screenOf(const DockRect& bounds) const;
    void place(const DockRect& bounds);
    void retryLeave();
    // The hidden window's shape: the part of it inside the edge strip.
    void shapeToStrip();
    void restoreShape();

    QPointer<QWidget> form_;
    TEdgeDock rules_;
    // A leave that could not slide the window out (a menu or dialog was open) is
    // tried again until the pointer comes back.
    QTimer* retry_ = nullptr;
    QRegion ownShape_;
    bool shaped_ = false;
};

// Conversions between Qt's rectangles and the rules' (right and bottom exclusive).
DockRect toDockRect(const QRect& r);
QRect toQRect(const DockRect& r);

}  // namespace zep::agent::window
