/*
 * Checks two bounds that the RDP backend applies. desktopSizeAllowed accepts a desktop size chosen
 * by the server only when both sides are nonzero and no larger than what was asked, with an
 * absolute cap on top. ChannelBacklog counts queued channel messages and bytes, refuses any
 * admission past either limit, and makes room again when release is called.
 */
#include "platform/rdp/limits.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace zep::platform::rdp {
namespace {

TEST(DesktopLimit, TheServerMayChooseLessThanAskedNeverMore) {
    struct Case {
        std::uint32_t width, height;
        int askedWidth, askedHeight;
        bool allowed;
    };
    // As the cases show, a 20000x20000 request is capped at a width between 8192 and 8195. A
    // request of 0 by -5 still admits 1x1, but not 2x1.
    const Case cases[] = {
        {1920, 1080, 1920, 1080, true},   // as asked
        {1024, 768, 1920, 1080, true},    // smaller
        {1924, 1080, 1920, 1080, false},  // wider
        {1920, 1084, 1920, 1080, false},  // taller
        {65535, 65535, 1920, 1080, false},
        {0, 768, 1024, 768, false},
        {1024, 0, 1024, 768, false},
        {8192, 8192, 20000, 20000, true},  // the absolute bound holds
        {8196, 4000, 20000, 20000, false},
        {1, 1, 0, -5, true},  // a nonsense request still allows a minimal desktop
        {2, 1, 0, -5, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(desktopSizeAllowed(c.width, c.height, c.askedWidth, c.askedHeight), c.allowed)
            << c.width << "x" << c.height << " for " << c.askedWidth << "x" << c.askedHeight;
    }
}

TEST(ChannelBacklog, BoundsMessagesAndBytesUntilTheOwnerTakesThem) {
    ChannelBacklog byCount;
    for (std::size_t i = 0; i < ChannelBacklog::kMaxMessages; ++i) {
        ASSERT_TRUE(byCount.admit(1)) << i;
    }
    EXPECT_FALSE(byCount.admit(0)) << "one message too many";
    byCount.release(1);
    EXPECT_TRUE(byCount.admit(1)) << "room again once the owner took one";

    ChannelBacklog bySize;
    const std::size_t half = ChannelBacklog::kMaxBytes / 2;
    EXPECT_TRUE(bySize.admit(half));
    // Adding kMaxBytes - half, rather than half a second time, fills the byte limit exactly even
    // when kMaxBytes is odd.
    EXPECT_TRUE(bySize.admit(ChannelBacklog::kMaxBytes - half));
    EXPECT_FALSE(bySize.admit(1));
    bySize.release(half);
    EXPECT_FALSE(bySize.admit(half + 1));
    EXPECT_TRUE(bySize.admit(half));
    EXPECT_FALSE(bySize.admit(SIZE_MAX)) << "no wrap-around";
}

}  // namespace
}  // namespace zep::platform::rdp
