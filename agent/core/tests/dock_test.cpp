// The edge dock's rules: snapping while dragged, the dock position, sliding out and
// back, the property ranges and their messages.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/core/dockrules.h"

namespace zep::agent {
namespace {

// A 1280 x 800 screen whose work area starts below a 24-pixel panel.
const DockRect kScreen{0, 24, 1280, 776};
// The window's width and height; the expected positions below are worked from them, for example a
// right-docked left of 1280 - 440 = 840.
constexpr int kW = 440, kH = 362;

// Builds a window rectangle of the fixed size from its top-left corner; DockRect's last two fields
// are width and height.
DockRect at(int left, int top) {
    return DockRect{left, top, kW, kH};
}

// Auto-dock is switched on because, as the test further down shows, with it off a drag does not
// snap and a docked window does not slide back in.
TEdgeDock dockAt(const DockRect& bounds) {
    TEdgeDock dock(bounds);
    dock.setAutoDock(true);
    return dock;
}

// Snapping needs the edge to lie within 9 pixels (one less than the default ValidSpace of 10) and
// the drag to move toward that edge or along it; a rectangle pushed past the work area is pulled
// back to the edge.
TEST(EdgeDock, DragStepsSnapToTheEdgeTheyApproach) {
    const struct {
        const char* what;
        DockRect from, to;
        DockRect expected;
        TDockPos pos;
    } cases[] = {
        {"top within 9, moving up", at(400, 40), at(400, 24 + 9), at(400, 24), dpTop},
        {"top exactly ValidSpace away: no snap", at(400, 40), at(400, 24 + 10), at(400, 34),
         dpNone},
        {"top above the work area", at(400, 40), at(400, 10), at(400, 24), dpTop},
        {"top close but moving down", at(400, 24 + 2), at(400, 24 + 5), at(400, 29), dpNone},
        {"sideways along the top", at(400, 30), at(380, 30), at(380, 24), dpTop},
        {"left within 9, moving left", at(30, 300), at(8, 300), at(0, 300), dpLeft},
        {"left close but moving right", at(2, 300), at(6, 300), at(6, 300), dpNone},
        {"right within 9, moving right", at(800, 300), at(1280 - kW - 9, 300), at(1280 - kW, 300),
         dpRight},
        {"right close but moving left", at(1280 - kW - 2, 300), at(1280 - kW - 6, 300),
         at(1280 - kW - 6, 300), dpNone},
        {"past the right edge", at(800, 300), at(1000, 300), at(1280 - kW, 300), dpRight},
        {"top and left: top wins", at(30, 40), at(5, 28), at(5, 24), dpTop},
        {"far from every edge", at(400, 300), at(420, 310), at(420, 310), dpNone},
        {"left edge reached exactly, no snap needed", at(40, 300), at(0, 300), at(0, 300), dpLeft},
    };
    for (const auto& c : cases) {
        TEdgeDock dock = dockAt(c.from);
        dock.beginMove(c.from);
        DockRect r = c.to;
        // moving may rewrite r in place; the returned position is set only when this step left the
        // window docked.
        const std::optional<TDockPos> event = dock.moving(r, kScreen);
        EXPECT_EQ(r, c.expected) << c.what;
        EXPECT_EQ(dock.DockPos(), c.pos) << c.what;
        EXPECT_EQ(event.has_value(), c.pos != dpNone) << c.what;
        if (event) {
            EXPECT_EQ(*event, c.pos) << c.what;
        }
        // lastRect keeps the rectangle as adjusted, not as proposed, so the next step's direction
        // is measured from the snapped place.
        EXPECT_EQ(dock.lastRect(), c.expected) << c.what;
    }
}

TEST(EdgeDock, ASlowDragToTheTopStaysDockedAndADragDownLeaves) {
    TEdgeDock dock = dockAt(at(400, 60));
    dock.beginMove(at(400, 60));
    // The pointer creeps up one pixel at a time: once snapped, every further step up
    // keeps the window at the top (no flicker between the edge and the pointer).
    std::vector<int> tops;
    // Tops 40 down to 25, one pixel per step: 34 stays at 34, and from 33 on, 33 - 24 = 9 < 10, so
    // every rectangle lands at 24.
    for (int top = 40; top >= 24 + 1; --top) {
        DockRect r = at(400, top);
        dock.moving(r, kScreen);
        tops.push_back(r.top);
    }
    for (size_t i = 0; i < tops.size(); ++i) {
        const int proposed = 40 - int(i);
        EXPECT_EQ(tops[i], proposed - 24 < 10 ? 24 : proposed) << proposed;
    }
    EXPECT_EQ(dock.DockPos(), dpTop);
    // Dragged down from there: it follows the pointer and is no longer docked.
    DockRect down = at(400, 27);
    // The step from 24 to 27 moves away from the edge, so it is not snapped even though it is
    // within the distance, and the dock is cleared.
    EXPECT_FALSE(dock.moving(down, kScreen));
    EXPECT_EQ(down.top, 27);
    EXPECT_EQ(dock.DockPos(), dpNone);
}

// A hidden window keeps EdgeSpace pixels (3 by default) on screen: top = 24 + 3 - 362 = -335, left
// = 3 - 440 = -437, right-side left = 1280 - 3 = 1277.
TEST(EdgeDock, ADockedWindowSlidesOutWhenThePointerLeavesAndBackWhenItReturns) {
    const struct {
        DockRect docked;
        TDockPos pos;
        DockRect out;
    } cases[] = {
        {at(400, 24), dpTop, at(400, 24 + 3 - kH)},
        {at(0, 300), dpLeft, at(3 - kW, 300)},
        {at(1280 - kW, 300), dpRight, at(1280 - 3, 300)},
    };
    for (const auto& c : cases) {
        TEdgeDock dock = dockAt(c.docked);
        dock.beginMove(c.docked);
        DockRect r = c.docked;
        // Moving with the unchanged rectangle is enough to dock, since it already touches the
        // edge.
        ASSERT_TRUE(dock.moving(r, kScreen));
        ASSERT_EQ(dock.DockPos(), c.pos);
        // A leave reported while the pointer is still inside (over a child) is none.
        EXPECT_FALSE(dock.mouseLeft(c.docked.left + 5, c.docked.top + 5, kScreen));
        // A point outside the window, (640, 700), is a real leave, so the hidden rectangle comes
        // back for the caller to apply.
        const std::optional<DockRect> out = dock.mouseLeft(640, 700, kScreen);
        ASSERT_TRUE(out) << c.pos;
        EXPECT_EQ(*out, c.out) << c.pos;
        EXPECT_TRUE(dock.hidden());
        // The caller reports the applied position back, and mouseEntered then restores the docked
        // rectangle.
        dock.moved(*out);
        // A second leave while hidden changes nothing.
        EXPECT_FALSE(dock.mouseLeft(640, 700, kScreen));
        const std::optional<DockRect> back = dock.mouseEntered(kScreen);
        ASSERT_TRUE(back) << c.pos;
        EXPECT_EQ(*back, c.docked) << c.pos;
        EXPECT_FALSE(dock.hidden());
        EXPECT_FALSE(dock.mouseEntered(kScreen)) << "shown: entering again does nothing";
    }
}

TEST(EdgeDock, AWiderEdgeSpaceLeavesAWiderStrip) {
    TEdgeDock dock = dockAt(at(400, 24));
    dock.setEdgeSpace(12);
    DockRect r = at(400, 24);
    dock.beginMove(r);
    dock.moving(r, kScreen);
    // 24 + 12 - 362 = -326: twelve pixels of the window stay on screen instead of three.
    EXPECT_EQ(dock.mouseLeft(0, 700, kScreen)->top, 24 + 12 - kH);
}

TEST(EdgeDock, NothingHappensWithoutAutoDockAndStateIsKept) {
    TEdgeDock dock = dockAt(at(400, 24));
    DockRect r = at(400, 24);
    dock.beginMove(r);
    dock.moving(r, kScreen);
    ASSERT_TRUE(dock.mouseLeft(0, 700, kScreen));
    // Turning auto-dock off freezes the slide state: the window stays hidden and docked at the
    // top, but mouseEntered no longer brings it back.
    dock.setAutoDock(false);
    EXPECT_FALSE(dock.mouseEntered(kScreen));
    EXPECT_TRUE(dock.hidden());
    EXPECT_EQ(dock.DockPos(), dpTop);
    DockRect near = at(5, 30);
    // A rectangle 5 pixels from the left edge is left where it is while auto-dock is off.
    EXPECT_FALSE(dock.moving(near, kScreen));
    EXPECT_EQ(near, at(5, 30)) << "not snapped";
    dock.setAutoDock(true);
    EXPECT_TRUE(dock.mouseEntered(kScreen));
    // An undocked window never slides.
    TEdgeDock free = dockAt(at(400, 300));
    EXPECT_FALSE(free.mouseLeft(0, 0, kScreen));
}

TEST(EdgeDock, PlacingAtAPositionShowsOrHides) {
    TEdgeDock dock = dockAt(at(1280 - kW, 100));
    // Hiding at the right keeps the top of 100 and shifts left to 1277; showing moves it back to
    // 840.
    EXPECT_EQ(dock.place(dpRight, false, kScreen), at(1280 - 3, 100));
    EXPECT_TRUE(dock.hidden());
    dock.moved(at(1280 - 3, 100));
    EXPECT_EQ(dock.place(dpRight, true, kScreen), at(1280 - kW, 100));
    EXPECT_FALSE(dock.hidden());
    EXPECT_EQ(dock.DockPos(), dpRight);
}

TEST(EdgeDock, PropertiesOutOfRangeFailWithTheirMessageAndKeepTheOldValue) {
    const struct {
        bool edge;
        int value;
        bool ok;
    } cases[] = {
        {true, 0, false},  {true, 1, true},  {true, 50, true},  {true, 51, false},
        {false, 4, false}, {false, 5, true}, {false, 50, true}, {false, 51, false},
    };
    for (const auto& c : cases) {
        TEdgeDock dock;
        // A fresh dock starts at EdgeSpace 3 and ValidSpace 10, the values a rejected set must
        // leave in place.
        EXPECT_EQ(dock.EdgeSpace(), 3);
        EXPECT_EQ(dock.ValidSpace(), 10);
        try {
            // EdgeSpace accepts 1..50 and ValidSpace 5..50; a value outside throws DockError with
            // that property's own message.
            c.edge ? dock.setEdgeSpace(c.value) : dock.setValidSpace(c.value);
            EXPECT_TRUE(c.ok) << c.value;
        } catch (const DockError& e) {
            EXPECT_FALSE(c.ok) << c.value;
            EXPECT_EQ(std::string(e.what()),
                      c.edge ? "请填写1-50以内的数字" : "请填写5-50以内的数字");
        }
        // After a rejection the getter still returns the default, showing the bad value was never
        // stored.
        EXPECT_EQ(c.edge ? dock.EdgeSpace() : dock.ValidSpace(),
                  c.ok ? c.value : (c.edge ? 3 : 10));
    }
}

}  // namespace
}  // namespace zep::agent
