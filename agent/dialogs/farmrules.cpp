#include "agent/dialogs/farmrules.h"

#include "common/encoding/base64.h"
#include "common/encoding/md5.h"
#include "common/farm/address.h"
#include "common/text/text.h"

namespace zep::agent::dialogs {

SavedAddress SaveAddress(std::string_view boxText) {
    // What isspace strips, form feeds and vertical tabs included.
    std::string_view text = text::trimmed(boxText, " \t\n\v\f\r");
    // Short texts such as "http://" keep their slash: they are not addresses yet and
    // stripping would leave nothing recognisable for the user.
    while (text.size() >= 8 && text.back() == '/') {
        text.remove_suffix(1);
    }
    const farm::ParsedFarmAddress parsed = farm::ParseFarmAddress(text);
    return SavedAddress{std::string(text), parsed.protocol, parsed.host, parsed.port};
}

ProxyFields ProxyFieldsFor(int proxyType) {
    switch (proxyType) {
        case farm::ProxyHttp:
        case farm::ProxySocks5:
            return {true, true, true, true};
        case farm::ProxySocks4:
            // SOCKS 4 knows a user id but no password.
            return {true, true, true, false};
        default:
            return {};
    }
}

AuthFields AuthFieldsFor(int authType) {
    const bool token = authType == farm::AuthTokenStored || authType == farm::AuthTokenChallenge;
    return AuthFields{!token, token, authType == farm::AuthPassword};
}

void ApplyPasswordBox(farm::TFarm& farm, std::string_view boxText) {
    if (boxText.empty()) {
        return;
    }
    if (farm.Auth_Type == farm::AuthTokenStored || farm.Auth_Type == farm::AuthTokenChallenge) {
        farm.PIN = encoding::Base64Encode(boxText);
        return;
    }
    farm.PassWord = encoding::Md5Hex(boxText);
    farm.Policy = farm::PasswordComposition(boxText).substr(0, farm::width::Policy);
}

PasswordPolicy ParsePasswordPolicy(std::string_view text) {
    PasswordPolicy policy;
    policy.text = std::string(text);
    const size_t comma = text.find(',');
    if (comma == std::string_view::npos) {
        return policy;
    }
    int minimum = 0;
    for (char c : text.substr(0, comma)) {
        if (!std::isdigit(static_cast<unsigned char>(c)) || minimum > 100000) {
            break;
        }
        minimum = minimum * 10 + (c - '0');
    }
    policy.minLength = minimum;
    const std::string_view flags = text.substr(comma + 1);
    auto flag = [&](size_t at) { return at < flags.size() && flags[at] == '1'; };
    policy.lower = flag(0);
    policy.upper = flag(2);
    policy.digit = flag(4);
    policy.other = flag(6);
    return policy;
}

bool PolicyAccepts(const PasswordPolicy& policy, std::string_view password) {
    if (policy.text.empty()) {
        return true;
    }
    bool lower = false, upper = false, digit = false, other = false;
    for (char ch : password) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 'a' && c <= 'z') {
            lower = true;
        } else if (c >= 'A' && c <= 'Z') {
            upper = true;
        } else if (c >= '0' && c <= '9') {
            digit = true;
        } else {
            other = true;
        }
    }
    return static_cast<int>(password.size()) >= policy.minLength && (lower || !policy.lower) &&
           (upper || !policy.upper) && (digit || !policy.digit) && (other || !policy.other);
}

}  // namespace zep::agent::dialogs
