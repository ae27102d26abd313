#pragma once
// Shared by the two Base64 codecs of this folder; not for use elsewhere.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zep::encoding::detail {

inline constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two output characters for every 12-bit half of a three-byte group, so that a group
// costs two lookups instead of four. Each entry holds the pair in memory order, and
// two entries make the 32-bit word whose store writes the group's four characters.
inline constexpr std::array<std::uint16_t, 4096> kBase64PairTable = [] {
    std::array<std::uint16_t, 4096> table{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        const auto first = static_cast<unsigned char>(kBase64Alphabet[i >> 6]);
        const auto second = static_cast<unsigned char>(kBase64Alphabet[i & 0x3F]);
        table[i] = std::endian::native == std::endian::little
                       ? static_cast<std::uint16_t>(first | (second << 8))
                       : static_cast<std::uint16_t>((first << 8) | second);
    }
    return table;
}();

inline void StoreBase64Group(std::uint32_t group, char* out) {
    const std::uint32_t high = kBase64PairTable[group >> 12];
    const std::uint32_t low = kBase64PairTable[group & 0xFFF];
    const std::uint32_t word =
        std::endian::native == std::endian::little ? high | (low << 16) : (high << 16) | low;
    std::memcpy(out, &word, sizeof word);
}

inline std::uint32_t LoadBase64Group(const unsigned char* in) {
    return (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | std::uint32_t{in[2]};
}

// Encodes n bytes (with "=" padding of a short last group) at out; returns the end of
// the written text, which is 4 * ceil(n / 3) characters long.
inline char* EncodeBase64Run(const unsigned char* in, std::size_t n, char* out) {
    const unsigned char* const fullEnd = in + n / 3 * 3;
    while (fullEnd - in >= 12) {
        StoreBase64Group(LoadBase64Group(in), out);
        StoreBase64Group(LoadBase64Group(in + 3), out + 4);
        StoreBase64Group(LoadBase64Group(in + 6), out + 8);
        StoreBase64Group(LoadBase64Group(in + 9), out + 12);
        in += 12;
        out += 16;
    }
    while (in != fullEnd) {
        StoreBase64Group(LoadBase64Group(in), out);
        in += 3;
        out += 4;
    }
    switch (n % 3) {
        case 1: {
            const std::uint32_t group = std::uint32_t{in[0]} << 16;
            StoreBase64Group(group, out);
            out[2] = '=';
            out[3] = '=';
            out += 4;
            break;
        }
        case 2: {
            const std::uint32_t group = (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8);
            StoreBase64Group(group, out);
            out[3] = '=';
            out += 4;
            break;
        }
        default:
            break;
    }
    return out;
}

inline constexpr std::size_t EncodedBase64Size(std::size_t n) {
    return (n + 2) / 3 * 4;
}

}  // namespace zep::encoding::detail
