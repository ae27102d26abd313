// The farm dialog's rules without a display: what the address box saves as, which
// boxes each method and proxy type offers, the password box of a stored farm, and the
// gateway's password policy.
#include <gtest/gtest.h>

#include "agent/dialogs/farmrules.h"

#include "agent/core/signin.h"
#include "common/encoding/base64.h"
#include "common/encoding/md5.h"
#include "common/farm/newfarm.h"

namespace zep::agent::dialogs {
namespace {

TEST(FarmRules, AddressBoxSavesAs) {
    struct Case {
        const char* box;
        const char* text;
        const char* protocol;
        const char* host;
        int port;
    };
    const Case cases[] = {
        {"http://srv:8080//", "http://srv:8080", "http", "srv", 8080},
        {"  http://srv:8080/  ", "http://srv:8080", "http", "srv", 8080},
        {"srv:8080", "srv:8080", "http", "srv", 8080},
        {"srv", "srv", "http", "srv", 80},
        {"https://srv", "https://srv", "https", "srv", 80},
        {"http:///", "http://", "http", "", 80},
        // Seven characters: the slash stays.
        {"abc:de/", "abc:de/", "http", "abc", 80},
        {"http://10.1.1.5:x", "http://10.1.1.5:x", "http", "10.1.1.5", 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        const SavedAddress a = SaveAddress(c.box);
        EXPECT_EQ(a.text, c.text);
        EXPECT_EQ(a.protocol, c.protocol);
        EXPECT_EQ(a.host, c.host);
        EXPECT_EQ(a.port, c.port);
    }
}

TEST(FarmRules, NewFarmsAreNumberedAfterTheList) {
    EXPECT_EQ(farm::NewFarm(3).FarmName, "New Farm4");
    EXPECT_EQ(farm::NewFarm(4).FarmName, "New Farm5");
    EXPECT_EQ(farm::NewFarm(0).FarmHost, "127.0.0.1");
}

TEST(FarmRules, BoxesOfferedByMethodAndProxyType) {
    struct Proxy {
        int type;
        bool address, port, user, password;
    };
    for (const Proxy& p : {Proxy{0, false, false, false, false},
                           Proxy{1, false, false, false, false}, Proxy{2, true, true, true, true},
                           Proxy{3, true, true, true, false}, Proxy{4, true, true, true, true}}) {
        SCOPED_TRACE(p.type);
        const ProxyFields f = ProxyFieldsFor(p.type);
        EXPECT_EQ(f.address, p.address);
        EXPECT_EQ(f.port, p.port);
        EXPECT_EQ(f.user, p.user);
        EXPECT_EQ(f.password, p.password);
    }
    struct Auth {
        int type;
        bool userRow, pin, change;
    };
    for (const Auth& a : {Auth{0, true, false, true}, Auth{1, false, true, false},
                          Auth{2, false, true, false}, Auth{3, true, false, false}}) {
        SCOPED_TRACE(a.type);
        const AuthFields f = AuthFieldsFor(a.type);
        EXPECT_EQ(f.userRow, a.userRow);
        EXPECT_EQ(f.pinLabel, a.pin);
        EXPECT_EQ(f.changePassword, a.change);
    }
}

TEST(FarmRules, PasswordBox) {
    farm::TFarm f;
    f.PassWord = encoding::Md5Hex("Demo1234");
    f.Policy = "8,y,y,y,n";
    // Left empty, the stored digest and composition stay.
    ApplyPasswordBox(f, "", 936);
    EXPECT_EQ(f.PassWord, encoding::Md5Hex("Demo1234"));
    EXPECT_EQ(f.Policy, "8,y,y,y,n");
    ApplyPasswordBox(f, "Ab1c2d3!", 936);
    EXPECT_EQ(f.PassWord, encoding::Md5Hex("Ab1c2d3!"));
    ApplyPasswordBox(f, "Ab1c23!", 936);
    EXPECT_EQ(f.Policy, "7,y,y,y,y");
    ApplyPasswordBox(f, "abc", 936);
    EXPECT_EQ(f.Policy, "3,n,y,n,n");
    // A token method keeps the PIN instead and leaves the password alone.
    f.Auth_Type = farm::AuthTokenChallenge;
    ApplyPasswordBox(f, "123456", 936);
    EXPECT_EQ(f.PIN, encoding::Base64Encode("123456"));
    EXPECT_EQ(f.PassWord, encoding::Md5Hex("abc"));
}

// A password saved in the farm dialog signs in automatically later: the dialog stores
// what the sign-in panel would send, the digest of the code-page bytes, and describes
// those bytes (a Chinese character is two bytes in GBK and counts as "other").
TEST(FarmRules, ThePasswordBoxStoresWhatTheSignInSends) {
    for (const char* typed : {"Demo1234", "密码", "张伟Pw1"}) {
        SCOPED_TRACE(typed);
        farm::TFarm fromDialog;
        ApplyPasswordBox(fromDialog, typed, 936);
        farm::TFarm fromPanel;
        applyPanelCredentials(fromPanel, "u", typed, 936);
        EXPECT_EQ(fromDialog.PassWord, fromPanel.PassWord);
        EXPECT_EQ(fromDialog.Policy, fromPanel.Policy);
    }
    farm::TFarm f;
    ApplyPasswordBox(f, "张伟Pw1", 936);
    EXPECT_EQ(f.Policy, "7,y,y,y,y");
}

TEST(FarmRules, PasswordPolicy) {
    const PasswordPolicy p = ParsePasswordPolicy("8,1,0,1,0");
    EXPECT_EQ(p.minLength, 8);
    EXPECT_TRUE(p.lower);
    EXPECT_FALSE(p.upper);
    EXPECT_TRUE(p.digit);
    EXPECT_FALSE(p.other);
    struct Case {
        const char* policy;
        const char* password;
        bool accepted;
    };
    const Case cases[] = {
        {"8,1,0,1,0", "abcd1234", true},
        {"8,1,0,1,0", "abc1234", false},
        {"8,1,0,1,0", "ABCD1234", false},
        {"8,1,1,1,1", "Abcd123!", true},
        {"8,1,1,1,1", "Abcd1234", false},
        {"4,0,0,0,1", "ab\xc3\xa9", true},  // bytes of 128 and above count as other
        {"", "", true},
        {"", "x", true},
        // Without a comma: no minimum, nothing required.
        {"6", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.policy) + " / " + c.password);
        EXPECT_EQ(PolicyAccepts(ParsePasswordPolicy(c.policy), c.password), c.accepted);
    }
    // The broken rules by name, in the order they are shown; lengths count the
    // bytes of the code page (two per Chinese character in GBK).
    using R = PolicyRule;
    const struct {
        const char* policy;
        const char* typed;
        std::vector<PolicyRule> broken;
    } named[] = {
        {"8,1,1,1,1", "Abcd123!", {}},
        {"8,1,1,1,1", "abc", {R::Length, R::Upper, R::Digit, R::Other}},
        {"8,0,1,0,0", "abcdefgh", {R::Upper}},
        {"6,0,0,0,1", "密码", {R::Length}},
        {"6,0,0,0,1", "新密码", {}},
        {"0,1,0,0,0", "", {R::Lower}},
        {"", "", {}},
    };
    for (const auto& c : named) {
        SCOPED_TRACE(std::string(c.policy) + " / " + c.typed);
        const PasswordPolicy policy = ParsePasswordPolicy(c.policy);
        EXPECT_EQ(BrokenRules(policy, gatewayPassword(c.typed, 936).bytes), c.broken);
    }
    EXPECT_EQ(RequiredRules(ParsePasswordPolicy("8,1,0,1,0")),
              (std::vector<PolicyRule>{R::Length, R::Lower, R::Digit}));
    EXPECT_TRUE(RequiredRules(ParsePasswordPolicy("0,0,0,0,0")).empty());

    const PasswordPolicy bare = ParsePasswordPolicy("6");
    EXPECT_EQ(bare.minLength, 0);
    EXPECT_FALSE(bare.lower || bare.upper || bare.digit || bare.other);
}

}  // namespace
}  // namespace zep::agent::dialogs
