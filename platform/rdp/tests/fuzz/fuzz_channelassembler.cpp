// Channel data arrives from the server in chunks whose flags and announced total
// length the server chooses. Input: a sequence of chunks, each a flags byte (bit 0
// FIRST, bit 1 LAST), a total-length byte pair (little-endian, scaled by 16 so that
// lengths above the limit are common) and a length byte, then that many data bytes.
// Whatever the sequence: a whole message is exactly the bytes of the chunks since the
// last FIRST, comes only with a LAST, and never exceeds the limit; a message that
// would is dropped, never delivered cut.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/rdp/channelassembler.h"

namespace {

void check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

constexpr std::size_t kLimit = 1000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zep::platform::rdp;
    ChannelAssembler assembler(kLimit);
    std::string since;  // every byte since the last FIRST, without any limit
    bool open = false;
    std::size_t announced = 0;
    std::size_t droppedBefore = 0;
    size_t at = 0;
    while (at + 4 <= size) {
        const std::uint32_t flags = data[at] & 0x03;
        const std::size_t total =
            (static_cast<std::size_t>(data[at + 1]) | static_cast<std::size_t>(data[at + 2]) << 8) *
            16;
        const std::size_t length = std::min<std::size_t>(data[at + 3], size - at - 4);
        const std::string_view chunk(reinterpret_cast<const char*>(data) + at + 4, length);
        at += 4 + length;

        if (flags & kChunkFirst) {
            since.clear();
            open = true;
            announced = total;
        }
        if (open) {
            since.append(chunk);
        }
        const std::optional<std::string> message = assembler.add(chunk, total, flags);
        if (message) {
            check((flags & kChunkLast) != 0);
            check(open);
            check(*message == since);
            check(message->size() <= kLimit);
            check(announced <= kLimit);
        } else if ((flags & kChunkLast) && open) {
            // Only an over-long message, announced or real, is held back.
            check(announced > kLimit || since.size() > kLimit);
            check(assembler.droppedMessages() > droppedBefore);
        }
        check(assembler.droppedMessages() >= droppedBefore);
        droppedBefore = assembler.droppedMessages();
        if (flags & kChunkLast) {
            open = false;
        }
    }
    return 0;
}
