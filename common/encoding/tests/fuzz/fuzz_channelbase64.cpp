// Channel messages come from the remote server.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/encoding/channel_base64.h"
#include "common/encoding/tests/reference_base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using zep::encoding::ChannelBase64Decode;
    using zep::encoding::ChannelBase64Encode;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string bytes = ChannelBase64Decode(text);
    if (bytes != zep::encoding::reference::ChannelDecode(text)) {
        std::abort();
    }
    if (ChannelBase64Decode(ChannelBase64Encode(bytes)) != bytes) {
        std::abort();
    }
    return 0;
}
