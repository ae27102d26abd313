#pragma once
// A private X server for a test: Xvfb on a display number it picks itself
// (-displayfd, so that parallel tests never collide), optionally with a window manager
// (openbox) and a system tray (trayer) on it. Everything started here is stopped, in
// the reverse order, when the object dies; a QApplication on the display must be gone
// by then.

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testing/process.h"

namespace zep::testing {

// Full path of an installed program (tests start programs by path: no shell, no PATH
// search); empty when it is not installed.
std::string findProgram(const char* name);
// The programs of the list that are not installed, separated by blanks; empty when all
// are. The bootstrap installs every program the tests start, so a test fails with this
// text instead of skipping.
std::string missingPrograms(std::initializer_list<const char*> names);

// A rectangle of a window's shape, in window coordinates.
struct ShapeRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
// The rectangles of the window's bounding (or, with input, input) shape on the display,
// as the X server holds them; nullopt when the server could not be asked.
std::optional<std::vector<ShapeRect>> windowShape(const std::string& display, unsigned long window,
                                                  bool input = false);

class XServer {
  public:
    // Starts Xvfb with one screen of this size and depth ("WxHxD"). running() says
    // whether it came up.
    explicit XServer(const std::string& screen = "1280x800x24");
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool running() const { return !display_.empty(); }
    // ":N"; empty when the server did not start.
    const std::string& display() const { return display_; }
    // DISPLAY for child processes started with ChildProcess or runProgram.
    EnvVars env() const { return {{"DISPLAY", display_}}; }
    // Sets DISPLAY in this process, for a QApplication and for every child after it.
    void exportDisplay() const;

    // Starts openbox and waits until it has claimed the root window (needs xprop).
    // False when a program is missing or it did not come up in time.
    bool startWindowManager(int timeoutSeconds = 30);
    void stopWindowManager();
    bool hasWindowManager() const { return windowManager_ != nullptr; }

    // Starts trayer at the top right and waits until its panel window is there
    // (needs xwininfo). False when a program is missing or it did not come up in time.
    bool startTray(int timeoutSeconds = 30);

  private:
    std::unique_ptr<ChildProcess> server_;
    std::unique_ptr<ChildProcess> windowManager_;
    std::unique_ptr<ChildProcess> tray_;
    std::string display_;
};

}  // namespace zep::testing
