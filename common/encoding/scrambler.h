#pragma once
// The two byte scramblers of stored and transmitted fields. They hide values from a
// casual look at a file or a URL; they are not encryption. Their constants are shared
// with the servers that produce the values, so every program takes them from the
// settings (codec_settings.h) and the member defaults below are the built-in ones.

#include <cstdint>
#include <string>
#include <string_view>

namespace zep::encoding {

// Running-key scrambler of profile fields. The 16-bit key k starts at `start`; each
// byte is XORed with the high byte of k, then k := (k + c) * multiplier + addend
// (mod 65536), where c is the scrambled byte. Because the key follows the scrambled
// bytes, which both sides see, decoding runs the same recurrence and inverts
// encoding for any choice of constants.
struct ScrambleParams {
    std::uint16_t start = 0xA35C;
    std::uint16_t multiplier = 0x6F1D;
    std::uint16_t addend = 0x3B87;

    friend bool operator==(const ScrambleParams&, const ScrambleParams&) = default;
};

std::string ScrambleEncode(std::string_view bytes, const ScrambleParams& params);
std::string ScrambleDecode(std::string_view bytes, const ScrambleParams& params);

// Position scrambler of ZEP:// URLs: byte i (from 0) is XORed with the low byte of
// start + step * i. The operation is its own inverse.
struct UrlScrambleParams {
    std::uint16_t start = 0x7C31;
    std::uint16_t step = 0x0A4D;

    friend bool operator==(const UrlScrambleParams&, const UrlScrambleParams&) = default;
};

std::string UrlScramble(std::string_view bytes, const UrlScrambleParams& params);
std::string UrlDescramble(std::string_view bytes, const UrlScrambleParams& params);

}  // namespace zep::encoding
