#pragma once
// TMsgShell: the session client's handler of the shell-event family ("Wi4H" on
// "CSML"). The start requests it sends as event 4 wait in the session's StartQueue
// (common/session/startqueue.h).
//
// Texts: records carry single-byte texts in the session's ANSI code page. The Send*
// helpers that take texts from inside the program take UTF-8 and convert here (cut to
// 255 bytes without splitting a double-byte character); SendShellEvent and
// SendShellText take texts that are already in the peer's bytes (the input-method window
// converts its text itself, with its own rules). Texts received from the server are
// decoded from that code page where they are shown or logged.
//
// Threads: UI thread only, like every channel handler.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/channel/msgbase.h"
#include "common/channel/shell.h"
#include "common/geometry/rect.h"

namespace zep::channel {

struct ScreenPoint {
    int x = 0;
    int y = 0;
    bool operator==(const ScreenPoint&) const = default;
};

// The screen edge the panel (taskbar) sits on, numbered as the Windows shell does.
enum class TaskbarEdge { Left = 0, Top = 1, Right = 2, Bottom = 3 };

// Where the local notification area is: the edge of its panel and the top-left corner
// of the area itself (the tray icon's geometry, or the panel's tray part when known).
struct NotificationArea {
    TaskbarEdge edge = TaskbarEdge::Bottom;
    ScreenPoint topLeft;
};

// The anchor point the server places its notification pop-ups at: left edge (10, top);
// top edge (left - 100, 10); right edge (left - 100, top); bottom edge
// (left - 100, top - 5).
ScreenPoint AnchorFromNotificationArea(const NotificationArea& area);

// The anchor when the desktop does not tell where its notification area is (no tray,
// or a tray that does not report its geometry): as if the area began at the work
// area's bottom-right corner of a bottom panel, (right - 100, bottom - 5).
ScreenPoint FallbackAnchor(const geometry::Rect& workArea);

// What the session window provides to the shell handler.
class IShellHost {
  public:
    virtual ~IShellHost() = default;
    // The profile's [Session] Screen_FULL is 3.
    virtual bool seamlessMode() const = 0;
    // The notification area, or nullopt when it cannot be found (FallbackAnchor is used).
    virtual std::optional<NotificationArea> notificationArea() const = 0;
    // The local work area (QScreen::availableGeometry of the session's screen).
    virtual geometry::Rect workArea() const = 0;
    // Moves the input-method window to the server's caret rectangle (x1, y1, x2, y2);
    // does nothing when the window does not exist.
    virtual void positionImeWindow(const PackedRect& caret) = 0;
};

class TMsgShell : public TMsgBase {
  public:
    // Both hosts must outlive the handler. ansiCodePage: the session's ANSI code page
    // (common/codepage numbering).
    TMsgShell(IChannelHost& channelHost, IShellHost& shellHost, int ansiCodePage);

    // Encodes and sends one client record (texts in the peer's bytes, cut to 255).
    // 0 when sent (or dropped by the host outside a connection), -2 when an exception
    // occurred; it is logged and the event lost. Traced under the "Shell" category.
    int SendShellEvent(const TShellClientMsg& msg);
    // A record with Text1 = text (peer bytes) and the event id, everything else 0.
    int SendShellText(std::string_view text, std::uint16_t eventId);

    // One server text: decoded; exactly 269 bytes go to ProcessShellMsg, every other
    // length is dropped without a word.
    void OnRecvbuffer(std::string_view text) override;
    // 0x0801 answered in seamless mode (event 2 then 1024), 0x1003 to the input-method
    // window, 0x9000 traced, everything else a session event.
    void ProcessShellMsg(const TShellServerMsg& msg);

    // Event 4: start the application (UTF-8 id and document), Param1 0 or 1 (re-sent
    // after a reconnection).
    int SendStartApp(std::string_view appId, std::string_view document, std::int32_t param1);
    // Window message 0x1850: event 4 with this UTF-8 text as Text1.
    int SendStartText(std::string_view text);
    // Window message 0x1856: event 4 with Text1 "APP_DEBUG01".
    int SendDebugStart();
    // Event 8: log the session off.
    int SendLogoff();
    // Event 0x8000: the session was reconnected.
    int SendReconnected();
    // Event 4100 from the speed timer: bytes sent and received in the last second.
    int SendTraffic(std::uint32_t sentLastSecond, std::uint32_t receivedLastSecond);

    int ansiCodePage() const { return ansiCodePage_; }
    // UTF-8 to the session's code page, cut to the 255 bytes a text field holds.
    std::string toPeerText(std::string_view utf8) const;

  private:
    void answerDesktopQuery();

    IShellHost& shellHost_;
    const int ansiCodePage_;
};

}  // namespace zep::channel
