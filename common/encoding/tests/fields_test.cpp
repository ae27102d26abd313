#include "common/encoding/fields.h"

#include <gtest/gtest.h>

#include <string>

namespace zep::encoding {
namespace {

using namespace std::string_literals;

// Small constants make the intermediate forms easy to work out by hand:
// "ab" scrambles to "ac", whose Base64 is "YWM=", whose hex is 59574D3D.
const ScrambleParams kSimple{0x0000, 0x0001, 0x0100};

TEST(ProfileField, WorkedExample) {
    EXPECT_EQ(EncodeProfileField("ab", kSimple), "59574D3D");
    EXPECT_EQ(DecodeProfileField("59574D3D", kSimple), "ab");
    EXPECT_EQ(DecodeProfileField("59574d3d", kSimple), "ab");
    EXPECT_EQ(EncodeScrambledBase64("ab", kSimple), "YWM=");
    EXPECT_EQ(DecodeScrambledBase64("YWM=", kSimple), "ab");
}

TEST(ProfileField, DamagedValuesDecodeToWhatTheStrictStepsAllow) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"", ""},
        {"59574D", "ab"},      // "YWM": unpadded but canonical
        {"59574D3D3D", ""},    // "YWM==": wrong padding
        {"59574D3DZZ", "ab"},  // hex stops before the bad pair
        {"5957004D", ""},      // hex ends at the zero byte; "YW" has non-zero spare bits
        {"YWM=", ""},          // not hex at all
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecodeProfileField(c.text, kSimple), c.expected) << c.text;
    }
}

TEST(ProfileField, RoundTripsAnyValue) {
    const std::string values[] = {
        "",
        "administrator",
        "CORP",
        "p@ss w0rd!\"'&=",
        "\xd5\xc5\xc8\xfd",  // GBK text
        "a\0b"s,
        std::string(250, '\xff'),
        "C:\\Program Files\\Corvane\\Zep Server\\bin\\ZepShell.exe",
    };
    for (const ScrambleParams& p : {ScrambleParams{}, kSimple}) {
        for (const std::string& v : values) {
            const std::string field = EncodeProfileField(v, p);
            EXPECT_EQ(field.find_first_not_of("0123456789ABCDEF"), std::string::npos);
            EXPECT_EQ(DecodeProfileField(field, p), v);
            EXPECT_EQ(DecodeScrambledBase64(EncodeScrambledBase64(v, p), p), v);
        }
    }
}

TEST(ZepUrlBody, WorkedExampleAndTrailingSlash) {
    // "AB" XOR 01 02 is "@@", Base64 "QEA=", hex 5145413D.
    const UrlScrambleParams p{0x0101, 0x0101};
    EXPECT_EQ(EncodeZepUrlBody("AB", p), "5145413D");
    EXPECT_EQ(DecodeZepUrlBody("5145413D", p), "AB");
    EXPECT_EQ(DecodeZepUrlBody("5145413D/", p), "AB");
    EXPECT_EQ(DecodeZepUrlBody("5145413", p), "AB");  // "QEA": unpadded but canonical
    EXPECT_EQ(DecodeZepUrlBody("51453D3D", p), "");   // "QE==": non-zero spare bits
}

TEST(ZepUrlBody, RoundTrips) {
    const std::string target = "10.1.1.5:8080/ZEPAGENT.xgi?CMD=GetZep&AppID=APP00000042&User=u1";
    for (const UrlScrambleParams& p : {UrlScrambleParams{}, UrlScrambleParams{0x1234, 0x0007}}) {
        const std::string body = EncodeZepUrlBody(target, p);
        EXPECT_EQ(DecodeZepUrlBody(body, p), target);
        EXPECT_EQ(DecodeZepUrlBody(body + "/", p), target);
    }
}

}  // namespace
}  // namespace zep::encoding
