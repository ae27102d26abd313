/*
 * Builds a 256-entry reverse lookup from the shared alphabet at compile time and uses it in a
 * strict decoder. Encoding goes through the shared table-driven run encoder into a buffer sized
 * exactly for the padded text. Decoding strips the padding and checks the length and the padding
 * count first. It then packs six bits per character into a group, emitting three bytes per four
 * characters and one or two for a short tail. Every rejection returns an empty string, so a
 * rejected text cannot be told apart from empty input.
 */
#include "common/encoding/base64.h"

#include <array>
#include <cstdint>

#include "common/encoding/base64_detail.h"

namespace zep::encoding {

namespace {

constexpr std::int8_t kInvalid = -1;

constexpr std::array<std::int8_t, 256> kValues = [] {
    std::array<std::int8_t, 256> table{};
    // Every byte outside the alphabet, "=" included, stays -1, so the decode loop rejects it.
    table.fill(kInvalid);
    for (int i = 0; i < 64; ++i) {
        table[static_cast<unsigned char>(detail::kBase64Alphabet[i])] = static_cast<std::int8_t>(i);
    }
    return table;
}();

}  // namespace

std::string Base64Encode(std::string_view bytes) {
    std::string out(detail::EncodedBase64Size(bytes.size()), '\0');
    detail::EncodeBase64Run(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                            out.data());
    return out;
}

std::string PairBase64Decode(std::string_view text) {
    std::size_t padding = 0;
    // Stripping stops at two, so a third "=" stays in the text and is rejected as an invalid
    // character.
    while (padding < 2 && !text.empty() && text.back() == '=') {
        text.remove_suffix(1);
        ++padding;
    }
    const std::size_t tail = text.size() % 4;
    if (tail == 1) {
        return {};
    }
    // Padding, when present, must complete the last group: 2 characters need "==",
    // 3 need "=", a full group needs none.
    if (padding != 0 && padding != (4 - tail) % 4) {
        return {};
    }

    std::string out;
    out.reserve(text.size() / 4 * 3 + 2);
    std::uint32_t group = 0;
    int count = 0;
    for (const char c : text) {
        const std::int8_t value = kValues[static_cast<unsigned char>(c)];
        if (value == kInvalid) {
            return {};
        }
        group = (group << 6) | static_cast<std::uint32_t>(value);
        if (++count == 4) {
            out.push_back(static_cast<char>(group >> 16));
            out.push_back(static_cast<char>(group >> 8));
            out.push_back(static_cast<char>(group));
            group = 0;
            count = 0;
        }
    }
    // Example: "QQ" builds group 0x410; its low four bits are zero, so the single byte 0x41 is
    // emitted.
    if (count == 2) {
        if ((group & 0x0F) != 0) {
            return {};
        }
        out.push_back(static_cast<char>(group >> 4));
    } else if (count == 3) {
        // Three characters carry 18 bits: two bytes plus two bits that must be zero.
        if ((group & 0x03) != 0) {
            return {};
        }
        out.push_back(static_cast<char>(group >> 10));
        out.push_back(static_cast<char>(group >> 2));
    }
    return out;
}

}  // namespace zep::encoding
