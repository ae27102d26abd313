// The agent as a tray program on a real X server (Xvfb): with a tray (trayer) it
// starts with only its tray icon, and a second start shows the first one's window;
// without a tray the window is shown at start, since it could not be reached
// otherwise.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "testing/process.h"
#include "testing/tempdir.h"

namespace zep::agent::window {
namespace {

namespace fs = std::filesystem;
using zep::testing::ChildProcess;
using zep::testing::EnvVars;
using zep::testing::runProgram;
using zep::testing::TempDir;

// Programs are started by path (no shell, no PATH search); empty when not installed.
std::string which(const char* program) {
    for (const char* dir : {"/usr/bin/", "/bin/", "/usr/local/bin/"}) {
        const std::string path = std::string(dir) + program;
        if (access(path.c_str(), X_OK) == 0) {
            return path;
        }
    }
    return {};
}

const std::string kXvfb = which("Xvfb");
const std::string kTrayer = which("trayer");
const std::string kXwininfo = which("xwininfo");

// The agent's windows as xwininfo lists them: the main window is the 440 x 362 one.
struct AgentWindows {
    bool mainWindowViewable = false;
    bool trayIcon = false;
};

class AgentOnX : public ::testing::Test {
  protected:
    void SetUp() override {
        if (kXvfb.empty() || kTrayer.empty() || kXwininfo.empty()) {
            GTEST_SKIP() << "needs Xvfb, trayer and xwininfo (scripts/bootstrap installs them)";
        }
        xvfb_ = std::make_unique<ChildProcess>(std::vector<std::string>{
            kXvfb, "-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
        const std::string number = xvfb_->readLine();
        ASSERT_FALSE(number.empty()) << "Xvfb did not start";
        display_ = ":" + number;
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
        for (auto* p : {agent_.get(), tray_.get(), xvfb_.get()}) {
            if (p && p->running()) {
                p->stop(SIGTERM);
            }
        }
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

    void startTray() {
        tray_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{kTrayer, "--edge", "top", "--align", "right", "--width", "10",
                                     "--height", "24", "--SetDockType", "true", "--transparent",
                                     "false"},
            EnvVars{{"DISPLAY", display_}});
        // The tray is there once its panel window is.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (tree().find("(\"panel\" \"trayer\")") == std::string::npos) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "trayer did not come up";
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    TempDir dir_;
    std::string display_;
    EnvVars env_;
    std::unique_ptr<ChildProcess> xvfb_, tray_, agent_;
};

TEST_F(AgentOnX, WithATrayOnlyTheIconShowsAndASecondStartShowsTheWindow) {
    startTray();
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
