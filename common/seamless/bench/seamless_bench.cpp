// The canvas union of DoClip on a crowded desktop: 200 windows whose shapes are 20
// rectangles each (a window with cut corners and a ragged edge), spread and
// overlapping over a 1920 x 1080 screen. One update recomputes the whole union.

#include <benchmark/benchmark.h>

#include <vector>

#include "common/geometry/region.h"
#include "common/seamless/windowlist.h"

namespace {

using zep::geometry::Rect;
using zep::seamless::TClientSMLWindowList;
using zep::seamless::TSmlWindowItem;

// Twenty rows of a shape w x h, relative to its corner, each a little narrower or
// wider than the one above (so none of them merge).
std::string shapeOf(int left, int top, int w, int h) {
    std::vector<Rect> rects;
    const int row = h / 20;
    for (int i = 0; i < 20; ++i) {
        const int inset = (i * 7) % 13;
        rects.push_back(Rect{left + inset, top + i * row, w - 2 * inset, row});
    }
    // The data block stores exactly these rectangles, already in canvas coordinates.
    std::string block = zep::geometry::rgnDataOf(zep::geometry::Region::fromRects(rects));
    return block;
}

void fill(TClientSMLWindowList& list) {
    for (int i = 0; i < 200; ++i) {
        const int w = 200 + (i * 37) % 400;
        const int h = 160 + (i * 53) % 300;
        const int left = (i * 97) % (1920 - w);
        const int top = (i * 61) % (1080 - h);
        TSmlWindowItem item;
        item.ServerHandle = 0x1000 + i;
        item.Left = static_cast<std::int16_t>(left);
        item.Top = static_cast<std::int16_t>(top);
        item.Right = static_cast<std::int16_t>(left + w);
        item.Bottom = static_cast<std::int16_t>(top + h);
        item.Region = shapeOf(left, top, w, h);
        list.Add(item);
    }
}

void BM_DoClipUnion(benchmark::State& state) {
    TClientSMLWindowList list;
    fill(list);
    std::size_t rects = 0;
    for (auto _ : state) {
        const zep::geometry::Region region = zep::seamless::ClipRegion(list);
        benchmark::DoNotOptimize(region);
        rects = region.rects().size();
    }
    state.counters["union_rects"] = static_cast<double>(rects);
    state.SetLabel("200 windows x 20 rectangles; target < 1 ms");
}
BENCHMARK(BM_DoClipUnion)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
