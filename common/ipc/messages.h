#pragma once
// The numbers and names the user's processes agree on to talk to each other: the
// messages the session window takes, the messages between the session clients and
// the agent, the names of the shared blocks and locks, and the numbers of messages
// registered by name. Every process uses these constants; none defines its own.
//
// A message travels as (msg, wParam, lParam, payload) through platform/ipc; the
// payload of a copy-data message is one of the records in records.h.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zep::ipc {

// Messages of the session window (its endpoint). The agent posts Logoff, Disconnect
// and ShowApp to a session window whose id came in a traffic report.
namespace session_msg {
inline constexpr std::uint32_t StartText = 0x1850;     // payload: Text1 of a shell event 4
inline constexpr std::uint32_t Logoff = 0x1851;        // ask the user to log off
inline constexpr std::uint32_t Disconnect = 0x1852;    // wParam 1/2 from the token events
inline constexpr std::uint32_t ShowApp = 0x1853;       // show the session window
inline constexpr std::uint32_t ShowWorkArea = 0x1854;  // show it over the whole work area
inline constexpr std::uint32_t Diagnostics = 0x1855;   // the diagnostic window
inline constexpr std::uint32_t DebugStart = 0x1856;    // shell event 4 "APP_DEBUG01"
}  // namespace session_msg

// The two system message numbers the processes send each other.
inline constexpr std::uint32_t kMsgClose = 0x0010;     // a window's close request
inline constexpr std::uint32_t kMsgCopyData = 0x004A;  // payload: a record

// wParams that say which record a copy-data or close message carries.
inline constexpr std::int64_t kTrafficReportTag = 1;  // copy-data: a TrafficReport
inline constexpr std::int64_t kSessionEndTag = 2;     // close: lParam the session number
inline constexpr std::int64_t kPrintJobTag = 404;     // copy-data: a print job argument

// Messages registered by name take a number in 0xC000..0xFFFF that every process
// computes alike from the name: 0xC000 + FNV-1a(name) mod 0x4000.
inline constexpr std::uint32_t kRegisteredFirst = 0xC000;
inline constexpr std::uint32_t kRegisteredCount = 0x4000;

constexpr std::uint32_t registeredMessage(std::string_view name) {
    std::uint32_t hash = 2166136261u;
    for (const char c : name) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    }
    return kRegisteredFirst + hash % kRegisteredCount;
}

// Names registered as messages.
inline constexpr std::string_view kLogoffDebugName = "WM_MSG_LOGOFF_DEBUG";
inline constexpr std::string_view kDisconnectDebugName = "WM_MSG_DISCONNECT_DEBUG";
inline constexpr std::string_view kConnectRequestName = "MSGIPCConnectRequest";
inline constexpr std::string_view kConnectResponseName = "MSGIPCConnectRespose";
inline constexpr std::string_view kServerClosingName = "MSGIPCServerDisconneting";
inline constexpr std::string_view kClientClosingName = "MSGIPCClientDisconneting";

// Named objects. The agent's lock and main endpoint share the name of its window;
// the print host's likewise.
inline constexpr std::string_view kAgentName = "frmClientMain";
inline constexpr std::string_view kPrintHostName = "ZepPrintHost_Main";
inline constexpr std::string_view kClientMapName = "ZEP_CLIENT_MAP";
inline constexpr std::size_t kClientMapSize = 4;  // its bytes are not used
inline constexpr std::string_view kSpeedWindowMapName = "SuspendFormHndMapping";
inline constexpr std::string_view kSpeedWindowLockName = "MutexName_SuspendFormHnd";

// What a second agent start asks of the first one: show its window.
inline constexpr std::uint32_t kAgentShowRequest = session_msg::ShowApp;

}  // namespace zep::ipc
