// The desktop on X11: the window-manager hints of the EWMH and ICCCM conventions, set
// as window properties through the xcb connection of Qt's platform plugin.

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/desktop/desktop.h"

namespace zep::platform::desktop {

namespace {

// The connection of Qt's xcb platform; none on other platforms.
xcb_connection_t* connection() {
    // qGuiApp is null before the application exists, and the native interface is null on other Qt
    // platforms. Every hint method then returns early, which is how hints are dropped off X11.
    auto* app = qGuiApp;
    if (app == nullptr) {
        return nullptr;
    }
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

// This is a blocking round trip to the server. only_if_exists is 0, so a missing atom is created;
// on error the result is XCB_ATOM_NONE.
xcb_atom_t atom(xcb_connection_t* c, std::string_view name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data());
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(c, cookie, nullptr), &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// winId() gives a widget a native window if it has none yet, so hints can be set before the window
// is shown.
xcb_window_t nativeWindow(QWidget& window) {
    return static_cast<xcb_window_t>(window.winId());
}

// This is the root window of the first screen the server lists.
xcb_window_t rootOf(xcb_connection_t* c) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    return screen != nullptr ? screen->root : static_cast<xcb_window_t>(XCB_WINDOW_NONE);
}

// Up to 1024 atoms are read. The value length is in bytes, so dividing by 4 gives the atom count.
// A missing property or one of another type gives an empty list.
std::vector<xcb_atom_t> atomList(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property) {
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(c, 0, window, property, XCB_ATOM_ATOM, 0, 1024);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(c, cookie, nullptr), &std::free);
    std::vector<xcb_atom_t> atoms;
    if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
        const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
        atoms.assign(data, data + xcb_get_property_value_length(reply.get()) / 4);
    }
    return atoms;
}

// xcb replies are malloc'd, so they are released with std::free.
template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// A property's raw value; empty when it is missing or of another type and format.
std::string propertyBytes(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                          xcb_atom_t type, std::uint8_t format, std::uint32_t maxLongs) {
    // maxLongs counts 32-bit units, so the server returns at most 4 * maxLongs bytes and cuts off
    // longer values.
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, maxLongs),
                               nullptr),
        &std::free);
    if (!reply || reply->type != type || reply->format != format) {
        return {};
    }
    const auto* data = static_cast<const char*>(xcb_get_property_value(reply.get()));
    const int length = xcb_get_property_value_length(reply.get());
    return length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

// The top-level windows of the programs: the window manager's client list, or without
// a window manager the root's children.
std::vector<xcb_window_t> topLevelWindows(xcb_connection_t* c, xcb_window_t root) {
    // At most this many windows are looked at (a desktop has far fewer).
    constexpr std::uint32_t kMaxWindows = 4096;
    // The list is fetched as raw bytes; 12 bytes give 3 window ids.
    const std::string list =
        propertyBytes(c, root, atom(c, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 32, kMaxWindows);
    std::vector<xcb_window_t> windows(list.size() / sizeof(xcb_window_t));
    std::memcpy(windows.data(), list.data(), windows.size() * sizeof(xcb_window_t));
    // The list is empty when no window manager sets the property, and only then is the tree
    // queried.
    if (!windows.empty()) {
        return windows;
    }
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr),
                                       &std::free);
    if (tree) {
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        // The child count is capped at kMaxWindows, and a negative length is treated as zero.
        const int count = std::min<int>(xcb_query_tree_children_length(tree.get()),
                                        static_cast<int>(kMaxWindows));
        windows.assign(children, children + std::max(count, 0));
    }
    return windows;
}

class X11Desktop final : public IDesktop {
  public:
    // The primary screen stands in when the widget has no screen; 1024x768 is returned only when
    // there is no screen at all.
    QRect workArea(const QWidget& window) const override {
        // Qt's xcb platform reads the window manager's _NET_WORKAREA for this.
        const QScreen* shown = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
        return shown ? shown->availableGeometry() : QRect(0, 0, 1024, 768);
    }

    void setShape(QWidget& window, const QRegion& region) override {
        if (region.isEmpty()) {
            // Qt reads an empty region as "no mask": one pixel outside the window
            // shows nothing.
            window.setMask(QRegion(-10, -10, 1, 1));
            return;
        }
        window.setMask(region);
    }

    void clearShape(QWidget& window) override { window.clearMask(); }

    // The taskbar and pager hints are always added or removed together.
    void setSkipTaskbar(QWidget& window, bool skip) override {
        xcb_connection_t* c = connection();
        if (c == nullptr) {
            return;
        }
        const xcb_window_t id = nativeWindow(window);
        const xcb_atom_t state = atom(c, "_NET_WM_STATE");
        const xcb_atom_t hints[] = {atom(c, "_NET_WM_STATE_SKIP_TASKBAR"),
                                    atom(c, "_NET_WM_STATE_SKIP_PAGER")};
        if (!window.isVisible()) {
            // Not mapped yet: the window manager reads the property when it maps the
            // window (Qt keeps states it does not manage itself).
            std::vector<xcb_atom_t> atoms = atomList(c, id, state);
            for (const xcb_atom_t hint : hints) {
                const auto at = std::find(atoms.begin(), atoms.end(), hint);
                if (skip && at == atoms.end()) {
                    atoms.push_back(hint);
                } else if (!skip && at != atoms.end()) {
                    atoms.erase(at);
                }
            }
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                                static_cast<std::uint32_t>(atoms.size()), atoms.data());
        } else {
            // Mapped: the window manager owns the property and changes it on request.
            xcb_client_message_event_t event{};
            event.response_type = XCB_CLIENT_MESSAGE;
            event.format = 32;
            event.window = id;
            event.type = state;
            // The message goes to the root window with the substructure masks, which is how the
            // window manager receives state requests; sending it to the window itself would not
            // reach the window manager.
            event.data.data32[0] = skip ? 1 : 0;  // _NET_WM_STATE_ADD / _REMOVE
            event.data.data32[1] = hints[0];
            event.data.data32[2] = hints[1];
            event.data.data32[3] = 1;  // from an application
            xcb_send_event(
                c, 0, rootOf(c),
                XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                reinterpret_cast<const char*>(&event));
        }
        // xcb buffers requests, so without the flush the change could sit unsent.
        xcb_flush(c);
    }

    void setWindowClass(QWidget& window, std::string_view instance,
                        std::string_view className) override {
        xcb_connection_t* c = connection();
        if (c == nullptr) {
            return;
        }
        // WM_CLASS: the instance and the class name, each ending with a zero byte.
        std::string value(instance);
        value.push_back('\0');
        value.append(className);
        value.push_back('\0');
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, nativeWindow(window), XCB_ATOM_WM_CLASS,
                            XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(value.size()),
                            value.data());
        xcb_flush(c);
    }

    void setWindowIcons(QWidget& window, const std::vector<Icon>& icons) override {
        xcb_connection_t* c = connection();
        if (c == nullptr) {
            return;
        }
        const xcb_atom_t property = atom(c, "_NET_WM_ICON");
        // _NET_WM_ICON: width, height and the pixels of each size, one after another.
        std::vector<std::uint32_t> data;
        for (const Icon& icon : icons) {
            // Negative sizes count as zero. Any icon whose pixel count differs from width * height
            // is skipped; a 16x16 icon needs 256 pixels and adds 258 values.
            const size_t pixels = static_cast<size_t>(std::max(icon.width, 0)) *
                                  static_cast<size_t>(std::max(icon.height, 0));
            if (pixels == 0 || icon.argb.size() != pixels) {
                continue;
            }
            data.push_back(static_cast<std::uint32_t>(icon.width));
            data.push_back(static_cast<std::uint32_t>(icon.height));
            data.insert(data.end(), icon.argb.begin(), icon.argb.end());
        }
        const xcb_window_t id = nativeWindow(window);
        // When every icon was skipped or the list was empty, the property is deleted rather than
        // left stale.
        if (data.empty()) {
            xcb_delete_property(c, id, property);
        } else {
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, property, XCB_ATOM_CARDINAL, 32,
                                static_cast<std::uint32_t>(data.size()), data.data());
        }
        xcb_flush(c);
    }

    std::optional<QRect> shownWindowTitled(std::string_view title) const override {
        xcb_connection_t* c = connection();
        if (c == nullptr) {
            return std::nullopt;
        }
        const xcb_window_t root = rootOf(c);
        const xcb_atom_t netName = atom(c, "_NET_WM_NAME");
        const xcb_atom_t utf8 = atom(c, "UTF8_STRING");
        const xcb_atom_t extentsAtom = atom(c, "_NET_FRAME_EXTENTS");
        // A title longer than this cannot be the one asked for anyway.
        const auto maxLongs = static_cast<std::uint32_t>(title.size() / 4 + 2);
        for (const xcb_window_t window : topLevelWindows(c, root)) {
            std::string name = propertyBytes(c, window, netName, utf8, 8, maxLongs);
            if (name.empty()) {
                // WM_NAME is tried only when the UTF-8 name is missing or empty.
                name = propertyBytes(c, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, maxLongs);
            }
            if (name != title) {
                continue;
            }
            Reply<xcb_get_window_attributes_reply_t> attributes(
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr),
                &std::free);
            // Viewable means the window and all its ancestors are mapped, so unmapped or minimized
            // windows are skipped.
            if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) {
                continue;
            }
            Reply<xcb_get_geometry_reply_t> geometry(
                xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr), &std::free);
            // Translating the window's (0,0) to root coordinates gives the absolute origin of its
            // client area; geometry gives only its size.
            Reply<xcb_translate_coordinates_reply_t> origin(
                xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root, 0, 0),
                                                nullptr),
                &std::free);
            if (!geometry || !origin) {
                continue;
            }
            // The window manager's frame around the window: left, right, top, bottom.
            std::uint32_t extents[4] = {0, 0, 0, 0};
            const std::string frame =
                propertyBytes(c, window, extentsAtom, XCB_ATOM_CARDINAL, 32, 4);
            if (frame.size() == sizeof extents) {
                std::memcpy(extents, frame.data(), sizeof extents);
            }
            // For example, origin (100,50), extents left 2, right 2, top 24, bottom 2 and size
            // 800x600 give QRect(98,26,804,626).
            const QRect device(origin->dst_x - static_cast<int>(extents[0]),
                               origin->dst_y - static_cast<int>(extents[2]),
                               geometry->width + static_cast<int>(extents[0] + extents[1]),
                               geometry->height + static_cast<int>(extents[2] + extents[3]));
            const QScreen* screen = QGuiApplication::primaryScreen();
            // The primary screen's ratio is used for every window.
            const qreal ratio = screen != nullptr ? screen->devicePixelRatio() : 1.0;
            if (ratio == 1.0) {
                return device;
            }
            // With ratio 2, the example above becomes QRect(49,13,402,313).
            return QRect(qRound(device.x() / ratio), qRound(device.y() / ratio),
                         qRound(device.width() / ratio), qRound(device.height() / ratio));
        }
        return std::nullopt;
    }
};

}  // namespace

IDesktop& desktop() {
    // The instance is built on the first call and lives until the program exits.
    static X11Desktop instance;
    return instance;
}

}  // namespace zep::platform::desktop
