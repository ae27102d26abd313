#pragma once
// Whether a graphical program of ours has a display to open: decided from the
// environment before any toolkit is started, so that a program run from a terminal
// without one says so in a line instead of aborting inside the toolkit.

#include <string>

namespace zep::platform {

// True when QT_QPA_PLATFORM names a platform that needs no display server
// (offscreen, minimal, vnc...), or the one it names (xcb: DISPLAY, wayland:
// WAYLAND_DISPLAY), or, when it is unset, DISPLAY or WAYLAND_DISPLAY is set.
bool displayAvailable();

// The line a program prints when displayAvailable() is false.
std::string noDisplayMessage(const std::string& program);

}  // namespace zep::platform
