/*
 * Implements the running-key and position scramblers as single passes that write one output byte
 * per input byte, so the output is always as long as the input.
 */
#include "common/encoding/scrambler.h"

namespace zep::encoding {

namespace {

// All arithmetic is modulo 65536; unsigned int keeps the products free of signed
// overflow after integer promotion.
inline std::uint16_t nextKey(unsigned key, unsigned scrambled, const ScrambleParams& params) {
    return static_cast<std::uint16_t>((key + scrambled) * params.multiplier + params.addend);
}

}  // namespace

std::string ScrambleEncode(std::string_view bytes, const ScrambleParams& params) {
    std::string out(bytes.size(), '\0');
    unsigned key = params.start;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Example with the default start 0xA35C: a first byte 0x41 is XORed with 0xA3, giving
        // 0xE2, which then feeds the key.
        const unsigned y = static_cast<unsigned char>(bytes[i]) ^ (key >> 8);
        out[i] = static_cast<char>(y);
        key = nextKey(key, y, params);
    }
    return out;
}

std::string ScrambleDecode(std::string_view bytes, const ScrambleParams& params) {
    std::string out(bytes.size(), '\0');
    unsigned key = params.start;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const unsigned x = static_cast<unsigned char>(bytes[i]);
        // The key advances from the scrambled input byte x, the same value the encoder fed from
        // its output, so both sides keep identical keys.
        out[i] = static_cast<char>(x ^ (key >> 8));
        key = nextKey(key, x, params);
    }
    return out;
}

std::string UrlScramble(std::string_view bytes, const UrlScrambleParams& params) {
    std::string out(bytes.size(), '\0');
    unsigned key = params.start;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out[i] = static_cast<char>(static_cast<unsigned char>(bytes[i]) ^ (key & 0xFF));
        // The key may grow past 16 bits, but only its low byte is used. With the defaults, byte 1
        // uses 0x7E, the low byte of 0x867E.
        key += params.step;
    }
    return out;
}

std::string UrlDescramble(std::string_view bytes, const UrlScrambleParams& params) {
    return UrlScramble(bytes, params);
}

}  // namespace zep::encoding
