/*
 * Holds one window's edge-dock state. moving() snaps a dragged rectangle to the top, left or right
 * edge and records which edge it lies on. mouseLeft() and mouseEntered() flip hidden_ and return
 * the bounds to slide out to or back to, and place() sets both at once. last_ is the base every
 * slide starts from, and lastProposal_ is the previous pointer rectangle used to judge drag
 * direction, which beginMove() must seed when a drag starts.
 */
#include "agent/core/dockrules.h"

namespace zep::agent {

void TEdgeDock::setEdgeSpace(int pixels) {
    if (pixels < 1 || pixels > 50) {
        throw DockError(kEdgeSpaceRange);
    }
    edgeSpace_ = pixels;
}

void TEdgeDock::setValidSpace(int pixels) {
    if (pixels < 5 || pixels > 50) {
        throw DockError(kValidSpaceRange);
    }
    validSpace_ = pixels;
}

void TEdgeDock::beginMove(const DockRect& bounds) {
    lastProposal_ = bounds;
}

std::optional<TDockPos> TEdgeDock::moving(DockRect& proposed, const DockRect& screen) {
    if (!autoDock_) {
        return std::nullopt;
    }
    const DockRect pointer = proposed;
    // The edges are tried in the order top, left, right. Each snaps only when nearer than
    // validSpace_ and the drag is not moving away from it; with validSpace_ 10 and screen.top 0, a
    // top of 7 after 12 snaps to 0.
    if (proposed.top - screen.top < validSpace_ && proposed.top <= lastProposal_.top) {
        proposed.top = screen.top;
    } else if (proposed.left - screen.left < validSpace_ && proposed.left <= lastProposal_.left) {
        proposed.left = screen.left;
    } else if (screen.right() - proposed.right() < validSpace_ &&
               proposed.left >= lastProposal_.left) {
        proposed.left = screen.right() - proposed.width;
    }
    // The unsnapped rectangle is stored, so the next step's direction follows the pointer.
    lastProposal_ = pointer;
    // The edge is judged from the snapped rectangle, so a window lying exactly on an edge counts
    // as docked even when this step did not snap.
    if (proposed.top == screen.top) {
        dockPos_ = dpTop;
    } else if (proposed.left == screen.left) {
        dockPos_ = dpLeft;
    } else if (proposed.right() == screen.right()) {
        dockPos_ = dpRight;
    } else {
        dockPos_ = dpNone;
    }
    // A window dragged away from its edge is shown, whatever it was before.
    hidden_ = false;
    last_ = proposed;
    if (dockPos_ == dpNone) {
        return std::nullopt;
    }
    return dockPos_;
}

std::optional<DockRect> TEdgeDock::mouseLeft(int x, int y, const DockRect& screen) {
    // Nothing happens when the pointer is still within the last bounds, or when the window is
    // already hidden.
    if (!autoDock_ || dockPos_ == dpNone || hidden_ || last_.contains(x, y)) {
        return std::nullopt;
    }
    hidden_ = true;
    return slidOut(dockPos_, last_, screen);
}

std::optional<DockRect> TEdgeDock::mouseEntered(const DockRect& screen) {
    if (!autoDock_ || !hidden_) {
        return std::nullopt;
    }
    hidden_ = false;
    return slidBack(dockPos_, last_, screen);
}

DockRect TEdgeDock::place(TDockPos pos, bool show, const DockRect& screen) {
    dockPos_ = pos;
    // A window at dpNone is never marked hidden, even when show is false.
    hidden_ = !show && pos != dpNone;
    return show ? slidBack(pos, last_, screen) : slidOut(pos, last_, screen);
}

DockRect TEdgeDock::slidOut(TDockPos pos, const DockRect& bounds, const DockRect& screen) const {
    DockRect r = bounds;
    switch (pos) {
        case dpTop:
            // This leaves edgeSpace_ rows on screen: a height of 300 with edgeSpace_ 3 and
            // screen.top 0 gives top -297, so rows 0 to 2 stay visible.
            r.top = screen.top + edgeSpace_ - r.height;
            break;
        case dpLeft:
            r.left = screen.left + edgeSpace_ - r.width;
            break;
        case dpRight:
            // The left edge lies edgeSpace_ pixels inside the exclusive right edge, leaving that
            // many columns visible.
            r.left = screen.right() - edgeSpace_;
            break;
        case dpNone:
            break;
    }
    return r;
}

DockRect TEdgeDock::slidBack(TDockPos pos, const DockRect& bounds, const DockRect& screen) {
    DockRect r = bounds;
    switch (pos) {
        case dpTop:
            r.top = screen.top;
            break;
        case dpLeft:
            r.left = screen.left;
            break;
        case dpRight:
            // The window's right edge is placed on the screen's exclusive right edge, the position
            // that moving() reports as dpRight.
            r.left = screen.right() - r.width;
            break;
        case dpNone:
            break;
    }
    return r;
}

}  // namespace zep::agent
