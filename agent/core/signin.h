#pragma once
// What the sign-in sends as credentials, by the farm's authentication method. The
// sign-in panel's fields count only when nobody is signed in yet (LoginState 0); an
// automatic sign-in (LoginState 1) sends what the farm has stored.

#include <functional>
#include <string>
#include <string_view>

#include "common/farm/farm.h"
#include "platform/token/token.h"

namespace zep::agent {

enum class CredentialResult {
    Ready,          // the farm record holds what to send
    TokenRequired,  // methods 1 and 2: the token layer supplies them
};

// A password as the gateway knows it: the typed text's bytes in the gateway's code
// page. The digest that is sent and stored, the composition text and the policy checks
// all work on these bytes (lengths are counted in them), wherever the password was
// typed: the sign-in panel, the farm dialog or the password change.
struct GatewayPassword {
    std::string bytes;        // the text in the code page
    std::string digest;       // lower-case hexadecimal MD5 of bytes
    std::string composition;  // farm::PasswordComposition(bytes)
};
GatewayPassword gatewayPassword(std::string_view typed, int codePage);

// user and password are the panel's texts (UTF-8); codePage is the gateway's.
//  - 0: UserName := user; PassWord := lower-case hex MD5 of the password's bytes in
//    the code page; Policy := the password's composition text.
//  - 3: UserName := user; PassWord := the password as typed (the gateway answers
//    with the one-time replacement).
CredentialResult applyPanelCredentials(farm::TFarm& farm, std::string_view user,
                                       std::string_view password, int codePage);

// How a failed token step is reported: the language keys of the box's caption and
// text. Method 1 reports in the token read's own terms, method 2 in the iKey's.
struct TokenFailure {
    const char* captionKey;
    const char* textKey;
};
TokenFailure tokenFailure(int authType, platform::TokenResult result);

// The challenge of method 2: four upper-case hexadecimal digits of a number 0..65534.
std::string tokenChallenge(const std::function<unsigned()>& random);

// The PIN to use: the panel's text when nobody is signed in, else the stored one
// (kept as Base64 of the PIN).
std::string tokenPin(const farm::TFarm& farm, std::string_view panelPin);

// Methods 1 and 2 against the token module. On success the farm record holds what to
// send (method 1: the token's user name and password; method 2: its user name, the
// response as password and the challenge as flag) and the PIN is stored as Base64.
// On failure the record is unchanged and the result says which box to show.
platform::TokenResult applyTokenCredentials(farm::TFarm& farm, std::string_view panelPin,
                                            const std::string& modulePath, int codePage,
                                            const std::function<unsigned()>& random);

}  // namespace zep::agent
