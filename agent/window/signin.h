#pragma once
// What the sign-in sends as credentials, by the farm's authentication method. The
// sign-in panel's fields count only when nobody is signed in yet (LoginState 0); an
// automatic sign-in (LoginState 1) sends what the farm has stored.

#include <string_view>

#include "common/farm/farm.h"

namespace zep::agent::window {

enum class CredentialResult {
    Ready,          // the farm record holds what to send
    TokenRequired,  // methods 1 and 2: the token layer supplies them
};

// user and password are the panel's texts (UTF-8); codePage is the gateway's.
//  - 0: UserName := user; PassWord := lower-case hex MD5 of the password's bytes in
//    the code page; Policy := the password's composition text.
//  - 3: UserName := user; PassWord := the password as typed (the gateway answers
//    with the one-time replacement).
CredentialResult applyPanelCredentials(farm::TFarm& farm, std::string_view user,
                                       std::string_view password, int codePage);

}  // namespace zep::agent::window
