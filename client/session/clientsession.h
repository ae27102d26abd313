#pragma once
// One session of the session client, the same for the window and the headless runner:
// it runs the start-up steps (startup.h), then holds the remote-desktop control with
// its controller, the session-event state machine, the channel handlers and the
// traffic meter. It is the view of the state machine and
// the host of the channel handlers; what the user sees goes to its front end.
//
// Threads: UI thread only. The control delivers its events there; the traffic meter
// counts on the control's worker and starts its sampling timer through a queued call.

#include <QObject>
#include <QTimer>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/session/UnitRdpClient.h"
#include "client/session/frontend.h"
#include "client/session/startup.h"
#include "client/session/tokenquestion.h"
#include "common/channel/dispatch.h"
#include "common/lang/LanguageStyle.h"
#include "common/profile/zepfile.h"
#include "common/session/connectplan.h"
#include "common/session/events.h"
#include "common/session/modalgate.h"
#include "common/session/overrides.h"
#include "common/traffic/netspd.h"
#include "platform/ipc/sharedblock.h"
#include "platform/token/token.h"

namespace zep::client {

struct SessionOptions {
    bool headless = false;
    // Headless: a server certificate not seen before is accepted (and recorded).
    bool acceptNewCertificate = false;
    // Headless: a launch from outside the user's farms runs with the devices it asks
    // for; without it such a launch is refused.
    bool trustLaunch = false;
    // Start the agent when it is not running, register the file types.
    bool desktopIntegration = true;
};

class ClientSession final : public QObject,
                            public session::ISessionView,
                            public channel::IChannelHost,
                            public channel::IShellHost {
    Q_OBJECT
  public:
    ClientSession(ISessionFrontEnd& frontEnd, SessionOptions options, QObject* parent = nullptr);
    ~ClientSession() override;

    // tmrStartTimer: resolves the command line and starts the connection. Returns
    // false when the session ended before connecting (a box was shown and the window
    // asked to close).
    bool start(const std::vector<std::string>& args);

    // The window's close handler (FormClose): false while the remote shell runs.
    bool FormClose();
    // FormDestroy: frees everything in its order; the control disconnects.
    void FormDestroy();

    // Requests from the user and other processes.
    void onCloseRequest();                    // WM_CLOSE
    void onCancel();                          // the progress dialog's cancel
    void onLogoffRequest();                   // 0x1851
    void onDisconnectRequest();               // 0x1852
    void onStartText(std::string_view text);  // 0x1850
    void onDebugStart();                      // 0x1856
    // 0x1853 (show the session window) and 0x1854 (show it on the whole work area: the
    // window takes the work area, its visible region all of it).
    void onShowRequest(bool wholeWorkArea);
    // The debug messages "WM_MSG_LOGOFF_DEBUG" (log off and hide, no question) and
    // "WM_MSG_DISCONNECT_DEBUG" (disconnect and close).
    void logOffDebug();
    void disconnectDebug();
    // A signal asked the session to end as a close would, without question.
    void closeWithoutQuestion();
    // The desktop session ends (the session manager's commit request): disconnect at
    // once and close, whatever box is open.
    void endOfDesktopSession();

    // The process's exit status once the window closed: 0 after a normal end, 1 after
    // an error or a message.
    int exitCode() const { return exitCode_; }
    bool closing() const { return closeRequested_; }

    const profile::TZEPFile& record() const { return record_; }
    const lang::ClientLanguage& language() const { return *language_; }
    std::string text(std::string_view key) const;
    session::SessionStateMachine* machine() { return machine_.get(); }

    // session::ISessionView
    void setStepText(const session::UserText& text) override;
    void progress(int32_t from, int32_t step, int32_t limit) override;
    void progressTo100() override;
    void progressStyle(std::string_view name) override;
    void closeProgress() override;
    void showErrorBox(const session::UserText& text) override;
    void showInfoBox(const session::UserText& text) override;
    bool askQuestion(std::string_view captionKey, std::string_view textKey) override;
    void showWindow() override;
    void hideWindow() override;
    void closeWindow() override;
    void startTimer(session::SessionTimer timer, int32_t ms) override;
    void stopTimer(session::SessionTimer timer) override;
    void setUpIme() override;
    void tearDownIme() override;
    void sendStartRequest(const session::StartRequest& request) override;
    void sendShellEvent(uint16_t eventId) override;
    void setAppStartCursor() override;
    void setDefaultCursor() override;
    int32_t extendedDisconnectReason() override;
    void disconnect() override;
    std::string systemErrorText(int32_t code) override;
    void log(session::LogCategory category, std::string_view line) override;

    // channel::IChannelHost
    void OnChannelSendData(std::string_view channel, std::string_view data) override;
    void postSessionEvent(std::uint16_t code, std::int32_t param1, std::int32_t param2) override;
    std::uint32_t canvasHandle() const override { return canvasHandle_; }
    void setCanvasHandle(std::uint32_t handle) { canvasHandle_ = handle; }

    // channel::IShellHost
    bool seamlessMode() const override;
    // The front end shows seamless windows (else mode 3 runs as mode 1).
    bool seamlessSupported();
    std::optional<channel::NotificationArea> notificationArea() const override;
    geometry::Rect workArea() const override;
    void positionImeWindow(const channel::PackedRect& caret) override;

  private:
    // A start-up step's end: true to go on; otherwise its box is shown (or the start
    // ends quietly) and the window closes.
    bool goOn(StartupResult result);
    // A launch from outside the user's farms: false when it is refused (headless
    // without --trust-launch); otherwise its devices stay only with the user's consent.
    bool settleTrust(SessionStartup& startup);
    bool startConnection(const session::ConnectPlan& plan);

    void box(BoxRequest request);
    void plainErrorBox(const std::string& key, const std::string& literal);
    // A box with its texts from the language (icon: 0 information, 2 error).
    BoxRequest boxOf(std::string key, std::string shown, std::string_view captionKey, int icon,
                     bool withRecord) const;
    void endStartup();
    void sessionEvent(std::uint16_t code, std::int32_t param);
    void onTimerFired(session::SessionTimer timer);
    // A request of the user or another process while a box is open: true when it was
    // put off until the box closes.
    bool deferredWhileBoxOpen(void (ClientSession::*request)());
    void showWindowRequested();
    void showOnWorkArea();
    void speedTick();
    session::Rect windowRect() const;

    ISessionFrontEnd& front_;
    SessionOptions options_;
    // The start-up while it reads the profile (its web-launch fetch may be cancelled).
    SessionStartup* fetching_ = nullptr;
    std::unique_ptr<lang::ClientLanguage> language_;
    platform::ipc::SharedBlock clientMap_;
    profile::TZEPFile record_;
    session::ClientSettings settings_;
    std::vector<platform::Drive> sessionDrives_;
    int codePage_ = 1252;
    session::WindowGeometry geometry_;

    std::unique_ptr<session::SessionStateMachine> machine_;
    std::unique_ptr<platform::rdp::IRdpControl> control_;
    std::unique_ptr<TRdpClient> rdpClient_;
    std::unique_ptr<channel::ChannelHandlers> handlers_;
    std::unique_ptr<traffic::TCltNetSpd> netSpd_;
    int countedSocket_ = -1;

    // Sign-in with a token (Auth_Type 2): its removal (or a new insertion) during the
    // session asks the disconnect question, once per process.
    void watchToken();
    std::unique_ptr<platform::TokenPresenceWatch> tokenWatch_;
    std::unique_ptr<TokenChangeQuestion> tokenQuestion_;
    QTimer* tokenTimer_ = nullptr;

    std::array<QTimer*, session::kSessionTimerCount> timers_{};
    QTimer* speed_ = nullptr;     // tmrSpeed: event 4100 every second
    QTimer* sampling_ = nullptr;  // the traffic meter's one-second samples

    // Boxes and questions are modal: the control's events, the timers and the
    // requests of other processes that arrive while one is open wait for it to close.
    session::ModalGate gate_;

    std::uint32_t canvasHandle_ = 0;
    bool closeRequested_ = false;
    int exitCode_ = 0;
    bool destroyed_ = false;
};

}  // namespace zep::client
