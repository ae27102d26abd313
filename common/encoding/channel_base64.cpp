#include "common/encoding/channel_base64.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "common/encoding/base64_detail.h"

namespace zep::encoding {

namespace {

// A decoded group of four characters is three bytes. Each character's table entry
// holds its six bits already moved to where they land in those three bytes, laid out
// so that storing the 32-bit word writes the bytes in order; the fourth byte of the
// word is scratch (the next store overwrites it) and carries the invalid-character
// mark. A group then costs four lookups, three ORs, one test and one store.
constexpr std::uint32_t word(std::uint32_t b0, std::uint32_t b1, std::uint32_t b2,
                             std::uint32_t scratch) {
    if constexpr (std::endian::native == std::endian::little) {
        return b0 | (b1 << 8) | (b2 << 16) | (scratch << 24);
    } else {
        return (b0 << 24) | (b1 << 16) | (b2 << 8) | scratch;
    }
}

constexpr std::uint32_t kInvalidMark = word(0, 0, 0, 0x80);

using DecodeTable = std::array<std::uint32_t, 256>;

constexpr std::array<DecodeTable, 4> kDecodeTables = [] {
    std::array<DecodeTable, 4> tables{};
    for (auto& table : tables) {
        table.fill(kInvalidMark);
    }
    for (std::uint32_t value = 0; value < 64; ++value) {
        const auto c = static_cast<unsigned char>(detail::kBase64Alphabet[value]);
        for (std::uint32_t position = 0; position < 4; ++position) {
            const std::uint32_t bits = value << (18 - 6 * position);
            tables[position][c] = word(bits >> 16, (bits >> 8) & 0xFF, bits & 0xFF, 0);
        }
    }
    return tables;
}();

constexpr const DecodeTable& kT0 = kDecodeTables[0];
constexpr const DecodeTable& kT1 = kDecodeTables[1];
constexpr const DecodeTable& kT2 = kDecodeTables[2];
constexpr const DecodeTable& kT3 = kDecodeTables[3];

inline std::uint32_t decodeGroup(const unsigned char* p) {
    return kT0[p[0]] | kT1[p[1]] | kT2[p[2]] | kT3[p[3]];
}

inline void store(char* out, std::uint32_t w) {
    std::memcpy(out, &w, sizeof w);
}

}  // namespace

std::string ChannelBase64Encode(std::string_view bytes) {
    constexpr std::size_t kLineBytes = kChannelBase64LineLength / 4 * 3;
    const std::size_t n = bytes.size();
    const std::size_t chars = detail::EncodedBase64Size(n);
    const std::size_t lines = (chars + kChannelBase64LineLength - 1) / kChannelBase64LineLength;
    std::string out(chars + (lines > 1 ? 2 * (lines - 1) : 0), '\0');

    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    char* o = out.data();
    std::size_t left = n;
    while (left > kLineBytes) {
        o = detail::EncodeBase64Run(in, kLineBytes, o);
        *o++ = '\r';
        *o++ = '\n';
        in += kLineBytes;
        left -= kLineBytes;
    }
    detail::EncodeBase64Run(in, left, o);
    return out;
}

std::string ChannelBase64Decode(std::string_view text) {
    // At most one output byte per character kept, plus room for the scratch byte of
    // the last store.
    std::string out(text.size() / 4 * 3 + 4, '\0');
    char* o = out.data();
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* const end = p + text.size();

    for (;;) {
        // Whole lines as the encoder lays them out: 19 groups and CR LF, checked for
        // stray characters once per line. The groups are stored before the check; a
        // line that fails it is decoded again below, overwriting them.
        constexpr std::ptrdiff_t kGroupsPerLine = kChannelBase64LineLength / 4;
        constexpr std::ptrdiff_t kLineChars = kChannelBase64LineLength + 2;
        while (end - p >= kLineChars && p[kLineChars - 2] == '\r' && p[kLineChars - 1] == '\n') {
            std::uint32_t seen = 0;
            for (std::ptrdiff_t g = 0; g < kGroupsPerLine; ++g) {
                const std::uint32_t w = decodeGroup(p + 4 * g);
                seen |= w;
                store(o + 3 * g, w);
            }
            if ((seen & kInvalidMark) != 0) {
                break;
            }
            p += kLineChars;
            o += 3 * kGroupsPerLine;
        }

        // Other clean runs: four groups at a time, then single groups up to the next
        // character outside the alphabet.
        while (end - p >= 16) {
            const std::uint32_t w0 = decodeGroup(p);
            const std::uint32_t w1 = decodeGroup(p + 4);
            const std::uint32_t w2 = decodeGroup(p + 8);
            const std::uint32_t w3 = decodeGroup(p + 12);
            if (((w0 | w1 | w2 | w3) & kInvalidMark) != 0) {
                break;
            }
            store(o, w0);
            store(o + 3, w1);
            store(o + 6, w2);
            store(o + 9, w3);
            p += 16;
            o += 12;
        }
        if (end - p >= 4) {
            const std::uint32_t w = decodeGroup(p);
            if ((w & kInvalidMark) == 0) {
                store(o, w);
                p += 4;
                o += 3;
                continue;
            }
            // The line break the encoder puts after every 76 characters.
            if (p[0] == '\r' && p[1] == '\n') {
                p += 2;
                continue;
            }
        }

        // Anything else: collect one group character by character, skipping whatever
        // is outside the alphabet.
        std::uint32_t w = 0;
        int count = 0;
        while (p != end && count < 4) {
            const std::uint32_t bits = kDecodeTables[count][*p++];
            if ((bits & kInvalidMark) == 0) {
                w |= bits;
                ++count;
            }
        }
        if (count == 4) {
            store(o, w);
            o += 3;
            continue;
        }
        // End of text: a short group of 2 or 3 characters carries 1 or 2 bytes.
        if (count >= 2) {
            store(o, w);
            o += count - 1;
        }
        break;
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
    return out;
}

}  // namespace zep::encoding
