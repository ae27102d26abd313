// Hex values come from profiles, farm files and gateway replies.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/text/hex.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using zep::text::HexDecode;
    using zep::text::HexEncode;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string bytes = HexDecode(text);
    // The result is the decoding of a prefix of the text, free of zero bytes.
    if (bytes.find('\0') != std::string::npos || bytes.size() > size / 2) {
        std::abort();
    }
    if (HexDecode(HexEncode(bytes)) != bytes) {
        std::abort();
    }
    return 0;
}
