/*
 * Checks a server-chosen desktop size against the requested one, and keeps a mutex-guarded count
 * of channel messages and bytes waiting for the owner.
 */
#include "platform/rdp/limits.h"

#include <algorithm>

namespace zep::platform::rdp {

bool desktopSizeAllowed(std::uint32_t width, std::uint32_t height, int requestedWidth,
                        int requestedHeight) {
    // A request of 0 or less counts as 1. Example: a request of 1920 bounds at 1920, and 10000
    // bounds at 8192.
    const auto bound = [](int requested) {
        return std::min<std::uint32_t>(static_cast<std::uint32_t>(std::max(requested, 1)),
                                       kMaxDesktopSide);
    };
    return width > 0 && height > 0 && width <= bound(requestedWidth) &&
           height <= bound(requestedHeight);
}

bool ChannelBacklog::admit(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    // Written as a subtraction so bytes_ + bytes cannot overflow. bytes_ never exceeds kMaxBytes,
    // so the difference cannot wrap.
    if (messages_ >= kMaxMessages || bytes > kMaxBytes - bytes_) {
        return false;
    }
    ++messages_;
    bytes_ += bytes;
    return true;
}

void ChannelBacklog::release(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    // Both counts stop at zero.
    messages_ -= std::min<std::size_t>(messages_, 1);
    bytes_ -= std::min(bytes_, bytes);
}

}  // namespace zep::platform::rdp
