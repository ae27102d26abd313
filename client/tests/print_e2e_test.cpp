// A print job from the farm simulator through headless ZepClient and its print link
// into the job folder: a 20 MB job arrives byte for byte and the print service is
// started with the exact job argument (seen in the print link's log).

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

#include "client/tests/clientfixture.h"

namespace zep::client::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kShellStarted = 0x4001;

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(ClientPrintTest, ATwentyMegabyteJobArrivesWhole) {
    zep::testing::TempDir dir;
    const fs::path settings = dir.path() / "settings";
    fs::create_directories(settings);
    std::ofstream(settings / "ZepClient.ini")
        << "[ZepClient]\r\nTimeOut=3000\r\n[Local Property]\r\nAnsiCodePage=936\r\n";
    setenv("ZEP_SETTINGS_DIR", settings.c_str(), 1);
    // The print link's log shows the start of the print service.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* state = std::getenv("XDG_STATE_HOME");
    const char* tmp = std::getenv("TMPDIR");
    ASSERT_TRUE(config && state && tmp);
    fs::create_directories(fs::path(config) / "zep");
    std::ofstream(fs::path(config) / "zep" / "debug.ini") << "[Debug]\nZepPrintLink=ALL\n";
    const fs::path log = fs::path(state) / "zep" / "ZepPrintLinkDll.log";

    std::string job(20u << 20, '\0');
    std::uint32_t x = 12345;
    for (char& c : job) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 23);
    }
    const fs::path source = dir.path() / "bericht.pdf";
    std::ofstream(source, std::ios::binary) << job;
    const fs::path script = dir.path() / "print.txt";
    std::ofstream(script) << "logon\nprint " << source.string() << " A4;1;0\n";

    FarmSim sim(dir, R"([Farm]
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

[App:APP01]
Name=Notepad
)",
                {"--scenario", script.string()});
    const fs::path profile = sim.launchProfile("APP01", "alice", "Secret99");
    ASSERT_FALSE(profile.empty());
    ClientProcess client({"--accept-new-certificate", profile.string()});
    ASSERT_TRUE(client.waitForEvent(kShellStarted));

    // The job is complete once the print link hands it on; until then, poll.
    const fs::path file = fs::path(tmp) / "vpdf" / "bericht.pdf";
    const std::string call = "[FOnRecvbuffer]Call ZepPrintHostA4,1,0;" + file.string();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    bool started = false;
    while (!started && std::chrono::steady_clock::now() < deadline) {
        started = readAll(log).find(call) != std::string::npos;
        if (!started) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    ClientRun run;
    client.finish(SIGTERM, run);
    unsetenv("ZEP_SETTINGS_DIR");
    ASSERT_TRUE(started) << "no start of the print service in the log";
    EXPECT_TRUE(readAll(file) == job);
}

}  // namespace
}  // namespace zep::client::testing
