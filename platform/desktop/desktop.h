#pragma once
// The desktop the program's windows stand on: the work area, a window's shape and the
// hints a window gives the window manager (kept off the task bar, its class name, its
// icons). Windows ask here instead of speaking to the display server themselves.
//
// The X11 implementation (desktop_x11.cpp) sends the hints through the connection of
// Qt's xcb platform; on other Qt platforms (offscreen in tests) the hints are dropped
// and the rest is Qt's.
//
// Threads: UI thread only.

#include <QRect>
#include <QRegion>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

class QWidget;

namespace zep::platform::desktop {

// A window icon: pixels row by row, 0xAARRGGBB.
struct Icon {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> argb;
};

class IDesktop {
  public:
    virtual ~IDesktop() = default;

    // The usable part of the window's screen (without panels and docks), in logical
    // pixels.
    virtual QRect workArea(const QWidget& window) const = 0;

    // The window shows only this region of itself (window coordinates); an empty
    // region shows nothing at all.
    virtual void setShape(QWidget& window, const QRegion& region) = 0;
    // The whole window shows again.
    virtual void clearShape(QWidget& window) = 0;

    // Window-manager hints. Given before the window is first shown, they hold from its
    // first appearance; a shown window asks the window manager for the state change.
    virtual void setSkipTaskbar(QWidget& window, bool skip) = 0;
    virtual void setWindowClass(QWidget& window, std::string_view instance,
                                std::string_view className) = 0;
    // Every size the window offers; an empty list removes them.
    virtual void setWindowIcons(QWidget& window, const std::vector<Icon>& icons) = 0;

    // The frame of a shown (mapped) top-level window of any program whose title
    // (_NET_WM_NAME, else WM_NAME) is exactly `title`, in logical desktop pixels;
    // nullopt when there is none, or no window system to ask.
    virtual std::optional<QRect> shownWindowTitled(std::string_view title) const = 0;
};

// The desktop of this process (needs the Qt application).
IDesktop& desktop();

}  // namespace zep::platform::desktop
