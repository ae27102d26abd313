/*
 * Rebuilds channel messages from chunks: a FIRST chunk starts a message, chunks append to
 * partial_, and a LAST chunk returns it, unless dropping_ was set because the announced length or
 * the gathered bytes passed max_. Example with max_ 100: announcing 150 drops at once, while
 * announcing 80 but sending 120 drops at the chunk that crosses 100.
 */
#include "platform/rdp/channelassembler.h"

#include <algorithm>

namespace zep::platform::rdp {

std::optional<std::string> ChannelAssembler::add(std::string_view chunk, std::size_t totalLength,
                                                 std::uint32_t flags) {
    if (flags & kChunkFirst) {
        if (inMessage_) {  // the previous message never ended
            ++droppedMessages_;
        }
        partial_.clear();
        inMessage_ = true;
        dropping_ = totalLength > max_;
        if (!dropping_) {
            partial_.reserve(std::max(totalLength, chunk.size()));
        }
    }
    if (!inMessage_) {
        ++strayChunks_;
        return std::nullopt;
    }
    if (!dropping_) {
        if (partial_.size() + chunk.size() > max_) {
            dropping_ = true;
            // A fresh string releases the buffer already gathered.
            partial_ = std::string();
        } else {
            partial_.append(chunk);
        }
    }
    if (!(flags & kChunkLast)) {
        return std::nullopt;
    }
    inMessage_ = false;
    if (dropping_) {
        dropping_ = false;
        ++droppedMessages_;
        return std::nullopt;
    }
    std::string message = std::move(partial_);
    partial_ = std::string();
    return message;
}

void ChannelAssembler::reset() {
    partial_ = std::string();
    inMessage_ = false;
    dropping_ = false;
}

}  // namespace zep::platform::rdp
