#pragma once
// Whole static-channel messages from the chunks FreeRDP delivers (each chunk at most the
// negotiated chunk size, the first flagged FIRST with the announced total length, the
// last flagged LAST). A message above the size limit is dropped whole, however large
// the length the server announced: nothing beyond the limit is ever allocated.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zep::platform::rdp {

// The largest whole channel message the backend takes (static channels and the clipboard):
// a hostile announced length must not make us allocate gigabytes.
inline constexpr std::size_t kMaxChannelMessage = 32u << 20;

inline constexpr std::uint32_t kChunkFirst = 0x01;  // CHANNEL_FLAG_FIRST
inline constexpr std::uint32_t kChunkLast = 0x02;   // CHANNEL_FLAG_LAST

class ChannelAssembler {
  public:
    explicit ChannelAssembler(std::size_t maxMessage) : max_(maxMessage) {}

    // Takes one chunk; the whole message when this chunk ends one that fits.
    std::optional<std::string> add(std::string_view chunk, std::size_t totalLength,
                                   std::uint32_t flags);

    // Messages dropped for their size so far, and chunks that belonged to no message.
    std::size_t droppedMessages() const { return droppedMessages_; }
    std::size_t strayChunks() const { return strayChunks_; }

    void reset();

  private:
    std::size_t max_;
    std::string partial_;
    bool inMessage_ = false;
    bool dropping_ = false;
    std::size_t droppedMessages_ = 0;
    std::size_t strayChunks_ = 0;
};

}  // namespace zep::platform::rdp
