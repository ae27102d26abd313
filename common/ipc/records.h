#pragma once
// The records the user's processes exchange: copy-data payloads and the layout of the
// shared blocks. All packed little-endian. Texts are short strings: a length byte,
// then up to the field's capacity of single-byte characters (in the ANSI code page,
// which is the caller's business), the rest of the field zero.
//
// Readers take any bytes: a record of the wrong size is refused (or padded, where the
// receiver pads), and a length byte larger than its field is cut to the field.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zep::ipc {

// The speed window's shared block "SuspendFormHndMapping", 8 bytes:
//   0 (4) endpoint id of the agent's speed window, 0 while none is registered
//   4 (4) number of openers (int32)
inline constexpr std::size_t kSpeedWindowBlockSize = 8;
struct SpeedWindowBlock {
    std::uint32_t window = 0;
    std::int32_t openers = 0;
};
// Nothing when the block is smaller than its layout.
std::optional<SpeedWindowBlock> readSpeedWindowBlock(std::span<const std::uint8_t> block);
// False (nothing written) when the block is smaller than its layout.
bool writeSpeedWindowBlock(std::span<std::uint8_t> block, const SpeedWindowBlock& value);

// Traffic report, session client to the agent's speed window (copy-data, wParam
// kTrafficReportTag), 187 bytes:
//   0 (4) session window id | 4 (41) server session number, decimal, up to 40 |
//   45 (12) SessionID, up to 11 | 57 (41) Server_Name, up to 40 |
//   98 (41) App_name, up to 40 | 139 (8) bytes sent in the last second |
//   147 (8) bytes received in the last second | 155 (8) average send rate |
//   163 (8) average receive rate | 171 (8) total sent | 179 (8) total received
// (the figures are int64, the rates in bytes per second).
inline constexpr std::size_t kTrafficReportSize = 187;
struct TrafficReport {
    std::uint32_t window = 0;
    std::string serverSession;
    std::string sessionId;
    std::string serverName;
    std::string appName;
    std::int64_t sentLastSecond = 0;
    std::int64_t receivedLastSecond = 0;
    std::int64_t averageSendRate = 0;
    std::int64_t averageReceiveRate = 0;
    std::int64_t totalSent = 0;
    std::int64_t totalReceived = 0;
};
std::string encodeTrafficReport(const TrafficReport& report);
// Exactly kTrafficReportSize bytes, else nothing.
std::optional<TrafficReport> decodeTrafficReport(std::string_view record);

// Hand-over record, a second session client to the owner of the session it would
// share (copy-data), 516 bytes:
//   0 (256) application id, up to 255 | 256 (256) document path, up to 255 |
//   512 (4) length of the application id (int32; the receiver does not use it)
inline constexpr std::size_t kHandOverSize = 516;
struct HandOver {
    std::string appId;
    std::string document;
};
std::string encodeHandOver(const HandOver& handOver);
// Any bytes: a shorter record is read as if padded with zeros, bytes past 516 are
// ignored (the record carries no size of its own).
HandOver decodeHandOver(std::string_view record);

// The agent's probe for a running session, 260 bytes:
//   0 (256) application id, up to 255 | 256 (4) its length (int32)
inline constexpr std::size_t kProbeSize = 260;
std::string encodeProbe(std::string_view appId);
// Exactly kProbeSize bytes, else nothing.
std::optional<std::string> decodeProbe(std::string_view record);

// A print job argument handed to the running print host (copy-data, wParam
// kPrintJobTag): the text and a NUL.
std::string encodePrintJob(std::string_view argument);
// The text up to the first NUL (all of it when there is none).
std::string decodePrintJob(std::string_view record);

// The end-of-session notice's lParam: the decimal number in characters 4 to 11 of the
// SessionID ("sid00001234" gives 1234); 0 when they are not all digits.
std::int64_t sessionNumberOf(std::string_view sessionId);
// The SessionID of such a number as the agent matches it: "sid" and at least eight
// digits.
std::string sessionIdOf(std::int64_t number);

}  // namespace zep::ipc
