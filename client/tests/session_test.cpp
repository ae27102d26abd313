// ZepClient against the real farm simulator over loopback RDP: the session's stages,
// the start requests and the log-off on the remote shell, the messages of every
// failure the simulator can produce, and the traffic figures.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "client/tests/clientfixture.h"

namespace zep::client::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kConnecting = 0x8004;
constexpr int kConnected = 0x8003;
constexpr int kDisconnected = 0x8001;
constexpr int kShellStarted = 0x4001;
constexpr int kLoggedOff = 0x3000;

// Users with the remote shell's faults; applications likewise.
std::string farmText(const std::string& extraApps = {}) {
    return R"([Farm]
Name=Test farm
AuthType=0
CodePage=936

[Profile]
Server_Name=SRV1
Login_User=farmuser
Login_PassWord=FarmPw1
Login_domain=CORP
Screen_FULL=3

[User:alice]
Password=Secret99

[User:nouser]
Password=Secret99
ShellFault=auth:309

[User:twins]
Password=Secret99
ShellFault=accounts

[User:quiet]
Password=Secret99
ShellFault=silent:shellstart

[User:kicked]
Password=Secret99
ShellFault=errorinfo:shellstart:1

[App:APP01]
Name=记事本

[App:APP02]
Name=Broken
ShellFault=appfails:2
)" + extraApps;
}

class ClientSessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Short watchdog, and the GBK code page the farm speaks.
        const fs::path settings = dir_.path() / "settings";
        fs::create_directories(settings);
        std::ofstream(settings / "ZepClient.ini")
            << "[ZepClient]\r\nTimeOut=3000\r\n[Local Property]\r\nAnsiCodePage=936\r\n";
        setenv("ZEP_SETTINGS_DIR", settings.c_str(), 1);
    }
    void TearDown() override { unsetenv("ZEP_SETTINGS_DIR"); }

    zep::testing::TempDir dir_;
};

TEST_F(ClientSessionTest, SessionRunsToTheShellAndLogsOffOnClose) {
    FarmSim sim(dir_, farmText());
    ASSERT_GT(sim.rdpPort(), 0);
    const fs::path profile = sim.launchProfile("APP01", "alice", "Secret99");
    ASSERT_FALSE(profile.empty());

    ClientProcess client({"--accept-new-certificate", profile.string()});
    ASSERT_TRUE(client.waitForEvent(kShellStarted));
    // The application was asked for once, as the first start.
    ASSERT_TRUE(waitForShellLog(sim.shellLog(), [](const ShellLogLine& l) {
        return l.eventId == 4 && l.text1 == "APP01" && l.param1 == 0;
    }));
    // A seamless session answers the desktop query with the anchor and the work area.
    EXPECT_TRUE(
        waitForShellLog(sim.shellLog(), [](const ShellLogLine& l) { return l.eventId == 1024; }));
    EXPECT_TRUE(
        waitForShellLog(sim.shellLog(), [](const ShellLogLine& l) { return l.eventId == 2; }));

    // Closing while the shell runs logs the session off; the server's log-off ends it.
    ClientRun run;
    EXPECT_EQ(client.finish(SIGTERM, run), 0);
    EXPECT_TRUE(run.sawEvent(kLoggedOff));
    EXPECT_TRUE(run.boxes().empty());
    const auto log = readShellLog(sim.shellLog());
    int starts = 0;
    bool logoff = false;
    for (const auto& line : log) {
        starts += line.eventId == 4 ? 1 : 0;
        logoff = logoff || line.eventId == 8;
    }
    EXPECT_EQ(starts, 1);
    EXPECT_TRUE(logoff);

    // The order of the stages the client went through.
    const auto events = run.events();
    std::vector<int> codes;
    for (const auto& [code, param] : events) {
        codes.push_back(code);
    }
    const std::vector<int> expectedPrefix = {kConnecting, kConnected, 0x1000,
                                             0x2000,      0x4000,     kShellStarted};
    ASSERT_GE(codes.size(), expectedPrefix.size());
    EXPECT_EQ(std::vector<int>(codes.begin(), codes.begin() + 6), expectedPrefix);
    EXPECT_EQ(codes.back(), kDisconnected);
}

TEST_F(ClientSessionTest, TrafficReportsAddUpToWhatTheServerCounted) {
    FarmSim sim(dir_, farmText());
    const fs::path profile = sim.launchProfile("APP01", "alice", "Secret99");
    ASSERT_FALSE(profile.empty());
    ClientProcess client({"--accept-new-certificate", profile.string()});
    ASSERT_TRUE(client.waitForEvent(kShellStarted));
    // A few seconds of reports.
    ASSERT_TRUE(waitForShellLog(sim.shellLog(), [](const ShellLogLine& l) {
        static int seen = 0;
        return l.eventId == 4100 && ++seen >= 3;
    }));
    ClientRun run;
    client.finish(SIGTERM, run);
    ASSERT_TRUE(waitForShellLog(sim.shellLog(), [](const ShellLogLine& l) { return l.traffic; }));

    long long reportedSent = 0;
    long long reportedReceived = 0;
    long long largest = 0;
    long long serverReceived = -1;
    long long serverSent = -1;
    for (const auto& line : readShellLog(sim.shellLog())) {
        if (line.eventId == 4100) {
            reportedSent += line.param1;
            reportedReceived += line.param2;
            largest = std::max({largest, static_cast<long long>(line.param1),
                                static_cast<long long>(line.param2)});
        }
        if (line.traffic) {
            serverReceived = line.received;
            serverSent = line.sent;
        }
    }
    ASSERT_GE(serverReceived, 0);
    EXPECT_GT(reportedSent, 0);
    EXPECT_GT(reportedReceived, 0);
    // What the client counted of its own socket is what the server saw, less the bytes
    // of the last second, which no report carried.
    EXPECT_LE(reportedSent, serverReceived);
    EXPECT_LE(reportedReceived, serverSent);
    EXPECT_LT(serverReceived - reportedSent, 64 * 1024);
    EXPECT_LT(serverSent - reportedReceived, 512 * 1024);
}

// The web-launch address of an application, as a web page would hand it over.
std::string zepUrl(const zep::testing::TempDir& dir, const FarmSim& sim, const char* app) {
    const auto url = zep::testing::runProgram(
        {zep::testing::farmSimProgram(), "--config", (dir.path() / "farm.ini").string(),
         "--print-zep-url", app, "--user", "alice", "--gateway-port",
         std::to_string(sim.gatewayPort())});
    EXPECT_EQ(url.status, 0);
    std::string address = url.out.substr(0, url.out.find_first_of("\r\n"));
    EXPECT_EQ(address.rfind("ZEP://", 0), 0u) << address;
    return address;
}

TEST_F(ClientSessionTest, WebLaunchWithAnOpenDocumentSendsItAsTheSessionSeesIt) {
    FarmSim sim(dir_, farmText());
    // The user has signed in to the farm: its links are trusted.
    ASSERT_FALSE(sim.launchProfile("APP01", "alice", "Secret99").empty());
    // A desktop shortcut file with the web-launch address, wrapped over two lines.
    const std::string address = zepUrl(dir_, sim, "APP01");
    const fs::path qvt = dir_.path() / "notes.qvt";
    std::ofstream(qvt, std::ios::binary) << address.substr(0, 20) << "\r\n"
                                         << address.substr(20) << "\r\n";
    // The document lies outside the shared folder (there is no Documents folder, so
    // there is no drive C): its folder is shared for this launch as the first free
    // letter.
    const fs::path home = getenv("HOME");
    fs::create_directories(home / "Docs");
    std::ofstream(home / "Docs" / "a.txt") << "x";

    ClientProcess client(
        {"--accept-new-certificate", qvt.string(), "/open", (home / "Docs" / "a.txt").string()});
    ASSERT_TRUE(client.waitForEvent(kShellStarted));
    EXPECT_TRUE(waitForShellLog(sim.shellLog(), [](const ShellLogLine& l) {
        return l.eventId == 4 && l.text1 == "APP01" && l.text2 == "\\\\\\\\tsclient\\\\D\\\\a.txt";
    }));
    ClientRun run;
    EXPECT_EQ(client.finish(SIGTERM, run), 0);
}

TEST_F(ClientSessionTest, LaunchesFromOutsideTheUsersFarmsAreRefusedHeadless) {
    // No farm is stored yet.
    fs::remove(fs::path(getenv("XDG_DATA_HOME")) / "QVTClient4.3" / "Farms.ini");
    FarmSim sim(dir_, farmText());
    const std::string unknownHost = zepUrl(dir_, sim, "APP01");
    const ClientRun link = runClient({"--accept-new-certificate", unknownHost});
    EXPECT_EQ(link.status, 1);
    ASSERT_FALSE(link.lines.empty());
    EXPECT_EQ(link.boxes(), std::vector<std::string>{"UntrustedLaunch"})
        << link.lines.back().dump();
    EXPECT_FALSE(link.sawEvent(kConnecting));
    EXPECT_TRUE(readShellLog(sim.shellLog()).empty());

    // A launch profile that did not come from the agent: a copy in the downloads.
    const fs::path agentProfile = sim.launchProfile("APP01", "alice", "Secret99");
    ASSERT_FALSE(agentProfile.empty());
    const fs::path downloaded = dir_.path() / "downloaded.zep";
    fs::copy_file(agentProfile, downloaded);
    const ClientRun file = runClient({"--accept-new-certificate", downloaded.string()});
    EXPECT_EQ(file.status, 1);
    EXPECT_EQ(file.boxes(), std::vector<std::string>{"UntrustedLaunch"});
    EXPECT_FALSE(file.sawEvent(kConnecting));

    // The switch grants what the launch asks, as the user's consent would.
    ClientProcess trusted({"--accept-new-certificate", "--trust-launch", downloaded.string()});
    ASSERT_TRUE(trusted.waitForEvent(kShellStarted));
    ClientRun run;
    EXPECT_EQ(trusted.finish(SIGTERM, run), 0);
}

TEST_F(ClientSessionTest, RequestsQueuedAtAReconnectionAreSentOnceWithTheReconnectFlag) {
    // The server reports a reconnection before the shell started: the queued request
    // goes out with Param1 1, and a second reconnection repeats nothing.
    const fs::path script = dir_.path() / "reconnect.txt";
    std::ofstream(script) << "event 0x1000 0\nevent 0x2000 7\nevent 0x4000\nevent 0x8000 7\n"
                             "wait-for Wi4H\nwait 300\nevent 0x8000 7\nwait 500\nend 12\n";
    FarmSim sim(dir_, farmText(), {"--scenario", script.string()});
    const fs::path profile = sim.launchProfile("APP01", "alice", "Secret99");
    ASSERT_FALSE(profile.empty());
    const ClientRun run = runClient({"--accept-new-certificate", profile.string()});
    std::vector<long> starts;
    int reconnects = 0;
    for (const auto& line : readShellLog(sim.shellLog())) {
        if (line.eventId == 4) {
            starts.push_back(line.param1);
        }
        reconnects += line.eventId == 0x8000 ? 1 : 0;
    }
    EXPECT_EQ(starts, std::vector<long>{1});
    EXPECT_EQ(reconnects, 2);
    EXPECT_EQ(run.status, 0);
}

TEST_F(ClientSessionTest, TheConnectionsOwnStagesAreNotTakenFromTheServer) {
    // The server sends the local control's events over the shell channel: a fake
    // disconnect with a reason, a connect, a reconnection attempt and its end. None of
    // them counts; the session ends by the server's own logoff, quietly.
    const fs::path script = dir_.path() / "local-events.txt";
    std::ofstream(script) << "event 0x1000 0\nevent 0x2000 7\nevent 0x4000\nevent 0x4001\n"
                             "event 0x8001 516\nevent 0x8003\nevent 0x8004\nevent 0x8005 1\n"
                             "event 0x8006 1\nwait 300\nend 12\n";
    FarmSim sim(dir_, farmText(), {"--scenario", script.string()});
    const fs::path profile = sim.launchProfile("APP01", "alice", "Secret99");
    ASSERT_FALSE(profile.empty());
    const ClientRun run = runClient({"--accept-new-certificate", profile.string()});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.boxes().empty());
    const auto events = run.events();
    ASSERT_FALSE(events.empty());
    // Connecting and connected once each from the control, the disconnect at the end.
    EXPECT_EQ(std::count(events.begin(), events.end(), std::pair<int, long>{kConnected, 0}), 1);
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const auto& e) { return e.first == kDisconnected; }),
              1);
    EXPECT_EQ(events.back().first, kDisconnected);
    EXPECT_FALSE(run.sawEvent(0x8005));
    EXPECT_FALSE(run.sawEvent(0x8006));
}

struct FailureCase {
    const char* name;
    const char* user;
    const char* app;
    const char* box;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class ClientFailureTest : public ClientSessionTest,
                          public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ClientFailureTest, EndsWithItsMessage) {
    const FailureCase& c = GetParam();
    FarmSim sim(dir_, farmText(R"(
[App:APP03]
Name=Closed port
Server_Address=127.0.0.1:1

[App:APP04]
Name=Unknown host
Server_Address=no-such-host.invalid:3389
)"));
    const fs::path profile = sim.launchProfile(c.app, c.user, "Secret99");
    ASSERT_FALSE(profile.empty());
    const ClientRun run = runClient({"--accept-new-certificate", profile.string()});
    EXPECT_NE(run.status, 0);
    const auto boxes = run.boxes();
    ASSERT_FALSE(boxes.empty()) << c.name;
    EXPECT_EQ(boxes.back(), c.box) << c.name;
    // One box says why the session ended, and it says something whole (an
    // application's failure names the system's reason, not an empty one).
    EXPECT_EQ(boxes.size(), 1u) << c.name;
    for (const auto& line : run.lines) {
        if (line.contains("box")) {
            const std::string text = line.value("text", "");
            EXPECT_FALSE(text.empty() || text.ends_with(": ")) << c.name << ": " << text;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Simulator, ClientFailureTest,
    ::testing::Values(FailureCase{"UnknownUser", "nouser", "APP01", "NoThisUser"},
                      FailureCase{"SeveralAccounts", "twins", "APP01", "MSG_WINLOGON_MULTEACCOUNT"},
                      FailureCase{"AppFails", "alice", "APP02", "AppRunError"},
                      FailureCase{"ShellNeverStarts", "quiet", "APP01", "ZepShellError"},
                      FailureCase{"AdministratorDisconnect", "kicked", "APP01",
                                  "L_DisconnectRemoteByServerTool_ErrorMessage"},
                      FailureCase{"RefusedPort", "alice", "APP03", "L_NotResponding_ErrorMessage"},
                      FailureCase{"UnknownHost", "alice", "APP04", "L_BadServerName_ErrorMessage"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClientSessionTest, ChangedServerCertificateIsRefused) {
    FarmSim sim(dir_, farmText());
    const fs::path profile = sim.launchProfile("APP01", "alice", "Secret99");
    ASSERT_FALSE(profile.empty());
    // Without the switch a certificate never seen is refused in headless mode.
    const ClientRun unknown = runClient({profile.string()});
    EXPECT_NE(unknown.status, 0);
    ASSERT_FALSE(unknown.boxes().empty());
    EXPECT_EQ(unknown.boxes().back(), "L_SecurityErr_ErrorMessage");

    // Trusted once, then the server's certificate changes: refused even with the switch.
    ClientProcess first({"--accept-new-certificate", profile.string()});
    ASSERT_TRUE(first.waitForEvent(kShellStarted));
    ClientRun firstRun;
    EXPECT_EQ(first.finish(SIGTERM, firstRun), 0);
    const fs::path knownHosts = fs::path(getenv("XDG_CONFIG_HOME")) / "zep" / "known_hosts";
    ASSERT_TRUE(fs::exists(knownHosts));
    std::string text;
    {
        std::ifstream in(knownHosts);
        std::getline(in, text, '\0');
    }
    // Another fingerprint for the same host and port.
    for (char& ch : text) {
        if (ch == 'A') {
            ch = 'B';
        } else if (ch == 'B') {
            ch = 'A';
        }
    }
    std::ofstream(knownHosts, std::ios::trunc) << text;
    const ClientRun changed = runClient({"--accept-new-certificate", profile.string()});
    EXPECT_NE(changed.status, 0);
    ASSERT_FALSE(changed.boxes().empty());
    EXPECT_EQ(changed.boxes().back(), "L_SecurityErr_ErrorMessage");
    EXPECT_FALSE(changed.sawEvent(0x1000));
}

TEST_F(ClientSessionTest, BadCommandLinesAndProfilesEndWithAMessage) {
    const fs::path broken = dir_.path() / "broken.zep";
    std::ofstream(broken) << "not a profile";
    const ClientRun unreadable = runClient({broken.string()});
    EXPECT_NE(unreadable.status, 0);
    ASSERT_EQ(unreadable.boxes().size(), 1u);
    EXPECT_EQ(unreadable.boxes()[0], "ErrReadZEP");

    // The desktop hands the same file over as a URL, its name escaped.
    const std::string escaped = broken.parent_path().string() + "/bro%6Ben.zep";
    for (const std::string& url : {"file://" + broken.string(), "file://localhost" + escaped}) {
        const ClientRun viaUrl = runClient({url});
        ASSERT_EQ(viaUrl.boxes().size(), 1u) << url;
        EXPECT_EQ(viaUrl.boxes()[0], "ErrReadZEP") << url;
    }

    const ClientRun notZep = runClient({"http://example.invalid/x"});
    ASSERT_EQ(notZep.boxes().size(), 1u);
    EXPECT_EQ(notZep.boxes()[0], "ZepNotZepProtocol");

    const ClientRun missingDocument =
        runClient({broken.string().substr(0, broken.string().size() - 4) + ".qvt", "/open",
                   (dir_.path() / "missing.doc").string()});
    ASSERT_EQ(missingDocument.boxes().size(), 1u);
    EXPECT_EQ(missingDocument.boxes()[0], "FileNotExist");
}

}  // namespace
}  // namespace zep::client::testing
