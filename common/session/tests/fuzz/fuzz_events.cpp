// Session events come from the server through the shell channel and from the
// control, in any order and with any parameter; timers and the user's requests fall
// between them. Input: a sequence of 7-byte steps (action, 16-bit code, 32-bit
// parameter). Whatever the order: every box is followed by closing, a session shows
// at most one box (the one that ends it), a disconnect is never the last event, a disconnect leaves
// the shell stopped, and the window only closes when no remote shell is left running.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/session/events.h"
#include "common/session/tests/fake_view.h"

namespace {

void check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

bool startsWith(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zep::session;
    testing::FakeView view;
    SessionStateMachine machine(view, SessionTiming{.exitCloseDelayMs = 0, .appLoadedCloseMs = 0});
    view.machine = &machine;
    machine.beginConnection("APP", "doc");

    constexpr uint16_t kCodes[] = {
        event::AuthStep,      event::MultiAccount,   event::HideWindow,   event::LogonOk,
        event::LogonWatchdog, event::LoggedOff,      event::LoadingShell, event::ShellStarted,
        event::AppLoaded,     event::AppFailed,      event::AppShown,     event::Reconnected,
        event::Disconnected,  event::FatalError,     event::Connected,    event::Connecting,
        event::Reconnecting,  event::ReconnectGaveUp};
    int boxes = 0;
    for (size_t at = 0; at + 7 <= size; at += 7) {
        const uint8_t action = data[at];
        uint16_t code;
        int32_t param;
        std::memcpy(&code, data + at + 1, 2);
        std::memcpy(&param, data + at + 3, 4);
        view.calls.clear();
        view.closed = false;
        switch (action % 10) {
            case 0:
            case 1:
            case 2:
                // Mostly known codes, with small parameters now and then.
                machine.funOnSessionStateChanged(
                    kCodes[code % std::size(kCodes)],
                    (action & 0x80) ? param : static_cast<int32_t>(param % 400));
                break;
            case 3:
                machine.funOnSessionStateChanged(code, param);
                break;
            case 4:
                machine.onTimer(static_cast<SessionTimer>(code % kSessionTimerCount));
                break;
            case 5:
                machine.QueueStartRequest(std::to_string(code), std::to_string(param));
                break;
            case 6:
                view.answer = (param & 1) != 0;
                view.extendedReason = (action & 0x80) ? param : param % 9;
                break;
            case 7:
                machine.onCloseRequest();
                break;
            case 8:
                machine.onLogoffRequest();
                break;
            case 9:
                if ((param & 3) == 0) {
                    machine.onDisconnectRequest();
                } else {
                    machine.FormClose();
                }
                break;
        }
        bool boxShown = false;
        bool closeAfterBox = false;
        for (const std::string& call : view.calls) {
            if (startsWith(call, "error:") || startsWith(call, "info:")) {
                boxShown = true;
                closeAfterBox = false;
                ++boxes;
            } else if (call == "close") {
                closeAfterBox = true;
            }
        }
        check(!boxShown || closeAfterBox);
        check(boxes <= 1);
        check(machine.lastEvent() != event::Disconnected);
        if ((action % 10) < 3 && kCodes[code % std::size(kCodes)] == event::Disconnected) {
            check(!machine.shellStarted());
        }
        if (view.closed) {
            check(!machine.shellStarted());
        }
    }
    return 0;
}
