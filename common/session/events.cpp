#include "common/session/events.h"

namespace zep::session {

namespace {

constexpr int32_t kSpeedIntervalMs = 1000;
constexpr char kInfoCaption[] = "sInfoCaption";

UserText key(std::string_view k) {
    return UserText::ofKey(k);
}

}  // namespace

SessionStateMachine::SessionStateMachine(ISessionView& view, SessionTiming timing)
    : view_(view), timing_(timing) {}

void SessionStateMachine::beginConnection(std::string_view appId, std::string_view document) {
    QueueStartRequest(appId, document);
    view_.setStepText(key("ZEPReading"));
    view_.progressStyle("Connect");
    view_.progress(10, 5, 10);
    shellStarted_ = false;
}

void SessionStateMachine::funOnSessionStateChanged(uint16_t code, int32_t param) {
    view_.stopTimer(SessionTimer::Watchdog);
    // Whatever arrives, the connection lost earlier is being dealt with again.
    view_.stopTimer(SessionTimer::Grace);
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
            if (!shellStarted_) {
                view_.setStepText(key("ZEPConnecting"));
                view_.progress(20, 5, 80);
            }
            break;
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
        case event::FatalError:
            errorShown_ = true;
            view_.closeProgress();
            view_.showErrorBox(key(fatalErrorKey(param)));
            close();
            view_.log(LogCategory::Main, "[funOnSessionStateChanged]MSG_WINLOGON_SESSION_ERROR");
            break;
        case event::AuthStep:
            return onAuthStep(param);
        case event::MultiAccount:
            view_.showErrorBox(key("MSG_WINLOGON_MULTEACCOUNT"));
            close();
            break;
        case event::HideWindow:
            view_.hideWindow();
            break;
        case event::LogonOk:
            serverSessionNumber_ = param;
            if (!shellStarted_) {
                view_.setStepText(key("ZEPLogonOK"));
                view_.progressTo100();
                view_.setStepText(key("ZEPInitShell"));
                view_.progress(1, 5, 95);
            }
            break;
        case event::LogonWatchdog:
            onWatchdog(param);
            break;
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
            startTimer(SessionTimer::ProgressClose, timing_.appLoadedCloseMs);
            break;
        case event::AppFailed:
            view_.setDefaultCursor();
            view_.hideWindow();
            errorShown_ = true;
            view_.closeProgress();
            view_.showErrorBox(
                UserText::ofKey("AppRunError", {int64_t{param}, view_.systemErrorText(param)}));
            close();
            break;
        case event::AppShown:
            view_.progressTo100();
            view_.closeProgress();
            view_.startTimer(SessionTimer::Speed, kSpeedIntervalMs);
            break;
        case event::Reconnected:
            view_.showWindow();
            logonCount_ = 0;
            shellStarted_ = true;
            serverSessionNumber_ = param;
            FlushStartRequests(false);
            view_.setStepText(UserText::ofKey("ZepReconnect", {int64_t{param}}));
            view_.sendShellEvent(event::Reconnected);
            break;
        default:
            break;
    }
    return true;
}

bool SessionStateMachine::onAuthStep(int32_t subCode) {
    if (subCode != 0) {
        if (const std::string_view k = authErrorKey(subCode); !k.empty()) {
            view_.showErrorBox(key(k));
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
        view_.showErrorBox(key("ReconnectError2"));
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
    switch (static_cast<uint16_t>(lastEvent)) {
        case event::AuthStep:
            view_.showErrorBox(key("ZEPAuthLogonErr"));
            break;
        case event::LoadingShell:
            view_.showErrorBox(key("ZepShellError"));
            break;
        case event::ShellStarted:
            view_.showErrorBox(key("AppStartError"));
            break;
        case event::Reconnected:
            view_.showErrorBox(UserText::ofKey("ReconnectError", {int64_t{serverSessionNumber_}}));
            break;
        case event::Connected:
            view_.showErrorBox(key("NotifyServiceError"));
            break;
        default:
            break;
    }
    close();
}

void SessionStateMachine::onDisconnected(int32_t reason) {
    shellStarted_ = false;
    view_.stopTimer(SessionTimer::Speed);
    view_.tearDownIme();
    if (logoffRequested_) {
        // The user ended the session; its disconnect is the expected end.
        view_.hideWindow();
        view_.closeProgress();
        close();
        return;
    }
    if (lastEvent_ == event::Connected) {
        // Connected, then lost before the server said anything: the control may
        // still reconnect by itself, so give it time before reporting.
        startTimer(SessionTimer::Grace, timing_.disconnectGraceMs);
        return;
    }
    const int32_t extended = view_.extendedDisconnectReason();
    if (isSilentDisconnect(reason, extended)) {
        view_.hideWindow();
        view_.closeProgress();
        if (!errorShown_) {
            close();
        }
        return;
    }
    const std::string_view k = disconnectKey(reason, extended);
    if (k.empty()) {
        // The socket closed without a reason: as above, a reconnection may follow.
        startTimer(SessionTimer::Grace, timing_.disconnectGraceMs);
        return;
    }
    view_.closeProgress();
    view_.hideWindow();
    UserText text = key(k);
    if (k == "L_ProtocolErrWITHCODE_ErrorMessage") {
        text.args.push_back(int64_t{extended});
    }
    view_.showInfoBox(text);
    close();
}

void SessionStateMachine::onTimer(SessionTimer timer) {
    switch (timer) {
        case SessionTimer::Watchdog:
            view_.stopTimer(SessionTimer::Watchdog);
            funOnSessionStateChanged(event::LogonWatchdog, lastEvent_);
            break;
        case SessionTimer::Grace:
            view_.log(LogCategory::Main, "[funOnSessionStateChanged]connection lost");
            view_.closeProgress();
            view_.hideWindow();
            view_.showInfoBox(key(kLostConnectionKey));
            close();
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

bool SessionStateMachine::FormClose() {
    if (!shellStarted_) {
        return true;
    }
    logOff();
    return false;
}

void SessionStateMachine::onCloseRequest() {
    if (!view_.askQuestion(kInfoCaption, "ClientExitInfo")) {
        return;
    }
    view_.sendShellEvent(event::Logoff);
    logoffRequested_ = true;
    startTimer(SessionTimer::CloseDelay, timing_.exitCloseDelayMs);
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

void SessionStateMachine::restartWatchdog() {
    view_.stopTimer(SessionTimer::Watchdog);
    view_.startTimer(SessionTimer::Watchdog, timing_.logonTimeoutMs);
}

void SessionStateMachine::startTimer(SessionTimer timer, int32_t ms) {
    if (ms <= 0) {
        onTimer(timer);
        return;
    }
    view_.startTimer(timer, ms);
}

void SessionStateMachine::close() {
    view_.stopTimer(SessionTimer::Watchdog);
    view_.stopTimer(SessionTimer::Grace);
    view_.stopTimer(SessionTimer::Logoff);
    view_.stopTimer(SessionTimer::CloseDelay);
    view_.closeWindow();
}

}  // namespace zep::session
