#pragma once
// How a connection ended, in the control's numbering. One table turns what FreeRDP and
// our own socket report into the disconnect reason and the extended disconnect reason
// that the session events expect; the backend and the simulator's tests both use it.

#include <cstdint>

namespace zep::platform::rdp {

// Disconnect reasons the backend reports.
inline constexpr int kReasonLocalDisconnect = 1;  // Disconnect() was called
inline constexpr int kReasonServerEnded = 2;      // log-off or disconnect asked by the user
inline constexpr int kReasonServerError = 3;      // any other server error info (extended)
inline constexpr int kReasonInternal = 4;         // the client itself could not go on
inline constexpr int kReasonNameLookup = 260;
inline constexpr int kReasonTimeout = 264;
inline constexpr int kReasonRefused = 516;
inline constexpr int kReasonDropped = 2308;
inline constexpr int kReasonSecurity = 2310;
inline constexpr int kReasonDecompression = 3080;
inline constexpr int kReasonProtocol = 3334;

// What our own TCP socket found before FreeRDP was given the connection.
enum class SocketOutcome { Connected, NameLookupFailed, Refused, TimedOut };

// Everything known about an ended (or failed) connection, read before
// freerdp_disconnect, which resets FreeRDP's error info.
struct ConnectionOutcome {
    bool localDisconnect = false;  // our Disconnect() or the control's destruction
    SocketOutcome socket = SocketOutcome::Connected;
    bool handshakeTimedOut = false;   // the connect time-out ended the handshake
    bool certificateRefused = false;  // our certificate check said no
    bool internalFailure = false;     // one of our callbacks failed (an exception was caught)
    std::uint32_t lastError = 0;      // freerdp_get_last_error
    std::uint32_t errorInfo = 0;      // freerdp_error_info (the server's error info)
};

struct DisconnectCause {
    int reason = 0;
    int extendedReason = 0;  // the server's error info, 0 when it sent none
    bool operator==(const DisconnectCause&) const = default;
};

DisconnectCause disconnectCause(const ConnectionOutcome& outcome);

// A connection that was lost rather than ended by either side: the backend's own
// reconnection may try again.
bool isConnectionLoss(const DisconnectCause& cause);

}  // namespace zep::platform::rdp
