/*
 * Checks that disconnectCause turns each kind of ConnectionOutcome into the expected
 * DisconnectCause pair, and that isConnectionLoss holds only for a plain drop. Two helpers build
 * outcomes the way FreeRDP reports them: one with only a client-side last error, one with server
 * error info. Each table row carries its own label, which is printed when its expectation fails.
 */
#include "platform/rdp/reasons.h"

#include <freerdp/error.h>
#include <gtest/gtest.h>

namespace zep::platform::rdp {
namespace {

struct Case {
    const char* what;
    ConnectionOutcome outcome;
    DisconnectCause expected;
};

// Sets only the FreeRDP last-error code and leaves every other field at its default, as for a
// failure seen on the client side.
ConnectionOutcome lastError(std::uint32_t code) {
    ConnectionOutcome o;
    o.lastError = code;
    return o;
}

// Sets the server's error info and also the last error that MAKE_FREERDP_ERROR(ERRINFO, info)
// derives from it, so that the mapping sees both fields agree as they would after a server-sent
// error.
ConnectionOutcome errorInfo(std::uint32_t info) {
    ConnectionOutcome o;
    o.errorInfo = info;
    o.lastError = MAKE_FREERDP_ERROR(ERRINFO, info);
    return o;
}

TEST(DisconnectCauseTest, MapsEveryKindOfEnd) {
    // A server log-off combined with localDisconnect: the expected {1, 0} shows that the local
    // flag takes precedence over the server's info.
    ConnectionOutcome local = errorInfo(ERRINFO_LOGOFF_BY_USER);
    local.localDisconnect = true;
    ConnectionOutcome lookup;
    lookup.socket = SocketOutcome::NameLookupFailed;
    ConnectionOutcome refused;
    refused.socket = SocketOutcome::Refused;
    ConnectionOutcome timedOut;
    timedOut.socket = SocketOutcome::TimedOut;
    ConnectionOutcome handshake = lastError(FREERDP_ERROR_CONNECT_TRANSPORT_FAILED);
    handshake.handshakeTimedOut = true;
    ConnectionOutcome certificate = lastError(FREERDP_ERROR_TLS_CONNECT_FAILED);
    certificate.certificateRefused = true;
    // The same refused-certificate TLS failure as certificate, with internalFailure set as well:
    // it expects {4, 0} instead of {2310, 0}. internalLocal then shows that localDisconnect
    // overrides even that.
    ConnectionOutcome internal = lastError(FREERDP_ERROR_TLS_CONNECT_FAILED);
    internal.certificateRefused = true;
    internal.internalFailure = true;
    ConnectionOutcome internalLocal = internal;
    internalLocal.localDisconnect = true;

    // Server codes without a specific mapping keep their value as the extended reason, as 0x10C9
    // and the decompression info do. Peer-disconnected and ERRINFO_NONE give the same cause as an
    // empty outcome.
    const Case cases[] = {
        {"local disconnect wins over the server's info", local, {1, 0}},
        {"log-off by the user", errorInfo(ERRINFO_LOGOFF_BY_USER), {2, 0x0C}},
        {"log-off by an administrator tool", errorInfo(ERRINFO_RPC_INITIATED_LOGOFF), {2, 0x02}},
        {"disconnect asked by the user",
         errorInfo(ERRINFO_RPC_INITIATED_DISCONNECT_BY_USER),
         {2, 0x0B}},
        {"disconnect by an administrator tool",
         errorInfo(ERRINFO_RPC_INITIATED_DISCONNECT),
         {3, 1}},
        {"replaced by another connection",
         errorInfo(ERRINFO_DISCONNECTED_BY_OTHER_CONNECTION),
         {3, 5}},
        {"server protocol error code", errorInfo(0x10C9), {3, 0x10C9}},
        {"channel decompression",
         errorInfo(ERRINFO_VIRTUAL_CHANNEL_DECOMPRESSION),
         {3080, static_cast<int>(ERRINFO_VIRTUAL_CHANNEL_DECOMPRESSION)}},
        {"peer went away is a drop", errorInfo(ERRINFO_PEER_DISCONNECTED), {2308, 0}},
        {"name lookup", lookup, {260, 0}},
        {"refused", refused, {516, 0}},
        {"socket time-out", timedOut, {264, 0}},
        {"handshake time-out", handshake, {264, 0}},
        {"certificate refused", certificate, {2310, 0}},
        {"our callback failed, whatever FreeRDP says", internal, {4, 0}},
        {"local disconnect wins over our failure", internalLocal, {1, 0}},
        {"TLS failure", lastError(FREERDP_ERROR_TLS_CONNECT_FAILED), {2310, 0}},
        {"wrong password", lastError(FREERDP_ERROR_CONNECT_WRONG_PASSWORD), {2310, 0}},
        {"connection cancelled by FreeRDP", lastError(FREERDP_ERROR_CONNECT_CANCELLED), {2310, 0}},
        {"MCS error", lastError(FREERDP_ERROR_MCS_CONNECT_INITIAL_ERROR), {3334, 0}},
        {"our post-connect failed", lastError(FREERDP_ERROR_POST_CONNECT_FAILED), {4, 0}},
        {"transport failed", lastError(FREERDP_ERROR_CONNECT_TRANSPORT_FAILED), {2308, 0}},
        {"nothing known", ConnectionOutcome{}, {2308, 0}},
        {"error info none", errorInfo(ERRINFO_NONE), {2308, 0}},
    };
    for (const Case& c : cases) {
        // EXPECT rather than ASSERT, so one wrong row does not hide the rows after it.
        EXPECT_EQ(disconnectCause(c.outcome), c.expected) << c.what;
    }
}

// The reconnection loop in worker.cpp retries only when isConnectionLoss holds, so log-offs,
// administrator disconnects, local disconnects and internal failures must all fall outside it.
TEST(DisconnectCauseTest, OnlyAPlainDropIsAConnectionLoss) {
    EXPECT_TRUE(isConnectionLoss(disconnectCause(ConnectionOutcome{})));
    EXPECT_FALSE(isConnectionLoss(disconnectCause(errorInfo(ERRINFO_LOGOFF_BY_USER))));
    EXPECT_FALSE(isConnectionLoss(disconnectCause(errorInfo(ERRINFO_RPC_INITIATED_DISCONNECT))));
    ConnectionOutcome local;
    local.localDisconnect = true;
    EXPECT_FALSE(isConnectionLoss(disconnectCause(local)));
    ConnectionOutcome internal;
    internal.internalFailure = true;
    EXPECT_FALSE(isConnectionLoss(disconnectCause(internal)));
}

}  // namespace
}  // namespace zep::platform::rdp
