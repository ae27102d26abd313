/*
 * Trims text and folds ASCII case on raw bytes. The trimming functions return views into the given
 * text, and the case-insensitive tests compare byte by byte after ASCII lower-casing.
 */
#include "common/text/text.h"

#include <algorithm>
#include <cstddef>

namespace zep::text {

std::string_view trimmedLeft(std::string_view text, std::string_view chars) {
    const std::size_t begin = text.find_first_not_of(chars);
    // When every character is in chars, find_first_not_of gives npos and the result is empty: "
    // " gives "".
    return begin == std::string_view::npos ? std::string_view() : text.substr(begin);
}

std::string_view trimmedRight(std::string_view text, std::string_view chars) {
    const std::size_t last = text.find_last_not_of(chars);
    return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

std::string_view trimmed(std::string_view text, std::string_view chars) {
    return trimmedRight(trimmedLeft(text, chars), chars);
}

std::string_view trimmedLine(std::string_view line) {
    // The leading side drops only blanks, while the trailing side also drops a carriage return; a
    // trailing "\n" is kept.
    return trimmedRight(trimmedLeft(line, kBlanks), " \t\r");
}

std::string_view trimmedControls(std::string_view text) {
    // Every byte up to 0x20 counts, NUL and the other controls included; bytes from 0x80 up are
    // never trimmed.
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::string toLowerAscii(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), lowerAscii);
    return out;
}

std::string toUpperAscii(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), upperAscii);
    return out;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    // Checking the sizes first turns the prefix test into a full comparison.
    return a.size() == b.size() && startsWithNoCase(a, b);
}

int compareNoCase(std::string_view a, std::string_view b) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        // Comparing as unsigned bytes makes bytes above 0x7F sort after all ASCII.
        const auto x = static_cast<unsigned char>(lowerAscii(a[i]));
        const auto y = static_cast<unsigned char>(lowerAscii(b[i]));
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    // When all common bytes are equal, the shorter text sorts first.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (lowerAscii(text[i]) != lowerAscii(prefix[i])) {
            return false;
        }
    }
    return true;
}

bool endsWithNoCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           startsWithNoCase(text.substr(text.size() - suffix.size()), suffix);
}

}  // namespace zep::text
