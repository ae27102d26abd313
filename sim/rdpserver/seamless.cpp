/*
 * Keeps a bottom-to-top list of simulated windows, paints them into the framebuffer and reports
 * each change to the client as an encoded window record through SeamlessOutput. There are three
 * entry points: mouse takes pointer input, type takes typed characters and onClientText takes
 * decoded client commands. They hit-test with topAt and then call helpers such as raise,
 * openDialog, openMenu, moveTo, minimize and closeWindow. Most helpers change windows_, repaint
 * the whole framebuffer with paintAll (passing a dirty rectangle on to out_.repaint) and send a
 * record with send(). Handles come from nextHandle_ in steps of 0x10, and dragging_ holds the
 * window being dragged by its title until a button goes up or that window is destroyed.
 */
#include "sim/rdpserver/seamless.h"

#include <algorithm>
#include <cstdio>

#include "common/channel/families.h"
#include "common/channel/message.h"
#include "common/codepage/codepage.h"
#include "common/geometry/region.h"

namespace zep::sim::rdp {

namespace {

using seamless::TSmlClientMsg;
using seamless::TSmlServerMsg;

constexpr std::uint32_t kBackground = 0x1F4E79;
constexpr std::uint32_t kFace = 0xF0F0F0;
constexpr std::uint32_t kBorder = 0x404040;
constexpr std::uint32_t kTitleActive = 0x2B579A;
constexpr std::uint32_t kTitleText = 0xFFFFFF;
constexpr std::uint32_t kText = 0x000000;
constexpr std::uint32_t kButton = 0xD8D8D8;
constexpr std::uint32_t kMenuFace = 0xFFFFFF;
// Title bar height, which is also the side of the square close and minimise boxes; kMenuItem is
// the height of one menu row and is used both for painting and for hit-testing menu clicks.
constexpr int kTitle = 24;
constexpr int kTextPx = 15;
constexpr int kMenuItem = 24;
// Where Windows keeps minimised windows: all four edges negative.
constexpr Rect kMinimizedFrame{-32000, -32000, 160, 28};
constexpr std::int32_t kMainStyle = 0x14CF0000;    // visible overlapped window
constexpr std::int32_t kDialogStyle = 0x14C80000;  // visible, caption, system menu

// RDP pointer flags.
constexpr std::uint16_t kPtrMove = 0x0800;
constexpr std::uint16_t kPtrDown = 0x8000;
constexpr std::uint16_t kPtrLeft = 0x1000;
constexpr std::uint16_t kPtrRight = 0x2000;

// The close box is the kTitle-sized square at the right end of the title bar; minimizeBox is the
// square just left of it.
Rect closeBox(const Rect& f) {
    return Rect{f.right() - kTitle, f.top, kTitle, kTitle};
}
Rect minimizeBox(const Rect& f) {
    return Rect{f.right() - 2 * kTitle, f.top, kTitle, kTitle};
}
Rect dialogButton(const Rect& f) {
    return Rect{f.left + 12, f.top + kTitle + 12, 100, 26};
}
Rect okButton(const Rect& f) {
    return Rect{f.right() - 96, f.bottom() - 40, 80, 26};
}
// Row order matters: mouse maps row 0 to openDialog and row 1 to closeWindow of the menu's owner.
const char* const kMenuItems[] = {"对话框 Dialog...", "关闭 Close"};

}  // namespace

SeamlessDesktop::SeamlessDesktop(Framebuffer& fb, SeamlessOutput& out, int codePage)
    : fb_(fb), out_(out), codePage_(codePage), workArea_{0, 0, fb.width(), fb.height()} {}

// Example for 280x160: i=0 gives strips at y 0 and y 156 inset 12 (width 256), i=1 at y 4 and 152
// inset 8 (width 264), i=2 at y 8 and 148 inset 4 (width 272), and the body covers y 12 to 147 at
// full width, so every row 0..159 is covered once.
std::vector<Rect> SeamlessDesktop::dialogShape(int width, int height) {
    // Corners cut in three steps of 4 pixels: a window no rectangle describes.
    std::vector<Rect> rects;
    for (int i = 0; i < 3; ++i) {
        const int inset = 12 - 4 * i;
        rects.push_back(Rect{inset, 4 * i, width - 2 * inset, 4});
        rects.push_back(Rect{inset, height - 4 * (i + 1), width - 2 * inset, 4});
    }
    rects.push_back(Rect{0, 12, width, height - 24});
    return rects;
}

// Linear search by handle. The pointer goes into windows_, so any push_back or erase makes it
// invalid, and callers look the window up again by handle after such changes.
SeamlessDesktop::Window* SeamlessDesktop::find(std::int64_t handle) {
    for (Window& w : windows_) {
        if (w.handle == handle) {
            return &w;
        }
    }
    return nullptr;
}

// Walks from the end of windows_, which is the top, so the frontmost non-minimised window
// containing the point wins.
SeamlessDesktop::Window* SeamlessDesktop::topAt(int x, int y) {
    for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
        if (!it->minimized && it->frame.contains(x, y)) {
            return &*it;
        }
    }
    return nullptr;
}

void SeamlessDesktop::send(const Window& w, std::uint16_t flags) {
    TSmlServerMsg msg;
    msg.ServerHandle = w.handle;
    // The UTF-8 title is first cut with cutToWidth to 200 and then encoded in the session's code
    // page. Dialogs report TopWindow 0 and all other kinds report 1.
    msg.Title = codepage::encode(codepage::cutToWidth(w.title, 200, codePage_), codePage_);
    msg.Flags = flags;
    msg.TopWindow = w.kind == Kind::Dialog ? 0 : 1;
    msg.Style = w.kind == Kind::Menu     ? seamless::kPopupMenuStyle
                : w.kind == Kind::Dialog ? kDialogStyle
                                         : kMainStyle;
    // A minimised window reports the fixed off-screen frame while its own frame stays in w.frame
    // for restore. The edges are narrowed to 16-bit values.
    const Rect f = w.minimized ? kMinimizedFrame : w.frame;
    msg.Left = static_cast<std::int16_t>(f.left);
    msg.Top = static_cast<std::int16_t>(f.top);
    msg.Right = static_cast<std::int16_t>(f.right());
    msg.Bottom = static_cast<std::int16_t>(f.bottom());
    // The icon goes out only when the flags announce an icon change and it fits in 0xFFFF bytes; a
    // larger icon is left out of the record.
    if ((flags & seamless::kFlagIconChanged) != 0 && w.icon.size() <= 0xFFFF) {
        msg.Icon = w.icon;
    }
    // The cut-corner region is attached only to a visible dialog's create-or-move records; it is
    // relative to the dialog's corner.
    if (w.kind == Kind::Dialog && !w.minimized && (flags & seamless::kFlagCreatedOrMoved) != 0) {
        msg.Region = geometry::rgnDataOf(
            geometry::Region::fromRects(dialogShape(w.frame.width, w.frame.height)));
    }
    out_.sendSeamlessText(channel::EncodeMessage(seamless::EncodeSmlServerMsg(msg)));
}

// Menus get their two rows at 4 + i*kMenuItem below the top, the same offset mouse subtracts when
// it works out which row was clicked. Other windows get a face, a title bar and a close mark; main
// windows add the minimise mark, the dialog button, a hint and the typed text, and dialogs add the
// OK button.
void SeamlessDesktop::paintWindow(const Window& w) {
    if (w.minimized) {
        return;
    }
    const Rect& f = w.frame;
    if (w.kind == Kind::Menu) {
        fb_.fill(f, kMenuFace);
        fb_.outline(f, kBorder);
        for (int i = 0; i < 2; ++i) {
            fb_.drawText(f.left + 10, f.top + 4 + i * kMenuItem, kMenuItems[i], kText, kTextPx);
        }
        return;
    }
    fb_.fill(f, kFace);
    fb_.outline(f, kBorder);
    fb_.fill(Rect{f.left + 1, f.top + 1, f.width - 2, kTitle - 1}, kTitleActive);
    fb_.drawText(f.left + 14, f.top + 3, w.title, kTitleText, kTextPx);
    fb_.drawText(closeBox(f).left + 8, f.top + 3, "x", kTitleText, kTextPx);
    if (w.kind == Kind::Main) {
        fb_.drawText(minimizeBox(f).left + 8, f.top + 1, "_", kTitleText, kTextPx);
        const Rect b = dialogButton(f);
        fb_.fill(b, kButton);
        fb_.outline(b, kBorder);
        fb_.drawText(b.left + 8, b.top + 4, "Dialog...", kText, kTextPx);
        fb_.drawText(f.left + 12, b.bottom() + 12, "Right click: menu", kText, kTextPx);
        fb_.drawText(f.left + 12, b.bottom() + 36, w.text, kText, kTextPx);
    } else {
        fb_.drawText(f.left + 16, f.top + kTitle + 20, "A dialog with cut corners.", kText,
                     kTextPx);
        const Rect b = okButton(f);
        fb_.fill(b, kButton);
        fb_.outline(b, kBorder);
        fb_.drawText(b.left + 28, b.top + 4, "OK", kText, kTextPx);
        // What lies outside the shape is never shown; paint it as the desktop.
        const geometry::Region outside = geometry::Region(f).subtracted(
            geometry::Region::fromRects(dialogShape(f.width, f.height)).translated(f.left, f.top));
        // These fills come after the dialog's own drawing so that they overwrite its face and
        // title bar in the cut corners.
        for (const Rect& r : outside.rects()) {
            fb_.fill(r, kBackground);
        }
    }
}

// Clears the whole framebuffer and repaints every window from the bottom up, so higher windows
// overwrite lower ones. Only dirty is passed to out_.repaint, so callers must pass a rectangle
// covering every changed pixel, such as the union of the old and new frames.
void SeamlessDesktop::paintAll(const Rect& dirty) {
    fb_.fill(Rect{0, 0, fb_.width(), fb_.height()}, kBackground);
    for (const Window& w : windows_) {
        paintWindow(w);
    }
    out_.repaint(dirty);
}

// Brings a window to the top by moving it to the end of windows_. The window is copied before
// erase because erase invalidates the iterator. Raising a window that is already on top still
// repaints and, when notify is set, sends an activation.
void SeamlessDesktop::raise(std::int64_t handle, bool notify) {
    const auto it = std::find_if(windows_.begin(), windows_.end(),
                                 [handle](const Window& w) { return w.handle == handle; });
    if (it == windows_.end()) {
        return;
    }
    Window w = *it;
    windows_.erase(it);
    windows_.push_back(w);
    paintAll(w.frame);
    if (notify) {
        send(w, seamless::kFlagActivated);
    }
}

// Main windows cascade by their count modulo 6. For example, with two existing mains the new frame
// is {900, 160, 380, 260}, clipped to the framebuffer; the seventh main window lands where the
// first one did.
void SeamlessDesktop::openApp(const SeamlessApp& app, const std::string& document) {
    const int mains = static_cast<int>(std::count_if(
        windows_.begin(), windows_.end(), [](const Window& w) { return w.kind == Kind::Main; }));
    Window w;
    // The counter is stepped before use, so starting from 0x000A0010 the first window gets
    // 0x000A0020.
    w.handle = nextHandle_ += 0x10;
    w.kind = Kind::Main;
    w.appId = app.id;
    w.title = document.empty() ? app.name : app.name + " - " + document;
    w.frame = Rect{60 + (mains % 6) * 420, 80 + (mains % 6) * 40, 380, 260}.intersected(
        Rect{0, 0, fb_.width(), fb_.height()});
    w.refuseClose = app.refuseClose;
    w.icon = app.icon;
    windows_.push_back(w);
    out_.log("seamless window 0x" +
             [&] {
                 char b[20];
                 std::snprintf(b, sizeof b, "%llx", static_cast<unsigned long long>(w.handle));
                 return std::string(b);
             }() +
             " opened for " + app.id);
    send(w, seamless::kFlagCreatedOrMoved | seamless::kFlagShown | seamless::kFlagActivated);
    paintAll(w.frame);
}

void SeamlessDesktop::moveTo(Window& w, int left, int top) {
    const Rect before = w.frame;
    // The clamps keep at least 40 pixels of the window on screen horizontally and the whole title
    // bar within the framebuffer height. On a 1024-wide screen a 380-wide window's left stays in
    // [-340, 984].
    w.frame.left = std::clamp(left, -w.frame.width + 40, fb_.width() - 40);
    w.frame.top = std::clamp(top, 0, fb_.height() - kTitle);
    if (w.frame == before) {
        return;
    }
    const Window copy = w;
    // The dirty area is the union of the old and new frames, so the uncovered area and the new
    // position are both refreshed.
    paintAll(before.united(copy.frame));
    send(copy, 0x0004);
}

// Each main window has at most one dialog: if one with this owner exists it is raised instead. A
// new dialog sits 80 and 90 pixels in from the main window's corner and is not clipped to the
// screen.
void SeamlessDesktop::openDialog(Window& main) {
    for (const Window& w : windows_) {
        if (w.kind == Kind::Dialog && w.owner == main.handle) {
            raise(w.handle);
            return;
        }
    }
    Window d;
    d.handle = nextHandle_ += 0x10;
    d.kind = Kind::Dialog;
    d.owner = main.handle;
    d.appId = main.appId;
    d.title = "Dialog";
    d.frame = Rect{main.frame.left + 80, main.frame.top + 90, 280, 160};
    windows_.push_back(d);
    paintAll(d.frame);
    send(d, seamless::kFlagCreatedOrMoved | seamless::kFlagShown | seamless::kFlagActivated);
}

// Any open menu is closed first, so at most one menu exists at a time.
void SeamlessDesktop::openMenu(Window& main, int x, int y) {
    closeMenus();
    Window m;
    m.handle = nextHandle_ += 0x10;
    m.kind = Kind::Menu;
    m.owner = main.handle;
    m.appId = main.appId;
    // Keeps the 170-wide, 56-high menu from running off the right and bottom edges; smaller
    // coordinates are used as given.
    m.frame = Rect{std::min(x, fb_.width() - 170), std::min(y, fb_.height() - 60), 170,
                   2 * kMenuItem + 8};
    windows_.push_back(m);
    paintAll(m.frame);
    send(m, 0x0005 | seamless::kFlagShown);
}

// Handles are collected first because destroy erases from windows_, which would break a loop over
// it. Each menu gets a hidden record before its destroyed record.
void SeamlessDesktop::closeMenus() {
    std::vector<std::int64_t> menus;
    for (const Window& w : windows_) {
        if (w.kind == Kind::Menu) {
            menus.push_back(w.handle);
        }
    }
    for (std::int64_t h : menus) {
        if (Window* w = find(h)) {
            send(*w, seamless::kFlagHidden);
        }
        destroy(h);
    }
}

void SeamlessDesktop::destroy(std::int64_t handle) {
    const auto it = std::find_if(windows_.begin(), windows_.end(),
                                 [handle](const Window& w) { return w.handle == handle; });
    if (it == windows_.end()) {
        return;
    }
    // A copy is kept because the frame and handle are still needed for the repaint and the
    // destroyed record after the erase.
    const Window w = *it;
    windows_.erase(it);
    // Clears the drag so that later pointer moves do not look for a window that is gone.
    if (dragging_ == handle) {
        dragging_ = 0;
    }
    paintAll(w.frame);
    send(w, seamless::kFlagDestroyed);
}

void SeamlessDesktop::closeWindow(Window& w, bool byClient) {
    // A refusing main window keeps itself and all the windows it owns; only a log line is written.
    if (w.kind == Kind::Main && w.refuseClose) {
        out_.log("seamless window " + w.title + " refuses to close");
        return;
    }
    // The handle is saved because destroy erases from windows_, which leaves w dangling. Owned
    // dialogs and menus are destroyed before their owner.
    const std::int64_t handle = w.handle;
    std::vector<std::int64_t> owned;
    for (const Window& o : windows_) {
        if (o.owner == handle) {
            owned.push_back(o.handle);
        }
    }
    for (std::int64_t h : owned) {
        destroy(h);
    }
    destroy(handle);
    (void)byClient;
}

// The window keeps its place in windows_, but topAt and paintWindow skip it, so only its old frame
// needs repainting.
void SeamlessDesktop::minimize(Window& w) {
    const Rect before = w.frame;
    w.minimized = true;
    const Window copy = w;
    paintAll(before);
    send(copy, seamless::kFlagMinimized);
}

void SeamlessDesktop::restore(Window& w) {
    w.minimized = false;
    const Window copy = w;
    // The show record goes before raise, which repaints and then sends the activation.
    send(copy, 0x0004 | seamless::kFlagShown);
    raise(copy.handle);
}

std::optional<TSmlClientMsg> SeamlessDesktop::onClientText(std::string_view text) {
    const std::optional<TSmlClientMsg> msg =
        seamless::DecodeSmlClientMsg(channel::DecodeMessage(text));
    if (!msg) {
        out_.log("a seamless text that is no window command");
        return std::nullopt;
    }
    // Commands for an unknown handle change nothing for activate, close and window menu, but the
    // decoded message is still returned.
    Window* w = find(msg->ServerHandle);
    switch (msg->Command) {
        case seamless::kCmdActivate:
            if (w && w->minimized) {
                restore(*w);
            } else if (w) {
                raise(w->handle);
            }
            break;
        case seamless::kCmdClose:
            if (w) {
                closeWindow(*w, true);
            }
            break;
        case seamless::kCmdWindowMenu:
            if (w) {
                // Param1 carries x in its low 16 bits and y in its high 16 bits, both signed. For
                // example, 0x00C80064 gives x=100 and y=200.
                openMenu(*w, static_cast<std::int16_t>(msg->Param1 & 0xFFFF),
                         static_cast<std::int16_t>(static_cast<std::uint32_t>(msg->Param1) >> 16));
            }
            break;
        case seamless::kCmdWorkArea:
            // The work area takes left and top from Param1 and right and bottom from Param2, each
            // half read as a signed 16-bit value.
            workArea_ = Rect::fromEdges(
                static_cast<std::int16_t>(msg->Param1 & 0xFFFF),
                static_cast<std::int16_t>(static_cast<std::uint32_t>(msg->Param1) >> 16),
                static_cast<std::int16_t>(msg->Param2 & 0xFFFF),
                static_cast<std::int16_t>(static_cast<std::uint32_t>(msg->Param2) >> 16));
            break;
        default:
            break;
    }
    return msg;
}

void SeamlessDesktop::mouse(std::uint16_t flags, int x, int y) {
    // During a drag, each move event repositions the window so that the grab point stays under the
    // pointer, and nothing else is done.
    if ((flags & kPtrMove) != 0 && dragging_ != 0) {
        if (Window* w = find(dragging_)) {
            moveTo(*w, x - grabX_, y - grabY_);
        }
        return;
    }
    const bool left = (flags & kPtrLeft) != 0;
    const bool right = (flags & kPtrRight) != 0;
    if ((left || right) && (flags & kPtrDown) == 0) {
        dragging_ = 0;  // a button went up
        return;
    }
    if (!left && !right) {
        return;
    }
    // A press outside every window only closes the open menu.
    Window* w = topAt(x, y);
    if (!w) {
        closeMenus();
        return;
    }
    if (w->kind == Kind::Menu) {
        const std::int64_t owner = w->owner;
        // Row index from the click. For example, y = top+30 gives 26/24 = 1, which closes the
        // owner; y = top+2 gives -2/24 = 0 because the division truncates toward zero. The owner
        // is saved first because closeMenus erases the menu.
        const int item = (y - w->frame.top - 4) / kMenuItem;
        closeMenus();
        if (Window* main = find(owner)) {
            if (item == 0) {
                openDialog(*main);
            } else if (item == 1) {
                closeWindow(*main, false);
            }
        }
        return;
    }
    closeMenus();
    // Closing the menus changed windows_, so the window under the pointer is looked up again.
    w = topAt(x, y);
    if (!w) {
        return;
    }
    const std::int64_t handle = w->handle;
    // Only a window that is not already on top is raised, and it is then looked up again because
    // raise moved it within windows_.
    if (windows_.back().handle != handle) {
        raise(handle);
        w = find(handle);
    }
    // A right click opens the menu only on a main window; on a dialog it just raises the dialog.
    if (right) {
        if (w->kind == Kind::Main) {
            openMenu(*w, x, y);
        }
        return;
    }
    const Rect f = w->frame;
    // Hits are checked in this order: close box, then minimise (main windows only), then title
    // bar, then buttons. On a dialog the minimise square therefore starts a drag.
    if (closeBox(f).contains(x, y)) {
        closeWindow(*w, false);
    } else if (w->kind == Kind::Main && minimizeBox(f).contains(x, y)) {
        minimize(*w);
    } else if (y < f.top + kTitle) {
        dragging_ = handle;
        grabX_ = x - f.left;
        grabY_ = y - f.top;
    } else if (w->kind == Kind::Main && dialogButton(f).contains(x, y)) {
        openDialog(*w);
    } else if (w->kind == Kind::Dialog && okButton(f).contains(x, y)) {
        destroy(handle);
    }
}

// Text goes to the topmost non-minimised main window, even when a dialog or menu lies above it.
// The first character adds a "*" before the title and sends a title update; later characters only
// repaint.
void SeamlessDesktop::type(char c) {
    for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
        if (it->kind == Kind::Main && !it->minimized) {
            const bool first = it->text.empty();
            it->text.push_back(c);
            if (first) {
                it->title = "*" + it->title;
                send(*it, 0x0001);
            }
            const Rect f = it->frame;
            paintAll(f);
            return;
        }
    }
}

std::string SeamlessDesktop::describe(const TSmlClientMsg& msg) {
    // Both helpers split a parameter into signed 16-bit halves, low and high, to match the packing
    // onClientText reads.
    const auto lo = [](std::int32_t v) { return static_cast<std::int16_t>(v & 0xFFFF); };
    const auto hi = [](std::int32_t v) {
        return static_cast<std::int16_t>(static_cast<std::uint32_t>(v) >> 16);
    };
    // The line is built in a 160-byte buffer; snprintf cuts off anything longer.
    char line[160];
    const auto handle = static_cast<unsigned long long>(msg.ServerHandle);
    switch (msg.Command) {
        case seamless::kCmdActivate:
            std::snprintf(line, sizeof line, "activate handle=0x%llx how=%d minimized=%d", handle,
                          lo(msg.Param1), hi(msg.Param1) != 0 ? 1 : 0);
            break;
        case seamless::kCmdDeactivate:
            std::snprintf(line, sizeof line, "deactivate handle=0x%llx x=%d y=%d", handle,
                          lo(msg.Param1), hi(msg.Param1));
            break;
        case seamless::kCmdClose:
            std::snprintf(line, sizeof line, "close handle=0x%llx", handle);
            break;
        case seamless::kCmdWindowMenu:
            std::snprintf(line, sizeof line, "windowmenu handle=0x%llx x=%d y=%d", handle,
                          lo(msg.Param1), hi(msg.Param1));
            break;
        case seamless::kCmdWorkArea:
            std::snprintf(line, sizeof line,
                          "workarea handle=0x%llx left=%d top=%d right=%d bottom=%d", handle,
                          lo(msg.Param1), hi(msg.Param1), lo(msg.Param2), hi(msg.Param2));
            break;
        default:
            std::snprintf(line, sizeof line, "command=0x%04x handle=0x%llx param1=%d param2=%d",
                          msg.Command, handle, msg.Param1, msg.Param2);
            break;
    }
    return line;
}

}  // namespace zep::sim::rdp
