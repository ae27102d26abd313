/*
 * Tests the address helpers with tables of inputs and expected outputs. They cover joining a
 * farm's scheme, host and port, turning an address into its folder key, parsing what is typed into
 * the farm dialog, and summing up a password's make-up. Each failing case prints its input.
 */
#include "common/farm/address.h"

#include <gtest/gtest.h>

#include <string>

namespace zep::farm {
namespace {

TEST(FarmAddress, JoinsSchemeHostAndDecimalPort) {
    TFarm farm;
    farm.Farmprotocol = "http";
    farm.FarmHost = "127.0.0.1";
    farm.FarmPort = 80;
    EXPECT_EQ(FarmAddress(farm), "http://127.0.0.1:80");
    EXPECT_EQ(FarmAddress("https", "gw.example", 8443), "https://gw.example:8443");
}

// The key drops everything up to the first "//", turns ':' into ']', turns '/', '\\' and control
// bytes into '_', and keeps letter case. Dot-only texts and ".." path parts are altered, so no key
// is empty, "." or "..".
TEST(FarmKey, NamesTheFarmFolder) {
    const struct {
        const char* address;
        const char* key;
    } cases[] = {
        {"http://127.0.0.1:80", "127.0.0.1]80"},
        {"https://a.b:443/x", "a.b]443_x"},
        {"gw.example:81", "gw.example]81"},  // no "//": the whole text
        {"a//b:1//c", "b]1__c"},             // only up to the first "//"
        {"http://GW.Example:80", "GW.Example]80"},
        // Reduced to a safe folder name.
        {"http://..:80", "_.]80"},
        {"http://../../etc:1", "_.__._etc]1"},
        {"..", "_."},
        {"...", "__."},
        {"", "_"},
        {"http://", "_"},
        {".", "_"},
        {"http://a\tb\x01\x7f:80", "a_b__]80"},
        {"http://a\\b:80", "a_b]80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FarmKey(c.address), c.key) << c.address;
    }
}

// Both hosts are 300 bytes long. The keys stay within 200 bytes yet differ when only the last host
// byte differs, and the same address always gives the same key.
TEST(FarmKey, LongAddressesStayShortAndDistinct) {
    const std::string host(300, 'h');
    const std::string a = FarmKey("http://" + host + "a:80");
    const std::string b = FarmKey("http://" + host + "b:80");
    EXPECT_LE(a.size(), 200u);
    EXPECT_NE(a, b);
    EXPECT_EQ(a, FarmKey("http://" + host + "a:80"));
}

// A result of -1 still reports protocol "http" and port 80. A missing or non-numeric port also
// becomes 80, and surrounding spaces and trailing slashes are dropped.
TEST(ParseFarmAddress, FarmDialogAddresses) {
    const struct {
        const char* text;
        int result;
        const char* protocol;
        const char* host;
        int32_t port;
    } cases[] = {
        {"http://10.1.1.5:8080", 0, "http", "10.1.1.5", 8080},
        {"10.1.1.5:81", 0, "http", "10.1.1.5", 81},
        {"http://farm1", 0, "http", "farm1", 80},
        {"  https://gw.example:443/// ", 0, "https", "gw.example", 443},
        {"http://farm1/", 0, "http", "farm1", 80},
        {"http://gw:port", 0, "http", "gw", 80},
        {"gw:x", 0, "http", "gw", 80},
        {"gw:$51", 0, "http", "gw", 81},  // Windows number syntax
        {"a:b:81", 0, "http", "a", 81},   // no "//": the host is item 1
        {"http:://gw::82", 0, "http", "gw", 82},
        {"farm1", -1, "http", "farm1", 80},
        {"", -1, "http", "", 80},
        {"http://a:1:2", -1, "http", "http://a:1:2", 80},
        {"a:/", 0, "http", "a", 80},  // short texts keep their "/"
    };
    for (const auto& c : cases) {
        const ParsedFarmAddress parsed = ParseFarmAddress(c.text);
        EXPECT_EQ(parsed.result, c.result) << c.text;
        EXPECT_EQ(parsed.protocol, c.protocol) << c.text;
        EXPECT_EQ(parsed.host, c.host) << c.text;
        EXPECT_EQ(parsed.port, c.port) << c.text;
    }
}

// The composition reads as the byte length, then y or n for an upper-case letter, a lower-case
// letter, a digit and any other byte. A space, "!", a NUL and each byte of a UTF-8 character all
// count as other.
TEST(PasswordComposition, LengthAndCharacterClasses) {
    const struct {
        std::string password;
        const char* composition;
    } cases[] = {
        {"", "0,n,n,n,n"},
        {"Ab1cd", "5,y,y,y,n"},
        {"ab12", "4,n,y,y,n"},
        {"PASS", "4,y,n,n,n"},
        {"p w!", "4,n,y,n,y"},
        {"\xE4\xB8\xAD", "3,n,n,n,y"},  // counted in bytes
        {std::string("a\0b", 3), "3,n,y,n,y"},
        {"[`{@", "4,n,n,n,y"},  // the neighbours of the letter ranges
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PasswordComposition(c.password), c.composition) << c.password;
    }
}

}  // namespace
}  // namespace zep::farm
