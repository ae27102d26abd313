// A seamless session of the windowed ZepClient on a private X server with openbox,
// against the real farm simulator: the canvas's X shape is the union of the remote
// windows (a main window and its cut-corner dialog), the main window has its
// taskbar-button window with class and title while the dialog and a popup menu have
// none, and closing the button through the window manager sends one close command
// after which the window leaves the shape. A screenshot of the seamless windows over a
// local xterm is saved for a look by eye, and the time from a window drag to the new
// shape on the X server is printed.

#include <gtest/gtest.h>

#include <QImage>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "client/tests/clientfixture.h"
#include "common/geometry/region.h"
#include "sim/rdpserver/seamless.h"
#include "testing/xserver.h"

namespace zep::client::testing {
namespace {

namespace fs = std::filesystem;
using zep::geometry::Rect;
using zep::geometry::Region;
using zep::testing::findProgram;
using zep::testing::runProgram;
using zep::testing::XServer;

constexpr int kShellStarted = 0x4001;

// Where the simulator puts the first application's windows (sim/rdpserver/seamless.cpp).
constexpr Rect kMain{60, 80, 380, 260};
constexpr Rect kDialog{140, 170, 280, 160};
constexpr Rect kDialogButton{72, 116, 100, 26};  // on the main window, screen coordinates

bool pollUntil(const std::function<bool()>& condition, int timeoutSeconds = 20) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty()) {
            out.push_back(line);
        }
    }
    return out;
}

// The seamless lines of the shell log ("close handle=0x..." and so on).
std::vector<std::string> seamlessCommands(const fs::path& shellLog) {
    std::vector<std::string> out;
    std::ifstream in(shellLog);
    std::string line;
    while (std::getline(in, line)) {
        const size_t at = line.find("\tseamless\t");
        if (at != std::string::npos) {
            out.push_back(line.substr(at + 10));
        }
    }
    return out;
}

std::string describe(const Region& region) {
    std::ostringstream out;
    for (const Rect& r : region.rects()) {
        out << "[" << r.left << "," << r.top << " " << r.width << "x" << r.height << "]";
    }
    return out.str();
}

class SeamlessX11Test : public ::testing::Test {
  protected:
    void SetUp() override {
        const fs::path settings = dir_.path() / "settings";
        fs::create_directories(settings);
        std::ofstream(settings / "ZepClient.ini")
            << "[ZepClient]\r\nTimeOut=3000\r\n[Local Property]\r\nAnsiCodePage=936\r\n";
        setenv("ZEP_SETTINGS_DIR", settings.c_str(), 1);
        unsetenv("QT_QPA_PLATFORM");
    }
    void TearDown() override { unsetenv("ZEP_SETTINGS_DIR"); }

    std::string run(const std::vector<std::string>& argv) const {
        return runProgram(argv, {}, x_->env(), 30).out;
    }
    std::vector<std::string> search(const std::vector<std::string>& query) const {
        std::vector<std::string> argv = {findProgram("xdotool"), "search"};
        argv.insert(argv.end(), query.begin(), query.end());
        return lines(run(argv));
    }
    Region shape(const std::string& window, bool input = false) const {
        const auto rects = zep::testing::windowShape(x_->display(), std::stoul(window), input);
        std::vector<Rect> out;
        for (const auto& r : rects.value_or(std::vector<zep::testing::ShapeRect>{})) {
            out.push_back(Rect{r.x, r.y, r.width, r.height});
        }
        return Region::fromRects(out);
    }
    void xdotool(const std::vector<std::string>& args) const {
        std::vector<std::string> argv = {findProgram("xdotool")};
        argv.insert(argv.end(), args.begin(), args.end());
        run(argv);
    }

    zep::testing::TempDir dir_;
    std::unique_ptr<XServer> x_;
};

TEST_F(SeamlessX11Test, WindowsButtonsShapeAndClose) {
    for (const char* tool : {"xdotool", "xprop", "wmctrl", "xterm"}) {
        ASSERT_FALSE(findProgram(tool).empty()) << tool << " is missing (scripts/bootstrap)";
    }
    x_ = std::make_unique<XServer>();
    ASSERT_TRUE(x_->running());
    ASSERT_TRUE(x_->startWindowManager()) << "openbox did not come up";

    FarmSim sim(dir_, R"([Farm]
Name=Test farm
AuthType=0
CodePage=936

[Profile]
Screen_FULL=3
Server_Name=SRV1
Login_User=farmuser
Login_PassWord=FarmPw1
Login_domain=CORP

[User:alice]
Password=Secret99

[App:APP01]
Name=Notes
)");
    ASSERT_GT(sim.rdpPort(), 0);
    {
        const fs::path profile = sim.launchProfile("APP01", "alice", "Secret99");
        ASSERT_FALSE(profile.empty());
        ClientProcess trust({"--accept-new-certificate", profile.string()});
        ASSERT_TRUE(trust.waitForEvent(kShellStarted));
        ClientRun done;
        ASSERT_EQ(trust.finish(SIGTERM, done), 0);
    }

    // A local window under the remote ones.
    zep::testing::ChildProcess xterm(
        {findProgram("xterm"), "-geometry", "100x40+20+20", "-title", "local xterm"}, x_->env());

    const fs::path profile = sim.launchProfile("APP01", "alice", "Secret99");
    zep::testing::ChildProcess client({ZEP_CLIENT_BIN, profile.string()}, x_->env());

    // The button window of the main window: class "TZep" + handle, the title.
    std::vector<std::string> buttons;
    ASSERT_TRUE(pollUntil([&] { return !(buttons = search({"--class", "^TZep"})).empty(); }, 60));
    ASSERT_EQ(buttons.size(), 1u);
    const std::string wmClass = run({findProgram("xprop"), "-id", buttons[0], "WM_CLASS"});
    EXPECT_NE(wmClass.find("\"TZep"), std::string::npos) << wmClass;
    const std::string name = run({findProgram("xprop"), "-id", buttons[0], "_NET_WM_NAME"});
    EXPECT_NE(name.find("\"Notes\""), std::string::npos) << name;
    const std::string icon = run({findProgram("xprop"), "-id", buttons[0], "_NET_WM_ICON"});
    EXPECT_TRUE(icon.find("32 x 32") != std::string::npos ||
                icon.find("32, 32") != std::string::npos)
        << icon.substr(0, 80);
    // It shows nothing and takes no click.
    EXPECT_TRUE(shape(buttons[0]).intersected(Region(Rect{0, 0, 4096, 4096})).empty());

    // The canvas: cut to the main window (and the pixel at its origin).
    // (the window of that caption that covers the screen: the progress dialog has it too)
    std::string window;
    const auto findCanvas = [&] {
        for (const std::string& id : search({"--name", "^Notes - "})) {
            const std::string info = run({findProgram("xwininfo"), "-id", id});
            if (info.find("Width: 1280") != std::string::npos) {
                window = id;
            }
        }
        return !window.empty();
    };
    ASSERT_TRUE(pollUntil(findCanvas));
    const std::vector<std::string> canvas{window};
    const Region origin(Rect{0, 0, 1, 1});
    EXPECT_TRUE(pollUntil([&] { return shape(window) == origin.united(Region(kMain)); }))
        << describe(shape(window)) << " of " << canvas.size() << " windows";

    // The dialog: a second remote window, cut-corner, without a button.
    const auto click = [&](int x, int y, int button) {
        xdotool(
            {"mousemove", std::to_string(x), std::to_string(y), "click", std::to_string(button)});
    };
    click(kDialogButton.left + 10, kDialogButton.top + 10, 1);
    const Region dialog = Region::fromRects(zep::sim::rdp::SeamlessDesktop::dialogShape(
                                                kDialog.width, kDialog.height))
                              .translated(kDialog.left, kDialog.top);
    const Region both = origin.united(Region(kMain)).united(dialog);
    EXPECT_TRUE(pollUntil([&] { return shape(window) == both; }))
        << shape(window).rects().size() << " rectangles";
    EXPECT_EQ(search({"--class", "^TZep"}).size(), 1u);

    // The screenshot with both windows over the xterm.
    const fs::path shots = ZEP_SCREENSHOT_DIR;
    fs::create_directories(shots);
    runProgram({ZEP_SCREENGRAB_BIN, (shots / "client-seamless.png").string()}, {}, x_->env(), 30);

    // A popup menu: in the shape, no button.
    click(kMain.left + 40, kMain.top + 220, 3);  // on the main window, beside the dialog
    EXPECT_TRUE(pollUntil([&] { return !(shape(window) == both); }));
    EXPECT_EQ(search({"--class", "^TZep"}).size(), 1u);
    click(kMain.left + 40, kMain.top + 120, 1);  // closes the menu, raises the main window
    EXPECT_TRUE(pollUntil([&] { return shape(window) == both; }));

    // From a drag of the main window to its new place in the shape.
    xdotool({"mousemove", std::to_string(kMain.left + 100), std::to_string(kMain.top + 10),
             "mousedown", "1"});
    const auto dragged = std::chrono::steady_clock::now();
    xdotool({"mousemove", std::to_string(kMain.left + 140), std::to_string(kMain.top + 30)});
    const Region moved = origin.united(Region(kMain.translated(40, 20))).united(dialog);
    EXPECT_TRUE(pollUntil([&] { return shape(window) == moved; }));
    std::cout << "[ MEASURE  ] drag to shape: "
              << std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - dragged)
                     .count()
              << " ms (xdotool, pointer input, move record, XShape)\n";
    xdotool({"mouseup", "1"});
    runProgram({ZEP_SCREENGRAB_BIN, (shots / "client-seamless-moved.png").string()}, {}, x_->env(),
               30);

    // Closing the button through the window manager: one close command, the button is
    // gone at once, and the windows leave the shape when the server destroys them.
    run({findProgram("wmctrl"), "-i", "-c", buttons[0]});
    EXPECT_TRUE(pollUntil([&] { return search({"--class", "^TZep"}).empty(); }));
    EXPECT_TRUE(
        pollUntil([&] { return !shape(window).contains(kMain.left + 150, kMain.top + 40); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int closes = 0;
    for (const std::string& line : seamlessCommands(sim.shellLog())) {
        closes += line.rfind("close handle=", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(closes, 1);
    client.stop(SIGTERM);
}

}  // namespace
}  // namespace zep::client::testing
