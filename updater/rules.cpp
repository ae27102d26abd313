/*
 * Holds the updater's string and path rules: unquoting and splitting the command line, checking
 * that an address is http(s) with a valid host and port, comparing it with the launch's farm,
 * finding that farm's stored proxy block, and naming a download from Content-Disposition or from
 * the address path. Both name sources pass through safeDownloadName before they become part of a
 * path.
 */
#include "updater/rules.h"

#include <algorithm>

#include "common/farm/address.h"
#include "common/farm/store.h"
#include "common/profile/safename.h"
#include "common/session/trust.h"
#include "common/text/hex.h"
#include "common/text/text.h"
#include "common/text/utf8.h"

namespace zep::updater {
namespace {

namespace fs = std::filesystem;

// Example: "a%20b" gives "a b". A '%' without two hex digits after it is copied unchanged, so
// "a%2" and "%zz" stay as they are.
std::string percentDecode(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        const int high = i + 2 < s.size() ? text::HexDigitValue(s[i + 1]) : -1;
        const int low = i + 2 < s.size() ? text::HexDigitValue(s[i + 2]) : -1;
        if (s[i] == '%' && high >= 0 && low >= 0) {
            out.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// The parameter's value from `at` (just after "name=") to the next ";".
std::string_view parameterValue(std::string_view header, size_t at) {
    std::string_view rest = header.substr(at);
    return text::trimmed(rest.substr(0, rest.find(';')), text::kBlanks);
}

// RFC 5987 ext-value: charset'language'percent-encoded.
std::optional<std::string> extendedValue(std::string_view value) {
    // Surrounding quotes, when present, are removed before the value is split.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
    }
    const size_t first = value.find('\'');
    // Two apostrophes are required, and the language between them is ignored. Example:
    // "UTF-8''na%20me.txt" gives charset "utf-8" and "na me.txt".
    const size_t second = first == std::string_view::npos ? first : value.find('\'', first + 1);
    if (second == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string charset = text::toLowerAscii(value.substr(0, first));
    const std::string decoded = percentDecode(value.substr(second + 1));
    if (charset == "utf-8") {
        return decoded;
    }
    if (charset == "iso-8859-1") {
        return text::utf8::fromLatin1(decoded);
    }
    // Any other charset gives nullopt, and dispositionFileName then falls back to plain filename=.
    return std::nullopt;
}

}  // namespace

// Backslashes count only before a quote. A run of them is halved, an odd run makes the quote
// literal, and an unescaped quote is dropped. Example: a, three backslashes, a quote, b gives
// a\"b; "x" gives x.
std::string unquoteArgument(std::string_view argument) {
    std::string out;
    size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            out.append(backslashes / 2, '\\');
            if (backslashes % 2 == 1) {
                out.push_back('"');
            }
        } else {
            out.append(backslashes, '\\');
            out.push_back(c);
        }
        backslashes = 0;
    }
    out.append(backslashes, '\\');
    return out;
}

Arguments parseArguments(const std::vector<std::string>& given) {
    Arguments a;
    std::vector<std::string> args;
    for (size_t i = 0; i < given.size(); ++i) {
        // --farm takes the next argument wherever it appears. A final --farm with nothing after it
        // stays a positional argument. Positionals after the second are ignored.
        if (given[i] == "--farm" && i + 1 < given.size()) {
            a.farm = unquoteArgument(given[++i]);
        } else {
            args.push_back(given[i]);
        }
    }
    if (!args.empty()) {
        a.address = unquoteArgument(args[0]);
    }
    if (args.size() > 1) {
        const std::string target = unquoteArgument(args[1]);
        if (!target.empty()) {
            std::error_code ec;
            // The target is made absolute against the current folder; if that fails, it is kept as
            // given.
            a.target = fs::absolute(target, ec);
            if (ec) {
                a.target = target;
            }
        }
    }
    return a;
}

bool isWebAddress(std::string_view address) {
    // Texts over 4096 bytes, or containing a space, a control character or DEL, are refused before
    // the scheme is checked.
    if (address.size() > 4096 || std::any_of(address.begin(), address.end(), [](char c) {
            return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f;
        })) {
        return false;
    }
    const std::string lower = text::toLowerAscii(address.substr(0, 8));
    if (lower.rfind("http://", 0) != 0 && lower.rfind("https://", 0) != 0) {
        return false;
    }
    return hostPortOf(address).has_value();
}

std::optional<HostPort> hostPortOf(std::string_view address) {
    const size_t slashes = address.find("//");
    if (slashes == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string scheme = text::toLowerAscii(address.substr(0, slashes));
    std::string_view authority = address.substr(slashes + 2);
    // A backslash ends the authority as well as '/', '?' and '#'.
    authority = authority.substr(0, authority.find_first_of("/?#\\"));
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    HostPort hp;
    std::string_view port;
    if (!authority.empty() && authority.front() == '[') {
        const size_t close = authority.find(']');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        hp.host = text::toLowerAscii(authority.substr(1, close - 1));
        const std::string_view rest = authority.substr(close + 1);
        if (!rest.empty() && rest.front() != ':') {
            return std::nullopt;
        }
        port = rest.empty() ? rest : rest.substr(1);
    } else {
        const size_t colon = authority.find(':');
        hp.host = text::toLowerAscii(authority.substr(0, colon));
        port = colon == std::string_view::npos ? std::string_view() : authority.substr(colon + 1);
    }
    if (hp.host.empty()) {
        return std::nullopt;
    }
    if (port.empty()) {
        hp.port = scheme == "https:" ? 443 : 80;
        return hp;
    }
    // At most five digits, so stoi's result fits an int before the range check.
    if (port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    hp.port = std::stoi(std::string(port));
    if (hp.port < 1 || hp.port > 65535) {
        return std::nullopt;
    }
    return hp;
}

bool sameFarm(std::string_view downloadAddress, std::string_view farmAddress) {
    const auto download = hostPortOf(downloadAddress);
    // A farm given as "host:port" without a scheme is read as a web address.
    const auto farm = hostPortOf(farmAddress.find("//") == std::string_view::npos
                                     ? "http://" + std::string(farmAddress)
                                     : std::string(farmAddress));
    return download && farm && *download == *farm;
}

std::optional<std::string> addressFileName(std::string_view address) {
    const size_t slashes = address.find("//");
    std::string_view path =
        slashes == std::string_view::npos ? address : address.substr(slashes + 2);
    path = path.substr(0, path.find_first_of("?#"));
    const size_t slash = path.find('/');
    if (slash == std::string_view::npos) {
        return std::nullopt;
    }
    path.remove_prefix(slash);
    return safeDownloadName(percentDecode(path.substr(path.rfind('/') + 1)));
}

bool isDebianPackage(const fs::path& file) {
    return text::toLowerAscii(file.extension().string()) == ".deb";
}

std::string farmAddressOf(std::string_view downloadAddress) {
    std::string_view rest = downloadAddress;
    if (const size_t slashes = rest.find("//"); slashes != std::string_view::npos) {
        rest.remove_prefix(slashes + 2);
    }
    // Whatever lies between "//" and the first '/' is returned, user info and port included.
    return std::string(rest.substr(0, rest.find('/')));
}

std::string farmKeyOf(std::string_view downloadAddress) {
    // The farm key's rule: port 80 when the address has none.
    const auto farm = session::farmEndpointOf(downloadAddress);
    if (!farm) {
        // When session::farmEndpointOf cannot read the address, the key is built from the raw
        // authority text instead.
        return farm::FarmKey(farmAddressOf(downloadAddress));
    }
    return farm::FarmKey(farm->host + ":" + std::to_string(farm->port));
}

farm::TProxySettings proxyBlockFor(std::string_view downloadAddress, const fs::path& dataDir,
                                   farm::ISecretBox& secrets) {
    const farm::FarmStore store(dataDir, secrets);
    std::vector<std::string> list;
    std::string autoAddress;
    store.readFarmList(list, autoAddress);
    const auto stored = session::findStoredFarm(list, downloadAddress);
    std::error_code ec;
    // Empty settings come back when the address matches no stored farm or its file is missing, so
    // loadProxySettings is only called for a farm file that exists.
    if (!stored || !fs::is_regular_file(store.farmFile(*stored), ec)) {
        return {};
    }
    return store.loadProxySettings(*stored);
}

std::optional<std::string> dispositionFileName(std::string_view header) {
    // The search runs on a lowercased copy, and the offsets it finds are used on the original,
    // whose length is the same.
    const std::string folded = text::toLowerAscii(header);
    if (const size_t star = folded.find("filename*="); star != std::string::npos) {
        // filename* wins when it decodes to a non-empty name; otherwise plain filename= is used.
        if (auto name = extendedValue(parameterValue(header, star + 10)); name && !name->empty()) {
            return name;
        }
    }
    const size_t at = folded.find("filename=");
    if (at == std::string::npos) {
        return std::nullopt;
    }
    std::string_view rest = text::trimmedLeft(header.substr(at + 9), text::kBlanks);
    std::string name;
    if (!rest.empty() && rest.front() == '"') {
        // The text up to the next quote, as the gateway writes it: no escapes, so that
        // a Windows path with backslashes arrives as sent.
        const size_t close = rest.find('"', 1);
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        name = rest.substr(1, close - 1);
    } else {
        // An unquoted value runs to the next ';' and is trimmed of blanks.
        name = text::trimmed(rest.substr(0, rest.find(';')), text::kBlanks);
    }
    if (name.empty()) {
        return std::nullopt;
    }
    return name;
}

std::optional<std::string> safeDownloadName(std::string_view serverName) {
    // Example: "C:\dir\setup.deb" or "../setup.deb" both give "setup.deb". A name that is blank
    // after this gives nullopt.
    const size_t separator = serverName.find_last_of("/\\");
    if (separator != std::string_view::npos) {
        serverName.remove_prefix(separator + 1);
    }
    if (text::trimmed(serverName, text::kBlanks).empty()) {
        return std::nullopt;
    }
    return profile::safeFileName(serverName);
}

std::optional<fs::path> finalNameFor(const fs::path& temporaryFile,
                                     std::string_view contentDisposition) {
    const auto serverName = dispositionFileName(contentDisposition);
    if (!serverName) {
        return std::nullopt;
    }
    const auto name = safeDownloadName(*serverName);
    if (!name) {
        return std::nullopt;
    }
    // The final file lies beside the temporary one, in the same private folder.
    return temporaryFile.parent_path() / *name;
}

}  // namespace zep::updater
