/*
 * Turns the sign-in panel's texts or the token module's answers into the credential fields of a
 * farm record, according to the record's authentication type. Password sign-in stores an MD5
 * digest and a composition text of the code-page bytes. One-time-code sign-in stores the typed
 * texts cut to width. Any other type is handed to the token path, which reads or answers through
 * the token module and stores the PIN as Base64. When LoginState is not 0 the panel's texts are
 * ignored, and the token path decodes the stored PIN instead.
 */
#include "agent/core/signin.h"

#include <cstdio>

#include "common/codepage/codepage.h"
#include "common/encoding/base64.h"
#include "common/encoding/md5.h"
#include "common/farm/address.h"
#include "common/farm/fields.h"

namespace zep::agent {

// Encodes once so the digest and the composition are both computed over the same code-page bytes,
// never over the UTF-8 input.
GatewayPassword gatewayPassword(std::string_view typed, int codePage) {
    GatewayPassword p;
    p.bytes = codepage::encode(typed, codePage);
    p.digest = encoding::Md5Hex(p.bytes);
    p.composition = farm::PasswordComposition(p.bytes);
    return p;
}

CredentialResult applyPanelCredentials(farm::TFarm& farm, std::string_view user,
                                       std::string_view password, int codePage) {
    // Any type other than these two cases reports TokenRequired without touching the record; the
    // caller then runs applyTokenCredentials.
    switch (farm.Auth_Type) {
        case farm::AuthPassword:
            // With LoginState not 0 (an automatic sign-in) the stored fields are kept and still
            // reported as Ready.
            if (farm.LoginState == 0) {
                farm.UserName = farm::cutText(user, farm::width::UserName, codePage);
                const GatewayPassword typed = gatewayPassword(password, codePage);
                farm.PassWord = typed.digest;
                farm.Policy = farm::cutText(typed.composition, farm::width::Policy, codePage);
            }
            return CredentialResult::Ready;
        case farm::AuthOneTimeCode:
            if (farm.LoginState == 0) {
                farm.UserName = farm::cutText(user, farm::width::UserName, codePage);
                farm.PassWord = farm::cutText(password, farm::width::PassWord, codePage);
            }
            return CredentialResult::Ready;
        default:
            return CredentialResult::TokenRequired;
    }
}

TokenFailure tokenFailure(int authType, platform::TokenResult result) {
    using R = platform::TokenResult;
    // The stored-credential method gets its own caption and keys; here a missing PIN and a wrong
    // or locked PIN give different texts, and ItemMissing falls to the default.
    if (authType == farm::AuthTokenStored) {
        constexpr const char* caption = "CD_ERRORTITLE";
        switch (result) {
            case R::NoPin:
                return {caption, "NoPinKey"};
            case R::NoModule:
            case R::NoToken:
            case R::OpenFailed:
                return {caption, "EkeyErrNoEkey"};
            case R::WrongPin:
            case R::PinLocked:
                return {caption, "Agent_iKey_ErrorPIN"};
            default:
                return {caption, "EkeyErrNoUser"};
        }
    }
    constexpr const char* caption = "Agent_ErrorTip";
    switch (result) {
        case R::NoModule:
        case R::NoToken:
        case R::OpenFailed:
            return {caption, "Agent_iKey_ErrorOpen"};
        case R::NoPin:
        case R::WrongPin:
        case R::PinLocked:
            return {caption, "Agent_iKey_ErrorPIN"};
        case R::ItemMissing:
            return {caption, "Agent_iKey_ErrorUserName"};
        default:
            return {caption, "Agent_iKey_ErroriKey"};
    }
}

std::string tokenChallenge(const std::function<unsigned()>& random) {
    char text[8];
    // The modulo keeps the value at 0..65534, so "%04X" always writes exactly four digits plus the
    // terminator into the 8-byte buffer; for example 70000 % 65535 = 4465 = 0x1171 gives "1171".
    std::snprintf(text, sizeof text, "%04X", random() % 65535u);
    return text;
}

std::string tokenPin(const farm::TFarm& farm, std::string_view panelPin) {
    return farm.LoginState == 0 ? std::string(panelPin) : encoding::PairBase64Decode(farm.PIN);
}

platform::TokenResult applyTokenCredentials(farm::TFarm& farm, std::string_view panelPin,
                                            const std::string& modulePath, int codePage,
                                            const std::function<unsigned()>& random) {
    // The PIN is chosen before either branch, so both methods use the same rule: panel text at
    // LoginState 0, else the decoded stored PIN.
    const std::string pin = tokenPin(farm, panelPin);
    if (farm.Auth_Type == farm::AuthTokenStored) {
        const auto read = platform::readTokenCredentials(modulePath, pin);
        // Returning here leaves every farm field, the PIN included, as it was.
        if (read.result != platform::TokenResult::Ok) {
            return read.result;
        }
        farm.UserName = farm::cutText(read.userName, farm::width::UserName, codePage);
        farm.PassWord = farm::cutText(read.password, farm::width::PassWord, codePage);
    } else {
        // The challenge is kept in a local so that the same text goes to the module and, after
        // success, into Auth_Flag.
        const std::string challenge = tokenChallenge(random);
        const auto answer = platform::answerTokenChallenge(modulePath, pin, challenge);
        if (answer.result != platform::TokenResult::Ok) {
            return answer.result;
        }
        farm.PassWord = farm::cutText(answer.password, farm::width::PassWord, codePage);
        farm.Auth_Flag = challenge;
        farm.UserName = farm::cutText(answer.userName, farm::width::UserName, codePage);
    }
    // The PIN is written only after a successful token step, so a PIN that failed never replaces
    // the stored one.
    farm.PIN = encoding::Base64Encode(pin);
    return platform::TokenResult::Ok;
}

}  // namespace zep::agent
