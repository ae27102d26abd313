/*
 * Holds the widget-free rules of the farm and password dialogs: normalising the address box,
 * choosing which proxy and sign-in boxes show, storing the password box into a farm record, and
 * reading and checking the gateway's password policy. The policy functions form a chain:
 * ParsePasswordPolicy gives a PasswordPolicy, RequiredRules lists its rules in display order,
 * BrokenRules checks a password against that list, and PolicyAccepts is true when it returns
 * nothing. ApplyPasswordBox takes digest and composition from gatewayPassword, so the record holds
 * what the sign-in sends.
 */
#include "agent/dialogs/farmrules.h"

#include "agent/core/signin.h"
#include "common/encoding/base64.h"
#include "common/encoding/md5.h"
#include "common/farm/address.h"
#include "common/text/text.h"

#include <utility>

namespace zep::agent::dialogs {

SavedAddress SaveAddress(std::string_view boxText) {
    // What isspace strips, form feeds and vertical tabs included.
    std::string_view text = text::trimmed(boxText, " \t\n\v\f\r");
    // Short texts such as "http://" keep their slash: they are not addresses yet and
    // stripping would leave nothing recognisable for the user.
    while (text.size() >= 8 && text.back() == '/') {
        text.remove_suffix(1);
    }
    // The saved text and the parsed parts come from the same trimmed view, so they always agree.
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
            // Any other type, no proxy included, offers no boxes.
            return {};
    }
}

AuthFields AuthFieldsFor(int authType) {
    // Both token methods hide the user row and label the password box as the PIN; only
    // AuthPassword offers the password change.
    const bool token = authType == farm::AuthTokenStored || authType == farm::AuthTokenChallenge;
    return AuthFields{!token, token, authType == farm::AuthPassword};
}

void ApplyPasswordBox(farm::TFarm& farm, std::string_view boxText, int codePage) {
    if (boxText.empty()) {
        return;
    }
    if (farm.Auth_Type == farm::AuthTokenStored || farm.Auth_Type == farm::AuthTokenChallenge) {
        // Under a token method the typed text becomes the Base64 PIN, and PassWord and Policy keep
        // their stored values.
        farm.PIN = encoding::Base64Encode(boxText);
        return;
    }
    const GatewayPassword typed = gatewayPassword(boxText, codePage);
    farm.PassWord = typed.digest;
    // The composition is cut to the record's Policy width.
    farm.Policy = typed.composition.substr(0, farm::width::Policy);
}

PasswordPolicy ParsePasswordPolicy(std::string_view text) {
    PasswordPolicy policy;
    policy.text = std::string(text);
    const size_t comma = text.find(',');
    // Without a comma the text is kept but no minimum or flag is set, so "6" makes no rule
    // although its text is not empty.
    if (comma == std::string_view::npos) {
        return policy;
    }
    int minimum = 0;
    for (char c : text.substr(0, comma)) {
        // Digits are read until the first other character ("12x" gives 12, nothing before the
        // comma gives 0); adding stops once the value passes 100000, which keeps the int from
        // overflowing.
        if (!std::isdigit(static_cast<unsigned char>(c)) || minimum > 100000) {
            break;
        }
        minimum = minimum * 10 + (c - '0');
    }
    policy.minLength = minimum;
    const std::string_view flags = text.substr(comma + 1);
    // The flags sit at every second character after the comma, between the commas; only an exact
    // '1' counts and a missing one is false. "8,1,0,1,0" sets lower and digit.
    auto flag = [&](size_t at) { return at < flags.size() && flags[at] == '1'; };
    policy.lower = flag(0);
    policy.upper = flag(2);
    policy.digit = flag(4);
    policy.other = flag(6);
    return policy;
}

std::vector<PolicyRule> RequiredRules(const PasswordPolicy& policy) {
    std::vector<PolicyRule> rules;
    if (policy.minLength > 0) {
        rules.push_back(PolicyRule::Length);
    }
    const std::pair<bool, PolicyRule> flags[] = {{policy.lower, PolicyRule::Lower},
                                                 {policy.upper, PolicyRule::Upper},
                                                 {policy.digit, PolicyRule::Digit},
                                                 {policy.other, PolicyRule::Other}};
    for (const auto& [required, rule] : flags) {
        if (required) {
            rules.push_back(rule);
        }
    }
    return rules;
}

std::vector<PolicyRule> BrokenRules(const PasswordPolicy& policy, std::string_view password) {
    if (policy.text.empty()) {
        return {};
    }
    bool lower = false, upper = false, digit = false, other = false;
    // Only ASCII letters and digits have their own classes; every other byte, those of 128 and
    // above included, counts as other, so a two-byte GBK character adds two to the length and sets
    // other.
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
    std::vector<PolicyRule> broken;
    for (const PolicyRule rule : RequiredRules(policy)) {
        // Length compares bytes. "abc" against "8,1,1,1,1": 3 < 8 breaks Length, lower is kept,
        // and Upper, Digit and Other break, listed in RequiredRules' order.
        const bool kept = rule == PolicyRule::Length
                              ? static_cast<int>(password.size()) >= policy.minLength
                          : rule == PolicyRule::Lower ? lower
                          : rule == PolicyRule::Upper ? upper
                          : rule == PolicyRule::Digit ? digit
                                                      : other;
        if (!kept) {
            broken.push_back(rule);
        }
    }
    return broken;
}

bool PolicyAccepts(const PasswordPolicy& policy, std::string_view password) {
    return BrokenRules(policy, password).empty();
}

}  // namespace zep::agent::dialogs
