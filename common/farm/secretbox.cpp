#include "common/farm/secretbox.h"

#include "common/encoding/hex.h"

namespace zep::farm {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Blobs are binary: unlike text fields they may hold zero bytes, and a damaged
// digit anywhere makes the whole blob unusable rather than a shorter one.
std::optional<std::string> blobFromHex(std::string_view text) {
    if (text.size() % 2 != 0) {
        return std::nullopt;
    }
    std::string out;
    out.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        const int hi = hexDigit(text[i]);
        const int lo = hexDigit(text[i + 1]);
        if (hi < 0 || lo < 0) {
            return std::nullopt;
        }
        out.push_back(static_cast<char>(hi * 16 + lo));
    }
    return out;
}

}  // namespace

std::optional<std::string> protectToText(ISecretBox& box, std::string_view clear) {
    if (clear.empty()) {
        return std::string();
    }
    const auto blob = box.protect(clear);
    if (!blob || blob->empty()) {
        return std::nullopt;
    }
    return encoding::HexEncode(*blob);
}

std::string unprotectText(ISecretBox& box, std::string_view stored) {
    const auto blob = blobFromHex(stored);
    if (!blob || blob->empty()) {
        return {};
    }
    return box.unprotect(*blob).value_or(std::string());
}

}  // namespace zep::farm
