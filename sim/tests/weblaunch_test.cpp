// ZEP:// web launch and the client-update demand, against the real simulator.

#include <gtest/gtest.h>

#include "common/encoding/fields.h"
#include "common/text/hex.h"
#include "sim/tests/farm_fixture.h"

namespace zep::sim::testing {
namespace {

using WebLaunchTest = FarmSimTest;

// The host[:port]/path?query a client finds inside a ZEP:// URL.
std::string zepTarget(std::string_view url) {
    EXPECT_EQ(url.substr(0, 6), "ZEP://");
    return encoding::DecodeZepUrlBody(url.substr(6), testCodec().url);
}

TEST_F(WebLaunchTest, PrintedUrlIsAnsweredWithTheLaunchProfile) {
    const std::string port = std::to_string(sim->gatewayPort());
    // Runs the simulator program separately to print a URL for a non-ASCII user, passing the
    // running gateway's port so both URLs match.
    const RunResult printed = runFarmSim({"--config", farmFile.string(), "--print-zep-url", "APP01",
                                          "--user", "张伟", "--gateway-port", port});
    ASSERT_EQ(printed.status, 0);
    ASSERT_FALSE(printed.out.empty());
    // Drops the trailing newline that ends the printed output.
    const std::string url = printed.out.substr(0, printed.out.size() - 1);
    // The running gateway hands out the same URL.
    EXPECT_EQ(get("/FarmSim/ZepUrl?User=%E5%BC%A0%E4%BC%9F&AppID=APP01").body, url + "\n");

    const std::string target = zepTarget(url);
    // The user appears here in a different escaped byte form from the UTF-8 escape sent to
    // /FarmSim/ZepUrl. The ticket fills exactly the last 32 characters.
    const std::string prefix =
        "127.0.0.1:" + port + "/WebLaunch.XGI?User=%D5%C5%CE%B0&AppID=APP01&Ticket=";
    ASSERT_EQ(target.substr(0, prefix.size()), prefix);
    EXPECT_EQ(target.size(), prefix.size() + 32);

    // The client appends its computer name and fingerprint without escaping.
    const std::string request =
        target.substr(target.find('/')) + "&Computer=PC-07&Finger=A1B2C3D4E";
    const ini::IniDoc profile = readReply(get(request));
    EXPECT_EQ(profile.readInt("RESULT", "result", -1), 0);
    EXPECT_EQ(profile.readString("Application", "App_ID"), "APP01");
    // The profile names the user by the hexadecimal form of the same bytes that appear escaped in
    // the target.
    EXPECT_EQ(profile.readString("Farm", "UserName"), "D5C5CEB0");
    EXPECT_EQ(profile.readString("Farm", "Auth_Flag"), "0");
    EXPECT_EQ(encoding::DecodeProfileField(profile.readString("Server", "Login_User"),
                                           testCodec().scramble),
              "farmuser");
    // The request log holds both gateway requests, in order, each on its own line.
    EXPECT_EQ(zep::testing::readFile(dir / "requests.log"),
              "/FarmSim/ZepUrl?User=%E5%BC%A0%E4%BC%9F&AppID=APP01\n" + request + "\n");
}

TEST_F(WebLaunchTest, BrokenOrForbiddenLaunchesGetAResultError) {
    // Asks the gateway for a fresh URL, strips its newline and returns only the path and query.
    const auto launchTarget = [&](std::string_view user, std::string_view app) {
        const std::string url =
            get("/FarmSim/ZepUrl?User=" + std::string(user) + "&AppID=" + std::string(app)).body;
        const std::string target = zepTarget(url.substr(0, url.size() - 1));
        return target.substr(target.find('/'));
    };
    std::string forged = launchTarget("alice", "APP01");
    // Changes the ticket's last character: '0' becomes '1' and anything else becomes '0', so it
    // never equals the issued ticket.
    forged.back() = forged.back() == '0' ? '1' : '0';
    const struct {
        const char* what;
        std::string target;
        int result;
        const char* msgId;
    } cases[] = {
        {"forged ticket", forged + "&Computer=PC&Finger=A", 1, "1003"},
        {"ticket of another application",
         launchTarget("alice", "APP01")
                 .replace(launchTarget("alice", "APP01").find("APP01"), 5, "APP03") +
             "&Computer=PC&Finger=A",
         1, "1003"},
        {"no fingerprint", launchTarget("alice", "APP01") + "&Computer=PC", 4, "1201"},
        {"not published to the user", launchTarget("guest", "APP03") + "&Computer=PC&Finger=A", 3,
         "1101"},
        {"password must change", launchTarget("fresh", "APP01") + "&Computer=PC&Finger=A", 2, "21"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ini::IniDoc reply = readReply(get(c.target));
        EXPECT_EQ(reply.readInt("RESULT", "result", -100), c.result);
        EXPECT_EQ(reply.readString("RESULT", "MsgID"), c.msgId);
        // No error reply may carry an Application section.
        EXPECT_FALSE(reply.hasSection("Application"));
    }
    EXPECT_EQ(get("/FarmSim/ZepUrl?User=nobody&AppID=APP01").status, 404);
}

class UpdateRequiredTest : public FarmSimTest {
  protected:
    void SetUp() override {
        // The farm demands a client update and names the file to be downloaded.
        farmFile = writeTestFarm(dir, {},
                                 "[Farm]\nName=F\nClientUpdateRequired=1\n"
                                 "ClientDownload=setup.bin\n\n");
        start();
    }
};

TEST_F(UpdateRequiredTest, LaunchesDemandTheClientDownload) {
    // A profile request gets the download address relative to the gateway.
    EXPECT_EQ(application("alice", md5("Secret99"), "0", 0, "APP01").body,
              "[RESULT]\r\nresult=0\r\nMsgID=0\r\nMsgDesc=\r\n"
              "[DownLoad]\r\nURL=Download.XGI?pram=Client\r\n");

    // A web launch uses the address as it stands, so it gets the full one.
    const std::string url = get("/FarmSim/ZepUrl?User=alice&AppID=APP01").body;
    const std::string target = zepTarget(url.substr(0, url.size() - 1));
    const HttpReply reply = get(target.substr(target.find('/')) + "&Computer=PC&Finger=A");
    EXPECT_EQ(reply.body,
              "[RESULT]\r\nresult=0\r\nMsgID=0\r\nMsgDesc=\r\n[DownLoad]\r\nURL=http://127.0.0.1:" +
                  std::to_string(sim->gatewayPort()) + "/Download.XGI?pram=Client\r\n");
    // The download is answered as an attachment named after the farm's ClientDownload.
    EXPECT_EQ(get("/Download.XGI?pram=Client").header("Content-Disposition"),
              "attachment; filename=\"setup.bin\"");
}

}  // namespace
}  // namespace zep::sim::testing
