/*
 * Parses request targets into name/value pairs and converts between raw bytes and percent-encoded
 * text. splitTarget separates the path from the query. The Query constructor splits the query on
 * "&" and on the first "=" of each item, then percent-decodes both halves. get scans the pairs in
 * their original order, so a repeated name yields its first value.
 */
#include "sim/gateway/query.h"

#include "common/text/hex.h"

namespace zep::sim {

// Decodes "%XX" with two hexadecimal digits into one byte and copies every other byte unchanged:
// "a%41" becomes "aA", while "a%4G" stays as it is because "G" is not a digit.
std::string percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // The bound makes sure both digits exist, so a "%" among the last two bytes is copied
        // literally.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = text::HexDigitValue(text[i + 1]);
            const int low = text::HexDigitValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                // Skips the two digits; the loop's own increment then passes the byte after them.
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

std::string percentEncode(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : bytes) {
        // Working on the unsigned value keeps bytes above 0x7F in range for the digit table: 0xE4
        // becomes "%E4".
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
            b == '-' || b == '_' || b == '.' || b == '~') {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kDigits[b >> 4]);
            out.push_back(kDigits[b & 15]);
        }
    }
    return out;
}

// Everything after the first "?" is the query, later "?" characters included; with no "?" the
// query is empty.
std::pair<std::string_view, std::string_view> splitTarget(std::string_view target) {
    const size_t mark = target.find('?');
    if (mark == std::string_view::npos) {
        return {target, {}};
    }
    return {target.substr(0, mark), target.substr(mark + 1)};
}

Query::Query(std::string_view rawQuery) {
    while (!rawQuery.empty()) {
        const size_t amp = rawQuery.find('&');
        const std::string_view item = rawQuery.substr(0, amp);
        // The item without a following "&" is the last one; a trailing "&" leaves an empty view
        // and ends the loop.
        rawQuery = amp == std::string_view::npos ? std::string_view() : rawQuery.substr(amp + 1);
        if (item.empty()) {
            // Empty items, such as those from "&&" or a leading "&", are skipped.
            continue;
        }
        const size_t eq = item.find('=');
        if (eq == std::string_view::npos) {
            // A name without "=" is kept with an empty value, so has() still finds it.
            params_.emplace_back(percentDecode(item), std::string());
        } else {
            params_.emplace_back(percentDecode(item.substr(0, eq)),
                                 percentDecode(item.substr(eq + 1)));
        }
    }
}

std::optional<std::string> Query::get(std::string_view name) const {
    for (const auto& [key, value] : params_) {
        if (key == name) {
            return value;
        }
    }
    return std::nullopt;
}

}  // namespace zep::sim
