#pragma once
// A set of pixels made of any number of rectangles: window shapes, visible areas and
// update areas, which one rectangle cannot describe.
//
// The region is kept in one canonical form (rows of equal coverage merged, touching
// pieces joined), so two regions covering the same pixels compare equal and list the
// same rectangles, however they were built.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/geometry/rect.h"

namespace zep::geometry {

// No screen comes near it; twice it still fits a Rect's width and height.
inline constexpr std::int32_t kRegionCoordinateLimit = (1 << 30) - 1;

class Region {
  public:
    Region() = default;
    explicit Region(const Rect& rect);

    // The union of a list of rectangles, as a region data block lists them; they may
    // overlap or be empty. Edges beyond kRegionCoordinateLimit (either sign) are cut,
    // so that the bounding box of any region fits a Rect.
    static Region fromRects(std::span<const Rect> rects);

    bool empty() const { return bands_.empty(); }
    // Rect{} for the empty region.
    Rect boundingBox() const;
    // Disjoint rectangles covering exactly the region, top to bottom and left to right.
    std::vector<Rect> rects() const;
    bool contains(std::int32_t x, std::int32_t y) const;

    Region united(const Region& other) const;
    Region intersected(const Region& other) const;
    Region subtracted(const Region& other) const;
    Region translated(std::int32_t dx, std::int32_t dy) const;

    bool operator==(const Region&) const = default;

  private:
    // Columns left .. right - 1 of one band.
    struct Span {
        std::int32_t left;
        std::int32_t right;
        bool operator==(const Span&) const = default;
    };
    // Rows top .. bottom - 1, all covered by the same sorted, disjoint, non-touching
    // spans; bands are sorted, disjoint, and two touching bands never have equal spans.
    struct Band {
        std::int32_t top;
        std::int32_t bottom;
        std::vector<Span> spans;
        bool operator==(const Band&) const = default;
    };
    enum class Op { Union, Intersect, Subtract };

    static std::vector<Span> combineSpans(const std::vector<Span>& a, const std::vector<Span>& b,
                                          Op op);
    static Region combine(const Region& a, const Region& b, Op op);
    void appendBand(std::int32_t top, std::int32_t bottom, std::vector<Span> spans);

    std::vector<Band> bands_;
};

// A Windows region data block (RGNDATA): a 32-byte header (dwSize 32, iType 1 for
// rectangles, nCount, nRgnSize, rcBound) and nCount rectangles of four little-endian
// 32-bit edges (left, top, right, bottom; right and bottom exclusive). The bounds
// field is advisory and not trusted. nullopt when the header is not one of these or
// the rectangles do not fit in the bytes.
std::optional<Region> regionFromRgnData(std::string_view bytes);

// The region as such a block, its rectangles in rects() order.
std::string rgnDataOf(const Region& region);

}  // namespace zep::geometry
