/*
 * Computes the session window's frame, border and visible region from the display mode
 * (Screen_FULL) and the work area. sessionWindowGeometry sizes the frame from the profile record,
 * and shownRegion decides which part of the window shows for a mode. Nothing here keeps state.
 */
#include "common/session/geometry.h"

#include <algorithm>

namespace zep::session {

namespace {

constexpr int32_t kFullMode = 1;
constexpr int32_t kProportionalMode = 2;
constexpr int32_t kSeamlessMode = 3;

// A wanted size capped at the work area; a profile without a size (0, the default)
// gets the work area's rather than a window nobody can see.
int32_t capped(int64_t wanted, int32_t available) {
    // Zero or negative sizes count as unset, so the window fills that work-area dimension.
    if (wanted <= 0) {
        return available;
    }
    // The comparison runs in 64 bits, and the result is at most the int32 work-area size, so the
    // cast cannot overflow.
    return static_cast<int32_t>(std::min<int64_t>(wanted, available));
}

}  // namespace

int32_t effectiveScreenMode(int32_t screenFull, bool seamlessSupported) {
    return (screenFull == kSeamlessMode && !seamlessSupported) ? kFullMode : screenFull;
}

WindowGeometry sessionWindowGeometry(const zep::profile::TZEPFile& record, const Rect& workArea) {
    WindowGeometry g;
    g.frame.left = workArea.left;
    g.frame.top = workArea.top;
    switch (record.Screen_FULL) {
        case 0:
        case 4:
            g.border = true;
            g.frame.width = capped(record.Width, workArea.width);
            g.frame.height = capped(record.Height, workArea.height);
            break;
        case kProportionalMode:
            g.border = true;
            // With a work-area width of 1920 and Proportion 50, this gives 1920*50/100 = 960.
            // Proportion 0 gives 0, which capped turns into the full work area.
            g.frame.width =
                capped(int64_t{workArea.width} * record.Proportion / 100, workArea.width);
            g.frame.height =
                capped(int64_t{workArea.height} * record.Proportion / 100, workArea.height);
            break;
        default:
            g.border = false;
            g.frame.width = workArea.width;
            g.frame.height = workArea.height;
            break;
    }
    return g;
}

WindowRegion shownRegion(int32_t screenFull, const Rect& workArea, const Rect& window,
                         bool seamlessWindowsExist) {
    if (screenFull == kSeamlessMode) {
        // Unchanged keeps whatever region the seamless windows already showed.
        return seamlessWindowsExist ? WindowRegion{RegionKind::Unchanged, {}} : WindowRegion{};
    }
    if (screenFull == kFullMode) {
        return workAreaRegion(workArea);
    }
    return WindowRegion{RegionKind::Rect, {0, 0, window.width, window.height}};
}

WindowRegion workAreaRegion(const Rect& workArea) {
    return WindowRegion{RegionKind::Rect, {0, 0, workArea.width, workArea.height}};
}

}  // namespace zep::session
