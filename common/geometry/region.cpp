/*
 * Region holds a list of horizontal bands, each a row range covered by sorted spans. fromRects
 * builds that list with a top-to-bottom sweep over clipped rectangles. combine cuts two regions at
 * every band edge and span edge and keeps each piece by union, intersection or subtraction.
 * appendBand keeps the canonical form by dropping empty bands and extending a touching band that
 * has equal spans. The RGNDATA reader and writer convert between bands and the little-endian block
 * through RecordReader and RecordWriter.
 */
#include "common/geometry/region.h"

#include <algorithm>
#include <cstddef>

#include "common/bytes/record.h"

namespace zep::geometry {

namespace {

constexpr std::uint32_t kHeaderSize = 32;
constexpr std::uint32_t kRectangles = 1;  // RDH_RECTANGLES
// Four 32-bit edges per rectangle, and also the size of the header's bounds field.
constexpr std::size_t kRectSize = 16;

// Every distinct edge in ascending order.
void sortUnique(std::vector<std::int32_t>& edges) {
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
}

}  // namespace

Region::Region(const Rect& rect) {
    // right() saturates, so a rect at left INT32_MAX with width 5 has right() == left and no
    // column that can be stored. It gets no band.
    if (!rect.empty() && rect.right() > rect.left && rect.bottom() > rect.top) {
        bands_.push_back(Band{rect.top, rect.bottom(), {Span{rect.left, rect.right()}}});
    }
}

void Region::appendBand(std::int32_t top, std::int32_t bottom, std::vector<Span> spans) {
    // Dropping empty bands and extending a touching band with equal spans keeps the rule that
    // touching bands never have equal spans.
    if (spans.empty() || bottom <= top) {
        return;
    }
    if (!bands_.empty() && bands_.back().bottom == top && bands_.back().spans == spans) {
        bands_.back().bottom = bottom;
        return;
    }
    bands_.push_back(Band{top, bottom, std::move(spans)});
}

Region Region::fromRects(std::span<const Rect> given) {
    const Rect plane = Rect::fromEdges(-kRegionCoordinateLimit, -kRegionCoordinateLimit,
                                       kRegionCoordinateLimit, kRegionCoordinateLimit);
    // Edges once, so the sweep compares plain numbers.
    struct Edges {
        std::int32_t left, top, right, bottom;
    };
    // Scratch kept per thread: a canvas union is recomputed on every window move, and
    // returning these blocks to the system each time costs more than the sweep.
    thread_local std::vector<Edges> rects;
    thread_local std::vector<const Edges*> active;
    thread_local std::vector<Span> merged;
    rects.clear();
    active.clear();
    rects.reserve(given.size());
    for (const Rect& g : given) {
        // Clipping to plus or minus kRegionCoordinateLimit keeps every edge, and so the box of the
        // whole region, within a Rect's width and height.
        const Rect r = g.intersected(plane);
        const Edges e{r.left, r.top, r.right(), r.bottom()};
        if (!r.empty() && e.right > e.left && e.bottom > e.top) {
            rects.push_back(e);
        }
    }
    // A sweep from top to bottom: the rectangles that cover the current band are kept
    // sorted by their left edge, so each band's spans come out merged in one pass; the
    // band ends at the next top edge or the nearest bottom edge among them.
    std::sort(rects.begin(), rects.end(),
              [](const Edges& a, const Edges& b) { return a.top < b.top; });
    std::size_t next = 0;
    Region region;
    // The sweep starts at the smallest top. When nothing is active it jumps to the next top, which
    // skips rows that no rectangle covers.
    std::int32_t top = rects.empty() ? 0 : rects.front().top;
    while (next < rects.size() || !active.empty()) {
        if (active.empty() && rects[next].top > top) {
            top = rects[next].top;
        }
        // upper_bound inserts after equal lefts, so active stays sorted by left and the spans
        // merge in one pass.
        for (; next < rects.size() && rects[next].top <= top; ++next) {
            const Edges* r = &rects[next];
            active.insert(
                std::upper_bound(active.begin(), active.end(), r,
                                 [](const Edges* a, const Edges* b) { return a->left < b->left; }),
                r);
        }
        // Example: A covers rows 0..4 and columns 0..10, B covers rows 2..8 and columns 5..15. The
        // bands come out as 0..2 [0,10), then 2..4 [0,15), then 4..8 [5,15).
        std::int32_t bottom = next < rects.size() ? rects[next].top : active.front()->bottom;
        merged.clear();
        for (const Edges* r : active) {
            bottom = std::min(bottom, r->bottom);
            // The <= joins spans that only touch, so 0..5 and 5..10 become 0..10.
            if (!merged.empty() && r->left <= merged.back().right) {
                merged.back().right = std::max(merged.back().right, r->right);
            } else {
                merged.push_back(Span{r->left, r->right});
            }
        }
        if (!region.bands_.empty() && region.bands_.back().bottom == top &&
            region.bands_.back().spans == merged) {
            region.bands_.back().bottom = bottom;
        } else {
            region.appendBand(top, bottom, merged);
        }
        top = bottom;
        // Rectangles that end at the new top leave the active set; those still active carry on
        // into the next band.
        std::erase_if(active, [top](const Edges* r) { return r->bottom <= top; });
    }
    return region;
}

Rect Region::boundingBox() const {
    if (bands_.empty()) {
        return Rect{};
    }
    // Every band has at least one sorted span, because appendBand drops spanless ones. The front
    // and back spans therefore give each band's extent.
    std::int32_t left = bands_.front().spans.front().left;
    std::int32_t right = bands_.front().spans.back().right;
    for (const Band& band : bands_) {
        left = std::min(left, band.spans.front().left);
        right = std::max(right, band.spans.back().right);
    }
    return Rect::fromEdges(left, bands_.front().top, right, bands_.back().bottom);
}

std::vector<Rect> Region::rects() const {
    std::vector<Rect> out;
    for (const Band& band : bands_) {
        for (const Span& s : band.spans) {
            out.push_back(Rect::fromEdges(s.left, band.top, s.right, band.bottom));
        }
    }
    return out;
}

bool Region::contains(std::int32_t x, std::int32_t y) const {
    for (const Band& band : bands_) {
        // Bands are sorted and earlier ones ended at or above y, so a band starting below y means
        // y falls in a gap.
        if (y < band.top) {
            return false;
        }
        if (y < band.bottom) {
            return std::any_of(band.spans.begin(), band.spans.end(),
                               [x](const Span& s) { return x >= s.left && x < s.right; });
        }
    }
    return false;
}

std::vector<Region::Span> Region::combineSpans(const std::vector<Span>& a,
                                               const std::vector<Span>& b, Op op) {
    // Every edge of either list cuts the row into columns that lie wholly inside or outside each
    // list, so one test at a column's left decides it. Example: a {0,4} minus b {2,6} gives
    // columns 0, 2, 4, 6. [0,2) is kept, [2,4) is in both and [4,6) is not in a, so the result is
    // {0,2}.
    std::vector<std::int32_t> columns;
    for (const auto* list : {&a, &b}) {
        for (const Span& s : *list) {
            columns.push_back(s.left);
            columns.push_back(s.right);
        }
    }
    sortUnique(columns);
    std::vector<Span> out;
    std::size_t ia = 0;
    std::size_t ib = 0;
    for (std::size_t i = 0; i + 1 < columns.size(); ++i) {
        const std::int32_t x = columns[i];
        // Columns ascend, so both cursors only move forward and the pass stays linear.
        while (ia < a.size() && a[ia].right <= x) {
            ++ia;
        }
        while (ib < b.size() && b[ib].right <= x) {
            ++ib;
        }
        const bool inA = ia < a.size() && a[ia].left <= x;
        const bool inB = ib < b.size() && b[ib].left <= x;
        const bool kept = op == Op::Union       ? (inA || inB)
                          : op == Op::Intersect ? (inA && inB)
                                                : (inA && !inB);
        if (!kept) {
            continue;
        }
        // A kept column that starts where the last output span ends extends that span, so output
        // spans never touch.
        if (!out.empty() && out.back().right == x) {
            out.back().right = columns[i + 1];
        } else {
            out.push_back(Span{x, columns[i + 1]});
        }
    }
    return out;
}

Region Region::combine(const Region& a, const Region& b, Op op) {
    // The same scheme applied to rows: each strip between consecutive band edges lies inside at
    // most one band of each region, and kNone stands in for a region with no band there.
    std::vector<std::int32_t> rows;
    for (const auto* region : {&a, &b}) {
        for (const Band& band : region->bands_) {
            rows.push_back(band.top);
            rows.push_back(band.bottom);
        }
    }
    sortUnique(rows);
    static const std::vector<Span> kNone;
    Region out;
    std::size_t ia = 0;
    std::size_t ib = 0;
    for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
        const std::int32_t y = rows[i];
        while (ia < a.bands_.size() && a.bands_[ia].bottom <= y) {
            ++ia;
        }
        while (ib < b.bands_.size() && b.bands_[ib].bottom <= y) {
            ++ib;
        }
        const bool inA = ia < a.bands_.size() && a.bands_[ia].top <= y;
        const bool inB = ib < b.bands_.size() && b.bands_[ib].top <= y;
        // appendBand drops strips whose result is empty and merges equal neighbours, which
        // restores the canonical form.
        out.appendBand(
            y, rows[i + 1],
            combineSpans(inA ? a.bands_[ia].spans : kNone, inB ? b.bands_[ib].spans : kNone, op));
    }
    return out;
}

Region Region::united(const Region& other) const {
    return combine(*this, other, Op::Union);
}

Region Region::intersected(const Region& other) const {
    return combine(*this, other, Op::Intersect);
}

Region Region::subtracted(const Region& other) const {
    return combine(*this, other, Op::Subtract);
}

// Going through fromRects clips the moved rectangles to the coordinate limit again, and rectangles
// moved wholly beyond it vanish.
Region Region::translated(std::int32_t dx, std::int32_t dy) const {
    std::vector<Rect> moved = rects();
    for (Rect& r : moved) {
        r = r.translated(dx, dy);
    }
    return fromRects(moved);
}

std::optional<Region> regionFromRgnData(std::string_view bytes) {
    bytes::RecordReader reader(bytes);
    const std::uint32_t size = reader.u32();
    const std::uint32_t type = reader.u32();
    const std::uint32_t count = reader.u32();
    // After this skip, remaining() counts only the rectangle bytes.
    reader.skip(4 + kRectSize);  // nRgnSize, rcBound
    // count is compared against the bytes left before reserve, so a count such as 0xFFFFFFFF is
    // refused before anything is allocated.
    if (!reader.ok() || size != kHeaderSize || type != kRectangles ||
        count > reader.remaining() / kRectSize) {
        return std::nullopt;
    }
    std::vector<Rect> rects;
    rects.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::int32_t left = reader.i32();
        const std::int32_t top = reader.i32();
        const std::int32_t right = reader.i32();
        const std::int32_t bottom = reader.i32();
        // fromEdges turns reversed edges into empty rects, which fromRects then drops.
        rects.push_back(Rect::fromEdges(left, top, right, bottom));
    }
    return Region::fromRects(rects);
}

std::string rgnDataOf(const Region& region) {
    const std::vector<Rect> rects = region.rects();
    bytes::RecordWriter writer;
    writer.u32(kHeaderSize);
    writer.u32(kRectangles);
    writer.u32(static_cast<std::uint32_t>(rects.size()));
    // nRgnSize is the byte count of the rectangles that follow the header.
    writer.u32(static_cast<std::uint32_t>(rects.size() * kRectSize));
    const auto edges = [&writer](const Rect& r) {
        writer.i32(r.left);
        writer.i32(r.top);
        writer.i32(r.right());
        writer.i32(r.bottom());
    };
    // rcBound comes from boundingBox. regionFromRgnData skips it.
    edges(region.boundingBox());
    for (const Rect& r : rects) {
        edges(r);
    }
    return writer.take();
}

}  // namespace zep::geometry
