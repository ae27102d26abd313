#include "common/ini/commalist.h"

namespace zep::ini {
namespace {

// Everything up to and including the space separates items, as control characters do.
bool isSeparatorBlank(char c) {
    return c != '\0' && static_cast<unsigned char>(c) <= ' ';
}

}  // namespace

std::vector<std::string> splitCommaList(std::string_view text) {
    std::vector<std::string> items;
    size_t i = 0;
    const size_t n = text.size();
    auto skipBlanks = [&] {
        while (i < n && isSeparatorBlank(text[i])) {
            ++i;
        }
    };
    skipBlanks();
    while (i < n) {
        std::string item;
        if (text[i] == '"') {
            // Quoted item: runs to the closing quote; a doubled quote stands for one.
            ++i;
            while (i < n) {
                if (text[i] == '"') {
                    if (i + 1 < n && text[i + 1] == '"') {
                        item += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text[i++];
            }
        } else {
            const size_t start = i;
            while (i < n && !isSeparatorBlank(text[i]) && text[i] != ',') {
                ++i;
            }
            item.assign(text.substr(start, i - start));
        }
        items.push_back(std::move(item));
        skipBlanks();
        if (i < n && text[i] == ',') {
            ++i;
            if (i == n) {
                items.emplace_back();  // "a," ends with an empty item
            }
            skipBlanks();
        }
    }
    return items;
}

std::string joinCommaList(const std::vector<std::string>& items) {
    std::string out;
    for (size_t k = 0; k < items.size(); ++k) {
        if (k > 0) {
            out += ',';
        }
        const std::string& item = items[k];
        // A lone empty item is written as "" so that it survives a round trip.
        bool quote = item.empty() && items.size() == 1;
        for (char c : item) {
            if (isSeparatorBlank(c) || c == ',' || c == '"') {
                quote = true;
                break;
            }
        }
        if (!quote) {
            out += item;
            continue;
        }
        out += '"';
        for (char c : item) {
            if (c == '"') {
                out += '"';
            }
            out += c;
        }
        out += '"';
    }
    return out;
}

}  // namespace zep::ini
