#pragma once
// The connection's worker thread: the connection attempt (our socket through the
// session's connector, a fresh FreeRDP context, the handshake under its watchdog), the
// event pump of an established connection, and the backend's own reconnection after a
// lost connection. Its last word is OnDisconnected.
//
// Owns: the FreeRDP context of the attempt under way and the socket it was given (both
// released before the next attempt), the watchdog thread of a handshake.
//
// Threads: runConnection is the worker thread's function, started by the owner in
// Connect once the session's settings and channels are prepared. It never throws: an
// exception ends the session with kReasonInternal.

#include <memory>

namespace zep::platform::rdp {

class Session;

void runConnection(std::shared_ptr<Session> session) noexcept;

}  // namespace zep::platform::rdp
