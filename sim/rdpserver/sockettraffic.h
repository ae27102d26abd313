#pragma once
// The bytes a TCP connection carried, as the kernel counts them: payload sent and
// acknowledged by the peer, and payload received in order. On loopback these are
// exactly the sums of the peer's successful recv and send results on its socket.

#include <chrono>
#include <cstdint>
#include <optional>

namespace zep::sim::rdp {

struct SocketTraffic {
    std::uint64_t sent = 0;
    std::uint64_t received = 0;
};

// The counts of a connected TCP socket; waits up to `settle` for data still in flight
// to be acknowledged (a peer that went away never acknowledges it). nullopt when the
// descriptor is not a TCP socket.
std::optional<SocketTraffic> socketTraffic(int fd, std::chrono::milliseconds settle);

}  // namespace zep::sim::rdp
