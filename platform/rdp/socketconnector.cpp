/*
 * Opens the session's TCP connection itself: getaddrinfo resolves the host and port, then each
 * address gets a non-blocking connect that finishConnect waits on. This goes on until one
 * connects, the shared deadline passes or the cancel descriptor becomes readable. The outcome
 * tells a failed lookup, a refusal and a time-out apart, and a connected descriptor is handed back
 * blocking with TCP_NODELAY set.
 */
#include "platform/rdp/socketconnector.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/rdp/rdplog.h"

namespace zep::platform::rdp {

namespace {

using Clock = std::chrono::steady_clock;

// A zero time-out makes this a check that never waits; a negative descriptor means nothing can
// cancel.
bool cancelled(int cancelFd) {
    if (cancelFd < 0) {
        return false;
    }
    pollfd p{cancelFd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

// Waits for a non-blocking connect to finish: its error (0: connected), ETIMEDOUT at
// the deadline, ECANCELED on a cancel.
int finishConnect(int fd, int cancelFd, Clock::time_point deadline) {
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return ETIMEDOUT;
        }
        pollfd p[2] = {{fd, POLLOUT, 0}, {cancelFd, POLLIN, 0}};
        // The wait is rounded up by a millisecond because duration_cast truncates: with 1.7 ms
        // left it gives 1 ms, and poll would wake just short of the deadline. It is capped at an
        // hour to fit an int; a longer wait just loops and recomputes.
        const int ready =
            ::poll(p, cancelFd >= 0 ? 2 : 1,
                   static_cast<int>(std::min<long long>(left.count() + 1, 60 * 60 * 1000)));
        if (ready < 0 && errno != EINTR) {
            return errno;
        }
        // A poll time-out or an EINTR lands here and goes round to recheck the deadline.
        if (ready <= 0) {
            continue;
        }
        // The cancel is checked before the socket, so a cancel wins when both are ready at once.
        if (cancelFd >= 0 && (p[1].revents & POLLIN)) {
            return ECANCELED;
        }
        // Any event on the socket, writable or an error or hang-up, means the connect has ended;
        // SO_ERROR then holds its result, 0 on success.
        if (p[0].revents != 0) {
            int error = 0;
            socklen_t len = sizeof error;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) {
                error = errno;
            }
            return error;
        }
    }
}

}  // namespace

ConnectedSocket DirectTcpConnector::connect(const ConnectRequest& request) {
    ConnectedSocket result;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // No AI_ADDRCONFIG: it hides 127.0.0.1 (the local proxy tunnel) on a machine
    // without another IPv4 address.
    addrinfo* list = nullptr;
    const std::string service = std::to_string(request.port);
    const int rc = ::getaddrinfo(request.host.c_str(), service.c_str(), &hints, &list);
    if (rc != 0 || !list) {
        logLine("name lookup of " + request.host + " failed: " + ::gai_strerror(rc));
        result.outcome = SocketOutcome::NameLookupFailed;
        return result;
    }
    const auto deadline = Clock::now() + request.timeout;
    // Refused is what remains when every address fails otherwise; once any address times out the
    // outcome stays TimedOut, even if a later one is refused.
    result.outcome = SocketOutcome::Refused;
    for (addrinfo* ai = list; ai && !cancelled(request.cancelFd); ai = ai->ai_next) {
        const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                                ai->ai_protocol);
        if (fd < 0) {
            continue;
        }
        int error = 0;
        if (::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
            error = errno;
            if (error == EINPROGRESS) {
                error = finishConnect(fd, request.cancelFd, deadline);
            }
        }
        if (error == 0) {
            // Switched back to blocking before the caller gets the descriptor.
            const int flags = ::fcntl(fd, F_GETFL);
            ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            result.fd = fd;
            result.outcome = SocketOutcome::Connected;
            break;
        }
        ::close(fd);
        // A cancel ends the loop with no log line and leaves the outcome as it was.
        if (error == ECANCELED) {
            break;
        }
        logLine("connect to " + request.host + ":" + service + " failed: " + std::strerror(error));
        if (error == ETIMEDOUT) {
            result.outcome = SocketOutcome::TimedOut;
        }
        // All addresses share one deadline: with a 5 s time-out and a first address that hangs
        // until it, no second address is tried.
        if (Clock::now() >= deadline) {
            result.outcome = SocketOutcome::TimedOut;
            break;
        }
    }
    ::freeaddrinfo(list);
    return result;
}

std::shared_ptr<ISocketConnector> makeDirectTcpConnector() {
    return std::make_shared<DirectTcpConnector>();
}

}  // namespace zep::platform::rdp
