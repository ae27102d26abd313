// The direct TCP connector on loopback: each way a connect ends, told apart, and a
// cancel that ends it before anything is opened.

#include "platform/rdp/socketconnector.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace zep::platform::rdp {
namespace {

using namespace std::chrono_literals;

// A loopback port: listening while the object lives, or bound then closed (refused).
class LoopbackPort {
  public:
    // Binding to port 0 makes the kernel pick a free port, which getsockname then reads back.
    explicit LoopbackPort(bool listening) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        // A port that is bound and then closed has no listener, so a connect to it is expected to
        // be refused.
        if (listening) {
            ::listen(fd_, 4);
        } else {
            ::close(fd_);
            // Marks the descriptor closed so that the destructor does not close it a second time.
            fd_ = -1;
        }
    }
    ~LoopbackPort() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    std::uint16_t port = 0;

  private:
    int fd_ = -1;
};

TEST(DirectTcpConnectorTest, TellsConnectedRefusedAndLookupApart) {
    LoopbackPort listening(true);
    LoopbackPort closed(false);
    struct Case {
        const char* host;
        std::uint16_t port;
        SocketOutcome outcome;
    };
    // The .invalid top-level domain is reserved and never resolves, which gives a dependable
    // name-lookup failure. localhost covers the path where a name is resolved first.
    for (const Case& c : {Case{"127.0.0.1", listening.port, SocketOutcome::Connected},
                          Case{"localhost", listening.port, SocketOutcome::Connected},
                          Case{"127.0.0.1", closed.port, SocketOutcome::Refused},
                          Case{"no-such-host.invalid", 3389, SocketOutcome::NameLookupFailed}}) {
        DirectTcpConnector connector;
        // Passes -1 as the cancel descriptor, so that nothing can cancel these connects.
        const ConnectedSocket s = connector.connect(ConnectRequest{c.host, c.port, 10s, -1});
        EXPECT_EQ(s.outcome, c.outcome) << c.host << ":" << c.port;
        // A descriptor comes back exactly when the outcome is Connected.
        EXPECT_EQ(s.fd >= 0, c.outcome == SocketOutcome::Connected) << c.host;
        if (s.fd >= 0) {
            // Handed over blocking and close-on-exec.
            EXPECT_EQ(::fcntl(s.fd, F_GETFL) & O_NONBLOCK, 0);
            EXPECT_NE(::fcntl(s.fd, F_GETFD) & FD_CLOEXEC, 0);
            ::close(s.fd);
        }
    }
}

TEST(DirectTcpConnectorTest, ACancelledRequestOpensNothing) {
    LoopbackPort listening(true);
    // An eventfd created with count 1 is readable from the start, so the request is already
    // cancelled before connect begins.
    const int cancel = ::eventfd(1, EFD_CLOEXEC);
    ASSERT_GE(cancel, 0);
    DirectTcpConnector connector;
    const ConnectedSocket s =
        connector.connect(ConnectRequest{"127.0.0.1", listening.port, 10s, cancel});
    EXPECT_EQ(s.fd, -1);
    ::close(cancel);
}

}  // namespace
}  // namespace zep::platform::rdp
