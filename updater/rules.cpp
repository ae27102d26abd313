#include "updater/rules.h"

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
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
    }
    const size_t first = value.find('\'');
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
    return std::nullopt;
}

}  // namespace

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

Arguments parseArguments(const std::vector<std::string>& args) {
    Arguments a;
    if (!args.empty()) {
        a.address = unquoteArgument(args[0]);
    }
    if (args.size() > 1) {
        const std::string target = unquoteArgument(args[1]);
        if (!target.empty()) {
            std::error_code ec;
            a.target = fs::absolute(target, ec);
            if (ec) {
                a.target = target;
            }
        }
    }
    return a;
}

std::string farmAddressOf(std::string_view downloadAddress) {
    std::string_view rest = downloadAddress;
    if (const size_t slashes = rest.find("//"); slashes != std::string_view::npos) {
        rest.remove_prefix(slashes + 2);
    }
    return std::string(rest.substr(0, rest.find('/')));
}

std::string farmKeyOf(std::string_view downloadAddress) {
    // The farm key's rule: port 80 when the address has none.
    const auto farm = session::farmEndpointOf(downloadAddress);
    if (!farm) {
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
    if (!stored || !fs::is_regular_file(store.farmFile(*stored), ec)) {
        return {};
    }
    return store.loadProxySettings(*stored);
}

std::optional<std::string> dispositionFileName(std::string_view header) {
    const std::string folded = text::toLowerAscii(header);
    if (const size_t star = folded.find("filename*="); star != std::string::npos) {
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
        name = text::trimmed(rest.substr(0, rest.find(';')), text::kBlanks);
    }
    if (name.empty()) {
        return std::nullopt;
    }
    return name;
}

std::optional<std::string> safeDownloadName(std::string_view serverName) {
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
    return temporaryFile.parent_path() / *name;
}

}  // namespace zep::updater
