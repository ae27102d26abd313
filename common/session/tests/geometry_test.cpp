/*
 * Checks the window-geometry helpers against a 1920x1050 work area starting at y=30. The tests
 * cover the session window's rectangle and its flag for each screen mode, the fallback of mode 3
 * when it is not supported, and the regions shown, all given in window coordinates.
 */
#include "common/session/geometry.h"

#include <gtest/gtest.h>

namespace zep::session {
namespace {

using zep::profile::TZEPFile;

// A work area below a 30-pixel panel, as on most desktops.
const Rect kWork{0, 30, 1920, 1050};

TEST(Geometry, SizeByMode) {
    struct Case {
        int32_t mode;
        int32_t width, height, proportion;
        WindowGeometry expected;
    };
    // Modes 0 and 4 keep the given size, capped to the work area. Mode 2 scales the work area by
    // Proportion percent, so 50 gives 960x525, and 0 or 150 give the whole area. Modes 1 and 3,
    // and unknown modes such as 9, take the whole area with the flag false.
    const Case cases[] = {
        {0, 1024, 768, 0, {{0, 30, 1024, 768}, true}},
        {4, 1024, 768, 0, {{0, 30, 1024, 768}, true}},
        {0, 4000, 2000, 0, {{0, 30, 1920, 1050}, true}},  // capped
        {0, 0, 0, 0, {{0, 30, 1920, 1050}, true}},        // no size given
        {2, 0, 0, 50, {{0, 30, 960, 525}, true}},
        {2, 0, 0, 150, {{0, 30, 1920, 1050}, true}},
        {2, 0, 0, 0, {{0, 30, 1920, 1050}, true}},
        {1, 1024, 768, 50, {{0, 30, 1920, 1050}, false}},
        {3, 1024, 768, 50, {{0, 30, 1920, 1050}, false}},
        {9, 1024, 768, 50, {{0, 30, 1920, 1050}, false}},
    };
    for (const Case& c : cases) {
        TZEPFile r;
        r.Screen_FULL = c.mode;
        r.Width = c.width;
        r.Height = c.height;
        r.Proportion = c.proportion;
        EXPECT_EQ(sessionWindowGeometry(r, kWork), c.expected) << c.mode << " " << c.width;
    }
}

TEST(Geometry, SeamlessNeedsItsSupport) {
    // Only mode 3 depends on support, and without it falls back to mode 1.
    EXPECT_EQ(effectiveScreenMode(3, false), 1);
    EXPECT_EQ(effectiveScreenMode(3, true), 3);
    for (int32_t mode : {0, 1, 2, 4, 7}) {
        EXPECT_EQ(effectiveScreenMode(mode, false), mode);
    }
}

TEST(Geometry, RegionsAreWholeWindowsInWindowCoordinates) {
    const Rect window{0, 30, 1024, 768};
    EXPECT_EQ(shownRegion(0, kWork, window, false),
              (WindowRegion{RegionKind::Rect, {0, 0, 1024, 768}}));
    EXPECT_EQ(shownRegion(2, kWork, window, false),
              (WindowRegion{RegionKind::Rect, {0, 0, 1024, 768}}));
    EXPECT_EQ(shownRegion(1, kWork, {0, 30, 1920, 1050}, false),
              (WindowRegion{RegionKind::Rect, {0, 0, 1920, 1050}}));
    EXPECT_EQ(shownRegion(3, kWork, window, true).kind, RegionKind::Unchanged);
    EXPECT_EQ(shownRegion(3, kWork, window, false).kind, RegionKind::Empty);
    EXPECT_EQ(workAreaRegion(kWork), (WindowRegion{RegionKind::Rect, {0, 0, 1920, 1050}}));
    EXPECT_EQ(hiddenRegion().kind, RegionKind::Empty);
}

}  // namespace
}  // namespace zep::session
