/*
 * Checks, repairs and produces UTF-8 byte strings; sanitized steps through the text by the
 * sequences that sequenceAt reports.
 */
#include "common/text/utf8.h"

#include <algorithm>

namespace zep::text::utf8 {

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string sanitized(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const Sequence seq = sequenceAt(text);
        if (seq.valid) {
            out.append(text.substr(0, seq.length));
        } else {
            out.append(kReplacement);
        }
        // Each step removes at least one byte, so the loop ends. An invalid maximal subpart
        // becomes one U+FFFD, however long it is.
        text.remove_prefix(seq.length);
    }
    return out;
}

std::string fromLatin1(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out.push_back(ch);
        } else {
            // Bytes 0x80 to 0xFF need two bytes: 0xE9 gives 0xC3 0xA9.
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

}  // namespace zep::text::utf8
