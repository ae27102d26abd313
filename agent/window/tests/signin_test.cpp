// The credentials a sign-in sends, by authentication method and sign-in state.

#include "agent/window/signin.h"

#include <gtest/gtest.h>

#include "common/farm/farm.h"

namespace zep::agent::window {
namespace {

TEST(SignInCredentials, ByMethodAndState) {
    struct Case {
        int authType;
        int loginState;
        const char* user;
        const char* password;
        CredentialResult result;
        const char* sentUser;
        const char* sentPassword;
        const char* policy;
    } const cases[] = {
        // MD5 of the password's bytes in GBK, and its composition.
        {farm::AuthPassword, 0, "demo", "Demo1234", CredentialResult::Ready, "demo",
         "fd6138204c4eb1dd19e63896c1557e27", "8,y,y,y,n"},
        {farm::AuthPassword, 0, "张伟", "密码", CredentialResult::Ready, "张伟",
         "d2293e30f0c964c5f6242486aa8a483c", "4,n,n,n,y"},
        // One-time code farms get the password as typed.
        {farm::AuthOneTimeCode, 0, "smsuser", "Sms12345", CredentialResult::Ready, "smsuser",
         "Sms12345", "stored"},
        // An automatic sign-in sends what is stored, whatever the panel holds.
        {farm::AuthPassword, 1, "other", "typed", CredentialResult::Ready, "stored-user",
         "stored-password", "stored"},
        {farm::AuthOneTimeCode, 1, "other", "typed", CredentialResult::Ready, "stored-user",
         "stored-password", "stored"},
        // Tokens supply the credentials themselves.
        {farm::AuthTokenStored, 0, "x", "1234", CredentialResult::TokenRequired, "stored-user",
         "stored-password", "stored"},
        {farm::AuthTokenChallenge, 0, "x", "1234", CredentialResult::TokenRequired, "stored-user",
         "stored-password", "stored"},
    };
    for (const auto& c : cases) {
        farm::TFarm f;
        f.Auth_Type = c.authType;
        f.LoginState = c.loginState;
        f.UserName = "stored-user";
        f.PassWord = "stored-password";
        f.Policy = "stored";
        EXPECT_EQ(applyPanelCredentials(f, c.user, c.password, 936), c.result) << c.user;
        EXPECT_EQ(f.UserName, c.sentUser) << c.user;
        EXPECT_EQ(f.PassWord, c.sentPassword) << c.user;
        EXPECT_EQ(f.Policy, c.policy) << c.user;
    }
}

TEST(SignInCredentials, TheDigestIsOfTheCodePageBytes) {
    farm::TFarm gbk;
    farm::TFarm utf8;
    applyPanelCredentials(gbk, "u", "密码", 936);
    applyPanelCredentials(utf8, "u", "密码", 65001);
    EXPECT_NE(gbk.PassWord, utf8.PassWord);
    EXPECT_EQ(gbk.Policy, "4,n,n,n,y") << "two GBK characters are four bytes";
}

}  // namespace
}  // namespace zep::agent::window
