#pragma once
// The TCP connection a session runs over, opened by us before FreeRDP is given the
// descriptor (ServerHostname "|", ServerPort = descriptor). Opening it ourselves tells
// a failed name lookup, a refusal and a time-out apart (FreeRDP reports them all
// alike), and lets a stop end a connect that hangs.
//
// ISocketConnector is the seam for other ways to reach the server (a tunnel): the
// control takes one through HostSettings::connector; DirectTcpConnector is the default.
//
// Threads: connect() is called on the control's worker thread, one call at a time; an
// implementation keeps no state between calls that another thread touches.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/rdp/reasons.h"

namespace zep::platform::rdp {

struct ConnectRequest {
    std::string host;  // as the user typed it: a name or an address
    std::uint16_t port = 0;
    std::chrono::milliseconds timeout{0};  // for the whole connect, every address included
    // Polls readable once the connection is no longer wanted (a stop): give up at once.
    int cancelFd = -1;
};

struct ConnectedSocket {
    int fd = -1;  // connected, blocking, close-on-exec; the caller owns it
    // Why fd is -1. After a cancel it says nothing (the caller knows it stopped).
    SocketOutcome outcome = SocketOutcome::Connected;
};

class ISocketConnector {
  public:
    virtual ~ISocketConnector() = default;
    virtual ConnectedSocket connect(const ConnectRequest& request) = 0;
};

// A plain non-blocking TCP connect to each address the name gives (IPv4 and IPv6), in
// turn, bounded by the request's time-out; TCP_NODELAY on the connected socket.
class DirectTcpConnector final : public ISocketConnector {
  public:
    ConnectedSocket connect(const ConnectRequest& request) override;
};

std::shared_ptr<ISocketConnector> makeDirectTcpConnector();

}  // namespace zep::platform::rdp
