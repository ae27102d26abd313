#include "platform/traffic/trafficcounter.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>
#include <winpr/winsock.h>

#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace zep::platform::traffic {
namespace {

// A connected socket pair; `counted` is the side whose bytes the meter sees.
class TrafficCounterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        counted_ = fds[0];
        other_ = fds[1];
    }
    void TearDown() override {
        unregisterCountedSocket(counted_);
        close(counted_);
        close(other_);
    }

    // Reads exactly n bytes from fd with the C library's recv (counted only for the
    // registered descriptor).
    std::string take(int fd, std::size_t n) {
        std::string out(n, '\0');
        std::size_t got = 0;
        while (got < n) {
            const ssize_t r = recv(fd, out.data() + got, n - got, 0);
            if (r <= 0) {
                ADD_FAILURE() << "recv " << r;
                break;
            }
            got += static_cast<std::size_t>(r);
        }
        return out;
    }

    int counted_ = -1;
    int other_ = -1;
    std::uint32_t tick_ = 0;
    zep::traffic::TCltNetSpd meter_{[this] { return tick_; }};
};

TEST_F(TrafficCounterTest, TheExecutableCarriesTheInterposer) {
    EXPECT_TRUE(interposerLinked());
}

TEST_F(TrafficCounterTest, CountsEveryFunctionOnTheRegisteredSocketOnly) {
    registerCountedSocket(counted_, &meter_);
    EXPECT_EQ(countedSocket(), counted_);

    // Sent on the counted side, by each function in turn: 10 + 20 + 30 + 40 + 50 + 5.
    ASSERT_EQ(send(counted_, std::string(10, 'a').data(), 10, 0), 10);
    ASSERT_EQ(write(counted_, std::string(20, 'b').data(), 20), 20);
    ASSERT_EQ(sendto(counted_, std::string(30, 'c').data(), 30, 0, nullptr, 0), 30);
    std::string part1(15, 'd');
    std::string part2(25, 'd');
    std::array<iovec, 2> iov{{{part1.data(), part1.size()}, {part2.data(), part2.size()}}};
    ASSERT_EQ(writev(counted_, iov.data(), 2), 40);
    msghdr msg{};
    std::string fifty(50, 'e');
    iovec one{fifty.data(), fifty.size()};
    msg.msg_iov = &one;
    msg.msg_iovlen = 1;
    ASSERT_EQ(sendmsg(counted_, &msg, 0), 50);
    // FreeRDP's path: winpr's _send and _recv in the shared library.
    ASSERT_EQ(_send(counted_, "fffff", 5, 0), 5);
    EXPECT_EQ(take(other_, 155).size(), 155u);

    // Received on the counted side: 7 by each of the reading functions.
    ASSERT_EQ(send(other_, std::string(42, 'x').data(), 42, 0), 42);
    char buf[64];
    ASSERT_EQ(recv(counted_, buf, 7, 0), 7);
    ASSERT_EQ(read(counted_, buf, 7), 7);
    ASSERT_EQ(recvfrom(counted_, buf, 7, 0, nullptr, nullptr), 7);
    iovec in{buf, 7};
    ASSERT_EQ(readv(counted_, &in, 1), 7);
    msghdr inMsg{};
    inMsg.msg_iov = &in;
    inMsg.msg_iovlen = 1;
    ASSERT_EQ(recvmsg(counted_, &inMsg, 0), 7);
    ASSERT_EQ(_recv(counted_, buf, 7, 0), 7);

    const zep::traffic::TrafficValues v = meter_.values();
    EXPECT_EQ(v.totalSent, 155u);
    EXPECT_EQ(v.totalReceived, 42u);
    EXPECT_TRUE(meter_.samplingStarted());
}

TEST_F(TrafficCounterTest, OtherSocketsAndFailedCallsAreNotCounted) {
    registerCountedSocket(counted_, &meter_);
    // The other end's traffic (another socket of the process) is not counted.
    ASSERT_EQ(send(other_, "12345", 5, 0), 5);
    EXPECT_EQ(take(counted_, 5), "12345");  // counted: 5 received
    ASSERT_EQ(write(other_, "abc", 3), 3);
    char buf[8];
    ASSERT_EQ(read(other_, buf, 0), 0);
    // A failed call counts nothing and keeps its errno.
    errno = 0;
    EXPECT_EQ(recv(counted_, buf, sizeof buf, MSG_DONTWAIT), 3);
    EXPECT_EQ(recv(counted_, buf, sizeof buf, MSG_DONTWAIT), -1);
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_EQ(send(-5, "x", 1, 0), -1);
    EXPECT_EQ(errno, EBADF);

    const zep::traffic::TrafficValues v = meter_.values();
    EXPECT_EQ(v.totalSent, 0u);
    EXPECT_EQ(v.totalReceived, 8u);
}

TEST_F(TrafficCounterTest, NothingIsCountedAfterUnregistering) {
    registerCountedSocket(counted_, &meter_);
    unregisterCountedSocket(other_);  // not the registered one: no effect
    EXPECT_EQ(countedSocket(), counted_);
    ASSERT_EQ(send(counted_, "ab", 2, 0), 2);
    unregisterCountedSocket(counted_);
    EXPECT_EQ(countedSocket(), -1);
    ASSERT_EQ(send(counted_, "cd", 2, 0), 2);
    EXPECT_EQ(take(other_, 4), "abcd");
    EXPECT_EQ(meter_.values().totalSent, 2u);

    // A new registration (a reconnection's fresh socket) counts into its own meter.
    zep::traffic::TCltNetSpd second{[] { return 0u; }};
    registerCountedSocket(other_, &second);
    ASSERT_EQ(send(other_, "xyz", 3, 0), 3);
    ASSERT_EQ(send(counted_, "q", 1, 0), 1);
    EXPECT_EQ(second.values().totalSent, 3u);
    EXPECT_EQ(meter_.values().totalSent, 2u);
    unregisterCountedSocket(other_);
}

TEST_F(TrafficCounterTest, MetersMayGoRightAfterUnregistering) {
    // A thread keeps sending on the counted socket while meters come and go: no count
    // may reach a meter after its unregistration returned (under ASan a late count
    // into a destroyed meter is a use after free).
    std::atomic<bool> done{false};
    std::atomic<long> sends{0};
    std::thread drain([&] {
        char buf[4096];
        while (!done) {
            if (recv(other_, buf, sizeof buf, MSG_DONTWAIT) <= 0) {
                std::this_thread::yield();
            }
        }
    });
    std::thread sender([&] {
        while (!done) {
            if (send(counted_, "x", 1, MSG_DONTWAIT) == 1) {
                ++sends;
            }
        }
    });
    std::uint64_t counted = 0;
    for (int i = 0; i < 500; ++i) {
        auto meter = std::make_unique<zep::traffic::TCltNetSpd>([] { return 0u; });
        registerCountedSocket(counted_, meter.get());
        const long before = sends.load();
        while (sends.load() < before + 2) {
            std::this_thread::yield();
        }
        unregisterCountedSocket(counted_);
        const std::uint64_t atUnregister = meter->values().totalSent;
        counted += atUnregister;
        if (i % 100 == 0) {
            const long after = sends.load();
            while (sends.load() < after + 10) {
                std::this_thread::yield();
            }
            EXPECT_EQ(meter->values().totalSent, atUnregister);
        }
    }
    done = true;
    sender.join();
    drain.join();
    EXPECT_GT(counted, 0u);
}

}  // namespace
}  // namespace zep::platform::traffic
