// Profile fields and ZEP:// URLs come from web pages and files anyone can write.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/encoding/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string bytes = zep::encoding::PairBase64Decode(text);
    if (bytes.empty()) {
        return 0;
    }
    // Canonical means the decoded bytes have exactly one text form, the encoder's,
    // give or take the padding.
    std::string normalised(text.substr(0, text.find_last_not_of('=') + 1));
    normalised.append((4 - normalised.size() % 4) % 4, '=');
    if (zep::encoding::Base64Encode(bytes) != normalised) {
        std::abort();
    }
    return 0;
}
