// The two halves of the farm together, as a client meets them: the gateway's launch
// profile names the RDP server and the server log-on, and the session it opens plays
// the remote shell.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include "common/channel/shell.h"
#include "common/encoding/fields.h"
#include "common/encoding/scrambler.h"
#include "sim/rdpserver/shelllog.h"
#include "sim/rdpserver/tests/rdpclient.h"
#include "sim/tests/farm_fixture.h"

namespace zep::sim::testing {
namespace {

using rdp::testing::RdpTestClient;

// Fixture that starts the simulator with the demo farm file and a state folder in the test's
// directory. Its helpers chain: profile() fetches a launch profile through the gateway, login()
// turns that profile into RDP client options, and firstEvent() and events() read shell messages
// off the "CSML" channel.
class FarmSession : public FarmSimTest {
  protected:
    void SetUp() override {
        farmFile = ZEP_FARMSIM_DEMO;
        start({"--state", (dir / "state").string()});
    }

    // The launch profile of an application for a user, read as the client reads it.
    ini::IniDoc profile(std::string_view app, std::string_view user = "demo",
                        std::string_view password = "Demo1234") {
        // The application list must answer 200 before the single application is requested. A
        // non-200 reply records a failure but still goes on. The password is always sent as its
        // md5.
        EXPECT_EQ(appList(user, md5(password), "", 0).status, 200);
        // readReply parses the reply body as an INI document, so the caller reads sections such as
        // "Server" and "Farm" from it.
        return readReply(application(user, md5(password), "0", 0, app));
    }

    // Connects with the profile's log-on and waits for the first shell event.
    std::optional<channel::TShellServerMsg> firstEvent(RdpTestClient& client, const ini::IniDoc& p,
                                                       std::string_view farmUser) {
        // A failed connection records the error and returns nothing. A pump that never sees "CSML"
        // text also returns nothing, but records no failure itself, so the caller's ASSERT reports
        // it.
        std::string error;
        if (!client.connect(login(p, farmUser), error)) {
            ADD_FAILURE() << error;
            return std::nullopt;
        }
        if (!client.pumpUntil([&] { return !client.received("CSML").empty(); })) {
            return std::nullopt;
        }
        // The result is also empty when the first "CSML" text does not parse as a shell server
        // message.
        return channel::ParseShellServerText(client.received("CSML")[0]);
    }

    RdpTestClient::Options login(const ini::IniDoc& p, std::string_view farmUser) {
        // All three log-on fields are decoded with default-constructed ScrambleParams, not with
        // testCodec().
        const encoding::ScrambleParams codec{};
        const std::string address = p.readString("Server", "Server_Address");
        RdpTestClient::Options o;
        o.port = static_cast<std::uint16_t>(std::stoi(address.substr(address.find(':') + 1)));
        o.user = encoding::DecodeProfileField(p.readString("Server", "Login_User"), codec);
        o.password = encoding::DecodeProfileField(p.readString("Server", "Login_PassWord"), codec);
        o.domain = encoding::DecodeProfileField(p.readString("Server", "Login_domain"), codec);
        // The shell command line keeps every switch fixed except two: /U: gets the farm user and
        // /E: gets the profile's Farm SessionID. snprintf cuts anything beyond 511 characters.
        char line[512];
        std::snprintf(
            line, sizeof line,
            "\"C:\\Program Files\\Corvane\\Zep Server\\bin\\ZepShell.exe\" "
            "/N:APP00000000 /U:%s /P:x /T:31323334353637383930 /S:0 /D:C1 /M:A12345678 /H: /I:0 "
            "/E:%s",
            std::string(farmUser).c_str(), p.readString("Farm", "SessionID").c_str());
        o.startProgram = line;
        return o;
    }

    // Returns EventIds in arrival order. Any "CSML" text that does not parse is skipped, so the
    // count can be lower than received("CSML").size().
    static std::vector<std::uint16_t> events(const RdpTestClient& client) {
        std::vector<std::uint16_t> out;
        for (const auto& text : client.received("CSML")) {
            // Shell events only: a seamless farm also reports its windows on "CSML".
            if (const auto msg = channel::ParseShellServerText(text)) {
                out.push_back(msg->EventId);
            }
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
    // Param1 is 0 on an accepted log-on. The refusal and fault tests expect a nonzero value here
    // instead.
    EXPECT_EQ(channel::ParseShellServerText(client.received("CSML")[0])->Param1, 0);

    channel::TShellClientMsg start;
    start.EventId = channel::event::StartApp;
    start.Text1 = "APP00000001";
    client.send("CSML", channel::ShellClientMsgText(start));
    // The two events after the first five answer the StartApp. They are checked by position, so
    // their order matters.
    ASSERT_TRUE(client.pumpUntil([&] { return events(client).size() >= 7; }));
    EXPECT_EQ(events(client)[5], 0x4002);
    EXPECT_EQ(events(client)[6], 0x4004);

    channel::TShellClientMsg logoff;
    logoff.EventId = channel::event::Logoff;
    client.send("CSML", channel::ShellClientMsgText(logoff));
    // Logoff ends the connection from the server side. errorInfo is then read from the
    // disconnected client.
    ASSERT_TRUE(client.pumpUntil([&] { return client.disconnected(); }));
    EXPECT_EQ(client.errorInfo(), 0x0Cu) << "a normal log-off";
}

TEST_F(FarmSession, ShellLogOfTheProgram) {
    // Drops the simulator that SetUp started. The next line starts one that also writes a shell
    // log into dir.
    sim.reset();
    start({"--state", (dir / "state").string(), "--shell-log", (dir / "shell.log").string()});
    const ini::IniDoc p = profile("APP00000001");
    RdpTestClient client;
    std::string error;
    ASSERT_TRUE(client.connect(login(p, "demo"), error)) << error;
    ASSERT_TRUE(client.pumpUntil([&] { return client.received("CSML").size() >= 5; }));

    channel::TShellClientMsg workArea;
    workArea.EventId = channel::event::WorkArea;
    // PackRect spreads the rectangle over Param1 and Param2. The log check later unpacks them and
    // expects bottom 1040.
    channel::PackRect({0, 0, 1920, 1040}, workArea.Param1, workArea.Param2);
    client.send("CSML", channel::ShellClientMsgText(workArea));
    channel::TShellClientMsg start;
    start.EventId = channel::event::StartApp;
    start.Text1 = "APP00000001";
    // A client-side path, which must reach the log unchanged in Text2.
    start.Text2 = "\\\\tsclient\\C\\a.txt";
    client.send("CSML", channel::ShellClientMsgText(start));
    ASSERT_TRUE(client.pumpUntil([&] { return events(client).size() >= 7; }));
    channel::TShellClientMsg logoff;
    logoff.EventId = channel::event::Logoff;
    client.send("CSML", channel::ShellClientMsgText(logoff));
    ASSERT_TRUE(client.pumpUntil([&] { return client.disconnected(); }));
    // The simulator must exit with code 0 before the log is read.
    EXPECT_EQ(sim->stop(SIGTERM), 0);  // every connection's last line is written

    std::vector<rdp::ShellLogLine> lines;
    std::istringstream in(zep::testing::readFile(dir / "shell.log"));
    // Every line must parse. Exactly four are expected: the three client messages in the order
    // they were sent, then one traffic line.
    for (std::string line; std::getline(in, line);) {
        const auto parsed = rdp::parseShellLogLine(line);
        ASSERT_TRUE(parsed.has_value()) << line;
        lines.push_back(*parsed);
    }
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].event.EventId, channel::event::WorkArea);
    EXPECT_EQ(channel::UnpackRect(lines[0].event.Param1, lines[0].event.Param2).bottom, 1040);
    EXPECT_EQ(lines[1].event.Text1, "APP00000001");
    EXPECT_EQ(lines[1].event.Text2, start.Text2);
    EXPECT_EQ(lines[2].event.EventId, channel::event::Logoff);
    ASSERT_TRUE(lines[3].isTraffic);
    // The traffic line carries the same session as the first event, which ties both to this one
    // connection.
    EXPECT_EQ(lines[3].session, lines[0].session);
    EXPECT_GT(lines[3].sent, 0u);
    EXPECT_GT(lines[3].received, 3u * 700u);  // three client records at least
}

TEST_F(FarmSession, ALogonThatDoesNotMatchTheSessionIsRefused) {
    const ini::IniDoc p = profile("APP00000001");
    // Replaces the first occurrence only. When `from` is missing it records a failure and returns
    // the line unchanged, so that case would connect with the unaltered log-on.
    const auto replaced = [](std::string line, const std::string& from, const std::string& to) {
        const size_t at = line.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? line : line.replace(at, from.size(), to);
    };
    struct Case {
        const char* name;
        std::function<void(RdpTestClient::Options&)> change;
    };
    const Case cases[] = {
        {"wrong farm user",
         [&](RdpTestClient::Options& o) {
             // The first "demo" in the command line is the one after /U:.
             o.startProgram = replaced(o.startProgram, "demo", "mallory");
         }},
        {"wrong password",
         [](RdpTestClient::Options& o) { o.password = "not the server password"; }},
        // The profile's hexadecimal form of the user: the client sends it decoded.
        {"hexadecimal farm user",
         [&](RdpTestClient::Options& o) {
             o.startProgram = replaced(o.startProgram, "/U:demo", "/U:64656D6F");
         }},
        // "123456789:" is not the token of ten digits.
        {"other token",
         [&](RdpTestClient::Options& o) {
             o.startProgram =
                 replaced(o.startProgram, "/T:31323334353637383930", "/T:3132333435363738393A");
         }},
        {"application instead of the placeholder",
         [&](RdpTestClient::Options& o) {
             // /N: must stay the placeholder application id.
             o.startProgram = replaced(o.startProgram, "/N:APP00000000", "/N:APP00000001");
         }},
    };
    // Each case starts from a fresh login() of the same profile and a fresh client. The connection
    // itself must succeed; refusal shows only as the first shell event, 0x1000 with Param1 309.
    for (const Case& c : cases) {
        RdpTestClient::Options o = login(p, "demo");
        c.change(o);
        RdpTestClient client;
        std::string error;
        ASSERT_TRUE(client.connect(o, error)) << error;
        ASSERT_TRUE(client.pumpUntil([&] { return !client.received("CSML").empty(); }));
        const auto first = channel::ParseShellServerText(client.received("CSML")[0]);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->EventId, 0x1000) << c.name;
        EXPECT_EQ(first->Param1, 309) << c.name;
    }
}

// Faults a farm file gives a user or an application.
class FaultFarm : public FarmSession {
  protected:
    // Replaces FarmSession::SetUp entirely, so the demo farm is never started. The file gives user
    // "locked" the fault auth:314 and application BROKEN the fault appfails:5.
    void SetUp() override {
        zep::testing::writeFile(dir / "faults.ini",
                                "[Farm]\nName=Faults\n"
                                "[Profile]\nLogin_User=srv\nLogin_PassWord=SrvPw1\n"
                                "Login_domain=D\nScreen_FULL=0\n"
                                "[User:ok]\nPassword=Pw123456\n"
                                "[User:locked]\nPassword=Pw123456\nShellFault=auth:314\n"
                                "[App:GOOD]\nName=Good\n"
                                "[App:BROKEN]\nName=Broken\nShellFault=appfails:5\n");
        farmFile = dir / "faults.ini";
        start({"--state", (dir / "state").string()});
    }
};

TEST_F(FaultFarm, TheShellPlaysTheFaultsOfUsersAndApplications) {
    {
        RdpTestClient client;
        const auto first = firstEvent(client, profile("GOOD", "locked", "Pw123456"), "locked");
        ASSERT_TRUE(first);
        EXPECT_EQ(first->EventId, 0x1000);
        // 314 is the number written in the user's ShellFault line.
        EXPECT_EQ(first->Param1, 314) << "account disabled";
    }
    RdpTestClient client;
    const auto first = firstEvent(client, profile("BROKEN", "ok", "Pw123456"), "ok");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Param1, 0);
    // Waits for four "CSML" texts before sending StartApp, so the answer to it is the fifth, at
    // index 4.
    ASSERT_TRUE(client.pumpUntil([&] { return client.received("CSML").size() >= 4; }));
    channel::TShellClientMsg start;
    start.EventId = channel::event::StartApp;
    start.Text1 = "BROKEN";
    client.send("CSML", channel::ShellClientMsgText(start));
    ASSERT_TRUE(client.pumpUntil([&] { return client.received("CSML").size() >= 5; }));
    const auto failed = channel::ParseShellServerText(client.received("CSML")[4]);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->EventId, 0x4003);
    // 5 comes from BROKEN's appfails:5.
    EXPECT_EQ(failed->Param1, 5);
}

// A ShellFault with a non-numeric value ("auth:abc") must keep the simulator from printing any
// first line. It must then exit with code 2 on SIGTERM.
TEST(FaultFarmFile, AFaultThatIsNotOneIsRefusedAtStart) {
    zep::testing::TempDir dir;
    zep::testing::writeFile(dir / "bad.ini",
                            "[Farm]\nName=Bad\n[User:u]\nPassword=x\nShellFault=auth:abc\n");
    FarmSimProcess sim({"--config", (dir / "bad.ini").string()});
    EXPECT_TRUE(sim.firstLine().empty());
    EXPECT_EQ(sim.stop(SIGTERM), 2);
}

}  // namespace
}  // namespace zep::sim::testing
