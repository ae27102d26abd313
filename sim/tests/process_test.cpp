// The simulator as a process: its READY line, signals, refused farm files, its state
// folder, and the demo farm with the sign-in the README gives.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <regex>

#include "sim/tests/farm_fixture.h"

namespace zep::sim::testing {
namespace {

using zep::testing::TempDir;

// Binding port 0 lets the kernel pick an unused loopback port, which is read back before the
// socket is closed. Another process can take that port before the simulator binds it.
int freePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// Both signals end the simulator with status 0 rather than 128 + signal. The READY line must name
// both listeners with non-zero ports.
TEST(FarmSimProcessTest, PrintsReadyAndEndsCleanlyOnSignals) {
    TempDir dir;
    const auto farm = writeTestFarm(dir);
    for (const int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        FarmSimProcess sim({"--config", farm.string()});
        EXPECT_TRUE(std::regex_match(sim.firstLine(),
                                     std::regex("READY gateway=127\\.0\\.0\\.1:[1-9][0-9]* "
                                                "rdp=127\\.0\\.0\\.1:[1-9][0-9]*")))
            << sim.firstLine();
        EXPECT_EQ(get(sim.gatewayPort(), "/ZEPAGENT.xgi?CMD=GETAUTHTYPE").status, 200);
        EXPECT_EQ(sim.stop(sig), 0);
    }
}

// With explicit ports, the READY line must echo them exactly.
TEST(FarmSimProcessTest, ListensOnTheGivenPort) {
    TempDir dir;
    const int port = freePort();
    const int rdpPort = freePort();
    FarmSimProcess sim({"--config", writeTestFarm(dir).string(), "--gateway-port",
                        std::to_string(port), "--rdp-port", std::to_string(rdpPort), "--state",
                        dir.path().string()});
    EXPECT_EQ(sim.firstLine(), "READY gateway=127.0.0.1:" + std::to_string(port) +
                                   " rdp=127.0.0.1:" + std::to_string(rdpPort));
}

// Each case adds one bad section to the test farm. The simulator must exit with status 2 without
// printing READY, so firstLine is empty and stop only reaps it.
TEST(FarmSimProcessTest, RefusesFarmFilesItCannotServeFaithfully) {
    const struct {
        const char* what;
        const char* extra;
    } cases[] = {
        {"auth type out of range", "[User:x]\nAuthType=4\n"},
        {"token user without key", "[User:x]\nAuthType=2\n"},
        {"must-change code outside 20..27", "[User:x]\nMustChange=19\n"},
        {"icon file missing", "[App:X1]\nIcon=missing.ico\n"},
        {"unknown folder", "[App:X1]\nFolder=nowhere\n"},
        {"misspelt profile key", "[App:X1]\nScreen_FUL=1\n"},
        {"repeated application id", "[App:X1]\nID=APP01\n"},
        {"number expected", "[App:X1]\nApp_Type_mode=two\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // Started as a server, so that a farm accepted by mistake cannot hang the test.
        FarmSimProcess sim({"--config", writeTestFarm(dir, c.extra).string()});
        EXPECT_EQ(sim.firstLine(), "");
        EXPECT_EQ(sim.stop(SIGTERM), 2);
    }
    EXPECT_EQ(runFarmSim({"--config", "/nonexistent/farm.ini"}).status, 2);
    // With no arguments only a non-zero status is required.
    EXPECT_NE(runFarmSim({}).status, 0);
}

// The first simulator changes guest's password and is stopped inside the block before a second one
// starts with the same --state folder.
TEST(FarmSimProcessTest, StateFolderKeepsAChangedPasswordOverARestart) {
    TempDir dir;
    const auto farm = writeTestFarm(dir);
    const std::vector<std::string> args = {"--config", farm.string(), "--state",
                                           (dir / "state").string()};
    const auto signIn = [](int port, std::string_view password) {
        return readReply(get(port, "/ZEPAGENT.xgi?CMD=GETAppList&Language=ZH-CN&User=guest&PWD=" +
                                       md5(password) +
                                       "&AuthFlag=&AuthType=0&Policy=8%2Cy%2Cy%2Cy%2Cn"))
            .readInt("RESULT", "result", -1);
    };
    {
        FarmSimProcess sim(args);
        const ini::IniDoc changed = readReply(
            get(sim.gatewayPort(),
                "/ZEPAGENT.xgi?CMD=RePWD&Language=ZH-CN&User=guest&OldPwd=" + md5("Guest123") +
                    "&NewPwd1=" + md5("Guest456") + "&NewPwd2=" + md5("Guest456")));
        ASSERT_EQ(changed.readInt("RESULT", "result", -1), 0);
        EXPECT_EQ(sim.stop(SIGTERM), 0);
    }
    FarmSimProcess sim(args);
    EXPECT_EQ(signIn(sim.gatewayPort(), "Guest456"), 0);
    EXPECT_EQ(signIn(sim.gatewayPort(), "Guest123"), 1);
}

// Scripts read the demo sign-in from the README; it has to work on the demo farm.
TEST(FarmSimProcessTest, DemoFarmSignsInWithTheReadmeCredentials) {
    // ZEP_SOURCE_DIR and ZEP_FARMSIM_DEMO come from the build. The first README line that matches
    // gives the user and password.
    std::ifstream readme(std::string(ZEP_SOURCE_DIR) + "/sim/README.md");
    const std::regex line("demo user: (\\S+) password: (\\S+)");
    std::string text;
    std::smatch match;
    bool found = false;
    while (!found && std::getline(readme, text)) {
        found = std::regex_search(text, match, line);
    }
    ASSERT_TRUE(found);
    const std::string user = match[1];
    const std::string password = match[2];

    FarmSimProcess sim({"--config", ZEP_FARMSIM_DEMO});
    ASSERT_GT(sim.gatewayPort(), 0) << sim.firstLine();
    const ini::IniDoc list = readReply(get(
        sim.gatewayPort(), "/ZEPAGENT.xgi?CMD=GETAppList&Language=ZH-CN&User=" + q(user) + "&PWD=" +
                               md5(password) + "&AuthFlag=&AuthType=0&Policy=" + q("8,y,y,y,n")));
    ASSERT_EQ(list.readInt("RESULT", "result", -1), 0) << list.readString("RESULT", "MsgDesc");
    std::vector<std::string> apps;
    for (const std::string& section : list.sections()) {
        if (list.hasKey(section, "app_id")) {
            apps.push_back(list.readString(section, "app_id"));
            // Every demo application has a real icon file.
            EXPECT_EQ(list.readString(section, "IcoIco").substr(0, 12), "000001000100");
        }
    }
    // Every listed application must also launch, and its profile must name the same App_ID.
    ASSERT_GE(apps.size(), 3u);
    for (const std::string& app : apps) {
        SCOPED_TRACE(app);
        const ini::IniDoc profile =
            readReply(get(sim.gatewayPort(),
                          "/ZEPAGENT.XGI?CMD=GETApplication&Language=ZH-CN&User=" + q(user) +
                              "&PWD=" + md5(password) + "&Auth_Flag=0&AuthType=0&AppID=" + q(app)));
        EXPECT_EQ(profile.readInt("RESULT", "result", -1), 0);
        EXPECT_EQ(profile.readString("Application", "App_ID"), app);
    }
}

}  // namespace
}  // namespace zep::sim::testing
