#pragma once
// Size, place and visible region of the session window by display mode
// (Screen_FULL): 0 and 4 windowed (Width x Height), 1 the whole work area,
// 2 a percentage of the work area, 3 seamless (the remote windows are mirrored one
// by one and the session window itself stays invisible while they exist).

#include <cstdint>

#include "common/geometry/rect.h"
#include "common/profile/zepfile.h"

namespace zep::session {

using Rect = zep::geometry::Rect;

struct WindowGeometry {
    Rect frame;           // the window's outer rectangle in screen coordinates
    bool border = false;  // a single border (windowed modes) or none
    bool operator==(const WindowGeometry&) const = default;
};

// Mode 3 needs the seamless window support; without it the session runs as mode 1.
int32_t effectiveScreenMode(int32_t screenFull, bool seamlessSupported);

// Modes 0 and 4: Width x Height with a border; 2: Proportion percent of the work
// area's width and height with a border; each capped at the work area; every other
// mode: the whole work area without a border. Always placed at the work area's
// top-left corner.
WindowGeometry sessionWindowGeometry(const zep::profile::TZEPFile& record, const Rect& workArea);

enum class RegionKind {
    Empty,      // nothing of the window is visible
    Rect,       // only rect is visible
    Unchanged,  // leave the region as it is
};

// What of the session window shows: one rectangle at most, or nothing, or whatever
// showed before.
struct WindowRegion {
    RegionKind kind = RegionKind::Empty;
    Rect rect;  // in window coordinates (the window's top-left is 0,0)
    bool operator==(const WindowRegion&) const = default;
};

// The name the session front ends still use.
using Region = WindowRegion;

// The region of a shown session window: in mode 3 unchanged while seamless windows
// exist, else empty; in the other modes the whole window (mode 1: the work-area
// size).
WindowRegion shownRegion(int32_t screenFull, const Rect& workArea, const Rect& window,
                         bool seamlessWindowsExist);

// The region used by "show on the whole work area" (private message 0x1854).
WindowRegion workAreaRegion(const Rect& workArea);

// A hidden session window keeps living with an empty region.
inline WindowRegion hiddenRegion() {
    return WindowRegion{};
}

}  // namespace zep::session
