// The window-manager hints as the window manager and other X clients read them: a
// window on a private X server (Xvfb with openbox) and its properties through xprop.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QWidget>
#include <string>

#include "platform/desktop/desktop.h"
#include "testing/process.h"
#include "testing/xserver.h"

namespace zep::platform::desktop {
namespace {

using zep::testing::findProgram;
using zep::testing::runProgram;
using zep::testing::XServer;

// One X server with a window manager and one application for the whole suite.
class DesktopOnX : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // A failure here is reported by every test's SetUp: a fatal failure in the
        // suite's set-up would only mark the tests skipped.
        server_ = new XServer("800x600x24");
        if (!server_->running()) {
            setupError_ = "Xvfb did not start";
            return;
        }
        if (!server_->startWindowManager()) {
            setupError_ = "openbox did not start";
            return;
        }
        server_->exportDisplay();
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        static int argc = 1;
        static char name[] = "platform_desktop_test";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
    }
    static void TearDownTestSuite() {
        // The application leaves the display before the server goes.
        delete app_;
        app_ = nullptr;
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override { ASSERT_NE(app_, nullptr) << setupError_; }

    static std::string property(QWidget& window, const char* name) {
        return runProgram({findProgram("xprop"), "-id", std::to_string(window.winId()), name}, {},
                          server_->env(), 30)
            .out;
    }

    // _NET_WM_ICON as numbers (xprop draws icons otherwise).
    static std::string icon(QWidget& window) {
        return runProgram({findProgram("xprop"), "-id", std::to_string(window.winId()), "-notype",
                           "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON"},
                          {}, server_->env(), 30)
            .out;
    }

    // Runs the event loop until the property reads as wanted; false when it still does
    // not after a generous bound (a loaded machine, not a timing check).
    template <class Condition>
    static bool propertyBecomes(QWidget& window, const char* name, Condition condition) {
        const QDeadlineTimer deadline(20000);
        while (!condition(property(window, name))) {
            if (deadline.hasExpired()) {
                return false;
            }
            QApplication::processEvents();
            QThread::msleep(20);
        }
        return true;
    }

    static inline std::string setupError_;
    static inline XServer* server_ = nullptr;
    static inline QApplication* app_ = nullptr;
};

bool has(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

TEST_F(DesktopOnX, HintsGivenBeforeShowingHoldFromTheFirstAppearance) {
    QWidget window;
    window.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    window.resize(120, 80);
    desktop().setSkipTaskbar(window, true);
    desktop().setWindowClass(window, "zepseamless", "ZepClient");
    desktop().setWindowIcons(window, {Icon{2, 1, {0xFF112233u, 0x80445566u}},
                                      Icon{3, 3, {}} /* wrong size: left out */});
    window.show();

    // The window manager maps the window with the state it was given, next to the
    // states Qt sets itself.
    EXPECT_TRUE(propertyBecomes(window, "_NET_WM_STATE", [](const std::string& state) {
        return has(state, "_NET_WM_STATE_ABOVE");
    })) << property(window, "_NET_WM_STATE");
    const std::string state = property(window, "_NET_WM_STATE");
    EXPECT_TRUE(has(state, "_NET_WM_STATE_SKIP_TASKBAR")) << state;
    EXPECT_TRUE(has(state, "_NET_WM_STATE_SKIP_PAGER")) << state;

    EXPECT_TRUE(has(property(window, "WM_CLASS"), "= \"zepseamless\", \"ZepClient\""))
        << property(window, "WM_CLASS");
    // Width, height, then the pixels.
    EXPECT_TRUE(has(
        icon(window),
        ("= 2, 1, " + std::to_string(0xFF112233u) + ", " + std::to_string(0x80445566u)).c_str()))
        << icon(window);

    // Shown: the window manager takes the change on request.
    desktop().setSkipTaskbar(window, false);
    EXPECT_TRUE(propertyBecomes(window, "_NET_WM_STATE", [](const std::string& now) {
        return !has(now, "SKIP_TASKBAR") && !has(now, "SKIP_PAGER");
    })) << property(window, "_NET_WM_STATE");
    desktop().setSkipTaskbar(window, true);
    EXPECT_TRUE(propertyBecomes(window, "_NET_WM_STATE", [](const std::string& now) {
        return has(now, "_NET_WM_STATE_SKIP_TASKBAR") && has(now, "_NET_WM_STATE_SKIP_PAGER");
    })) << property(window, "_NET_WM_STATE");

    // An empty list takes the icons away (shown on a window the manager has not seen:
    // openbox gives every managed window an icon of its own).
    QWidget unmanaged;
    desktop().setWindowIcons(unmanaged, {Icon{1, 1, {0xFF000000u}}});
    EXPECT_TRUE(has(icon(unmanaged), "= 1, 1, ")) << icon(unmanaged);
    desktop().setWindowIcons(unmanaged, {});
    EXPECT_TRUE(has(icon(unmanaged), "not found")) << icon(unmanaged);
}

TEST_F(DesktopOnX, WorkAreaAndShape) {
    QWidget window;
    window.resize(120, 80);
    window.show();
    // openbox has no panel here: the work area is the screen.
    EXPECT_EQ(desktop().workArea(window), QRect(0, 0, 800, 600));

    desktop().setShape(window, QRegion(10, 10, 20, 20));
    EXPECT_EQ(window.mask(), QRegion(10, 10, 20, 20));
    // An empty shape shows nothing of the window (Qt alone would show all of it).
    desktop().setShape(window, QRegion());
    EXPECT_FALSE(window.mask().isEmpty());
    EXPECT_TRUE(window.mask().intersected(window.rect()).isEmpty());
    desktop().clearShape(window);
    EXPECT_TRUE(window.mask().isEmpty());
}

}  // namespace
}  // namespace zep::platform::desktop
