/*
 * Decides from environment variables alone whether a window can be opened, and builds the one line
 * printed when it cannot.
 */
#include "platform/base/display.h"

#include <cstdlib>
#include <string_view>

namespace zep::platform {
namespace {

bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

}  // namespace

bool displayAvailable() {
    const char* chosen = std::getenv("QT_QPA_PLATFORM");
    // An unset variable is treated like an empty one, so only the fallback at the end decides.
    const std::string_view platform = chosen != nullptr ? chosen : "";
    // "xcb;wayland" style lists: the first entry decides, as it is tried first.
    const std::string_view first = platform.substr(0, platform.find(';'));
    // Prefix tests also cover names with a suffix, e.g. "wayland-egl" still needs WAYLAND_DISPLAY.
    if (first.starts_with("xcb")) {
        return isSet("DISPLAY");
    }
    if (first.starts_with("wayland")) {
        return isSet("WAYLAND_DISPLAY");
    }
    // Any other named platform, e.g. "offscreen", is taken to need no display server.
    if (!first.empty()) {
        return true;
    }
    return isSet("DISPLAY") || isSet("WAYLAND_DISPLAY");
}

std::string noDisplayMessage(const std::string& program) {
    return program + ": no display to open a window on (DISPLAY and WAYLAND_DISPLAY are not set)";
}

}  // namespace zep::platform
