#pragma once
// The shell-event family ("Wi4H" on "CSML"): small control records between the
// session client and the remote shell that starts and supervises the published
// application. The client's records are 525 bytes, the server's exactly 269; both are
// packed little-endian with single-byte texts (in the session's ANSI code page, which
// is the caller's business) NUL-terminated within their 256-byte fields.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zep::channel {

inline constexpr std::size_t kShellClientMsgSize = 525;
inline constexpr std::size_t kShellServerMsgSize = 269;
inline constexpr std::size_t kShellTextField = 256;  // at most 255 bytes of text

// Events the client sends.
namespace shell_client_event {
inline constexpr std::uint16_t TrayAnchor = 2;     // Param2: x low 16 bits, y high 16 bits
inline constexpr std::uint16_t StartApp = 4;       // Text1 app id, Text2 document, Param1 0/1
inline constexpr std::uint16_t Logoff = 8;         // no fields
inline constexpr std::uint16_t WorkArea = 0x0400;  // four int16 at 517: left top right bottom
inline constexpr std::uint16_t ImeText = 0x1002;   // Text1: text, empty for a signal
inline constexpr std::uint16_t Traffic = 0x1004;   // Param1, Param2: the two rates
inline constexpr std::uint16_t Reconnected = 0x8000;
}  // namespace shell_client_event

// Events the server sends. The client answers 0x0801, moves its input-method window on
// 0x1003 and traces 0x9000; every other id is a session event.
namespace shell_server_event {
inline constexpr std::uint16_t DesktopQuery = 0x0801;
inline constexpr std::uint16_t ImePosition = 0x1003;  // Param1 x1,y1; Param2 x2,y2 (int16)
inline constexpr std::uint16_t AppClosed = 0x9000;
inline constexpr std::uint16_t Auth = 0x1000;  // Param1 0 = success, else error code
inline constexpr std::uint16_t SeveralAccounts = 0x1001;
inline constexpr std::uint16_t HideCanvas = 0x1851;
inline constexpr std::uint16_t LogonOk = 0x2000;  // Param1 = session number
inline constexpr std::uint16_t LoggedOff = 0x3000;
inline constexpr std::uint16_t ShellLoading = 0x4000;
inline constexpr std::uint16_t ShellStarted = 0x4001;
inline constexpr std::uint16_t AppLoaded = 0x4002;
inline constexpr std::uint16_t AppFailed = 0x4003;  // Param1 = system error code
inline constexpr std::uint16_t StartFinished = 0x4004;
inline constexpr std::uint16_t Reconnected = 0x8000;  // Param1 = session number
inline constexpr std::uint16_t SessionError = 0x8002;
}  // namespace shell_server_event

// Client to server, 525 bytes:
//   0 (3) signature 5A 2E 07 | 3 (2) EventId | 5 (256) Text1 | 261 (256) Text2 |
//   517 (4) Param1 | 521 (4) Param2
struct TShellClientMsg {
    std::uint16_t EventId = 0;
    std::string Text1;
    std::string Text2;
    std::int32_t Param1 = 0;
    std::int32_t Param2 = 0;
};

// Server to client, 269 bytes:
//   0 (3) signature 5A 2E 07 | 3 (2) EventId | 5 (256) Text | 261 (4) Param1 |
//   265 (4) Param2
struct TShellServerMsg {
    std::uint16_t EventId = 0;
    std::string Text;
    std::int32_t Param1 = 0;
    std::int32_t Param2 = 0;
};

// A rectangle packed as four int16 into the two parameters (work areas of event 1024,
// input-method positions of 0x1003): left and top in Param1, right and bottom in Param2.
struct PackedRect {
    std::int16_t left = 0;
    std::int16_t top = 0;
    std::int16_t right = 0;
    std::int16_t bottom = 0;
};
PackedRect UnpackRect(std::int32_t param1, std::int32_t param2);
void PackRect(const PackedRect& rect, std::int32_t& param1, std::int32_t& param2);

// Records. Texts longer than 255 bytes are cut; unset bytes are zero.
std::string EncodeShellClientMsg(const TShellClientMsg& msg);
std::string EncodeShellServerMsg(const TShellServerMsg& msg);

// A record of exactly the family's size with its signature, else nothing: the receiving
// side drops records of any other length without a word.
std::optional<TShellClientMsg> DecodeShellClientMsg(std::string_view record);
std::optional<TShellServerMsg> DecodeShellServerMsg(std::string_view record);

// Whole message texts, from the tag to the record and back.
std::string ShellClientMsgText(const TShellClientMsg& msg);
std::string ShellServerMsgText(const TShellServerMsg& msg);
std::optional<TShellClientMsg> ParseShellClientText(std::string_view text);
std::optional<TShellServerMsg> ParseShellServerText(std::string_view text);

}  // namespace zep::channel
