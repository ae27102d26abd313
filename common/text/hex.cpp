/*
 * Converts bytes to and from two-digit hexadecimal text. The three decoders share one pair loop
 * and differ only in two ways: whether a zero byte ends the value, and whether a short result
 * counts as failure.
 */
#include "common/text/hex.h"

namespace zep::text {

namespace {

constexpr char kUpperDigits[] = "0123456789ABCDEF";
constexpr char kLowerDigits[] = "0123456789abcdef";

std::string encodeWith(std::string_view bytes, const char (&digits)[17]) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // High nibble first: byte 0xAB gives "AB" (or "ab").
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0x0F]);
    }
    return out;
}

}  // namespace

int HexDigitValue(char c) {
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

std::string HexEncode(std::string_view bytes) {
    return encodeWith(bytes, kUpperDigits);
}

std::string HexEncodeLower(std::string_view bytes) {
    return encodeWith(bytes, kLowerDigits);
}

namespace {

std::string decodePairs(std::string_view text, bool stopAtZero) {
    std::string out;
    out.reserve(text.size() / 2);
    // The i + 1 bound drops an odd last digit: "4142434" decodes three pairs.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        const int high = HexDigitValue(text[i]);
        const int low = HexDigitValue(text[i + 1]);
        if (high < 0 || low < 0) {
            break;
        }
        const int byte = high * 16 + low;
        if (byte == 0 && stopAtZero) {
            break;
        }
        out.push_back(static_cast<char>(byte));
    }
    return out;
}

}  // namespace

std::string HexDecode(std::string_view text) {
    return decodePairs(text, true);
}

std::string HexDecodeBytes(std::string_view text) {
    return decodePairs(text, false);
}

std::optional<std::string> HexDecodeExact(std::string_view text) {
    if (text.size() % 2 != 0) {
        return std::nullopt;
    }
    std::string bytes = decodePairs(text, false);
    // Since zero bytes are kept, the result is short only when a pair was not hexadecimal. For
    // example, "zz" decodes to nothing, and 0 * 2 != 2.
    if (bytes.size() * 2 != text.size()) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace zep::text
