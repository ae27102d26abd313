/*
 * Tests Rect's exclusive edges, its saturation and the symmetry of its union and intersection. For
 * Region, each operation is compared with a pixel-by-pixel reference on a 20 by 20 grid, and the
 * canonical form is checked by building one shape three ways. Hand-built RGNDATA blocks, some
 * truncated or with wrong headers, go through the decoder. The last case checks clipping at
 * kRegionCoordinateLimit, including after an extreme translation.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "common/bytes/record.h"
#include "common/geometry/rect.h"
#include "common/geometry/region.h"

namespace zep::geometry {
namespace {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

TEST(Rect, EdgesAreExclusiveAndSaturate) {
    // These fields are left 10, top 20, width 30 and height 40, so the exclusive edges are 40 and
    // 60.
    const Rect r{10, 20, 30, 40};
    EXPECT_EQ(r.right(), 40);
    EXPECT_EQ(r.bottom(), 60);
    EXPECT_TRUE(r.contains(10, 20));
    EXPECT_TRUE(r.contains(39, 59));
    EXPECT_FALSE(r.contains(40, 59));
    EXPECT_FALSE(r.contains(39, 60));
    EXPECT_EQ(Rect::fromEdges(10, 20, 40, 60), r);
    // Right 5 lies left of left 10, so the width clamps to 0 while the height stays 60 - 20 = 40.
    EXPECT_EQ(Rect::fromEdges(10, 20, 5, 60), (Rect{10, 20, 0, 40}));  // wrong way round
    EXPECT_TRUE(Rect::fromEdges(10, 20, 5, 60).empty());
    // kMax - 1 + kMax does not fit in int32, so right() saturates to kMax.
    EXPECT_EQ((Rect{kMax - 1, 0, kMax, 1}).right(), kMax);
    // The true width kMax - kMin is 2^32 - 1, saturated to kMax.
    EXPECT_EQ(Rect::fromEdges(kMin, 0, kMax, 1).width, kMax);
    // Both moves would overflow, so the saturated corner stays where it was.
    EXPECT_EQ((Rect{kMax, kMin, 5, 5}).translated(10, -10), (Rect{kMax, kMin, 5, 5}));
    EXPECT_EQ((Rect{1, 2, 3, 4}).translated(-1, 3), (Rect{0, 5, 3, 4}));
}

TEST(Rect, UnionAndIntersection) {
    struct Case {
        Rect a, b, united, intersected;
    };
    // Each case is run in both orders, which checks that union and intersection are symmetric.
    const Case cases[] = {
        {{0, 0, 10, 10}, {5, 5, 10, 10}, {0, 0, 15, 15}, {5, 5, 5, 5}},
        {{0, 0, 10, 10}, {10, 0, 10, 10}, {0, 0, 20, 10}, {}},         // touching: no overlap
        {{0, 0, 10, 10}, {20, 20, 5, 5}, {0, 0, 25, 25}, {}},          // apart
        {{0, 0, 10, 10}, {2, 2, 3, 3}, {0, 0, 10, 10}, {2, 2, 3, 3}},  // inside
        {{0, 0, 10, 10}, {50, 50, 0, 5}, {0, 0, 10, 10}, {}},          // empty adds nothing
        {{50, 50, 0, 5}, {-5, -5, 2, 2}, {-5, -5, 2, 2}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a.united(c.b), c.united);
        EXPECT_EQ(c.b.united(c.a), c.united);
        EXPECT_EQ(c.a.intersected(c.b), c.intersected);
        EXPECT_EQ(c.b.intersected(c.a), c.intersected);
    }
}

// Pixel-by-pixel reference on a small grid: every region operation must cover exactly
// the pixels the same set operation gives.
TEST(Region, OperationsMatchPixelSets) {
    struct Case {
        std::vector<Rect> a, b;
    };
    // The cases cover overlap, a crossing bar, bars crossing bars, a hole, touching pieces with an
    // empty b, an empty a, and negative coordinates with a zero-width rect in b.
    const Case cases[] = {
        {{{0, 0, 4, 4}}, {{2, 2, 4, 4}}},
        {{{0, 0, 4, 4}, {8, 0, 4, 4}}, {{2, 1, 8, 2}}},
        {{{1, 1, 10, 1}, {1, 3, 10, 1}}, {{3, 0, 2, 8}, {7, 0, 2, 8}}},
        {{{0, 0, 12, 12}}, {{3, 3, 6, 6}}},
        {{{0, 0, 3, 3}, {3, 0, 3, 3}, {0, 3, 6, 3}}, {}},
        {{}, {{5, 5, 2, 2}}},
        {{{-3, -3, 5, 5}}, {{0, 0, 0, 9}, {1, -2, 3, 1}}},
    };
    for (const Case& c : cases) {
        const Region a = Region::fromRects(c.a);
        const Region b = Region::fromRects(c.b);
        const Region u = a.united(b);
        const Region i = a.intersected(b);
        const Region s = a.subtracted(b);
        const Region t = a.translated(2, -1);
        // The grid reaches past every rectangle of the cases on all sides.
        for (int y = -6; y < 14; ++y) {
            for (int x = -6; x < 14; ++x) {
                bool inA = false;
                bool inB = false;
                for (const Rect& r : c.a) {
                    inA = inA || r.contains(x, y);
                }
                for (const Rect& r : c.b) {
                    inB = inB || r.contains(x, y);
                }
                SCOPED_TRACE(testing::Message() << "x " << x << " y " << y);
                ASSERT_EQ(a.contains(x, y), inA);
                ASSERT_EQ(u.contains(x, y), inA || inB);
                ASSERT_EQ(i.contains(x, y), inA && inB);
                ASSERT_EQ(s.contains(x, y), inA && !inB);
                // t is a shifted by (2, -1), so t's pixel at (x + 2, y - 1) must match a's pixel
                // at (x, y).
                ASSERT_EQ(t.contains(x + 2, y - 1), inA);
            }
        }
        // The rectangles listed are disjoint and cover the region.
        const std::vector<Rect> parts = u.rects();
        for (std::size_t p = 0; p < parts.size(); ++p) {
            EXPECT_FALSE(parts[p].empty());
            for (std::size_t q = p + 1; q < parts.size(); ++q) {
                EXPECT_TRUE(parts[p].intersected(parts[q]).empty());
            }
        }
        // Rebuilding from the listed parts must give an equal region, which checks the canonical
        // form.
        EXPECT_EQ(Region::fromRects(parts), u);
    }
}

TEST(Region, OneFormWhateverTheBuild) {
    // An L shape built three ways.
    const Region byUnion = Region(Rect{0, 0, 10, 5}).united(Region(Rect{0, 5, 4, 5}));
    // Same L shape as byUnion: the 10 by 10 square with its lower right block, columns 4..9 and
    // rows 5..9, cut out.
    const Region bySubtraction = Region(Rect{0, 0, 10, 10}).subtracted(Region(Rect{4, 5, 6, 5}));
    // The same L split into columns instead of rows, plus a small rect lying inside it.
    const std::vector<Rect> pieces = {{0, 0, 4, 10}, {4, 0, 6, 5}, {2, 2, 3, 3}};
    const Region byList = Region::fromRects(pieces);
    EXPECT_EQ(byUnion, bySubtraction);
    EXPECT_EQ(byUnion, byList);
    // One band per distinct row coverage gives exactly two rectangles, however the input was
    // split.
    EXPECT_EQ(byUnion.rects(), (std::vector<Rect>{{0, 0, 10, 5}, {0, 5, 4, 5}}));
    EXPECT_EQ(byUnion.boundingBox(), (Rect{0, 0, 10, 10}));

    // Side by side rectangles join; an emptied region equals the empty one.
    const std::vector<Rect> halves = {{0, 0, 5, 5}, {5, 0, 5, 5}};
    EXPECT_EQ(Region::fromRects(halves), Region(Rect{0, 0, 10, 5}));
    // Subtracting a larger rect leaves no bands, which equals Region().
    EXPECT_EQ(byUnion.subtracted(Region(Rect{-1, -1, 20, 20})), Region());
    // Width 0 gives no band.
    EXPECT_TRUE(Region(Rect{3, 3, 0, 4}).empty());
    EXPECT_EQ(Region().boundingBox(), Rect{});
    EXPECT_TRUE(Region().rects().empty());
}

// Builds a block with whatever header fields the test asks for, nRgnSize 0 and a zeroed bounds
// field, followed by each rect's exclusive edges.
std::string rgnData(std::uint32_t size, std::uint32_t type, std::uint32_t count,
                    const std::vector<Rect>& rects) {
    bytes::RecordWriter w;
    w.u32(size);
    w.u32(type);
    w.u32(count);
    w.u32(0);
    w.zeros(16);
    for (const Rect& r : rects) {
        w.i32(r.left);
        w.i32(r.top);
        w.i32(r.right());
        w.i32(r.bottom());
    }
    return w.take();
}

TEST(Region, RegionDataBlocks) {
    // The third rect has width 0 and drops out, while the first two overlap.
    const std::vector<Rect> overlapping = {{0, 0, 10, 10}, {5, 5, 10, 10}, {30, 0, 0, 4}};
    const auto region = regionFromRgnData(rgnData(32, 1, 3, overlapping));
    ASSERT_TRUE(region.has_value());
    EXPECT_EQ(*region, Region::fromRects(overlapping));
    EXPECT_EQ(regionFromRgnData(rgnDataOf(*region)), region);
    // A zero count gives the empty region.
    EXPECT_EQ(regionFromRgnData(rgnData(32, 1, 0, {})), Region());

    const std::string good = rgnData(32, 1, 2, {{0, 0, 1, 1}, {2, 2, 1, 1}});
    EXPECT_FALSE(regionFromRgnData(good.substr(0, good.size() - 1)));  // last rect cut
    EXPECT_FALSE(regionFromRgnData(good.substr(0, 31)));               // header cut
    // Count 3 with only two rectangles present is more than the remaining bytes divided by 16.
    EXPECT_FALSE(regionFromRgnData(rgnData(32, 1, 3, {{0, 0, 1, 1}, {2, 2, 1, 1}})));
    // The largest count fails the same check before any rectangle is read.
    EXPECT_FALSE(regionFromRgnData(rgnData(32, 1, 0xFFFFFFFF, {{0, 0, 1, 1}})));
    EXPECT_FALSE(regionFromRgnData(rgnData(40, 1, 1, {{0, 0, 1, 1}})));  // unknown header
    EXPECT_FALSE(regionFromRgnData(rgnData(32, 2, 1, {{0, 0, 1, 1}})));  // not rectangles
}

TEST(Region, FarEdgesAreClampedSoTheBoxHoldsEveryRect) {
    // A rect from the far top of the 32-bit plane with a small one below it: the box's
    // height would not fit a Rect, so edges beyond the plane a region covers are cut.
    const std::vector<Rect> far = {Rect::fromEdges(0, INT32_MIN, 10, -1),
                                   {5, 5, 10, 10},
                                   Rect::fromEdges(INT32_MIN, 0, INT32_MAX, 1)};
    // Both the built region and a copy moved by the extreme amounts must keep every rect inside
    // their box.
    for (const Region& region :
         {Region::fromRects(far), Region::fromRects(far).translated(INT32_MAX, INT32_MIN)}) {
        const Rect box = region.boundingBox();
        for (const Rect& r : region.rects()) {
            EXPECT_EQ(box.intersected(r), r);
        }
        EXPECT_GE(box.top, -kRegionCoordinateLimit);
        EXPECT_LE(box.right(), kRegionCoordinateLimit);
    }
    // The third rect's width saturates to INT32_MAX, so its right edge is -1, not INT32_MAX. After
    // clipping, the top and left are -kRegionCoordinateLimit, and the box's right and bottom come
    // from {5, 5, 10, 10}.
    EXPECT_EQ(Region::fromRects(far).boundingBox(),
              Rect::fromEdges(-kRegionCoordinateLimit, -kRegionCoordinateLimit, 15, 15));
    // Moved off the plane altogether, nothing is left.
    EXPECT_TRUE(Region::fromRects(far).translated(INT32_MAX, INT32_MIN).empty());
}

}  // namespace
}  // namespace zep::geometry
