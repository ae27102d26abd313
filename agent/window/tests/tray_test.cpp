// The agent as a tray program on a real X server (Xvfb): with a tray (trayer) and a
// farm it starts with only its tray icon, and a second start shows the first one's
// window; without a tray the window is shown at start, since it could not be reached
// otherwise, and a tray that comes later gets the icon.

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
using zep::testing::missingPrograms;
using zep::testing::runProgram;
using zep::testing::TempDir;
using zep::testing::XServer;

const std::string kTrayer = findProgram("trayer");
const std::string kXwininfo = findProgram("xwininfo");
const std::string kXprop = findProgram("xprop");

// The agent's windows as xwininfo lists them: the main window is the 440 x 362 one.
struct AgentWindows {
    bool mainWindowViewable = false;
    bool trayIcon = false;
    std::string mainWindow;  // its id
};

class AgentOnX : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string missing = missingPrograms({"Xvfb", "trayer", "xwininfo", "xprop"});
        ASSERT_TRUE(missing.empty())
            << "not installed (scripts/bootstrap installs them): " << missing;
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
                w.mainWindow = id;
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

    // A farm the agent starts with, as an earlier sign-in would leave it: with one the
    // agent waits in the tray; without one it shows its window at once.
    void storeFarm() {
        const fs::path data = dir_ / "data" / "QVTClient4.3";
        fs::create_directories(data / "127.0.0.1]1");
        zep::testing::writeFile(data / "Farms.ini",
                                "[Farms]\nFarmList=http://127.0.0.1:1\n"
                                "[AutoFarm]\nAddress=http://127.0.0.1:1\nAutoLogin=0\n");
        zep::testing::writeFile(data / "127.0.0.1]1" / "Farm.ini",
                                "[Farm]\nFarmName=Demo\nFarmProtocol=http\nFarmHost=127.0.0.1\n"
                                "FarmPort=1\n");
    }

    // The main window's _NET_WM_STATE.
    std::string windowState(const std::string& id) const {
        return runProgram({kXprop, "-display", display_, "-id", id, "_NET_WM_STATE"}, {}, {}, 30)
            .out;
    }

    TempDir dir_;
    std::string display_;
    EnvVars env_;
    std::unique_ptr<XServer> x_;
    std::unique_ptr<ChildProcess> agent_;
};

TEST_F(AgentOnX, WithATrayOnlyTheIconShowsAndASecondStartShowsTheWindow) {
    storeFarm();
    ASSERT_TRUE(x_->startTray()) << "trayer did not come up";
    agent_ = std::make_unique<ChildProcess>(std::vector<std::string>{ZEP_AGENT_BIN}, env_);
    ASSERT_TRUE(eventually([](const AgentWindows& w) { return w.trayIcon; }));
    EXPECT_FALSE(windows().mainWindowViewable) << "the window waits in the tray";

    const auto second = runProgram({ZEP_AGENT_BIN}, {}, env_, 60);
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_TRUE(eventually([](const AgentWindows& w) { return w.mainWindowViewable; }));
    EXPECT_TRUE(agent_->running());
    // The tray icon is the way back: no task bar button.
    EXPECT_NE(windowState(windows().mainWindow).find("_NET_WM_STATE_SKIP_TASKBAR"),
              std::string::npos);
}

// Started before the desktop's panel (autostart), the agent shows its window; the tray
// that comes later gets the icon, and the window leaves the task bar.
TEST_F(AgentOnX, ATrayThatComesLaterGetsTheIcon) {
    storeFarm();
    // A shown window's task bar state is the window manager's to change.
    ASSERT_TRUE(x_->startWindowManager()) << "openbox did not come up";
    agent_ = std::make_unique<ChildProcess>(std::vector<std::string>{ZEP_AGENT_BIN}, env_);
    ASSERT_TRUE(eventually([](const AgentWindows& w) { return w.mainWindowViewable; }));
    EXPECT_FALSE(windows().trayIcon);
    EXPECT_EQ(windowState(windows().mainWindow).find("_NET_WM_STATE_SKIP_TASKBAR"),
              std::string::npos);
    ASSERT_TRUE(x_->startTray()) << "trayer did not come up";
    EXPECT_TRUE(eventually([](const AgentWindows& w) { return w.trayIcon; }));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (windowState(windows().mainWindow).find("_NET_WM_STATE_SKIP_TASKBAR") ==
               std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_NE(windowState(windows().mainWindow).find("_NET_WM_STATE_SKIP_TASKBAR"),
              std::string::npos);
}

TEST_F(AgentOnX, WithoutATrayTheWindowShowsAtStart) {
    storeFarm();
    agent_ = std::make_unique<ChildProcess>(std::vector<std::string>{ZEP_AGENT_BIN}, env_);
    EXPECT_TRUE(eventually([](const AgentWindows& w) { return w.mainWindowViewable; }));
    EXPECT_FALSE(windows().trayIcon);
}

}  // namespace
}  // namespace zep::agent::window
