/*
 * Builds farm address strings and parses the address box text. It also turns an address into a
 * folder-name key: FarmKey drops the scheme, maps ":" and "/", then passes the result through
 * safeFolderName. That step removes control characters, backslashes and ".." pairs and shortens
 * over-long keys, which get a digest suffix. PasswordComposition reduces a password to its length
 * and four character-class flags.
 */
#include "common/farm/address.h"

#include <vector>

#include "common/encoding/md5.h"
#include "common/ini/ini.h"
#include "common/text/text.h"

namespace zep::farm {

namespace {

// The longest key safeFolderName returns; long keys become a prefix plus "~" plus 16 hex digits of
// their MD5.
constexpr size_t kMaxKeyBytes = 200;

// The longest prefix of at most max bytes that does not end inside a UTF-8 sequence.
std::string_view utf8Prefix(std::string_view text, size_t max) {
    // text[max] is the first byte excluded; it steps back while that byte is a UTF-8 continuation
    // byte (10xxxxxx), so the cut falls before a lead byte.
    if (text.size() <= max) {
        return text;
    }
    size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return text.substr(0, end);
}

std::string safeFolderName(std::string key) {
    for (char& c : key) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == '\\') {
            c = '_';
        }
    }
    // Only the first dot of each pair changes, left to right: "..." becomes "__.", which contains
    // no "..".
    for (size_t i = 0; i + 1 < key.size(); ++i) {
        if (key[i] == '.' && key[i + 1] == '.') {
            key[i] = '_';
        }
    }
    // Empty or "." would not name a distinct folder.
    if (key.empty() || key == ".") {
        return "_";
    }
    // The digest covers the whole key after the replacements; the prefix of at most 183 bytes plus
    // "~" and 16 digits stays within 200.
    if (key.size() > kMaxKeyBytes) {
        const std::string digest = encoding::Md5Hex(key);
        std::string cut(utf8Prefix(key, kMaxKeyBytes - 17));
        cut.append(1, '~').append(digest.substr(0, 16));
        return cut;
    }
    return key;
}

}  // namespace

std::string FarmAddress(std::string_view protocol, std::string_view host, int32_t port) {
    std::string out(protocol);
    out.append("://").append(host).append(1, ':').append(std::to_string(port));
    return out;
}

std::string FarmAddress(const TFarm& farm) {
    return FarmAddress(farm.Farmprotocol, farm.FarmHost, farm.FarmPort);
}

std::string FarmKey(std::string_view address) {
    std::string_view rest = address;
    // Everything up to and including the first "//" is dropped; without one, the whole address is
    // kept.
    if (const size_t slashes = address.find("//"); slashes != std::string_view::npos) {
        rest = address.substr(slashes + 2);
    }
    std::string key;
    key.reserve(rest.size());
    for (const char c : rest) {
        key.push_back(c == ':' ? ']' : c == '/' ? '_' : c);
    }
    return safeFolderName(std::move(key));
}

ParsedFarmAddress ParseFarmAddress(std::string_view text) {
    text = text::trimmed(text, text::kBlanks);
    while (text.size() >= 8 && text.back() == '/') {
        text.remove_suffix(1);
    }

    std::vector<std::string_view> items;
    // Scanning up to start == size lets the last item, after the final ":", be collected; empty
    // items such as "//" splits are skipped.
    for (size_t start = 0; start <= text.size();) {
        size_t colon = text.find(':', start);
        if (colon == std::string_view::npos) {
            colon = text.size();
        }
        if (colon > start) {
            items.push_back(text.substr(start, colon - start));
        }
        start = colon + 1;
    }

    ParsedFarmAddress out;
    out.protocol = "http";
    out.port = 80;
    // The fallback keeps the trimmed text as the host, with http and port 80.
    if (items.size() != 2 && items.size() != 3) {
        out.host = std::string(text);
        out.result = -1;
        return out;
    }
    const bool textHasSlashes = text.find("//") != std::string_view::npos;
    const bool hostHasSlashes = items[1].find("//") != std::string_view::npos;
    if (textHasSlashes) {
        out.protocol = std::string(items[0]);
    }
    out.host = hostHasSlashes ? std::string(items[1].substr(2)) : std::string(items[0]);
    if (items.size() == 3) {
        // A non-numeric port falls back to 80 rather than failing the parse.
        out.port = ini::parseInt(items[2]).value_or(80);
    } else if (!textHasSlashes) {
        out.port = ini::parseInt(items[1]).value_or(80);
    }
    out.result = 0;
    return out;
}

// Bytes of 0x80 and above, such as UTF-8 letters, count as "other", and the length is in bytes,
// not characters.
std::string PasswordComposition(std::string_view password) {
    bool upper = false;
    bool lower = false;
    bool digit = false;
    bool other = false;
    for (const char c : password) {
        if (c >= 'A' && c <= 'Z') {
            upper = true;
        } else if (c >= 'a' && c <= 'z') {
            lower = true;
        } else if (c >= '0' && c <= '9') {
            digit = true;
        } else {
            other = true;
        }
    }
    std::string out = std::to_string(password.size());
    for (const bool flag : {upper, lower, digit, other}) {
        out.append(flag ? ",y" : ",n");
    }
    return out;
}

}  // namespace zep::farm
