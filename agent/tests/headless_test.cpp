// The headless agent commands against the real farm simulator, as a script would use
// them: real processes, real HTTP on loopback, the stored farm files on disk.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/ini/ini.h"
#include "common/profile/reader.h"
#include "testing/farmsim.h"
#include "testing/process.h"
#include "testing/tempdir.h"

namespace zep::agent {
namespace {

namespace fs = std::filesystem;
using zep::testing::EnvVars;
using zep::testing::readFile;
using zep::testing::runProgram;
using zep::testing::TempDir;

// Every test gets its own simulator, temporary folder and environment, so farms stored by one test
// never reach another.
class HeadlessAgent : public ::testing::Test {
  protected:
    void SetUp() override {
        sim_ = std::make_unique<zep::testing::FarmSim>(
            zep::testing::FarmSimOptions{.config = ZEP_DEMO_FARM,
                                         .requestLog = dir_ / "requests.log",
                                         .extra = {"--gateway-port", "0"}});
        const std::string ready = sim_->readyLine();
        const size_t at = ready.find("gateway=127.0.0.1:");
        // An ASSERT failing in SetUp ends the test before any agent command runs.
        ASSERT_NE(at, std::string::npos) << "no READY line: " << ready;
        port_ = sim_->gatewayPort();
        farm_ = sim_->gateway();
        // Each test has its own user folders; the gateway texts are GBK.
        env_ = zep::testing::privateUserFolders(dir_.path());
        // A UTF-8 locale is set so that the GBK names from the gateway show up as UTF-8 in the
        // agent's output.
        env_.emplace_back("LANG", "zh_CN.UTF-8");
    }

    // Prepends the agent binary. The input goes to the program's standard input, which is where
    // --password-stdin reads the password.
    zep::testing::RunResult agent(std::vector<std::string> args, const std::string& input = {}) {
        args.insert(args.begin(), ZEP_AGENT_BIN);
        return runProgram(args, input, env_);
    }

    // Reads the log again on every call, so back() is always the most recent gateway request.
    std::vector<std::string> requests() const {
        std::istringstream in(readFile(dir_ / "requests.log"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    fs::path dataDir() const { return dir_ / "data" / "QVTClient4.3"; }

    TempDir dir_;
    std::unique_ptr<zep::testing::FarmSim> sim_;
    int port_ = 0;
    std::string farm_;
    EnvVars env_;
};

// Signs in with explicit options. It then checks three things: the farm is stored as the auto
// farm, a bare "list" signs in again with stored credentials alone, and no file under the data
// folder holds the password digest.
TEST_F(HeadlessAgent, ListSignsInAndStoresTheFarm) {
    const auto r = agent({"list", "--farm", farm_, "--user", "demo", "--password-stdin", "--json"},
                         "Demo1234\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(R"("id":"DIR00000001")"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(R"("folder":true)"), std::string::npos);
    EXPECT_NE(r.out.find(R"("name":"记事本")"), std::string::npos) << "GBK texts arrive as UTF-8";
    EXPECT_NE(r.out.find(R"("parent":"DIR00000001")"), std::string::npos);
    // "Demo1234": MD5 digest, and the composition 8 bytes, upper, lower, digit, no other.
    ASSERT_FALSE(requests().empty());
    // The Policy value's commas reach the gateway percent-encoded.
    EXPECT_EQ(
        requests().back(),
        "/ZEPAGENT.xgi?CMD=GETAppList&Language=ZH-CN&User=demo"
        "&PWD=fd6138204c4eb1dd19e63896c1557e27&AuthFlag=&AuthType=0&Policy=8%2Cy%2Cy%2Cy%2Cn");

    // The farm is stored, is the auto farm, and holds no clear secret.
    const auto farms = agent({"farms", "--json"});
    ASSERT_EQ(farms.status, 0) << farms.err;
    EXPECT_NE(farms.out.find(R"("auto":true)"), std::string::npos) << farms.out;
    const auto again = agent({"list"});
    EXPECT_EQ(again.status, 0) << "the stored credentials sign in again: " << again.err;
    for (const auto& entry : fs::recursive_directory_iterator(dir_ / "data")) {
        if (entry.is_regular_file()) {
            EXPECT_EQ(readFile(entry.path()).find("fd6138204c4eb1dd19e63896c1557e27"),
                      std::string::npos)
                << entry.path();
        }
    }
}

// A refused sign-in gives exit code 1, writes nothing to standard output, and stores no farm for
// "farms" to list.
TEST_F(HeadlessAgent, GatewayRefusalsGoToStandardErrorWithAFailingExitCode) {
    const auto r =
        agent({"list", "--farm", farm_, "--user", "demo", "--password-stdin"}, "wrong\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.empty());
    EXPECT_FALSE(r.err.empty());
    const auto farms = agent({"farms"});
    EXPECT_TRUE(farms.out.empty()) << "a failed sign-in stores nothing: " << farms.out;
}

TEST_F(HeadlessAgent, UserNamesReachTheGatewayByteForByte) {
    // The result is ignored. Only the request is checked, which carries the space, '&' and
    // non-ASCII name as escaped code-page bytes.
    agent({"list", "--farm", farm_, "--user", "张 三&co", "--password-stdin"}, "x\n");
    ASSERT_FALSE(requests().empty());
    EXPECT_NE(requests().back().find("&User=%D5%C5%20%C8%FD%26co&"), std::string::npos)
        << requests().back();
}

TEST_F(HeadlessAgent, LaunchWritesTheProfileAndTheLastLaunchRecords) {
    const auto r = agent({"launch", "APP00000001", "--farm", farm_, "--user", "demo",
                          "--password-stdin", "--no-open"},
                         "Demo1234\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const fs::path profile = dataDir() / "127.0.0.1]" += std::to_string(port_);
    const fs::path file = profile / "APP00000001.zep";
    EXPECT_EQ(r.out, file.string() + "\n");
    ASSERT_TRUE(fs::exists(file));
    // The profile file may be read and written by its owner only.
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    const std::string text = readFile(file);
    EXPECT_NE(text.find("\r\n[ProxySet]\r\n"), std::string::npos);
    profile::ReadOptions options;
    options.codePage = 936;
    options.localDriveList = "C1";
    profile::TZEPFile record;
    // The profile is read back in code page 936 to show that the written file parses and keeps the
    // application's ID and name.
    ASSERT_EQ(profile::readProfile(text, options, record), 0);
    EXPECT_EQ(record.App_ID, "APP00000001");
    EXPECT_EQ(record.App_name, "记事本");
    EXPECT_TRUE(fs::exists(dataDir() / "DefaultFarm.ini"));
    EXPECT_TRUE(fs::exists(profile / "DefaultFarm.ini"));
    EXPECT_NE(requests().back().find("CMD=GETApplication&"), std::string::npos);
    EXPECT_NE(requests().back().find("&AppID=APP00000001"), std::string::npos);
}

// Each case of bad arguments must end with usage code 2 and a message. A bare "list" counts here
// too, because this test's fresh folders hold no farm yet.
TEST_F(HeadlessAgent, CheckUpdateAndUsageErrors) {
    const auto r = agent({"check-update", "--farm", farm_});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "3\n") << "the demo farm announces this very version";

    const struct {
        std::vector<std::string> args;
    } bad[] = {
        {{"launch"}},
        {{"list", "--password", "secret"}},
        {{"list", "--auth-type", "9"}},
        {{"list", "--bogus"}},
        {{"list"}},  // no farm stored yet
    };
    for (const auto& c : bad) {
        const auto u = agent(c.args);
        EXPECT_EQ(u.status, 2) << c.args.back();
        EXPECT_FALSE(u.err.empty());
    }
    // An unreachable farm is a failure (1), not a usage error (2).
    const auto unreachable = agent({"list", "--farm", "http://127.0.0.1:1", "--user", "demo"});
    EXPECT_EQ(unreachable.status, 1);
}

}  // namespace
}  // namespace zep::agent
