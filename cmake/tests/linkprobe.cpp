// A link library reduced to its conventions: one exported entry run under the
// catch-all, an internal function with external linkage that must stay hidden, and a
// second extern "C" function that only the version script keeps out of the interface.

#include <stdexcept>

#include "common/link/entryguard.h"
#include "common/link/zeplink.h"

namespace {
ZepLinkSend g_send = nullptr;

void receive(void*, const char16_t*, std::uint32_t, const char*, std::uint32_t) {}
}  // namespace

int zepLinkProbeInternal(int value) {
    return value + 1;
}

extern "C" __attribute__((visibility("default"))) int ZepLinkProbeStray() {
    return 7;
}

// Entry of the probe: a null `send` throws inside the body (standing in for any failure
// deep in a library) and must come back as -1.
extern "C" ZEP_LINK_EXPORT std::int32_t ZepLinkProbeLoad(void*, ZepLinkSend send,
                                                         ZepLinkReceive* cell) {
    return zep::link::guardedEntry([&]() -> std::int32_t {
        if (send == nullptr)
            throw std::runtime_error("no send function");
        if (cell == nullptr)
            return -1;
        if (g_send != nullptr)
            return -1;
        g_send = send;
        *cell = &receive;
        return zepLinkProbeInternal(-1);
    });
}
