#pragma once
// Walking UTF-8 text one encoded character at a time, with the validity rules of the
// Unicode standard (no overlong forms, no surrogates, nothing above U+10FFFF).

#include <cstddef>
#include <string>
#include <string_view>

namespace zep::text::utf8 {

inline constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

struct Sequence {
    size_t length;  // at least 1 for non-empty text
    bool valid;
};

// The character at the start of a non-empty text. An invalid sequence reports its
// maximal subpart (the longest prefix that could begin a valid sequence, at least one
// byte), which is what one U+FFFD replaces.
constexpr Sequence sequenceAt(std::string_view text) {
    const auto byte = [&text](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        return {1, true};
    }
    size_t length = 0;
    unsigned char low = 0x80;  // range of the second byte
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {1, false};
    }
    for (size_t i = 1; i < length; ++i) {
        if (i >= text.size()) {
            return {i, false};
        }
        const unsigned char b = byte(i);
        if (i == 1 ? (b < low || b > high) : (b < 0x80 || b > 0xBF)) {
            return {i, false};
        }
    }
    return {length, true};
}

// Only bytes below 0x80 (which every code page and UTF-8 read the same way).
bool isAscii(std::string_view text);

// The text with every invalid sequence (maximal subpart) replaced by one U+FFFD.
std::string sanitized(std::string_view text);

// ISO 8859-1 bytes (each byte is the code point of the same value) as UTF-8.
std::string fromLatin1(std::string_view bytes);

}  // namespace zep::text::utf8
