/*
 * Drives the connection window from the remote-desktop control's events. funOnSessionStateChanged
 * stops the watchdog, lets handleEvent update progress texts, boxes and timers through
 * ISessionView, and remembers the last accepted event for the watchdog to report. Flags shared
 * across calls record whether the shell runs, a reconnection is under way, the user asked to
 * leave, an error was shown and an end box was shown, so at most one end box appears per machine.
 * Timers started through the view come back through onTimer, and every end path reaches close(),
 * which may run more than once.
 */
#include "common/session/events.h"

namespace zep::session {

namespace {

constexpr int32_t kSpeedIntervalMs = 1000;
constexpr char kInfoCaption[] = "sInfoCaption";

UserText key(std::string_view k) {
    return UserText::ofKey(k);
}

}  // namespace

// The view is held by reference and must outlive the machine.
SessionStateMachine::SessionStateMachine(ISessionView& view, SessionTiming timing)
    : view_(view), timing_(timing) {}

// The request is queued while shellStarted_ still holds its old value, so a shell that is already
// running receives it at once, before the flag is reset.
void SessionStateMachine::beginConnection(std::string_view appId, std::string_view document) {
    QueueStartRequest(appId, document);
    view_.setStepText(key("ZEPReading"));
    view_.progressStyle("Connect");
    view_.progress(10, 5, 10);
    shellStarted_ = false;
}

// The watchdog stops on every event, and only some cases restart it. A false return from
// handleEvent, as for a disconnect or a rejected second logon, leaves lastEvent_ and the log
// untouched.
void SessionStateMachine::funOnSessionStateChanged(uint16_t code, int32_t param) {
    view_.stopTimer(SessionTimer::Watchdog);
    if (!handleEvent(code, param)) {
        return;
    }
    lastEvent_ = code;
    view_.log(LogCategory::Main,
              formatText("[funOnSessionStateChanged]Last ServerEvent=%x", {int64_t{code}}));
}

bool SessionStateMachine::handleEvent(uint16_t code, int32_t param) {
    switch (code) {
        case event::Connecting:
            // While reconnecting, the reconnection's text stays.
            if (!shellStarted_ && !reconnecting_) {
                view_.setStepText(key("ZEPConnecting"));
                view_.progress(20, 5, 80);
            }
            break;
        // The watchdog restarts here, so if nothing else arrives within logonTimeoutMs, onWatchdog
        // sees Connected and shows NotifyServiceError.
        case event::Connected:
            shellStarted_ = false;
            view_.setStepText(key("ZEPConnected"));
            view_.progress(80, 5, 100);
            view_.setUpIme();
            restartWatchdog();
            break;
        case event::Disconnected:
            // The last event keeps telling what the session was doing before.
            onDisconnected(param);
            return false;
        case event::Reconnecting:
            onReconnecting(param);
            break;
        case event::ReconnectGaveUp:
            // The disconnect that follows at once reports the lost connection.
            view_.log(LogCategory::Main,
                      formatText("[funOnSessionStateChanged]reconnection gave up after %d attempts",
                                 {int64_t{param}}));
            break;
        // errorShown_ lets a silent disconnect that follows skip a second close.
        case event::FatalError:
            errorShown_ = true;
            view_.closeProgress();
            showEndBox(key(fatalErrorKey(param)), true);
            close();
            view_.log(LogCategory::Main, "[funOnSessionStateChanged]MSG_WINLOGON_SESSION_ERROR");
            break;
        // The return value decides whether AuthStep becomes the last event.
        case event::AuthStep:
            return onAuthStep(param);
        case event::MultiAccount:
            showEndBox(key("MSG_WINLOGON_MULTEACCOUNT"), true);
            close();
            break;
        case event::HideWindow:
            view_.hideWindow();
            break;
        // The number is kept for the ReconnectError text. The watchdog is not restarted here, so
        // it stays stopped until LoadingShell or a later event restarts it.
        case event::LogonOk:
            serverSessionNumber_ = param;
            if (!shellStarted_) {
                view_.setStepText(key("ZEPLogonOK"));
                view_.progressTo100();
                view_.setStepText(key("ZEPInitShell"));
                view_.progress(1, 5, 95);
            }
            break;
        // param is the last accepted event, passed in by onTimer.
        case event::LogonWatchdog:
            onWatchdog(param);
            break;
        // close() is not called here; the window is only hidden and the progress closed.
        case event::LoggedOff:
            shellStarted_ = false;
            view_.hideWindow();
            view_.closeProgress();
            view_.log(LogCategory::Main, "[funOnSessionStateChanged]MSG_WINLOGON_SESSION_LOGOFF");
            break;
        case event::LoadingShell:
            if (!shellStarted_) {
                view_.progressStyle("Logon");
                view_.setStepText(key("ZEPLoadShell"));
                view_.progress(1, 5, 95);
                restartWatchdog();
            }
            break;
        // Queued start requests go out now with first set to true; after a reconnection they are
        // flushed with false.
        case event::ShellStarted:
            shellStarted_ = true;
            view_.setAppStartCursor();
            view_.setStepText(key("ZEPStartingShellOK"));
            view_.showWindow();
            FlushStartRequests(true);
            view_.progress(1, 5, 95);
            restartWatchdog();
            view_.startTimer(SessionTimer::Speed, kSpeedIntervalMs);
            break;
        case event::AppLoaded:
            view_.log(LogCategory::Speed, "应用程序加载完毕");
            view_.progressTo100();
            // A non-positive appLoadedCloseMs closes the progress at once through startTimer.
            startTimer(SessionTimer::ProgressClose, timing_.appLoadedCloseMs);
            break;
        case event::AppFailed:
            view_.setDefaultCursor();
            view_.hideWindow();
            errorShown_ = true;
            view_.closeProgress();
            showEndBox(
                UserText::ofKey("AppRunError", {int64_t{param}, view_.systemErrorText(param)}),
                true);
            close();
            break;
        case event::AppShown:
            view_.progressTo100();
            view_.closeProgress();
            view_.startTimer(SessionTimer::Speed, kSpeedIntervalMs);
            break;
        // Resetting logonCount_ lets the next AuthStep count as the first logon again.
        case event::Reconnected:
            view_.showWindow();
            logonCount_ = 0;
            shellStarted_ = true;
            serverSessionNumber_ = param;
            FlushStartRequests(false);
            view_.setStepText(UserText::ofKey("ZepReconnect", {int64_t{param}}));
            view_.sendShellEvent(event::Reconnected);
            if (reconnecting_) {
                // The dialog was shown for the reconnection; the session runs again.
                reconnecting_ = false;
                view_.closeProgress();
            }
            break;
        default:
            break;
    }
    return true;
}

// A non-zero sub-code always ends the session, showing a box only when the code has a key. With
// sub-code 0, a running shell just closes the progress. Otherwise logonCount_ goes from 0 to 1 on
// the first logon; a second logon before any Reconnected reaches 2 and ends the session, returning
// false so it is not recorded as the last event.
bool SessionStateMachine::onAuthStep(int32_t subCode) {
    if (subCode != 0) {
        if (const std::string_view k = authErrorKey(subCode); !k.empty()) {
            showEndBox(key(k), true);
        }
        close();
        return true;
    }
    if (shellStarted_) {
        view_.closeProgress();
        return true;
    }
    ++logonCount_;
    if (logonCount_ > 1) {
        // A second logon of the same session without a reconnection in between.
        showEndBox(key("ReconnectError2"), true);
        close();
        return false;
    }
    view_.progressStyle("Logon");
    view_.progress(1, 5, 80);
    view_.setStepText(key("ZEPReadyAuth"));
    restartWatchdog();
    return true;
}

void SessionStateMachine::onWatchdog(int32_t lastEvent) {
    errorShown_ = true;
    view_.closeProgress();
    // lastEvent is an event code widened to int32. Events without a case here, such as Connecting
    // or LogonOk, close the session without a box.
    switch (static_cast<uint16_t>(lastEvent)) {
        case event::AuthStep:
            showEndBox(key("ZEPAuthLogonErr"), true);
            break;
        case event::LoadingShell:
            showEndBox(key("ZepShellError"), true);
            break;
        case event::ShellStarted:
            showEndBox(key("AppStartError"), true);
            break;
        case event::Reconnected:
            showEndBox(UserText::ofKey("ReconnectError", {int64_t{serverSessionNumber_}}), true);
            break;
        case event::Connected:
            showEndBox(key("NotifyServiceError"), true);
            break;
        default:
            break;
    }
    close();
}

// Both running flags are cleared and the IME removed before anything else, so every branch below
// starts from a stopped session.
void SessionStateMachine::onDisconnected(int32_t reason) {
    shellStarted_ = false;
    reconnecting_ = false;
    view_.stopTimer(SessionTimer::Speed);
    view_.tearDownIme();
    if (logoffRequested_) {
        // The user ended the session; its disconnect is the expected end.
        view_.hideWindow();
        view_.closeProgress();
        close();
        return;
    }
    // The control has given up on this connection when it reports the disconnect
    // (it reconnects by itself before), so every disconnect ends the session, the one
    // right after the connected event included.
    const int32_t extended = view_.extendedDisconnectReason();
    // When an error box was already shown, that path has called close() already, so the silent
    // branch only hides.
    if (isSilentDisconnect(reason, extended)) {
        view_.hideWindow();
        view_.closeProgress();
        if (!errorShown_) {
            close();
        }
        return;
    }
    std::string_view k = disconnectKey(reason, extended);
    if (k.empty()) {
        // The socket closed without a reason: the connection was lost.
        view_.log(LogCategory::Main, "[funOnSessionStateChanged]connection lost");
        k = kLostConnectionKey;
    }
    view_.closeProgress();
    view_.hideWindow();
    UserText text = key(k);
    // Only the WITHCODE key gets the extended reason as its argument.
    if (k == "L_ProtocolErrWITHCODE_ErrorMessage") {
        text.args.push_back(int64_t{extended});
    }
    // A disconnect message is an information box, not an error box, and it is dropped if an end
    // box was already shown.
    showEndBox(text, false);
    close();
}

void SessionStateMachine::onReconnecting(int32_t attempt) {
    // The connection is gone while the control tries again: nothing can be sent, so a
    // close now ends at once instead of asking the server to log off.
    shellStarted_ = false;
    reconnecting_ = true;
    view_.stopTimer(SessionTimer::Speed);
    view_.tearDownIme();
    view_.setStepText(UserText::ofKey(kReconnectingKey, {int64_t{attempt}}));
    view_.progressStyle("Connect");
    view_.progress(10, 5, 80);
}

// The first end box wins and endShown_ is never reset, so a FatalError box suppresses the
// disconnect message that follows.
void SessionStateMachine::showEndBox(const UserText& text, bool error) {
    if (endShown_) {
        return;
    }
    endShown_ = true;
    if (error) {
        view_.showErrorBox(text);
    } else {
        view_.showInfoBox(text);
    }
}

void SessionStateMachine::onTimer(SessionTimer timer) {
    switch (timer) {
        case SessionTimer::Watchdog:
            view_.stopTimer(SessionTimer::Watchdog);
            // Routed through the event path so that the watchdog report goes through handleEvent
            // like any control event.
            funOnSessionStateChanged(event::LogonWatchdog, lastEvent_);
            break;
        case SessionTimer::Logoff:
            // The server never completed the logoff: end the session here.
            view_.log(LogCategory::Main, "[FormClose]no logoff from the server, disconnecting");
            shellStarted_ = false;
            view_.disconnect();
            close();
            break;
        case SessionTimer::CloseDelay:
            close();
            break;
        case SessionTimer::ProgressClose:
            view_.closeProgress();
            view_.setDefaultCursor();
            break;
        case SessionTimer::Speed:
            break;
    }
}

// When the shell is already running, the request is sent at once with first set to true.
void SessionStateMachine::QueueStartRequest(std::string_view appId, std::string_view document) {
    startRequests_.QueueStartRequest(appId, document);
    if (shellStarted_) {
        FlushStartRequests(true);
    }
}

void SessionStateMachine::FlushStartRequests(bool first) {
    for (const StartRequest& request : startRequests_.FlushStartRequests(first)) {
        view_.sendStartRequest(request);
    }
}

// True lets the form close now. False means a logoff has begun, and the form must wait for the
// disconnect or the Logoff timer.
bool SessionStateMachine::FormClose() {
    if (!shellStarted_) {
        return true;
    }
    logOff();
    return false;
}

// Declining the question changes nothing. Unlike logOff, the window stays visible, and the
// CloseDelay timer closes it whether or not the server disconnects.
void SessionStateMachine::onCloseRequest() {
    if (!view_.askQuestion(kInfoCaption, "ClientExitInfo")) {
        return;
    }
    view_.sendShellEvent(event::Logoff);
    logoffRequested_ = true;
    startTimer(SessionTimer::CloseDelay, timing_.exitCloseDelayMs);
}

// Before the shell runs there is nothing to log off, so cancel disconnects without asking.
void SessionStateMachine::onCancel() {
    if (shellStarted_) {
        onCloseRequest();
        return;
    }
    view_.log(LogCategory::Main, "[btnCancelClick]connection cancelled");
    view_.closeProgress();
    disconnectAndClose();
}

void SessionStateMachine::onLogoffRequest() {
    if (view_.askQuestion(kInfoCaption, "QVTLogOffInfo")) {
        logOff();
    }
}

void SessionStateMachine::onDisconnectRequest() {
    if (view_.askQuestion(kInfoCaption, "QVTDisconnect")) {
        disconnectAndClose();
    }
}

void SessionStateMachine::logOff() {
    view_.sendShellEvent(event::Logoff);
    view_.hideWindow();
    logoffRequested_ = true;
    startTimer(SessionTimer::Logoff, timing_.logoffTimeoutMs);
}

void SessionStateMachine::disconnectAndClose() {
    // The user chose to leave the remote session running: no logoff on the way out.
    shellStarted_ = false;
    logoffRequested_ = true;
    view_.disconnect();
    close();
}

// Stopping first resets the countdown to the full logonTimeoutMs.
void SessionStateMachine::restartWatchdog() {
    view_.stopTimer(SessionTimer::Watchdog);
    view_.startTimer(SessionTimer::Watchdog, timing_.logonTimeoutMs);
}

// A non-positive delay runs the timer's handler immediately instead of starting a timer.
void SessionStateMachine::startTimer(SessionTimer timer, int32_t ms) {
    if (ms <= 0) {
        onTimer(timer);
        return;
    }
    view_.startTimer(timer, ms);
}

// Stops every timer except Speed and ProgressClose before asking the view to close; it can run
// more than once in one session.
void SessionStateMachine::close() {
    view_.stopTimer(SessionTimer::Watchdog);
    view_.stopTimer(SessionTimer::Logoff);
    view_.stopTimer(SessionTimer::CloseDelay);
    view_.closeWindow();
}

}  // namespace zep::session
