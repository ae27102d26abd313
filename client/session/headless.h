#pragma once
// The headless front end: a session without a window, for scripts and tests. Every
// session event, every channel message and every box it would have shown is printed
// as one JSON object per line on the given stream:
//   {"event": 32771, "param": 0}
//   {"channel": "CSML", "dir": "out", "tag": "Wi4H", "bytes": 704}
//   {"box": "ErrReadZEP", "caption": "ErrorCap", "text": "..."}
// ("box" is null for a text without a language key). Questions are answered yes; a
// server certificate not seen before is accepted only when the session options say
// so, a changed one never. There is no picture, clipboard or input method to feed: the
// runner is its own sinks and drops what they get.

#include <functional>
#include <ostream>

#include "client/session/frontend.h"

namespace zep::client {

class HeadlessFrontEnd final : public ISessionFrontEnd,
                               public IPictureSink,
                               public IClipboardSink,
                               public IImeSink {
  public:
    // close: asked when the session wants to end (the window's close would run);
    // it is called from the event loop, never from inside a session call.
    HeadlessFrontEnd(std::ostream& out, std::function<void()> close);

    void setCaption(const std::string&) override {}
    void createProgress(const std::string&) override {}
    void setStepText(const std::string& text) override;
    void progress(int, int, int) override {}
    void progressTo100() override {}
    void progressStyle(std::string_view) override {}
    void closeProgress() override {}
    void showBox(const BoxRequest& box) override;
    bool askQuestion(const BoxRequest& question) override;
    bool acceptCertificate(const platform::rdp::CertificateQuestion&) override { return false; }
    // Nobody to ask: an untrusted launch runs only with --trust-launch (SessionOptions).
    bool askLaunchConsent(const std::string&, const std::vector<std::string>&) override {
        return false;
    }
    void placeWindow(const session::WindowGeometry&) override {}
    void showWindow(const session::Region&) override;
    void hideWindow() override {}
    void closeWindow() override;
    void setAppStartCursor() override {}
    void setDefaultCursor() override {}
    session::Rect workArea() const override;
    std::optional<channel::NotificationArea> notificationArea() const override {
        return std::nullopt;
    }
    void sessionSize(const session::WindowGeometry& geometry, int& width, int& height,
                     int& scalePercent) const override;
    void reportSessionEvent(std::uint16_t code, std::int32_t param) override;
    void reportChannelMessage(std::string_view channel, bool outgoing,
                              std::string_view data) override;
    IPictureSink& picture() override { return *this; }
    IClipboardSink& clipboard() override { return *this; }
    IImeSink& ime() override { return *this; }

    // IPictureSink and IClipboardSink
    void attachControl(platform::rdp::IRdpControl&) override {}
    void detachControl() override {}
    void onPaint(const std::vector<geometry::Rect>&) override {}
    void onDesktopResize(int, int) override {}
    void onPointer(const platform::rdp::PointerShape*) override {}
    void onRemoteClipboard(const platform::rdp::ClipboardContent&) override {}
    // IImeSink
    void setUpIme() override {}
    void tearDownIme() override {}
    void positionImeWindow(const channel::PackedRect&) override {}

  private:
    void line(const std::string& json);

    std::ostream& out_;
    std::function<void()> close_;
    bool closing_ = false;
};

// Runs a headless session to its end: the exit status (0 after a normal logoff).
// Options: --json (the default output), --accept-new-certificate, --trust-launch (a
// launch from outside the user's farms gets the devices it asks for, as the user's
// consent would give them; without it such a launch is refused with the box
// "UntrustedLaunch" and the exit status 1).
int runHeadless(int argc, char** argv, const std::vector<std::string>& sessionArgs,
                bool acceptNewCertificate, bool trustLaunch = false);

}  // namespace zep::client
