#pragma once
// The records of the seamless-window family ("P+4D" on "CSML"): window updates from the
// server and window commands from the client, packed little-endian.
//
// Window update (TSmlServerMsg): a 233-byte header, IconSize bytes of an .ico image,
// then RegionSize bytes of a region data block (RGNDATA) whose rectangles are relative
// to the window's top-left corner. Window command (TSmlClientMsg): 21 bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zep::seamless {

inline constexpr std::array<std::uint8_t, 3> kSmlSignature = {0x3F, 0xEE, 0x03};
inline constexpr std::size_t kSmlHeaderSize = 233;
inline constexpr std::size_t kSmlTitleField = 201;
inline constexpr std::size_t kSmlClientMsgSize = 21;

// Flags of a window update.
inline constexpr std::uint16_t kFlagTitleOnly = 0x0001;  // exactly 1, with TopWindow
inline constexpr std::uint16_t kFlagCreatedOrMoved = 0x000F;
inline constexpr std::uint16_t kFlagIconChanged = 0x0002;
inline constexpr std::uint16_t kFlagDestroyed = 0x0010;
inline constexpr std::uint16_t kFlagActivated = 0x0020;
inline constexpr std::uint16_t kFlagShown = 0x0040;
inline constexpr std::uint16_t kFlagHidden = 0x0080;
inline constexpr std::uint16_t kFlagMinimized = 0x0400;

// The style of a visible popup menu (popup, visible, clip-siblings, border).
inline constexpr std::int32_t kPopupMenuStyle = static_cast<std::int32_t>(0x94800000u);

// Commands of the client.
inline constexpr std::uint16_t kCmdActivate = 0x1000;
inline constexpr std::uint16_t kCmdDeactivate = 0x0200;
inline constexpr std::uint16_t kCmdClose = 0x2000;
inline constexpr std::uint16_t kCmdWorkArea = 0x0400;
inline constexpr std::uint16_t kCmdWindowMenu = 0x0100;

struct TSmlServerMsg {
    std::int64_t ServerHandle = 0;  // 3
    std::string Title;              // 11, 201 bytes, server bytes up to the first NUL
    std::uint16_t Flags = 0;        // 212
    std::uint8_t TopWindow = 0;     // 214
    // 215 IconSize (uint16) and 217 RegionSize (uint32) are the sizes of these two.
    std::string Icon;
    std::string Region;
    std::int32_t Style = 0;   // 221
    std::int16_t Left = 0;    // 225
    std::int16_t Top = 0;     // 227
    std::int16_t Right = 0;   // 229
    std::int16_t Bottom = 0;  // 231
};

// The update in the record bytes, or nullopt when they are fewer than 233, carry
// another signature, or are not exactly 233 + IconSize + RegionSize long.
std::optional<TSmlServerMsg> DecodeSmlServerMsg(std::string_view bytes);
// The record of an update; empty when the icon is longer than 65535 bytes or the title
// longer than 200 (the title is cut to 200 bytes otherwise).
std::string EncodeSmlServerMsg(const TSmlServerMsg& msg);

struct TSmlClientMsg {
    std::int64_t ServerHandle = 0;  // 3
    std::uint16_t Command = 0;      // 11
    std::int32_t Param1 = 0;        // 13
    std::int32_t Param2 = 0;        // 17, always 0 (0x0400 uses 13..20 for four int16)
    bool operator==(const TSmlClientMsg&) const = default;
};

std::string EncodeSmlClientMsg(const TSmlClientMsg& msg);
// nullopt unless the bytes are exactly one command record.
std::optional<TSmlClientMsg> DecodeSmlClientMsg(std::string_view bytes);

// A 16-bit pair packed as the commands carry points: x low, y high.
std::int32_t PackPoint(int x, int y);
// The work-area command's four edges in Param1 and Param2 (left, top | right, bottom).
TSmlClientMsg WorkAreaCommand(std::int64_t serverHandle, int left, int top, int right, int bottom);

// A region data block with its rectangles moved by (dx, dy): every rectangle that fits
// in the bytes (32-byte header, 16 bytes each) is moved, whatever its count field says;
// the header (count and bounds) and any bytes after the last whole rectangle are kept as
// they are. Blocks shorter than the header come back unchanged.
std::string TranslateRgnData(std::string_view block, std::int32_t dx, std::int32_t dy);

}  // namespace zep::seamless
