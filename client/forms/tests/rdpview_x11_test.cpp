// The session picture on a real X server (Xvfb): keys typed there arrive as the
// scan codes of the keys' positions, clicks at the right session pixel. This checks
// what the offscreen tests take on trust: that the X key code is what Qt gives as
// the native scan code.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <memory>
#include <string>
#include <vector>

#include "client/forms/rdpview.h"
#include "client/forms/tests/fakerdpcontrol.h"
#include "client/forms/tests/qtapp.h"
#include "testing/process.h"
#include "testing/xserver.h"

namespace zep::client::forms {
namespace {

using namespace testing;
using zep::testing::findProgram;
using zep::testing::missingPrograms;
using zep::testing::runProgram;
using zep::testing::XServer;
namespace rdp = zep::platform::rdp;

template <class T>
std::vector<T> callsOf(const std::vector<InputCall>& input) {
    std::vector<T> found;
    for (const InputCall& call : input) {
        if (const T* c = std::get_if<T>(&call)) {
            found.push_back(*c);
        }
    }
    return found;
}

TEST(RdpViewOnX, TypedKeysAndClicksReachTheSession) {
    const std::string xdotool = findProgram("xdotool");
    const std::string missing = missingPrograms({"Xvfb", "xdotool"});
    ASSERT_TRUE(missing.empty()) << "not installed (scripts/bootstrap installs them): " << missing;
    XServer server("800x600x24");
    ASSERT_TRUE(server.running()) << "Xvfb did not start";
    server.exportDisplay();
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    {
        int argc = 1;
        char name[] = "client_forms_x11_test";
        char* argv[] = {name, nullptr};
        QApplication app(argc, argv);
        FakeRdpControl control(QSize(200, 150));
        RdpView view(control);
        view.setGeometry(40, 30, 200, 150);
        view.show();
        view.activateWindow();
        view.setFocus();
        ASSERT_TRUE(waitUntil([&] { return view.isActiveWindow() && view.hasFocus(); }));
        control.input.clear();

        const auto tool = [&](std::vector<std::string> args) {
            args.insert(args.begin(), xdotool);
            const auto result = runProgram(args, {}, server.env(), 30);
            EXPECT_EQ(result.status, 0) << result.err;
        };
        // (xdotool presses the modifiers it thinks a key symbol needs: modifiers and
        // the keypad are left to the offscreen tests, which give exact key codes.)
        tool({"key", "a", "Up", "KP_Enter", "F11", "Alt_L", "Delete", "BackSpace"});
        const std::vector<KeyCall> expected = {
            {0x1E, false, true}, {0x1E, false, false}, {0x48, true, true},  {0x48, true, false},
            {0x1C, true, true},  {0x1C, true, false},  {0x57, false, true}, {0x57, false, false},
            {0x38, false, true}, {0x38, false, false}, {0x53, true, true},  {0x53, true, false},
            {0x0E, false, true}, {0x0E, false, false},
        };
        EXPECT_TRUE(
            waitUntil([&] { return callsOf<KeyCall>(control.input).size() >= expected.size(); }));
        EXPECT_EQ(callsOf<KeyCall>(control.input), expected);

        tool({"mousemove", "--window", std::to_string(view.winId()), "10", "12", "click", "3"});
        EXPECT_TRUE(waitUntil([&] { return callsOf<ButtonCall>(control.input).size() >= 2; }));
        EXPECT_EQ(callsOf<ButtonCall>(control.input),
                  (std::vector<ButtonCall>{{rdp::MouseButton::Right, true, 10, 12},
                                           {rdp::MouseButton::Right, false, 10, 12}}));
        ASSERT_FALSE(callsOf<MoveCall>(control.input).empty());
        EXPECT_EQ(callsOf<MoveCall>(control.input).back(), (MoveCall{10, 12}));

        // A real cursor from a server shape (the X server makes it from the picture).
        rdp::PointerShape shape;
        shape.width = shape.height = 8;
        shape.bgra.assign(8 * 8 * 4, 0xFF);
        view.onPointer(&shape);
        EXPECT_EQ(view.cursor().shape(), Qt::BitmapCursor);
        QApplication::processEvents();
    }
}

}  // namespace
}  // namespace zep::client::forms
