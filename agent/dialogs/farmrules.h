#pragma once
// The rules behind the farm and password dialogs, kept free of widgets so that they
// can be checked without a display.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>
#include "common/farm/farm.h"

namespace zep::agent::dialogs {

// What the address box turns into when the dialog saves it: the trimmed text (what
// the farm's radio button shows) and the address parts.
struct SavedAddress {
    std::string text;
    std::string protocol;
    std::string host;
    int32_t port = 80;
};
SavedAddress SaveAddress(std::string_view boxText);

// Which proxy boxes a proxy type offers; a box that is not offered is also emptied.
struct ProxyFields {
    bool address = false, port = false, user = false, password = false;
};
ProxyFields ProxyFieldsFor(int proxyType);

// Token methods keep the PIN in the password box and take the user name from the token.
struct AuthFields {
    bool userRow = true;          // user name label and box shown
    bool pinLabel = false;        // the password label asks for the PIN
    bool changePassword = false;  // the password change is offered
};
AuthFields AuthFieldsFor(int authType);

// The password box into the record. The record keeps only the password's digest, so an
// empty box means "unchanged": the stored digest, composition and PIN stay as they are.
// Anything typed replaces them; digest and composition are those of the text in the
// gateway's code page, as the sign-in computes them.
void ApplyPasswordBox(farm::TFarm& farm, std::string_view boxText, int codePage);

// The gateway's password policy: "min,a,b,c,d" where a lower-case, b upper-case, c digit
// and d any other byte are required when "1".
struct PasswordPolicy {
    std::string text;
    int minLength = 0;
    bool lower = false, upper = false, digit = false, other = false;
};
PasswordPolicy ParsePasswordPolicy(std::string_view text);
// The rules a policy can make, in the order they are shown.
enum class PolicyRule { Length, Lower, Upper, Digit, Other };
// The rules the policy makes (Length only with a minimum above 0).
std::vector<PolicyRule> RequiredRules(const PasswordPolicy& policy);
// The rules the password breaks. password is the new password's bytes in the gateway's
// code page (gatewayPassword().bytes): its length is counted in those bytes, and every
// byte that is not an ASCII letter or digit counts as another character. An empty
// policy text makes no rules.
std::vector<PolicyRule> BrokenRules(const PasswordPolicy& policy, std::string_view password);
// True when the password breaks no rule.
bool PolicyAccepts(const PasswordPolicy& policy, std::string_view password);

}  // namespace zep::agent::dialogs
