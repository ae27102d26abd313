// The credentials a sign-in sends, by authentication method and sign-in state.

#include "agent/core/signin.h"

#include <gtest/gtest.h>

#include "common/farm/farm.h"

namespace zep::agent {
namespace {

// Every case starts from the same stored user, password and policy "stored", so an expected value
// equal to one of them shows that field was left alone. A signed-out password farm takes the panel
// user and replaces the password with its digest. The policy begins with the encoded password's
// length in bytes: 8 for Demo1234, and 4 for the two characters in code page 936.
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
    // 65001 encodes the same two characters to other bytes, so the stored digest differs.
    applyPanelCredentials(utf8, "u", "密码", 65001);
    EXPECT_NE(gbk.PassWord, utf8.PassWord);
    EXPECT_EQ(gbk.Policy, "4,n,n,n,y") << "two GBK characters are four bytes";
}

// In every row, stored-token farms use the CD_ERRORTITLE caption and challenge farms use
// Agent_ErrorTip. ApplicationFailed and NotReady share one text.
TEST(TokenSignIn, FailuresNameTheirBoxes) {
    using R = platform::TokenResult;
    const struct {
        int authType;
        R result;
        const char* caption;
        const char* text;
    } cases[] = {
        {farm::AuthTokenStored, R::NoPin, "CD_ERRORTITLE", "NoPinKey"},
        {farm::AuthTokenStored, R::NoToken, "CD_ERRORTITLE", "EkeyErrNoEkey"},
        {farm::AuthTokenStored, R::ApplicationFailed, "CD_ERRORTITLE", "EkeyErrNoUser"},
        {farm::AuthTokenStored, R::NotReady, "CD_ERRORTITLE", "EkeyErrNoUser"},
        {farm::AuthTokenStored, R::WrongPin, "CD_ERRORTITLE", "Agent_iKey_ErrorPIN"},
        {farm::AuthTokenChallenge, R::OpenFailed, "Agent_ErrorTip", "Agent_iKey_ErrorOpen"},
        {farm::AuthTokenChallenge, R::WrongPin, "Agent_ErrorTip", "Agent_iKey_ErrorPIN"},
        {farm::AuthTokenChallenge, R::ChallengeFailed, "Agent_ErrorTip", "Agent_iKey_ErroriKey"},
        {farm::AuthTokenChallenge, R::ItemMissing, "Agent_ErrorTip", "Agent_iKey_ErrorUserName"},
    };
    for (const auto& c : cases) {
        const TokenFailure f = tokenFailure(c.authType, c.result);
        EXPECT_STREQ(f.captionKey, c.caption) << platform::tokenResultName(c.result);
        EXPECT_STREQ(f.textKey, c.text) << platform::tokenResultName(c.result);
    }
}

TEST(TokenSignIn, ChallengeAndPin) {
    // The challenge is the generator's number as four upper-case hex digits, zero-padded, so 0
    // gives 0000 and 0xABCD gives ABCD; 65535 is turned into 0000 as well.
    EXPECT_EQ(tokenChallenge([] { return 0u; }), "0000");
    EXPECT_EQ(tokenChallenge([] { return 0xABCDu; }), "ABCD");
    EXPECT_EQ(tokenChallenge([] { return 65535u; }), "0000") << "65535 is never a challenge";
    EXPECT_EQ(tokenChallenge([] { return 65534u; }), "FFFE");

    farm::TFarm f;
    f.PIN = "MTIzNA==";  // "1234"
    EXPECT_EQ(tokenPin(f, "9999"), "9999") << "signed out: the panel's PIN";
    f.LoginState = 1;
    EXPECT_EQ(tokenPin(f, "9999"), "1234") << "automatic sign-in: the stored PIN";
}

TEST(TokenSignIn, AModuleThatCannotLoadLeavesTheFarmAsItWas) {
    farm::TFarm f;
    f.Auth_Type = farm::AuthTokenChallenge;
    f.UserName = "kept";
    // The module path does not exist, so the result is NoModule and neither the user name nor the
    // PIN is written.
    const auto result =
        applyTokenCredentials(f, "1234", "/nonexistent/module.so", 936, [] { return 1u; });
    EXPECT_EQ(result, platform::TokenResult::NoModule);
    EXPECT_EQ(f.UserName, "kept");
    EXPECT_TRUE(f.PIN.empty());
}

}  // namespace
}  // namespace zep::agent
