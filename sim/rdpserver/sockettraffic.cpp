/*
 * Reads the kernel's TCP_INFO counters for a socket, polling every 5 ms until no sent data is
 * unacknowledged or settle has passed. It then returns bytes acknowledged as sent and bytes
 * received as received. With settle zero it reads the counters exactly once.
 */
#include "sim/rdpserver/sockettraffic.h"

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <thread>

namespace zep::sim::rdp {

std::optional<SocketTraffic> socketTraffic(int fd, std::chrono::milliseconds settle) {
    const auto deadline = std::chrono::steady_clock::now() + settle;
    for (;;) {
        tcp_info info{};
        socklen_t size = sizeof info;
        if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) {
            return std::nullopt;
        }
        if (info.tcpi_unacked == 0 || std::chrono::steady_clock::now() >= deadline) {
            return SocketTraffic{info.tcpi_bytes_acked, info.tcpi_bytes_received};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace zep::sim::rdp
