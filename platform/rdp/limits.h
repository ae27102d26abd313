#pragma once
// What the server may make the client hold: the size of the desktop it chooses, and
// how much channel data waits for the owner thread.
//
// Threads: desktopSizeAllowed is a pure function; ChannelBacklog may be called from
// any thread.

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace zep::platform::rdp {

// No side of a session desktop beyond this, whatever was asked (the picture is held
// three times: FreeRDP's buffer, our copy and the view's).
inline constexpr std::uint32_t kMaxDesktopSide = 8192;

// Whether the desktop the server chose (at the connection or in a later resize) may
// be drawn: neither side 0, none larger than the session size the client asked for
// (what its window on the local screens needs), none above kMaxDesktopSide. A server
// may choose a smaller desktop than asked, never a larger one.
bool desktopSizeAllowed(std::uint32_t width, std::uint32_t height, int requestedWidth,
                        int requestedHeight);

// Channel messages handed from the worker to the owner thread and not taken yet. A
// server that sends faster than the owner handles them (or while the owner is blocked)
// meets these bounds; messages beyond them are dropped.
class ChannelBacklog {
  public:
    static constexpr std::size_t kMaxMessages = 4096;
    static constexpr std::size_t kMaxBytes = std::size_t{96} << 20;

    // Counts a message in; false (nothing counted) when it would pass a bound.
    bool admit(std::size_t bytes);
    // The owner took a message admitted before, or it was discarded.
    void release(std::size_t bytes);

  private:
    std::mutex mutex_;
    std::size_t messages_ = 0;
    std::size_t bytes_ = 0;
};

}  // namespace zep::platform::rdp
