// The agent as a tray program on a real X server (Xvfb): with a tray (trayer) it
// starts with only its tray icon, and a second start shows the first one's window;
// without a tray the window is shown at start, since it could not be reached
// otherwise.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "testing/process.h"
#include "testing/tempdir.h"
#include "testing/xserver.h"

namespace zep::agent::window {
namespace {

namespace fs = std::filesystem;
using zep::testing::ChildProcess;
using zep::testing::EnvVars;
using zep::testing::findProgram;
using zep::testing::runProgram;
using zep::testing::TempDir;
using zep::testing::XServer;

const std::string kTrayer = findProgram("trayer");
const std::string kXwininfo = findProgram("xwininfo");

// The agent's windows as xwininfo lists them: the main window is the 440 x 362 one.
struct AgentWindows {
    bool mainWindowViewable = false;
    bool trayIcon = false;
};

class AgentOnX : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!XServer::available() || kTrayer.empty() || kXwininfo.empty()) {
            GTEST_SKIP() << "needs Xvfb, trayer and xwininfo (scripts/bootstrap installs them)";
        }
        x_ = std::make_unique<XServer>();
        ASSERT_TRUE(x_->running()) << "Xvfb did not start";
        display_ = x_->display();
        fs::create_directories(dir_ / "runtime");
        fs::permissions(dir_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
        env_ = {{"DISPLAY", display_},
                {"QT_QPA_PLATFORM", "xcb"},
                {"LANG", "en_US.UTF-8"},
                {"XDG_RUNTIME_DIR", (dir_ / "runtime").string()},
                {"XDG_DATA_HOME", (dir_ / "data").string()},
                {"XDG_CONFIG_HOME", (dir_ / "config").string()},
                {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}};
    }

    void TearDown() override {
        if (agent_ && agent_->running()) {
            agent_->stop(SIGTERM);
        }
        // The tray and the server after the agent.
        x_.reset();
    }

    std::string tree() const {
        return runProgram({kXwininfo, "-display", display_, "-root", "-tree"}, {}, {}, 30).out;
    }

    AgentWindows windows() const {
        AgentWindows w;
        std::istringstream lines(tree());
        for (std::string line; std::getline(lines, line);) {
            if (line.find("(\"ZepAgent\" \"ZepAgent\")") == std::string::npos) {
                continue;
            }
            if (line.find(" 440x362+") != std::string::npos) {
                const std::string id =
                    line.substr(line.find("0x"), line.find(' ', line.find("0x")) - line.find("0x"));
                const auto info =
                    runProgram({kXwininfo, "-display", display_, "-id", id}, {}, {}, 30).out;
                w.mainWindowViewable =
                    w.mainWindowViewable || info.find("IsViewable") != std::string::npos;
            } else {
                w.trayIcon = true;
            }
        }
        return w;
    }

    // Polls the X server until the condition holds.
    template <class Condition>
    bool eventually(Condition condition) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!condition(windows())) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

    TempDir dir_;
    std::string display_;
    EnvVars env_;
    std::unique_ptr<XServer> x_;
    std::unique_ptr<ChildProcess> agent_;
};

TEST_F(AgentOnX, WithATrayOnlyTheIconShowsAndASecondStartShowsTheWindow) {
    ASSERT_TRUE(x_->startTray()) << "trayer did not come up";
    agent_ = std::make_unique<ChildProcess>(std::vector<std::string>{ZEP_AGENT_BIN}, env_);
    ASSERT_TRUE(eventually([](const AgentWindows& w) { return w.trayIcon; }));
    EXPECT_FALSE(windows().mainWindowViewable) << "the window waits in the tray";

    const auto second = runProgram({ZEP_AGENT_BIN}, {}, env_, 60);
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_TRUE(eventually([](const AgentWindows& w) { return w.mainWindowViewable; }));
    EXPECT_TRUE(agent_->running());
}

TEST_F(AgentOnX, WithoutATrayTheWindowShowsAtStart) {
    agent_ = std::make_unique<ChildProcess>(std::vector<std::string>{ZEP_AGENT_BIN}, env_);
    EXPECT_TRUE(eventually([](const AgentWindows& w) { return w.mainWindowViewable; }));
    EXPECT_FALSE(windows().trayIcon);
}

}  // namespace
}  // namespace zep::agent::window
