#pragma once
// The channel decoding rule written as plainly as possible, as an oracle for the
// table-driven decoder in tests and fuzzing: keep the alphabet characters, then take
// them four (or, at the end, two or three) at a time.

#include <string>
#include <string_view>
#include <vector>

namespace zep::encoding::reference {

inline std::string ChannelDecode(std::string_view text) {
    constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<unsigned> values;
    for (const char c : text) {
        const std::size_t v = alphabet.find(c);
        if (v != std::string_view::npos) {
            values.push_back(static_cast<unsigned>(v));
        }
    }
    std::string out;
    std::size_t i = 0;
    for (; i + 4 <= values.size(); i += 4) {
        const unsigned group =
            (values[i] << 18) | (values[i + 1] << 12) | (values[i + 2] << 6) | values[i + 3];
        out += static_cast<char>(group >> 16);
        out += static_cast<char>(group >> 8);
        out += static_cast<char>(group);
    }
    const std::size_t rest = values.size() - i;
    if (rest >= 2) {
        out += static_cast<char>((values[i] << 2) | (values[i + 1] >> 4));
    }
    if (rest == 3) {
        out += static_cast<char>((values[i + 1] << 4) | (values[i + 2] >> 2));
    }
    return out;
}

}  // namespace zep::encoding::reference
