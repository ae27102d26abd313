#pragma once
// What a session shows to its user: the session window with its progress dialog and
// message boxes, or the headless runner that prints every event as a JSON line. The
// session (clientsession.h) decides; the front end shows. The front end is the session
// view plus one sink per thing the session feeds it (picture, clipboard, input method);
// the window's sinks for the channel families live in client/channels/.
//
// Threads: UI thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/channel/msgshell.h"
#include "common/seamless/msgsml.h"
#include "common/session/geometry.h"
#include "platform/rdp/rdpcontrol.h"

namespace zep::client {

// A message box (ShowZepMessageBox, or a plain box before the profile is known).
struct BoxRequest {
    std::string key;   // language key of the text; empty when the text is literal
    std::string text;  // the shown text
    std::string captionKey;
    std::string caption;      // the shown caption
    int icon = 2;             // 0 information, 2 error, 3 none
    bool withRecord = false;  // details carry the launch record
};

// The session picture: the window shows the control's picture and forwards the user's
// input to it; a headless front end ignores it.
class IPictureSink {
  public:
    virtual ~IPictureSink() = default;

    // The control exists (from before the connection until the session's end).
    virtual void attachControl(platform::rdp::IRdpControl& control) = 0;
    virtual void detachControl() = 0;
    virtual void onPaint(const std::vector<geometry::Rect>& dirty) = 0;
    virtual void onDesktopResize(int width, int height) = 0;
    virtual void onPointer(const platform::rdp::PointerShape* shape) = 0;
};

// The shared clipboard: the desktop's clipboard goes to the control, the server's comes
// back (only when the session redirects the clipboard).
class IClipboardSink {
  public:
    virtual ~IClipboardSink() = default;

    virtual void attachControl(platform::rdp::IRdpControl& control) = 0;
    virtual void detachControl() = 0;
    virtual void onRemoteClipboard(const platform::rdp::ClipboardContent& content) = 0;
};

// The input method: the shell channel asks for it and tells where the server's caret is.
class IImeSink {
  public:
    virtual ~IImeSink() = default;

    virtual void setUpIme() = 0;
    virtual void tearDownIme() = 0;
    virtual void positionImeWindow(const channel::PackedRect& caret) = 0;
};

// The session view: the progress dialog, the boxes, the session window and the desktop
// it stands on. Each channel family that shows something has its own small sink,
// handed out here and used by the session alone; the seamless windows and the
// notification-area icons get theirs (seamless(), tray()) when those families come.
class ISessionFrontEnd {
  public:
    virtual ~ISessionFrontEnd() = default;

    // The window's caption, once the profile is read.
    virtual void setCaption(const std::string& caption) = 0;
    // Progress dialog: made once the profile is read (caption as the window's), shown
    // by progressStyle().
    virtual void createProgress(const std::string& caption) = 0;
    virtual void setStepText(const std::string& text) = 0;
    virtual void progress(int from, int step, int limit) = 0;
    virtual void progressTo100() = 0;
    virtual void progressStyle(std::string_view name) = 0;
    virtual void closeProgress() = 0;

    // Modal; a headless front end answers at once.
    virtual void showBox(const BoxRequest& box) = 0;
    virtual bool askQuestion(const BoxRequest& question) = 0;
    // A server certificate not seen before or changed: true accepts it.
    virtual bool acceptCertificate(const platform::rdp::CertificateQuestion& question) = 0;
    // A launch from outside the user's farms asks for devices of this computer (the
    // texts, one per device): true only when the user grants them; the default is No.
    virtual bool askLaunchConsent(const std::string& server,
                                  const std::vector<std::string>& devices) = 0;

    // The session window by its display mode (shown with its region, hidden with an
    // empty one) and its end: closeWindow() goes through the window's close handler,
    // which asks the session's FormClose().
    virtual void placeWindow(const session::WindowGeometry& geometry) = 0;
    virtual void showWindow(const session::Region& region) = 0;
    virtual void hideWindow() = 0;
    virtual void closeWindow() = 0;

    virtual void setAppStartCursor() = 0;
    virtual void setDefaultCursor() = 0;

    // The desktop.
    virtual session::Rect workArea() const = 0;
    virtual std::optional<channel::NotificationArea> notificationArea() const = 0;
    // The session size in device pixels for a window of this geometry, and the scale
    // factor (percent) the server is told.
    virtual void sessionSize(const session::WindowGeometry& geometry, int& width, int& height,
                             int& scalePercent) const = 0;

    // Reports (the headless runner prints them; the window ignores them).
    virtual void reportSessionEvent(std::uint16_t code, std::int32_t param) = 0;
    virtual void reportChannelMessage(std::string_view channel, bool outgoing,
                                      std::string_view data) = 0;

    // Seamless mode: the canvas and taskbar-button windows (nullptr where the front end
    // has none: the session then runs mode 3 on the whole work area). The handler is
    // given once installed and taken back (nullptr) before it goes.
    virtual seamless::ISmlHost* seamlessHost() { return nullptr; }
    virtual void seamlessHandler(seamless::TMsgSml* handler) { (void)handler; }

    // The sinks, alive as long as the front end.
    virtual IPictureSink& picture() = 0;
    virtual IClipboardSink& clipboard() = 0;
    virtual IImeSink& ime() = 0;
};

}  // namespace zep::client
