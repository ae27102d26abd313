#pragma once
// Event numbers of the session: one list for both ends of the shell-event family and
// for the events the session client raises itself. A number names one event whichever
// side sends it; the session-event state machine (common/session/events.h) takes the
// server's session events and the local ones from this same list.
//
// All 16-bit; the parameters are Param1/Param2 of the shell-event records (shell.h).

#include <cstdint>

namespace zep::channel::event {

// Sent by the client.
inline constexpr std::uint16_t TrayAnchor = 2;     // Param2: x low 16 bits, y high 16 bits
inline constexpr std::uint16_t StartApp = 4;       // Text1 app id, Text2 document, Param1 0/1
inline constexpr std::uint16_t Logoff = 8;         // no fields
inline constexpr std::uint16_t WorkArea = 0x0400;  // four int16 at 517: left top right bottom
inline constexpr std::uint16_t ImeText = 0x1002;   // Text1: text, empty for a signal
inline constexpr std::uint16_t Traffic = 0x1004;   // Param1, Param2: the two rates

// Sent by the server and handled by the shell family itself: the client answers
// 0x0801, moves its input-method window on 0x1003 and traces 0x9000.
inline constexpr std::uint16_t DesktopQuery = 0x0801;
inline constexpr std::uint16_t ImePosition = 0x1003;  // Param1 x1,y1; Param2 x2,y2 (int16)
inline constexpr std::uint16_t AppClosed = 0x9000;

// Session events sent by the server (every id the shell family does not handle goes
// to the state machine as one).
inline constexpr std::uint16_t AuthStep = 0x1000;      // param: 0 start/success, else error
inline constexpr std::uint16_t MultiAccount = 0x1001;  // logon refused: several accounts
inline constexpr std::uint16_t HideWindow = 0x1851;    // hide the canvas
inline constexpr std::uint16_t LogonOk = 0x2000;       // param: server session number
inline constexpr std::uint16_t LoggedOff = 0x3000;
inline constexpr std::uint16_t LoadingShell = 0x4000;
inline constexpr std::uint16_t ShellStarted = 0x4001;
inline constexpr std::uint16_t AppLoaded = 0x4002;
inline constexpr std::uint16_t AppFailed = 0x4003;  // param: system error code
inline constexpr std::uint16_t AppShown = 0x4004;   // start-up finished
// Sent both ways: the server reports a reconnection (param: server session number),
// the client tells the server it has reconnected.
inline constexpr std::uint16_t Reconnected = 0x8000;
// Sent by the server, and raised locally by the control's fatal-error event.
inline constexpr std::uint16_t FatalError = 0x8002;  // param: error code

// Raised by the session client itself.
inline constexpr std::uint16_t LogonWatchdog = 0x2001;  // param: the last event
inline constexpr std::uint16_t Disconnected = 0x8001;   // param: disconnect reason
inline constexpr std::uint16_t Connected = 0x8003;
inline constexpr std::uint16_t Connecting = 0x8004;
// The backend lost an established connection and tries again by itself (param: the
// attempt, from 1); Connecting and Connected follow for each try.
inline constexpr std::uint16_t Reconnecting = 0x8005;
// The backend's tries are used up (param: how many it made); the final Disconnected
// follows at once.
inline constexpr std::uint16_t ReconnectGaveUp = 0x8006;

// Events only the local control raises. The server never sends them: one that arrives
// over the shell channel is dropped, so a server cannot fake a disconnect or a
// connection stage. FatalError is not among them (the server reports its own session
// errors with it).
constexpr bool isLocalOnly(std::uint16_t code) {
    return code == Disconnected || code == Connected || code == Connecting ||
           code == Reconnecting || code == ReconnectGaveUp;
}

}  // namespace zep::channel::event
