#pragma once
// The seamless desktop of the simulated farm server: the windows of the started
// applications as a seamless shell reports them to the session client, and the
// client's window commands acted on.
//
// Each application has a main window (with a taskbar button), a dialog it opens from
// its "Dialog" button or its menu (an owned window with a cut-corner shape, no button)
// and a popup menu (style 0x94800000) on a right click or on the client's window-menu
// command. Windows are moved by dragging their title bars, minimised with the "_"
// box, closed with the "x" box. Every change goes to the client as a window update
// (create, move, activate, minimise, show, hide, destroy, title, icon) and to the
// framebuffer.
//
// Pure logic over the framebuffer: the connection feeds it input and client texts and
// sends what it asks through SeamlessOutput. Not thread-safe: one per connection.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/geometry/rect.h"
#include "common/seamless/smlrecord.h"
#include "sim/rdpserver/framebuffer.h"

namespace zep::sim::rdp {

class SeamlessOutput {
  public:
    virtual ~SeamlessOutput() = default;
    // One window update as channel text for "CSML".
    virtual void sendSeamlessText(const std::string& text) = 0;
    virtual void repaint(const Rect& area) = 0;
    virtual void log(const std::string& line) = 0;
};

struct SeamlessApp {
    std::string id;
    std::string name;  // UTF-8; titles go out in the session's code page
    std::string icon;  // .ico bytes, may be empty
    bool refuseClose = false;
};

class SeamlessDesktop {
  public:
    enum class Kind { Main, Dialog, Menu };
    struct Window {
        std::int64_t handle = 0;
        Kind kind = Kind::Main;
        std::int64_t owner = 0;  // dialogs and menus: the main window
        std::string appId;
        std::string title;  // UTF-8
        std::string text;   // typed into a main window
        Rect frame;
        bool minimized = false;
        bool refuseClose = false;
        std::string icon;
    };

    // codePage: the session's (the farm's) code page for titles.
    SeamlessDesktop(Framebuffer& fb, SeamlessOutput& out, int codePage);

    // An application starts: its main window appears, shown and active.
    void openApp(const SeamlessApp& app, const std::string& document);
    // One "P+4D" text from the client; returns the decoded command (nullopt: not one).
    std::optional<seamless::TSmlClientMsg> onClientText(std::string_view text);
    // Pointer input in desktop pixels (RDP pointer flags).
    void mouse(std::uint16_t flags, int x, int y);
    // A typed character goes to the active main window.
    void type(char c);

    const std::vector<Window>& windows() const { return windows_; }  // bottom to top
    const Rect& workArea() const { return workArea_; }

    // The shell log's line for a command: "<name> handle=0x.. <parameters>".
    static std::string describe(const seamless::TSmlClientMsg& msg);
    // The shape of a dialog of this size, relative to its corner (cut corners).
    static std::vector<Rect> dialogShape(int width, int height);

  private:
    Window* find(std::int64_t handle);
    Window* topAt(int x, int y);
    void send(const Window& w, std::uint16_t flags);
    void paintAll(const Rect& dirty);
    void paintWindow(const Window& w);
    void raise(std::int64_t handle, bool notify = true);
    void moveTo(Window& w, int left, int top);
    void openDialog(Window& main);
    void openMenu(Window& main, int x, int y);
    void closeMenus();
    void destroy(std::int64_t handle);
    void closeWindow(Window& w, bool byClient);
    void minimize(Window& w);
    void restore(Window& w);

    Framebuffer& fb_;
    SeamlessOutput& out_;
    int codePage_;
    std::vector<Window> windows_;
    std::int64_t nextHandle_ = 0x000A0010;
    Rect workArea_;
    // A title-bar drag: the window and the grab point inside it.
    std::int64_t dragging_ = 0;
    int grabX_ = 0;
    int grabY_ = 0;
};

}  // namespace zep::sim::rdp
