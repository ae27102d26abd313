/*
 * Implements Rect's edge arithmetic: each computed edge and size is worked out in 64 bits and
 * clamped into the 32-bit range by saturated, so no result overflows. united and intersected build
 * their results from exclusive right and bottom edges through fromEdges, which turns reversed
 * edges into zero sizes.
 */
#include "common/geometry/rect.h"

#include <algorithm>
#include <limits>

namespace zep::geometry {

namespace {

std::int32_t saturated(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

Rect Rect::fromEdges(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom) {
    const std::int32_t l = saturated(left);
    const std::int32_t t = saturated(top);
    // Kept in 64 bits so that r - l cannot overflow: edges INT32_MIN and INT32_MAX give 2^32 - 1,
    // which is saturated to INT32_MAX.
    const std::int64_t r = saturated(right);
    const std::int64_t b = saturated(bottom);
    return Rect{l, t, saturated(std::max<std::int64_t>(r - l, 0)),
                saturated(std::max<std::int64_t>(b - t, 0))};
}

std::int32_t Rect::right() const {
    return saturated(std::int64_t{left} + width);
}

std::int32_t Rect::bottom() const {
    return saturated(std::int64_t{top} + height);
}

bool Rect::contains(std::int32_t x, std::int32_t y) const {
    return !empty() && x >= left && y >= top && x < right() && y < bottom();
}

Rect Rect::united(const Rect& other) const {
    // An empty rect adds nothing wherever it lies, so {50, 50, 0, 5} united with {0, 0, 10, 10}
    // gives the latter.
    if (empty()) {
        return other;
    }
    if (other.empty()) {
        return *this;
    }
    return fromEdges(std::min(left, other.left), std::min(top, other.top),
                     std::max(right(), other.right()), std::max(bottom(), other.bottom()));
}

Rect Rect::intersected(const Rect& other) const {
    const std::int32_t l = std::max(left, other.left);
    const std::int32_t t = std::max(top, other.top);
    const std::int32_t r = std::min(right(), other.right());
    const std::int32_t b = std::min(bottom(), other.bottom());
    if (r <= l || b <= t) {
        return Rect{};
    }
    return fromEdges(l, t, r, b);
}

Rect Rect::translated(std::int32_t dx, std::int32_t dy) const {
    return Rect{saturated(std::int64_t{left} + dx), saturated(std::int64_t{top} + dy), width,
                height};
}

}  // namespace zep::geometry
