#pragma once
// The session-event state machine of the session window (funOnSessionStateChanged).
// Every stage of a session reaches it as an event: the remote-desktop control
// reports connecting, connected, disconnected and fatal errors; the remote shell
// reports authentication, logon, shell and application stages, logoff and
// reconnection; the logon watchdog reports a stage that stalled. The machine keeps
// the session's state (FShellStarted, FErrorShown, FLogonCount, the last event, the
// start requests) and tells its view what to show, start, send and close.
//
// The view is the session window (Qt) or the headless runner. Contract:
//  - everything runs on one thread (the UI thread); the view calls back into the
//    machine only from its event loop, never from inside one of the calls below;
//  - boxes and questions are modal: they return when the user has answered, and a
//    headless view answers at once;
//  - timers are one-shot except Speed; when a one-shot timer fires the view calls
//    onTimer with it (Speed ticks are the view's own: it sends the traffic event);
//    starting a running timer restarts it;
//  - closeWindow() must go through the window's close handler, which asks
//    FormClose() whether the window may close now; it may be called more than once
//    and must not destroy the machine while the call is running.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/channel/events.h"
#include "common/session/startqueue.h"
#include "common/session/usertext.h"

namespace zep::session {

// Session event codes: the one list of the session's event numbers.
namespace event = channel::event;

// The disconnect message of a connection that was lost without a reason (the socket
// closed): the backend has already tried to reconnect when it reports it.
inline constexpr char kLostConnectionKey[] = "L_NetworkErr_ErrorMessage";
// The progress text while the backend reconnects (argument: the attempt).
inline constexpr char kReconnectingKey[] = "ZEPReconnecting";

enum class SessionTimer {
    Watchdog,       // TimerLogon: a stage that produced no further event
    Speed,          // tmrSpeed: every 1000 ms the traffic event (the view's own ticks)
    Logoff,         // a remote logoff that the server never completed
    CloseDelay,     // the pause between the logoff request and closing
    ProgressClose,  // the pause between a full progress bar and closing the dialog
};
inline constexpr size_t kSessionTimerCount = 5;

enum class LogCategory { Main, Speed };

class ISessionView {
  public:
    virtual ~ISessionView() = default;

    // Progress dialog. setStepText also logs the shown text in the Speed category.
    virtual void setStepText(const UserText& text) = 0;
    virtual void progress(int32_t from, int32_t step, int32_t limit) = 0;
    virtual void progressTo100() = 0;
    virtual void progressStyle(std::string_view name) = 0;  // "Connect" or "Logon"
    virtual void closeProgress() = 0;

    // ShowZepMessageBox with the launch record: caption "ErrorCap" and the error
    // icon, or caption "sInfoCaption" and the information icon.
    virtual void showErrorBox(const UserText& text) = 0;
    virtual void showInfoBox(const UserText& text) = 0;
    // A Yes/No question box with the information icon; true for Yes.
    virtual bool askQuestion(std::string_view captionKey, std::string_view textKey) = 0;

    // The session window: shown by its display mode, hidden with an empty region,
    // closed (see the contract above).
    virtual void showWindow() = 0;
    virtual void hideWindow() = 0;
    virtual void closeWindow() = 0;

    virtual void startTimer(SessionTimer timer, int32_t ms) = 0;
    virtual void stopTimer(SessionTimer timer) = 0;

    // The input-method window of the session (created on connect).
    virtual void setUpIme() = 0;
    virtual void tearDownIme() = 0;

    // Shell channel.
    virtual void sendStartRequest(const StartRequest& request) = 0;  // shell event 4
    virtual void sendShellEvent(uint16_t eventId) = 0;               // no texts, no params

    virtual void setAppStartCursor() = 0;
    virtual void setDefaultCursor() = 0;

    // The control: its extended disconnect reason, and a local disconnect.
    virtual int32_t extendedDisconnectReason() = 0;
    virtual void disconnect() = 0;

    // The system's text for an error code (AppRunError).
    virtual std::string systemErrorText(int32_t code) = 0;

    virtual void log(LogCategory category, std::string_view line) = 0;
};

// How long the machine waits at each pause. A logoff the user asked for (closing the
// window while the shell runs, the logoff question) that the server never completes
// ends with a local disconnect after logoffTimeoutMs; the disconnect that follows a
// requested logoff closes the window without a message.
//
// Every disconnect is final: the control reconnects by itself before it reports one
// (Reconnecting, then Connecting/Connected again, or ReconnectGaveUp and the
// disconnect). So a disconnect right after the connected event is reported by its
// reason and extended reason like any other (a server's refusal as that refusal), and
// a socket closed without a reason as the lost connection (kLostConnectionKey), instead
// of leaving a window without a session.
struct SessionTiming {
    int32_t logonTimeoutMs = 30000;   // FLogonTimeout (ClientSettings)
    int32_t logoffTimeoutMs = 15000;  // Logoff
    int32_t exitCloseDelayMs = 100;   // CloseDelay
    int32_t appLoadedCloseMs = 100;   // ProgressClose
};

// The language key of a disconnect's message: by the extended reason, or by the
// reason when the extended reason is 0. Empty for reason 2308 (socket closed) with
// extended reason 0, which has no message of its own.
std::string_view disconnectKey(int32_t reason, int32_t extendedReason);

// A disconnect the user caused or expects (reason 2824, or the reason's low byte 1
// or 2), unless another connection replaced this one (extended reason 5): the
// window closes without a message.
bool isSilentDisconnect(int32_t reason, int32_t extendedReason);

// Error box key of an authentication sub-code; empty for 0 and unlisted sub-codes.
std::string_view authErrorKey(int32_t subCode);
// Error box key of a control fatal error.
std::string_view fatalErrorKey(int32_t code);

class SessionStateMachine {
  public:
    explicit SessionStateMachine(ISessionView& view, SessionTiming timing = {});

    SessionStateMachine(const SessionStateMachine&) = delete;
    SessionStateMachine& operator=(const SessionStateMachine&) = delete;

    // The start of the connection, before the controller connects: queues the
    // profile's start request and shows the reading stage.
    void beginConnection(std::string_view appId, std::string_view document);

    // The session-event entry.
    void funOnSessionStateChanged(uint16_t code, int32_t param);

    // A one-shot timer of the view fired.
    void onTimer(SessionTimer timer);

    // Start requests (also from session sharing): sent at once while the shell runs.
    void QueueStartRequest(std::string_view appId, std::string_view document);
    void FlushStartRequests(bool first);

    // The window's close handler: false while the remote shell runs, after asking
    // the server to log the session off and hiding the window.
    bool FormClose();

    // Requests from outside the session: WM_CLOSE (and the progress dialog's cancel),
    // private message 0x1851 (log off), private message 0x1852 (disconnect).
    void onCloseRequest();
    // The progress dialog's cancel: before the remote shell runs it stops the
    // connection attempt and closes at once (nothing remote to ask about); later it is
    // the close request.
    void onCancel();
    void onLogoffRequest();
    void onDisconnectRequest();
    // The same without the question (the debug messages "WM_MSG_LOGOFF_DEBUG" and
    // "WM_MSG_DISCONNECT_DEBUG"): ask the server to log off and hide; disconnect the
    // control and close.
    void logOff();
    void disconnectAndClose();

    bool shellStarted() const { return shellStarted_; }
    bool errorShown() const { return errorShown_; }
    int32_t logonCount() const { return logonCount_; }
    uint16_t lastEvent() const { return lastEvent_; }
    int32_t serverSessionNumber() const { return serverSessionNumber_; }
    const StartQueue& startRequests() const { return startRequests_; }
    const SessionTiming& timing() const { return timing_; }

  private:
    bool handleEvent(uint16_t code, int32_t param);  // false: do not store the event
    bool onAuthStep(int32_t subCode);                // the same
    void onWatchdog(int32_t lastEvent);
    void onDisconnected(int32_t reason);
    void onReconnecting(int32_t attempt);
    // The one message that ends the session: every box of the machine is followed by
    // closing, so once one was shown the later events of the same end (the disconnect
    // after a fatal error, say) show none.
    void showEndBox(const UserText& text, bool error);
    void restartWatchdog();
    void startTimer(SessionTimer timer, int32_t ms);
    void close();

    ISessionView& view_;
    SessionTiming timing_;
    StartQueue startRequests_;
    bool shellStarted_ = false;
    bool errorShown_ = false;
    int32_t logonCount_ = 0;
    uint16_t lastEvent_ = 0;
    int32_t serverSessionNumber_ = 0;
    // The user asked for the session to end: its disconnect is expected.
    bool logoffRequested_ = false;
    // The backend is reconnecting a lost connection.
    bool reconnecting_ = false;
    bool endShown_ = false;
};

}  // namespace zep::session
