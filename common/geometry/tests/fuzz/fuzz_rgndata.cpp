// Region data blocks come from the other end of a session (window shapes); the decoder
// must take any bytes, and what decodes must encode back to the same region.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/geometry/region.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zep::geometry;
    const auto region =
        regionFromRgnData(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!region) {
        return 0;
    }
    if (regionFromRgnData(rgnDataOf(*region)) != region) {
        std::abort();
    }
    const Rect box = region->boundingBox();
    for (const Rect& r : region->rects()) {
        if (r.empty() || box.intersected(r) != r) {
            std::abort();
        }
    }
    if (region->united(*region) != *region || region->subtracted(*region) != Region()) {
        std::abort();
    }
    return 0;
}
