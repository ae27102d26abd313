// The two halves of the farm together, as a client meets them: the gateway's launch
// profile names the RDP server and the server log-on, and the session it opens plays
// the remote shell.

#include <gtest/gtest.h>

#include <cstdio>

#include "common/channel/shell.h"
#include "common/encoding/fields.h"
#include "common/encoding/scrambler.h"
#include "sim/rdpserver/tests/rdpclient.h"
#include "sim/tests/farm_fixture.h"

namespace zep::sim::testing {
namespace {

using rdp::testing::RdpTestClient;

class FarmSession : public FarmSimTest {
  protected:
    void SetUp() override {
        farmFile = ZEP_FARMSIM_DEMO;
        start({"--state", (dir / "state").string()});
    }

    // The launch profile of an application for the demo user, read as the client reads it.
    ini::IniDoc profile(std::string_view app) {
        EXPECT_EQ(appList("demo", md5("Demo1234"), "", 0).status, 200);
        return readReply(application("demo", md5("Demo1234"), "0", 0, app));
    }

    RdpTestClient::Options login(const ini::IniDoc& p, std::string_view farmUser) {
        const encoding::ScrambleParams codec{};
        const std::string address = p.readString("Server", "Server_Address");
        RdpTestClient::Options o;
        o.port = static_cast<std::uint16_t>(std::stoi(address.substr(address.find(':') + 1)));
        o.user = encoding::DecodeProfileField(p.readString("Server", "Login_User"), codec);
        o.password = encoding::DecodeProfileField(p.readString("Server", "Login_PassWord"), codec);
        o.domain = encoding::DecodeProfileField(p.readString("Server", "Login_domain"), codec);
        char line[512];
        std::snprintf(line, sizeof line,
                      "\"C:\\Program Files\\Corvane\\Zep Server\\bin\\ZepShell.exe\" "
                      "/N:APP00000000 /U:%s /P:x /T:3132 /S:0 /D:C1 /M:A12345678 /H: /I:0 /E:%s",
                      std::string(farmUser).c_str(), p.readString("Farm", "SessionID").c_str());
        o.startProgram = line;
        return o;
    }

    static std::vector<std::uint16_t> events(const RdpTestClient& client) {
        std::vector<std::uint16_t> out;
        for (const auto& text : client.received("CSML")) {
            const auto msg = channel::ParseShellServerText(text);
            out.push_back(msg ? msg->EventId : 0);
        }
        return out;
    }
};

TEST_F(FarmSession, TheProfilesServerRunsTheRemoteShell) {
    const ini::IniDoc p = profile("APP00000001");
    ASSERT_TRUE(p.readString("Server", "Server_Address").starts_with("127.0.0.1:"))
        << "the profile names the simulator's own RDP server";

    RdpTestClient client;
    std::string error;
    ASSERT_TRUE(client.connect(login(p, "demo"), error)) << error;
    // The demo farm's sessions are seamless: its shell asks for the desktop geometry.
    ASSERT_TRUE(client.pumpUntil([&] { return client.received("CSML").size() >= 5; }));
    EXPECT_EQ(events(client), (std::vector<std::uint16_t>{0x1000, 0x2000, 0x4000, 0x4001, 0x0801}));
    EXPECT_EQ(channel::ParseShellServerText(client.received("CSML")[0])->Param1, 0);

    channel::TShellClientMsg start;
    start.EventId = channel::shell_client_event::StartApp;
    start.Text1 = "APP00000001";
    client.send("CSML", channel::ShellClientMsgText(start));
    ASSERT_TRUE(client.pumpUntil([&] { return client.received("CSML").size() >= 7; }));
    EXPECT_EQ(events(client)[5], 0x4002);
    EXPECT_EQ(events(client)[6], 0x4004);

    channel::TShellClientMsg logoff;
    logoff.EventId = channel::shell_client_event::Logoff;
    client.send("CSML", channel::ShellClientMsgText(logoff));
    ASSERT_TRUE(client.pumpUntil([&] { return client.disconnected(); }));
    EXPECT_EQ(client.errorInfo(), 0x0Cu) << "a normal log-off";
}

TEST_F(FarmSession, ALogonThatDoesNotMatchTheSessionIsRefused) {
    const ini::IniDoc p = profile("APP00000001");
    for (const bool wrongFarmUser : {true, false}) {
        RdpTestClient::Options o = login(p, wrongFarmUser ? "mallory" : "demo");
        if (!wrongFarmUser) {
            o.password = "not the server password";
        }
        RdpTestClient client;
        std::string error;
        ASSERT_TRUE(client.connect(o, error)) << error;
        ASSERT_TRUE(client.pumpUntil([&] { return !client.received("CSML").empty(); }));
        const auto first = channel::ParseShellServerText(client.received("CSML")[0]);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->EventId, 0x1000);
        EXPECT_EQ(first->Param1, 309) << (wrongFarmUser ? "wrong farm user" : "wrong password");
    }
}

}  // namespace
}  // namespace zep::sim::testing
