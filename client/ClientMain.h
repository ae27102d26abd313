#pragma once
// TfrmClientForm: the session window. It hosts the remote picture, the progress
// dialog and the message boxes, and takes the messages other processes send to the
// session (through its endpoint). What happens in the session is decided by the
// ClientSession it owns; the window only shows it. The window is the session view and
// the picture sink; the channel families' sinks are its parts from client/channels/.
//
// UI thread only.

#include <QWidget>
#include <memory>

#include "client/channels/clipboard.h"
#include "client/channels/ime.h"
#include "client/channels/seamless.h"
#include "client/forms/formkit.h"
#include "client/session/clientsession.h"
#include "client/session/frontend.h"

namespace zep::platform::ipc {
class Endpoint;
}

namespace zep::client {

namespace forms {
class RdpView;
class TfrmStepInfo;
}  // namespace forms

class TfrmClientForm final : public QWidget, public ISessionFrontEnd, public IPictureSink {
    Q_OBJECT
  public:
    TfrmClientForm();
    ~TfrmClientForm() override;

    // tmrStartTimer: starts the session with the command line's arguments.
    void tmrStartTimer(const std::vector<std::string>& args);

    ClientSession& session() { return *session_; }
    int exitCode() const { return session_->exitCode(); }

    // ISessionFrontEnd
    void setCaption(const std::string& caption) override;
    void createProgress(const std::string& caption) override;
    void setStepText(const std::string& text) override;
    void progress(int from, int step, int limit) override;
    void progressTo100() override;
    void progressStyle(std::string_view name) override;
    void closeProgress() override;
    void showBox(const BoxRequest& box) override;
    bool askQuestion(const BoxRequest& question) override;
    bool acceptCertificate(const platform::rdp::CertificateQuestion& question) override;
    bool askLaunchConsent(const std::string& server,
                          const std::vector<std::string>& devices) override;
    void placeWindow(const session::WindowGeometry& geometry) override;
    void showWindow(const session::Region& region) override;
    void hideWindow() override;
    void closeWindow() override;
    void setAppStartCursor() override;
    void setDefaultCursor() override;
    session::Rect workArea() const override;
    std::optional<channel::NotificationArea> notificationArea() const override;
    void sessionSize(const session::WindowGeometry& geometry, int& width, int& height,
                     int& scalePercent) const override;
    void reportSessionEvent(std::uint16_t, std::int32_t) override {}
    void reportChannelMessage(std::string_view, bool, std::string_view) override {}
    IPictureSink& picture() override { return *this; }
    IClipboardSink& clipboard() override { return clipboard_; }
    IImeSink& ime() override { return ime_; }
    seamless::ISmlHost* seamlessHost() override { return seamless_.get(); }
    void seamlessHandler(seamless::TMsgSml* handler) override;

    // IPictureSink
    void attachControl(platform::rdp::IRdpControl& control) override;
    void detachControl() override;
    void onPaint(const std::vector<geometry::Rect>& dirty) override;
    void onDesktopResize(int width, int height) override;
    void onPointer(const platform::rdp::PointerShape* shape) override;

  Q_SIGNALS:
    // The window has closed: the program ends.
    void closed();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

  private:
    void keepFrameInWorkArea();

    void openEndpoint();
    // Message 0x1855: the diagnostic window.
    void showDiagnostics();
    forms::FormContext context() const;

    std::unique_ptr<ClientSession> session_;
    std::unique_ptr<forms::FormContext> context_;
    forms::RdpView* view_ = nullptr;
    QWidget* pnl1 = nullptr;  // shown while the window is hidden
    forms::TfrmStepInfo* stepInfo_ = nullptr;
    std::unique_ptr<platform::ipc::Endpoint> endpoint_;
    bool closeRequested_ = false;
    bool overrideCursor_ = false;
    bool closedEmitted_ = false;
    session::WindowGeometry placed_;
    bool fitting_ = false;
    QWidget* diagnostics_ = nullptr;
    channels::ClipboardChannel clipboard_;
    channels::ImeChannel ime_;
    std::unique_ptr<channels::SeamlessWindows> seamless_;
    seamless::TMsgSml* sml_ = nullptr;
};

// Runs the windowed session client: the exit status.
int runClientWindow(int argc, char** argv, const std::vector<std::string>& args);

}  // namespace zep::client
