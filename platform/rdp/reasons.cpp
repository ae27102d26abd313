/*
 * Turns what is known about an ended connection into the control's disconnect reason and extended
 * reason. disconnectCause checks the ConnectionOutcome fields in a fixed priority: a local
 * disconnect, an internal failure, the socket's outcome, a refused certificate, a handshake
 * time-out, the server's error info, then FreeRDP's last error looked up in kLastErrors. When
 * nothing matches, the result is kReasonDropped. isConnectionLoss then picks out the one result
 * that the backend's reconnection may retry.
 */
#include "platform/rdp/reasons.h"

#include <freerdp/error.h>

#include <array>

namespace zep::platform::rdp {

namespace {

// FreeRDP's last error (connect class, or error info raised by the client itself) to
// the control's reason. Codes not listed: the connection was lost (2308).
struct LastErrorRow {
    // Compared for equality with ConnectionOutcome::lastError. The ERRINFO rows use
    // MAKE_FREERDP_ERROR so that an error-info code can be matched here as a last error.
    std::uint32_t lastError;
    int reason;
};

// Scanned front to back. The first row whose code equals the last error gives the reason, always
// with extended reason 0.
constexpr std::array kLastErrors{
    // Name lookup (only when FreeRDP resolves the name itself).
    LastErrorRow{FREERDP_ERROR_DNS_NAME_NOT_FOUND, kReasonNameLookup},
    LastErrorRow{FREERDP_ERROR_DNS_ERROR, kReasonNameLookup},
    LastErrorRow{FREERDP_ERROR_CONNECT_FAILED, kReasonRefused},
    // TLS, security negotiation, certificates and credentials.
    LastErrorRow{FREERDP_ERROR_TLS_CONNECT_FAILED, kReasonSecurity},
    LastErrorRow{FREERDP_ERROR_SECURITY_NEGO_CONNECT_FAILED, kReasonSecurity},
    LastErrorRow{FREERDP_ERROR_AUTHENTICATION_FAILED, kReasonSecurity},
    LastErrorRow{FREERDP_ERROR_INSUFFICIENT_PRIVILEGES, kReasonSecurity},
    LastErrorRow{FREERDP_ERROR_CONNECT_PASSWORD_EXPIRED, kReasonSecurity},
    LastErrorRow{FREERDP_ERROR_CONNECT_PASSWORD_CERTAINLY_EXPIRED, kReasonSecurity},
    LastErrorRow{FREERDP_ERROR_CONNECT_PASSWORD_MUST_CHANGE, kReasonSecurity},
    LastErrorRow{FREERDP_ERROR_CONNECT_CLIENT_REVOKED, kReasonSecurity},
    LastErrorRow{FREERDP_ERROR_CONNECT_KDC_UNREACHABLE, kReasonSecurity},
    LastErrorRow{FREERDP_ERROR_CONNECT_ACCOUNT_DISABLED, kReasonSecurity},
    LastErrorRow{FREERDP_ERROR_CONNECT_LOGON_FAILURE, kReasonSecurity},
    LastErrorRow{FREERDP_ERROR_CONNECT_WRONG_PASSWORD, kReasonSecurity},
    LastErrorRow{FREERDP_ERROR_CONNECT_ACCESS_DENIED, kReasonSecurity},
    LastErrorRow{FREERDP_ERROR_CONNECT_ACCOUNT_RESTRICTION, kReasonSecurity},
    LastErrorRow{FREERDP_ERROR_CONNECT_ACCOUNT_LOCKED_OUT, kReasonSecurity},
    LastErrorRow{FREERDP_ERROR_CONNECT_ACCOUNT_EXPIRED, kReasonSecurity},
    LastErrorRow{FREERDP_ERROR_CONNECT_LOGON_TYPE_NOT_GRANTED, kReasonSecurity},
    LastErrorRow{FREERDP_ERROR_CONNECT_NO_OR_MISSING_CREDENTIALS, kReasonSecurity},
    // The connection sequence went wrong.
    LastErrorRow{FREERDP_ERROR_MCS_CONNECT_INITIAL_ERROR, kReasonProtocol},
    LastErrorRow{FREERDP_ERROR_CONNECT_UNDEFINED, kReasonProtocol},
    // Our own pre- and post-connect steps failed (channels, picture).
    LastErrorRow{FREERDP_ERROR_PRE_CONNECT_FAILED, kReasonInternal},
    LastErrorRow{FREERDP_ERROR_POST_CONNECT_FAILED, kReasonInternal},
    // FreeRDP's own refusal of a certificate (our stops are known without it).
    LastErrorRow{FREERDP_ERROR_CONNECT_CANCELLED, kReasonSecurity},
    LastErrorRow{FREERDP_ERROR_CONNECT_TRANSPORT_FAILED, kReasonDropped},
    // Raised by the client while decoding.
    LastErrorRow{MAKE_FREERDP_ERROR(ERRINFO, ERRINFO_VIRTUAL_CHANNEL_DECOMPRESSION),
                 kReasonDecompression},
    LastErrorRow{MAKE_FREERDP_ERROR(ERRINFO, ERRINFO_VC_DECOMPRESSED_REASSEMBLE_FAILED),
                 kReasonDecompression},
    LastErrorRow{MAKE_FREERDP_ERROR(ERRINFO, ERRINFO_PEER_DISCONNECTED), kReasonDropped},
};

// Peer-disconnected is excluded along with success and none. It therefore falls through to the
// table and ends as kReasonDropped with extended reason 0, which isConnectionLoss counts as a
// loss.
bool isErrorInfo(std::uint32_t info) {
    return info != ERRINFO_SUCCESS && info != ERRINFO_NONE && info != ERRINFO_PEER_DISCONNECTED;
}

}  // namespace

DisconnectCause disconnectCause(const ConnectionOutcome& o) {
    // Checked first: a Disconnect() or the control's destruction wins over whatever error the
    // teardown also left behind.
    if (o.localDisconnect) {
        return {kReasonLocalDisconnect, 0};
    }
    if (o.internalFailure) {
        return {kReasonInternal, 0};
    }
    // A socket failure means FreeRDP never got the connection, so its error fields are not
    // consulted. Only Connected goes on to them.
    switch (o.socket) {
        case SocketOutcome::NameLookupFailed:
            return {kReasonNameLookup, 0};
        case SocketOutcome::Refused:
            return {kReasonRefused, 0};
        case SocketOutcome::TimedOut:
            return {kReasonTimeout, 0};
        case SocketOutcome::Connected:
            break;
    }
    if (o.certificateRefused) {
        return {kReasonSecurity, 0};
    }
    if (o.handshakeTimedOut) {
        return {kReasonTimeout, 0};
    }
    // Here the extended reason is the server's error-info code itself. For example,
    // ERRINFO_LOGOFF_BY_USER gives kReasonServerEnded with that code, and any code not listed
    // gives kReasonServerError.
    if (isErrorInfo(o.errorInfo)) {
        const int info = static_cast<int>(o.errorInfo);
        switch (o.errorInfo) {
            case ERRINFO_RPC_INITIATED_LOGOFF:
            case ERRINFO_RPC_INITIATED_DISCONNECT_BY_USER:
            case ERRINFO_LOGOFF_BY_USER:
                return {kReasonServerEnded, info};
            case ERRINFO_VIRTUAL_CHANNEL_DECOMPRESSION:
            case ERRINFO_VC_DECOMPRESSED_REASSEMBLE_FAILED:
                return {kReasonDecompression, info};
            default:
                return {kReasonServerError, info};
        }
    }
    for (const LastErrorRow& row : kLastErrors) {
        if (row.lastError == o.lastError) {
            return {row.reason, 0};
        }
    }
    // Also reached with lastError 0 and no other flag set.
    return {kReasonDropped, 0};
}

bool isConnectionLoss(const DisconnectCause& cause) {
    return cause.reason == kReasonDropped && cause.extendedReason == 0;
}

}  // namespace zep::platform::rdp
