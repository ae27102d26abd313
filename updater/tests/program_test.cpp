// The real ZepUpdater program, without a display (QT_QPA_PLATFORM=offscreen): from the
// farm simulator directly and through the proxy the farm's Farm.ini names (squid with
// basic authentication, dante with SOCKS 5), a redirection and a server-given name that
// tries to leave the download folder. The desktop's opener is a stand-in xdg-open first
// on PATH that writes down what it was asked to open. A complete download waits for
// the user's answer to "open it?", which nobody gives here: the test sees the file in
// its private folder, that nothing was opened, and ends the program.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "common/farm/address.h"
#include "common/farm/store.h"
#include "platform/base/paths.h"
#include "platform/secrets/secrets.h"
#include "testing/farmsim.h"
#include "testing/process.h"
#include "testing/proxies.h"
#include "testing/tempdir.h"
#include "updater/tests/server.h"

namespace zep::updater {
namespace {

namespace fs = std::filesystem;
using zep::testing::DanteProxy;
using zep::testing::readFile;
using zep::testing::RunResult;
using zep::testing::SquidProxy;
using zep::testing::TempDir;
using zep::testing::writeFile;

class UpdaterProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(dir_ / "bin");
        fs::create_directories(downloads());
        writeFile(dir_ / "bin" / "xdg-open",
                  "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + (dir_ / "opened.txt").string() + "'\n");
        fs::permissions(dir_ / "bin" / "xdg-open", fs::perms::owner_all);
    }

    fs::path downloads() const { return dir_ / "downloads"; }

    zep::testing::EnvVars env() const {
        const char* path = std::getenv("PATH");
        return {{"QT_QPA_PLATFORM", "offscreen"},
                {"TMPDIR", downloads().string()},
                {"PATH", (dir_ / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")}};
    }
    std::vector<std::string> argv(const std::vector<std::string>& args) const {
        std::vector<std::string> all{ZEP_UPDATER_BIN};
        all.insert(all.end(), args.begin(), args.end());
        return all;
    }
    RunResult run(const std::vector<std::string>& args) const {
        return zep::testing::runProgram(argv(args), {}, env(), 120);
    }

    // Runs the updater until the complete file named `name` is in a private folder of
    // the temporary folder (the program then asks whether to open it), and ends it
    // there. The file's path, or empty when the program ended first.
    fs::path downloadUntilAsked(const std::vector<std::string>& args, const std::string& name,
                                size_t size) const {
        zep::testing::ChildProcess updater(argv(args), env());
        for (int i = 0; i < 2400; ++i) {  // polled, at most two minutes
            for (const auto& entry : fs::directory_iterator(downloads())) {
                const fs::path file = entry.path() / name;
                std::error_code ec;
                if (entry.is_directory() && fs::file_size(file, ec) == size && !ec) {
                    updater.stop(SIGTERM);
                    return file;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        updater.stop(SIGKILL);
        return {};
    }

    // What the stand-in opener was asked to open, one entry a line.
    std::string opened() const {
        return fs::exists(dir_ / "opened.txt") ? readFile(dir_ / "opened.txt") : std::string();
    }

    TempDir dir_;
};

struct Farm {
    Farm() : sim({.config = ZEP_DEMO_FARM, .extra = {"--gateway-port", "0"}}) {
        port = sim.ready() ? sim.gatewayPort() : 0;
    }
    ~Farm() { sim.stop(SIGKILL); }
    // The address the agent hands over, in double quotes as a Windows caller writes it.
    std::string quotedDownloadAddress() const {
        return "\"http://127.0.0.1:" + std::to_string(port) + "/Download.XGI?pram=Client\"";
    }
    zep::testing::FarmSim sim;
    int port = 0;
};

void storeFarmProxy(int farmPort, const farm::TProxySettings& proxy) {
    farm::FarmStore store(platform::dataDir(), platform::userSecrets());
    farm::TFarm f;
    f.FarmName = "Demo";
    f.Farmprotocol = "http";
    f.FarmHost = "127.0.0.1";
    f.FarmPort = farmPort;
    f.Proxy = proxy;
    ASSERT_TRUE(store.saveFarm(f));
}

const std::string& demoDownload() {
    static const std::string bytes =
        readFile(fs::path(ZEP_DEMO_FARM).parent_path() / "files" / "ZepClientSetup.bin");
    return bytes;
}

TEST_F(UpdaterProgram, DownloadsFromTheFarmDirectlyAndThroughItsProxy) {
    Farm farm;
    ASSERT_NE(farm.port, 0);
    SquidProxy squid(std::vector<SquidProxy::User>{{"zepuser", "Pr0xy pw"}});
    DanteProxy dante(DanteProxy::Method::None);
    const struct {
        const char* name;
        farm::TProxySettings proxy;
    } cases[] = {
        {"no proxy", {}},
        {"squid", {farm::ProxyHttp, "127.0.0.1", squid.port(), "zepuser", "Pr0xy pw"}},
        {"dante", {farm::ProxySocks5, "127.0.0.1", dante.port(), "", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        storeFarmProxy(farm.port, c.proxy);
        fs::remove(dir_ / "opened.txt");
        const size_t squidBefore = squid.accessLog().size();

        const fs::path file =
            downloadUntilAsked({farm.quotedDownloadAddress(), "--farm",
                                "zep://127.0.0.1:" + std::to_string(farm.port)},
                               "ZepClientSetup-4.3.0.0.deb", demoDownload().size());
        ASSERT_FALSE(file.empty());
        EXPECT_EQ(readFile(file), demoDownload());
        EXPECT_EQ(fs::status(file.parent_path()).permissions() & fs::perms::mask,
                  fs::perms::owner_all);
        EXPECT_EQ(opened(), "");
        fs::remove_all(file.parent_path());

        if (c.proxy.ProxyType == farm::ProxyHttp) {
            ASSERT_TRUE(squid.waitForLogLines(squidBefore + 1)) << "squid saw no request";
            const std::string line = squid.accessLog().back();
            EXPECT_NE(line.find("/Download.XGI?pram=Client zepuser 200"), std::string::npos)
                << line;
        } else if (c.proxy.ProxyType == farm::ProxySocks5) {
            EXPECT_TRUE(dante.waitForLogLine("127.0.0.1." + std::to_string(farm.port)))
                << dante.log();
        } else {
            EXPECT_EQ(squid.accessLog().size(), squidBefore);
        }
    }
}

TEST_F(UpdaterProgram, RedirectionsAndHostileNames) {
    testing::DownloadServer server;

    RunResult r = run({server.url("/moved")});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(opened(), server.url("/landing.html") + "\n");

    fs::remove(dir_ / "opened.txt");
    const fs::path file =
        downloadUntilAsked({server.url("/evil")}, "evil.bin", testing::payload().size());
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(file.parent_path().parent_path(), downloads());
    EXPECT_FALSE(fs::exists(dir_ / "evil.bin"));
    EXPECT_FALSE(fs::exists(downloads() / "evil.bin"));
    EXPECT_EQ(readFile(file), testing::payload());
    EXPECT_EQ(opened(), "");
}

}  // namespace
}  // namespace zep::updater
