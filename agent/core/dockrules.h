#pragma once
// The edge dock's rules, without a screen: where a window dragged near the top, left
// or right edge of its screen snaps to, which edge it is then docked to, and where a
// docked window slides out of sight (leaving a thin strip) and back. TZnHideForm
// (ZnHideForm.h) applies them to a real window.
//
// Rectangles are in screen coordinates; `screen` is the work area of the window's
// screen. right() and bottom() are exclusive, so a window at the right edge has
// right() == screen.right().

#include <optional>
#include <stdexcept>

#include "common/geometry/rect.h"

namespace zep::agent {

enum TDockPos { dpNone, dpTop, dpLeft, dpRight };

using DockRect = geometry::Rect;

// A property set out of its range, or a helper without a window to dock; what() is
// the text for whoever made the mistake.
class DockError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

inline constexpr char kEdgeSpaceRange[] = "请填写1-50以内的数字";
inline constexpr char kValidSpaceRange[] = "请填写5-50以内的数字";
inline constexpr char kNoMainForm[] = "未找到主窗体";

class TEdgeDock {
  public:
    explicit TEdgeDock(const DockRect& bounds = {}) : last_(bounds), lastProposal_(bounds) {}

    TDockPos DockPos() const { return dockPos_; }
    void setDockPos(TDockPos pos) { dockPos_ = pos; }
    // Docking and sliding happen only while this is on; switching it off keeps the
    // dock position and the hidden flag.
    bool AutoDock() const { return autoDock_; }
    void setAutoDock(bool on) { autoDock_ = on; }
    // Pixels of a hidden window that stay on the screen, 1..50.
    int EdgeSpace() const { return edgeSpace_; }
    void setEdgeSpace(int pixels);  // DockError(kEdgeSpaceRange) out of range
    // How close to an edge a dragged window snaps, 5..50 (closer than this).
    int ValidSpace() const { return validSpace_; }
    void setValidSpace(int pixels);  // DockError(kValidSpaceRange) out of range

    bool hidden() const { return hidden_; }
    // The window's bounds as last seen or placed.
    const DockRect& lastRect() const { return last_; }

    // A drag starts with the window at `bounds`: the direction of the first proposal
    // is measured from there.
    void beginMove(const DockRect& bounds);
    // The user drags the window to `proposed`; the rectangle is snapped in place. The
    // direction (up, left) is that of the pointer since the previous proposal, not of
    // the snapped window: measured against the snapped window, every other step of a
    // slow drag towards an edge would leave the edge again and the window would
    // flicker. Returns the dock position when docked (DockEvent), else nullopt.
    std::optional<TDockPos> moving(DockRect& proposed, const DockRect& screen);
    // The window was moved by anything else (the program, the window manager).
    void moved(const DockRect& bounds) { last_ = bounds; }

    // The mouse left the window, now at (x, y). When the window is docked, shown and
    // the pointer is outside it: hidden, and the bounds to slide out to (the caller
    // fires OnHideForm and moves the window).
    std::optional<DockRect> mouseLeft(int x, int y, const DockRect& screen);
    // The mouse entered the window: when hidden, shown again and the bounds to slide
    // back to (OnShowForm).
    std::optional<DockRect> mouseEntered(const DockRect& screen);
    // DockPos := pos, then the bounds shown (slid back) or hidden (slid out) at it.
    DockRect place(TDockPos pos, bool show, const DockRect& screen);

    // Where a window at `bounds` docked at `pos` lies slid out and slid back.
    DockRect slidOut(TDockPos pos, const DockRect& bounds, const DockRect& screen) const;
    static DockRect slidBack(TDockPos pos, const DockRect& bounds, const DockRect& screen);

  private:
    TDockPos dockPos_ = dpNone;
    bool autoDock_ = false;
    int edgeSpace_ = 3;
    int validSpace_ = 10;
    bool hidden_ = false;
    DockRect last_;
    DockRect lastProposal_;
};

}  // namespace zep::agent
