// The windowed ZepClient on a private X server against the real farm simulator: the
// session window's size and place in each display mode, the remote picture on the
// screen (not black, no progress dialog left over), and closing through the window
// manager with the exit question answered, which logs the session off.
// Screenshots of each mode are saved for a look by eye.

#include <gtest/gtest.h>
#include <signal.h>

#include <QImage>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "client/tests/clientfixture.h"
#include "testing/xserver.h"

namespace zep::client::testing {
namespace {

namespace fs = std::filesystem;
using zep::testing::findProgram;
using zep::testing::missingPrograms;
using zep::testing::runProgram;
using zep::testing::XServer;

constexpr int kShellStarted = 0x4001;
constexpr int kStartRequest = 4;
constexpr int kLogOff = 8;

// The simulator's desktop and its application window's title bar, right of the title
// text (sim/rdpserver/framebuffer.cpp).
constexpr QRgb kDesktop = 0x1F4E79;
constexpr QRgb kTitleBar = 0x2B579A;
constexpr int kAppLeft = 40;
constexpr int kAppTop = 60;

struct Rect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

std::ostream& operator<<(std::ostream& out, const Rect& r) {
    return out << r.left << "," << r.top << " " << r.width << "x" << r.height;
}

std::vector<long> numbersAfter(const std::string& text, const std::string& key) {
    std::vector<long> out;
    const size_t at = text.find(key);
    if (at == std::string::npos) {
        return out;
    }
    std::istringstream in(text.substr(at + key.size(), text.find('\n', at) - at - key.size()));
    std::string part;
    while (std::getline(in, part, ',')) {
        try {
            out.push_back(std::stol(part));
        } catch (...) {
            return {};
        }
    }
    return out;
}

class ScreenSession {
  public:
    explicit ScreenSession(const XServer& x) : x_(x), xdotool_(findProgram("xdotool")) {}

    std::string xdotool(const std::vector<std::string>& args) const {
        std::vector<std::string> argv = {xdotool_};
        argv.insert(argv.end(), args.begin(), args.end());
        return runProgram(argv, {}, x_.env(), 30).out;
    }

    // Visible windows whose title matches the pattern (or of the process), in order.
    std::vector<std::string> windows(const std::vector<std::string>& query) const {
        std::vector<std::string> args = {"search", "--onlyvisible"};
        args.insert(args.end(), query.begin(), query.end());
        std::vector<std::string> ids;
        std::istringstream lines(xdotool(args));
        std::string line;
        while (std::getline(lines, line)) {
            if (!line.empty()) {
                ids.push_back(line);
            }
        }
        return ids;
    }

    // The window's inside (without the frame) and its frame in screen coordinates.
    Rect inside(const std::string& id) const {
        const std::string info =
            runProgram({findProgram("xwininfo"), "-id", id}, {}, x_.env(), 30).out;
        const auto value = [&info](const std::string& key) {
            const auto numbers = numbersAfter(info, key);
            return numbers.empty() ? -1 : static_cast<int>(numbers.front());
        };
        return {value("Absolute upper-left X:"), value("Absolute upper-left Y:"), value("Width:"),
                value("Height:")};
    }
    Rect frame(const std::string& id) const {
        Rect r = inside(id);
        // left, right, top, bottom; absent for a window without decoration.
        const auto extents = numbersAfter(
            runProgram({findProgram("xprop"), "-id", id, "_NET_FRAME_EXTENTS"}, {}, x_.env(), 30)
                .out,
            "=");
        if (extents.size() == 4) {
            r.left -= static_cast<int>(extents[0]);
            r.top -= static_cast<int>(extents[2]);
            r.width += static_cast<int>(extents[0] + extents[1]);
            r.height += static_cast<int>(extents[2] + extents[3]);
        }
        return r;
    }
    Rect workArea() const {
        const auto area = numbersAfter(
            runProgram({findProgram("xprop"), "-root", "_NET_WORKAREA"}, {}, x_.env(), 30).out,
            "=");
        if (area.size() >= 4) {
            return {static_cast<int>(area[0]), static_cast<int>(area[1]), static_cast<int>(area[2]),
                    static_cast<int>(area[3])};
        }
        return {0, 0, 1280, 800};  // no window manager: the whole screen
    }

    QImage grab(const fs::path& file) const {
        runProgram({ZEP_SCREENGRAB_BIN, file.string()}, {}, x_.env(), 30);
        return QImage(QString::fromStdString(file.string()));
    }

  private:
    const XServer& x_;
    std::string xdotool_;
};

// Polls until the condition holds; false after the time-out.
bool pollUntil(const std::function<bool()>& condition, int timeoutSeconds = 20) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

// A child that has ended but is not yet waited for is a zombie.
bool processEnded(const std::string& pid) {
    std::ifstream in("/proc/" + pid + "/stat");
    std::string stat;
    std::getline(in, stat);
    const size_t close = stat.rfind(')');
    return close == std::string::npos || stat.substr(close + 2, 1) == "Z";
}

QRgb rgb(const QImage& image, int x, int y) {
    return image.isNull() || !image.rect().contains(x, y) ? 0 : image.pixel(x, y) & 0xFFFFFF;
}

struct ModeCase {
    const char* name;
    const char* sessionKeys;  // the farm's [Profile] display keys
    bool framed;
    int width;  // 0: more than the work area holds
    int height;
    // Ended by SIGTERM (the remote session is logged off as a close would) instead of
    // the window manager's close.
    bool endBySignal = false;
};

void PrintTo(const ModeCase& c, std::ostream* out) {
    *out << c.name;
}

class ClientWindowTest : public ::testing::TestWithParam<ModeCase> {
  protected:
    void SetUp() override {
        const fs::path settings = dir_.path() / "settings";
        fs::create_directories(settings);
        std::ofstream(settings / "ZepClient.ini")
            << "[ZepClient]\r\nTimeOut=3000\r\n[Local Property]\r\nAnsiCodePage=936\r\n";
        setenv("ZEP_SETTINGS_DIR", settings.c_str(), 1);
        // The windowed client goes to the X server, never offscreen.
        unsetenv("QT_QPA_PLATFORM");
    }
    void TearDown() override { unsetenv("ZEP_SETTINGS_DIR"); }

    zep::testing::TempDir dir_;
};

TEST_P(ClientWindowTest, ShowsTheRemotePictureAndLogsOffWhenClosed) {
    const ModeCase& c = GetParam();
    const std::string missing =
        missingPrograms({"Xvfb", "openbox", "xdotool", "xwininfo", "xprop"});
    ASSERT_TRUE(missing.empty()) << "not installed (scripts/bootstrap installs them): " << missing;
    XServer x;
    ASSERT_TRUE(x.running());
    const bool windowManager = x.startWindowManager();
    ScreenSession screen(x);

    FarmSim sim(dir_, std::string(R"([Farm]
Name=Test farm
AuthType=0
CodePage=936

[Profile]
Server_Name=SRV1
Login_User=farmuser
Login_PassWord=FarmPw1
Login_domain=CORP
)") + c.sessionKeys + R"(

[User:alice]
Password=Secret99

[App:APP01]
Name=Notes
)");
    ASSERT_GT(sim.rdpPort(), 0);

    // Trust the simulator's certificate once, headless, as a user would have.
    {
        const fs::path profile = sim.launchProfile("APP01", "alice", "Secret99");
        ASSERT_FALSE(profile.empty());
        ClientProcess trust({"--accept-new-certificate", profile.string()});
        ASSERT_TRUE(trust.waitForEvent(kShellStarted));
        ClientRun run;
        ASSERT_EQ(trust.finish(SIGTERM, run), 0);
    }
    const auto sessionsStarted = [&sim] {
        std::vector<long> sessions;
        for (const auto& line : readShellLog(sim.shellLog())) {
            if (line.eventId == kStartRequest) {
                sessions.push_back(line.session);
            }
        }
        return sessions;
    };
    ASSERT_EQ(sessionsStarted().size(), 1u);

    const fs::path profile = sim.launchProfile("APP01", "alice", "Secret99");
    ASSERT_FALSE(profile.empty());
    zep::testing::ChildProcess client({ZEP_CLIENT_BIN, profile.string()}, x.env());
    ASSERT_TRUE(pollUntil([&] { return sessionsStarted().size() == 2; }, 30));
    const long session = sessionsStarted().back();

    // The session window, found by its caption: the application's name first, and no
    // marker meant for programs in any title.
    std::string window;
    ASSERT_TRUE(pollUntil([&] {
        const auto found = screen.windows({"--name", "^Notes - "});
        window = found.empty() ? std::string() : found.front();
        return !window.empty();
    }));
    EXPECT_TRUE(screen.windows({"--name", "##"}).empty());

    // The picture: the simulator's desktop in the middle of the screen, and the
    // application's title bar where the simulator draws it.
    const fs::path shots = ZEP_SCREENSHOT_DIR;
    fs::create_directories(shots);
    const fs::path shot = shots / (std::string("client-session-") + c.name + ".png");
    QImage image;
    Rect inside;
    const auto pictureShown = [&] {
        inside = screen.inside(window);
        image = screen.grab(shot);
        return rgb(image, image.width() / 2, image.height() / 2) == kDesktop &&
               rgb(image, inside.left + kAppLeft + 300, inside.top + kAppTop + 10) == kTitleBar;
    };
    EXPECT_TRUE(pollUntil(pictureShown))
        << "middle pixel " << std::hex << rgb(image, image.width() / 2, image.height() / 2)
        << ", see " << shot;
    ASSERT_FALSE(image.isNull());

    // Nothing else of the client on the screen: the progress dialog is gone.
    std::string pid = screen.xdotool({"getwindowpid", window});
    pid = pid.substr(0, pid.find('\n'));
    EXPECT_EQ(screen.windows({"--pid", pid}).size(), 1u);

    // Size and place by display mode: at the work area's top-left corner, the whole
    // window on the screen, the inside showing the whole session picture.
    const Rect work = screen.workArea();
    const Rect frame = screen.frame(window);
    if (c.framed && c.width == 0) {
        // Asked for more than the work area holds: the frame stays inside it.
        EXPECT_TRUE(pollUntil([&] {
            const Rect f = screen.frame(window);
            return f.left >= work.left && f.top >= work.top &&
                   f.left + f.width <= work.left + work.width &&
                   f.top + f.height <= work.top + work.height;
        })) << screen.frame(window);
    } else if (c.framed) {
        if (windowManager) {
            EXPECT_EQ(frame.left, work.left) << frame;
            EXPECT_EQ(frame.top, work.top) << frame;
            EXPECT_GT(frame.height, inside.height) << "no title bar: " << frame;
        }
        EXPECT_EQ(inside.width, c.width) << inside;
        EXPECT_EQ(inside.height, c.height) << inside;
    } else {
        EXPECT_EQ(frame.left, work.left) << frame;
        EXPECT_EQ(frame.top, work.top) << frame;
        EXPECT_EQ(frame.width, work.width) << frame;
        EXPECT_EQ(frame.height, work.height) << frame;
        EXPECT_EQ(inside.width, frame.width) << "decorated: " << frame;
    }
    // The picture reaches the inside's bottom-right corner: no black or empty band.
    EXPECT_NE(rgb(image, inside.left + inside.width - 2, inside.top + inside.height - 2), 0u)
        << inside;

    if (c.endBySignal) {
        ::kill(std::stoi(pid), SIGTERM);
        EXPECT_TRUE(waitForShellLog(sim.shellLog(), [session](const ShellLogLine& l) {
            return l.eventId == kLogOff && l.session == session;
        }));
        EXPECT_TRUE(pollUntil([&pid] { return processEnded(pid); }, 30));
        EXPECT_EQ(client.stop(SIGKILL), 0);
        return;
    }
    // Closing through the window manager needs openbox, which the bootstrap installs.
    ASSERT_TRUE(windowManager) << "openbox did not come up on " << x.display();
    // Alt+F4 through the window manager asks the exit question: No keeps the session,
    // Yes (the default button) logs it off and the program ends.
    const auto loggedOff = [&sim, session] {
        for (const auto& line : readShellLog(sim.shellLog())) {
            if (line.eventId == kLogOff && line.session == session) {
                return true;
            }
        }
        return false;
    };
    const auto answerExitQuestion = [&](const char* key) {
        screen.xdotool({"windowactivate", "--sync", window});
        screen.xdotool({"key", "--clearmodifiers", "alt+F4"});
        std::string question;
        if (!pollUntil([&] {
                for (const auto& id : screen.windows({"--pid", pid})) {
                    if (id != window) {
                        question = id;
                    }
                }
                return !question.empty();
            })) {
            return false;
        }
        screen.grab(shots / (std::string("client-session-") + c.name + "-exit-question.png"));
        screen.xdotool({"windowactivate", "--sync", question});
        screen.xdotool({"key", key});
        // The question goes away.
        return pollUntil([&] {
            const auto shown = screen.windows({"--pid", pid});
            return std::find(shown.begin(), shown.end(), question) == shown.end();
        });
    };
    ASSERT_TRUE(answerExitQuestion("Escape")) << "no exit question";
    // The session window is still there.
    EXPECT_EQ(screen.windows({"--pid", pid}), std::vector{window});
    EXPECT_FALSE(loggedOff());
    EXPECT_FALSE(processEnded(pid));

    ASSERT_TRUE(answerExitQuestion("Return")) << "no exit question";
    EXPECT_TRUE(waitForShellLog(sim.shellLog(), [session](const ShellLogLine& l) {
        return l.eventId == kLogOff && l.session == session;
    }));
    // The program ends by itself (the agent it started holds its output open, so watch
    // the process); one still running after the wait is killed and fails here.
    EXPECT_TRUE(pollUntil([&pid] { return processEnded(pid); }, 30));
    EXPECT_EQ(client.stop(SIGKILL), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ClientWindowTest,
    ::testing::Values(
        ModeCase{"full", "Screen_FULL=1\n", false, 0, 0},
        ModeCase{"windowed", "Screen_FULL=0\nWidth=800\nHeight=600\n", true, 800, 600},
        ModeCase{"windowed_large", "Screen_FULL=0\nWidth=4000\nHeight=3000\n", true, 0, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zep::client::testing
