#include "common/session/zepurl.h"

#include <gtest/gtest.h>

#include <string>

#include "common/encoding/base64.h"
#include "common/encoding/scrambler.h"
#include "common/text/hex.h"

namespace zep::session {
namespace {

using zep::encoding::UrlScrambleParams;

// What the gateway does to make a ZEP:// URL, written out step by step.
std::string makeZepUrl(std::string_view target, const UrlScrambleParams& params) {
    // Worked key with start 0x1234 and step 0x0101: byte 0 is XORed with 0x34, and byte 1 with the
    // low byte of 0x1335, that is 0x35.
    std::string scrambled(target);
    for (size_t i = 0; i < scrambled.size(); ++i) {
        // The cast wraps the key to 16 bits for long targets; only its low 8 bits are used.
        const auto key = static_cast<uint16_t>(params.start + params.step * i);
        scrambled[i] = static_cast<char>(scrambled[i] ^ static_cast<char>(key & 0xFF));
    }
    // Hex of the Base64 text, so the URL body holds only hex digits.
    return "ZEP://" + zep::text::HexEncode(zep::encoding::Base64Encode(scrambled));
}

TEST(ZepUrl, DecodesWhatTheGatewayEncodes) {
    const UrlScrambleParams params{0x1234, 0x0101};
    const std::string target = "farm.example:8080/WebLaunch.XGI?User=u&AppID=A1&Ticket=ff";
    const std::string url = makeZepUrl(target, params);
    for (const std::string& form :
         {url, url + "/", "zep://" + url.substr(6), "Zep://" + url.substr(6) + "/"}) {
        const ZepUrlTarget t = decodeZepUrl(form, params);
        ASSERT_TRUE(t.ok) << form;
        EXPECT_EQ(t.target, target) << form;
        EXPECT_EQ(t.farmUrl, "http://farm.example:8080") << form;
    }
    // Other constants give something else: the constants are shared with the server.
    EXPECT_NE(decodeZepUrl(url, UrlScrambleParams{}).target, target);
    // The built-in constants round-trip too.
    EXPECT_EQ(decodeZepUrl(makeZepUrl(target, UrlScrambleParams{}), UrlScrambleParams{}).target,
              target);
}

// With no "/" in the target the decode still succeeds, but farmUrl stays empty.
TEST(ZepUrl, TargetWithoutPathHasNoFarmUrl) {
    const UrlScrambleParams params;
    const ZepUrlTarget t = decodeZepUrl(makeZepUrl("host?x=1", params), params);
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.target, "host?x=1");
    EXPECT_EQ(t.farmUrl, "");
}

TEST(ZepUrl, RefusesOtherSchemes) {
    for (const char* text : {"", "ZEP:/", "http://host/x", "/home/u/x.zep", "ZEP:\\\\4142"}) {
        const ZepUrlTarget t = decodeZepUrl(text, UrlScrambleParams{});
        EXPECT_FALSE(t.ok) << text;
        EXPECT_EQ(t.status, ZepUrlStatus::NotZepProtocol) << text;
        EXPECT_STREQ(zepUrlStatusKey(t.status), "ZepNotZepProtocol") << text;
    }
    // A damaged body is still a ZEP:// URL; it decodes to nothing.
    const ZepUrlTarget damaged = decodeZepUrl("ZEP://XYZ", UrlScrambleParams{});
    // ok only means the scheme was right; a body that does not decode gives an empty target, which
    // callers have to test separately.
    EXPECT_TRUE(damaged.ok);
    EXPECT_EQ(damaged.target, "");
}

TEST(ZepUrl, RequestUrlAppendsValuesAsTheyAre) {
    EXPECT_EQ(zepRequestUrl("h:81/WebLaunch.XGI?User=u", "PC 1", "A1&B"),
              "http://h:81/WebLaunch.XGI?User=u&Computer=PC 1&Finger=A1&B");
}

// A reply without a [RESULT] section is Invalid, with result -1 and key "ZepReplyInvalid"; section
// and key names ignore case. The cases show [Farm] giving Profile even with result 6, while result
// 3 without it gives Error. A missing or non-numeric result is -1.
TEST(ZepReply, Classification) {
    struct Case {
        const char* text;
        ZepReplyKind kind;
        int32_t result;
        std::string message;
        std::string key;
        std::string download;
    };
    const Case cases[] = {
        {"<html>proxy error</html>", ZepReplyKind::Invalid, -1, "", "ZepReplyInvalid", ""},
        {"[Session]\r\nColor=1\r\n", ZepReplyKind::Invalid, -1, "", "ZepReplyInvalid", ""},
        {"[RESULT]\r\nresult=0\r\nMsgID=0\r\n[Farm]\r\nFarmName=F\r\n", ZepReplyKind::Profile, 0,
         "", "", ""},
        {"[RESULT]\r\nresult=6\r\n[Farm]\r\n", ZepReplyKind::Profile, 6, "", "", ""},
        {"[result]\r\nRESULT=3\r\nMsgID=12\r\nMsgDesc=Ticket expired\r\n", ZepReplyKind::Error, 3,
         "Ticket expired", "", ""},
        {"[RESULT]\r\nMsgDesc=no result\r\n", ZepReplyKind::Error, -1, "no result", "", ""},
        {"[RESULT]\r\nresult=x\r\n", ZepReplyKind::Error, -1, "", "", ""},
        {"[RESULT]\r\nresult=0\r\n[DownLoad]\r\nURL=http://h/Download.XGI?pram=Client\r\n",
         ZepReplyKind::Download, 0, "", "", "http://h/Download.XGI?pram=Client"},
        // An error wins over a download demand.
        {"[RESULT]\r\nresult=2\r\nMsgDesc=denied\r\n[DownLoad]\r\nURL=u\r\n", ZepReplyKind::Error,
         2, "denied", "", ""},
    };
    for (const Case& c : cases) {
        // Each case's text becomes an IniDoc, and all five reply fields are compared.
        const ZepReply r = classifyZepReply(zep::ini::IniDoc(c.text));
        EXPECT_EQ(r.kind, c.kind) << c.text;
        EXPECT_EQ(r.result, c.result) << c.text;
        EXPECT_EQ(r.message, c.message) << c.text;
        EXPECT_EQ(r.messageKey, c.key) << c.text;
        EXPECT_EQ(r.downloadUrl, c.download) << c.text;
    }
    // msgId stays text: "12" as given, and "0" when MsgID is absent.
    EXPECT_EQ(classifyZepReply(zep::ini::IniDoc("[RESULT]\r\nresult=3\r\nMsgID=12\r\n")).msgId,
              "12");
    EXPECT_EQ(classifyZepReply(zep::ini::IniDoc("[RESULT]\r\nresult=3\r\n")).msgId, "0");
}

}  // namespace
}  // namespace zep::session
