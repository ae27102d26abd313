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

#include "common/channel/events.h"

namespace zep::channel {

inline constexpr std::size_t kShellClientMsgSize = 525;
inline constexpr std::size_t kShellServerMsgSize = 269;
inline constexpr std::size_t kShellTextField = 256;  // at most 255 bytes of text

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
