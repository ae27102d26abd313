#include "testing/xserver.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

namespace zep::testing {
namespace {

// Polls until the condition holds; false after the time-out.
bool pollUntil(const std::function<bool()>& condition, int timeoutSeconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Whether a tray host owns the tray selection of the display's screen: the moment
// programs can dock icons (the panel window comes up before the selection is taken).
bool traySelectionOwned(const std::string& display) {
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(display.c_str(), &screen);
    bool owned = false;
    if (xcb_connection_has_error(connection) == 0) {
        const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            connection,
            xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
            nullptr);
        if (atom != nullptr) {
            xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
                connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
            owned = owner != nullptr && owner->owner != XCB_NONE;
            free(owner);
            free(atom);
        }
    }
    xcb_disconnect(connection);
    return owned;
}

}  // namespace

std::string findProgram(const char* name) {
    for (const char* dir : {"/usr/bin/", "/bin/", "/usr/local/bin/"}) {
        const std::string path = std::string(dir) + name;
        if (access(path.c_str(), X_OK) == 0) {
            return path;
        }
    }
    return {};
}

std::string missingPrograms(std::initializer_list<const char*> names) {
    std::string missing;
    for (const char* name : names) {
        if (findProgram(name).empty()) {
            missing += missing.empty() ? name : std::string(" ") + name;
        }
    }
    return missing;
}

std::optional<std::vector<ShapeRect>> windowShape(const std::string& display, unsigned long window,
                                                  bool input) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    std::optional<std::vector<ShapeRect>> out;
    if (xcb_connection_has_error(c) == 0) {
        xcb_shape_get_rectangles_reply_t* reply = xcb_shape_get_rectangles_reply(
            c,
            xcb_shape_get_rectangles(c, static_cast<xcb_window_t>(window),
                                     input ? XCB_SHAPE_SK_INPUT : XCB_SHAPE_SK_BOUNDING),
            nullptr);
        if (reply != nullptr) {
            out.emplace();
            const xcb_rectangle_t* rects = xcb_shape_get_rectangles_rectangles(reply);
            const int count = xcb_shape_get_rectangles_rectangles_length(reply);
            for (int i = 0; i < count; ++i) {
                out->push_back({rects[i].x, rects[i].y, rects[i].width, rects[i].height});
            }
            free(reply);
        }
    }
    xcb_disconnect(c);
    return out;
}

XServer::XServer(const std::string& screen) {
    const std::string xvfb = findProgram("Xvfb");
    if (xvfb.empty()) {
        return;
    }
    // Xvfb writes the display number it chose to the descriptor once it accepts
    // clients: the readiness signal. Without -noreset the server resets whenever its
    // last client leaves, and a client that connects during that reset is refused
    // ("unable to open display"): the tests' short-lived probes (xprop, xwininfo)
    // would race every program that starts beside them, the window manager first.
    server_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        xvfb, "-displayfd", "1", "-noreset", "-screen", "0", screen, "-nolisten", "tcp"});
    const std::string number = server_->readLine();
    if (!number.empty()) {
        display_ = ":" + number;
    }
}

XServer::~XServer() {
    // Clients first, the server last.
    tray_.reset();
    windowManager_.reset();
    if (server_ && server_->running()) {
        server_->stop(SIGTERM);
    }
}

void XServer::exportDisplay() const {
    setenv("DISPLAY", display_.c_str(), 1);
}

bool XServer::startWindowManager(int timeoutSeconds) {
    const std::string openbox = findProgram("openbox");
    const std::string xprop = findProgram("xprop");
    if (!running() || openbox.empty() || xprop.empty()) {
        return false;
    }
    windowManager_ =
        std::make_unique<ChildProcess>(std::vector<std::string>{openbox, "--sm-disable"}, env());
    // The window manager is there once it has claimed the root window.
    return pollUntil(
        [&] {
            return runProgram({xprop, "-display", display_, "-root", "_NET_SUPPORTING_WM_CHECK"})
                       .out.find("window id") != std::string::npos;
        },
        timeoutSeconds);
}

void XServer::stopWindowManager() {
    windowManager_.reset();
}

bool XServer::startTray(int timeoutSeconds) {
    const std::string trayer = findProgram("trayer");
    const std::string xwininfo = findProgram("xwininfo");
    if (!running() || trayer.empty() || xwininfo.empty()) {
        return false;
    }
    tray_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{trayer, "--edge", "top", "--align", "right", "--width", "10",
                                 "--height", "24", "--SetDockType", "true", "--transparent",
                                 "false"},
        env());
    // The tray is there once its panel window is and it holds the tray selection.
    return pollUntil(
        [&] {
            return runProgram({xwininfo, "-display", display_, "-root", "-tree"}, {}, {}, 30)
                           .out.find("(\"panel\" \"trayer\")") != std::string::npos &&
                   traySelectionOwned(display_);
        },
        timeoutSeconds);
}

}  // namespace zep::testing
