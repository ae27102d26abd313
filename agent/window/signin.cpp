/*
 * Fills the farm record's credential fields from the panel's texts, by the farm's authentication
 * type, and touches them only while LoginState is 0. The user name and the one-time code are cut
 * to their field widths in the gateway's code page; the typed password is first turned into that
 * code page's bytes before it is hashed.
 */
#include "agent/window/signin.h"

#include "common/codepage/codepage.h"
#include "common/encoding/md5.h"
#include "common/farm/address.h"
#include "common/farm/fields.h"

namespace zep::agent::window {

CredentialResult applyPanelCredentials(farm::TFarm& farm, std::string_view user,
                                       std::string_view password, int codePage) {
    switch (farm.Auth_Type) {
        case farm::AuthPassword:
            if (farm.LoginState == 0) {
                farm.UserName = farm::cutText(user, farm::width::UserName, codePage);
                // The digest and the composition both come from these code-page bytes, not from
                // the UTF-8 text, so each character counts as its bytes in that code page.
                const std::string bytes = codepage::encode(password, codePage);
                farm.PassWord = encoding::Md5Hex(bytes);
                farm.Policy = farm::PasswordComposition(bytes);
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

}  // namespace zep::agent::window
