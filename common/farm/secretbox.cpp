#include "common/farm/secretbox.h"

#include "common/text/hex.h"

namespace zep::farm {

std::optional<std::string> protectToText(ISecretBox& box, std::string_view clear) {
    if (clear.empty()) {
        return std::string();
    }
    const auto blob = box.protect(clear);
    if (!blob || blob->empty()) {
        return std::nullopt;
    }
    return text::HexEncode(*blob);
}

std::string unprotectText(ISecretBox& box, std::string_view stored) {
    // A blob with a damaged digit anywhere is unusable, never a shorter blob.
    const auto blob = text::HexDecodeExact(stored);
    if (!blob || blob->empty()) {
        return {};
    }
    return box.unprotect(*blob).value_or(std::string());
}

}  // namespace zep::farm
