#pragma once
// TMsgSml: the session client's handler of the seamless-window family ("P+4D" on
// "CSML"), present only in seamless sessions. It keeps the list of the remote windows,
// cuts the canvas to their union, gives each remote top-level window a taskbar-button
// window, and turns what happens to those buttons into window commands.
//
// The windows themselves are the session window's (ISmlHost); this class decides what
// they do. Threads: UI thread only, like every channel handler.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/channel/msgbase.h"
#include "common/codepage/sessiontext.h"
#include "common/geometry/rect.h"
#include "common/geometry/region.h"
#include "common/seamless/smlrecord.h"
#include "common/seamless/windowlist.h"

namespace zep::seamless {

struct BarWindowInfo {
    std::int64_t ServerHandle = 0;
    std::string Title;  // UTF-8, converted
    std::string Icon;   // the received .ico image; empty for the badge alone
};

// The session window's side of seamless mode. Taskbar-button windows are named by the
// non-zero 32-bit ids the host hands out.
class ISmlHost {
  public:
    virtual ~ISmlHost() = default;
    // Makes the taskbar-button window (WM class "TZep" + ServerHandle, the title, the
    // composite icon); 0 when it could not be made.
    virtual std::uint32_t createBarWindow(const BarWindowInfo& info) = 0;
    virtual void destroyBarWindow(std::uint32_t bar) = 0;
    // False once the window was closed or destroyed.
    virtual bool barWindowExists(std::uint32_t bar) const = 0;
    virtual void setBarTitle(std::uint32_t bar, const std::string& title) = 0;
    virtual void setBarVisible(std::uint32_t bar, bool visible) = 0;
    virtual bool isBarActive(std::uint32_t bar) const = 0;
    // Hands the focus to the window below the button window in the local stacking order.
    virtual void activateWindowBelow(std::uint32_t bar) = 0;
    virtual void bringCanvasToFront() = 0;
    // The canvas's new visible area; windows is the number of known remote windows
    // (the canvas may stay unmapped while there are none).
    virtual void setCanvasRegion(const geometry::Region& region, int windows) = 0;
    // Root-window device pixels.
    virtual geometry::Rect screenRect() const = 0;
};

// What happened to a taskbar-button window (DummyWindowCallbackProc's messages).
enum class BarEvent {
    Activate,      // word: low 16 bits 1 or 2, high 16 bits non-zero when minimized
    Deactivate,    // point: the cursor
    Close,         // the user asked to close it
    Destroyed,     // trace only
    EndSession,    // clears the whole list
    WindowMenu,    // the window menu was asked for; point: the cursor
    ExitMenuLoop,  // point: the cursor
};

class TMsgSml : public channel::TMsgBase {
  public:
    TMsgSml(channel::IChannelHost& channelHost, ISmlHost& smlHost, codepage::SessionText text);
    ~TMsgSml() override;

    void OnRecvbuffer(std::string_view text) override;

    // One update record (the decoded bytes); what OnRecvbuffer does after decoding.
    void ProcessRecord(std::string_view bytes);

    // DummyWindowCallbackProc: an event of one taskbar-button window.
    void DummyWindowCallbackProc(std::uint32_t bar, BarEvent event, std::int32_t word = 0,
                                 int x = 0, int y = 0);
    // The local work area changed: every taskbar-button window reports it (0x0400).
    void WorkAreaChanged(const geometry::Rect& workArea);

    // Recomputes the canvas region.
    void DoClip();

    const TClientSMLWindowList& List() const { return list_; }
    const geometry::Rect& WorkArea() const { return workArea_; }
    const geometry::Region& CanvasRegion() const { return canvasRegion_; }
    bool FirstClip() const { return firstClip_; }

  private:
    void processFlags(const TSmlServerMsg& msg, const std::string& region);
    void storeGeometry(int index, const TSmlServerMsg& msg, const std::string& region);
    void processBarWindow(TSmlWindowItem& item, const TSmlServerMsg& msg);
    bool barAlive(const TSmlWindowItem& item) const;
    void sendCommand(std::uint32_t bar, TSmlClientMsg msg);
    void trace(std::string_view line) const;
    void traceRect(const TSmlServerMsg& msg) const;

    ISmlHost& smlHost_;
    codepage::SessionText text_;
    TClientSMLWindowList list_;
    geometry::Rect workArea_;
    geometry::Region canvasRegion_;
    bool firstClip_ = true;
};

}  // namespace zep::seamless
