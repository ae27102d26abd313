#pragma once
// The catch-all every exported entry of a link library runs its body in: an exception
// must never unwind into a host that may not be C++ at all (or was built with another
// runtime), so whatever escapes becomes the entry's failure result.

#include <cstdint>
#include <utility>

namespace zep::link {

// Runs `body` (returning int32_t) and returns its result, or -1 when it throws.
template <typename Body>
std::int32_t guardedEntry(Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        return -1;
    }
}

}  // namespace zep::link
