#pragma once
// Rectangles in device pixels, as screens, windows and update areas use them.
//
// A Rect is its top-left corner and its size: the pixels it covers are the columns
// left .. right() - 1 and the rows top .. bottom() - 1, so right() and bottom() are
// exclusive (a 10-pixel-wide rect at left 0 has right() 10, as QRect::right() + 1 and
// as the edges of a Windows RECT). A rect with no width or no height covers nothing.
// Edges are computed in 64 bits and saturated to the 32-bit range, so no arithmetic
// here overflows whatever a peer sends.

#include <cstdint>

namespace zep::geometry {

struct Rect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;

    // The rect between the edges (right and bottom exclusive); edges the wrong way
    // round give an empty rect at left, top.
    static Rect fromEdges(std::int64_t left, std::int64_t top, std::int64_t right,
                          std::int64_t bottom);

    std::int32_t right() const;
    std::int32_t bottom() const;
    bool empty() const { return width <= 0 || height <= 0; }
    bool contains(std::int32_t x, std::int32_t y) const;

    // The smallest rect holding both; an empty one adds nothing (of two empty rects,
    // the second is returned).
    Rect united(const Rect& other) const;
    // The common part, or Rect{} when they do not overlap.
    Rect intersected(const Rect& other) const;
    Rect translated(std::int32_t dx, std::int32_t dy) const;

    bool operator==(const Rect&) const = default;
};

}  // namespace zep::geometry
