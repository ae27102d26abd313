/*
 * Tests Endpoint messaging over SOCK_SEQPACKET Unix sockets named "ep-<8 hex digits>.sock" in a
 * folder. The cases cover ordered posts that carry the sender id and pid, blocking send with a
 * timeout, endpoints that are gone or stale, broadcast, name registration, refusal of malformed
 * packets and of other users, and a peer in a child process. Deliveries show up only while the
 * receiving thread processes events, so the tests poll through waitFor(). EndpointThread gives an
 * endpoint a thread and event loop of its own, so the test thread can block in send() while the
 * handler answers.
 */
#include "platform/ipc/endpoint.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/paths.h"
#include "testing/process.h"
#include "testing/tempdir.h"

namespace zep::platform::ipc {
namespace {

namespace fs = std::filesystem;
using zep::testing::TempDir;

// QCoreApplication keeps references to argc and argv, so these are statics that outlive it. It is
// created once for the whole test binary and never deleted.
QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "platform_ipc_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

// Runs this thread's event loop until the condition holds (or 10 s have passed).
bool waitFor(const std::function<bool()>& condition) {
    QDeadlineTimer deadline(10000);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        // Waits at most 20 ms per pass, so conditions that poll a socket or waitpid() are
        // rechecked even when no Qt event arrives.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// Records what reaches an endpoint.
struct Inbox {
    std::vector<Message> messages;
    // The handler keeps a pointer to this Inbox; its return value is what a send() gets back, as
    // the cases expecting 42 and 5 check.
    Endpoint::Handler handler(std::int64_t answer = 0) {
        return [this, answer](const Message& m) {
            messages.push_back(m);
            return answer;
        };
    }
};

// An endpoint on a thread of its own, with its own event loop.
class EndpointThread : public QThread {
  public:
    EndpointThread(fs::path folder, Endpoint::Handler handler)
        : folder_(std::move(folder)), handler_(std::move(handler)) {
        // Blocks until run() has made the endpoint and published its id, so id() is valid as soon
        // as the constructor returns.
        start();
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return started_; });
    }
    ~EndpointThread() override {
        // quit() ends exec(), so run() returns and its Endpoint is destroyed on its own thread
        // before wait() comes back.
        quit();
        wait();
    }
    EndpointId id() const { return id_; }

  protected:
    void run() override {
        // Built inside run() so the endpoint belongs to the new thread, and its handler runs
        // there.
        Endpoint endpoint(folder_);
        endpoint.setHandler(handler_);
        {
            std::lock_guard lock(mutex_);
            id_ = endpoint.id();
            started_ = true;
        }
        ready_.notify_all();
        exec();
    }

  private:
    fs::path folder_;
    Endpoint::Handler handler_;
    std::mutex mutex_;
    std::condition_variable ready_;
    bool started_ = false;
    EndpointId id_ = 0;
};

// The packet layout of the wire, written by hand for senders that do not follow it.
std::string rawPacket(std::uint32_t kind, std::uint32_t msg, const std::string& payload,
                      std::uint32_t magic = 0x3150455A) {
    // A 40-byte header in host byte order: magic at offset 0, kind at 4, msg at 8 and payload size
    // at 32, all other bytes zero. For example, rawPacket(2, 6, "abc") is 43 bytes with size field
    // 3.
    std::string bytes(40, '\0');
    const std::uint32_t size = static_cast<std::uint32_t>(payload.size());
    std::memcpy(&bytes[0], &magic, 4);
    std::memcpy(&bytes[4], &kind, 4);
    std::memcpy(&bytes[8], &msg, 4);
    std::memcpy(&bytes[32], &size, 4);
    return bytes + payload;
}

// Connects to the endpoint's socket and writes the bytes as one packet; the socket
// (to read an answer from), or -1.
int rawSend(const fs::path& folder, EndpointId id, const std::string& bytes) {
    char file[32];
    // Id 0x0badf00d gives "ep-0badf00d.sock".
    std::snprintf(file, sizeof file, "ep-%08x.sock", id);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, (folder / file).c_str(), sizeof address.sun_path - 1);
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    // Raises the send buffer so that even the oversized test packet can go out as a single
    // datagram.
    int sndbuf = 1 << 20;
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
    // MSG_NOSIGNAL makes a write to a closed peer fail with an error instead of raising SIGPIPE.
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size())) {
        close(fd);
        return -1;
    }
    return fd;
}

class Endpoints : public ::testing::Test {
  protected:
    void SetUp() override { application(); }
    TempDir dir_;
};

TEST_F(Endpoints, PostsArriveInOrderWithSenderAndWholePayload) {
    Endpoint a(dir_.path()), b(dir_.path());
    ASSERT_TRUE(a.isOpen());
    ASSERT_TRUE(b.isOpen());
    EXPECT_NE(a.id(), b.id());
    EXPECT_NE(a.id(), 0u);
    Inbox inbox;
    b.setHandler(inbox.handler());

    const std::string binary("a\0b\xff", 4);
    const std::string biggest(kMaxPayload, 'x');
    const std::vector<std::string> payloads = {"", binary, biggest};
    constexpr int kCount = 30;
    for (int i = 0; i < kCount; ++i) {
        Message m;
        // Seven msg values and a 2^40 bit in lParam check that the full 64-bit fields survive.
        // Payloads cycle through empty, binary with a NUL and 0xff, and exactly kMaxPayload bytes.
        m.msg = 0x1850 + static_cast<std::uint32_t>(i % 7);
        m.wParam = -i;
        m.lParam = std::int64_t{1} << 40 | i;
        m.payload = payloads[static_cast<size_t>(i) % payloads.size()];
        ASSERT_TRUE(a.post(b.id(), m)) << i;
    }
    ASSERT_TRUE(waitFor([&] { return inbox.messages.size() == kCount; }));
    for (int i = 0; i < kCount; ++i) {
        const Message& m = inbox.messages[static_cast<size_t>(i)];
        EXPECT_EQ(m.msg, 0x1850u + static_cast<std::uint32_t>(i % 7));
        EXPECT_EQ(m.wParam, -i);
        EXPECT_EQ(m.lParam, std::int64_t{1} << 40 | i);
        EXPECT_EQ(m.payload, payloads[static_cast<size_t>(i) % payloads.size()]);
        EXPECT_EQ(m.from, a.id());
        EXPECT_EQ(m.senderPid, getpid());
    }

    // Without an endpoint of its own the sender is 0.
    Message anonymous;
    anonymous.msg = 7;
    // The free post() has no endpoint of its own.
    ASSERT_TRUE(post(b.id(), anonymous, dir_.path()));
    ASSERT_TRUE(waitFor([&] { return inbox.messages.size() == kCount + 1; }));
    EXPECT_EQ(inbox.messages.back().from, 0u);
}

TEST_F(Endpoints, SendWaitsForTheHandlersAnswer) {
    EndpointThread other(dir_.path(), [](const Message& m) -> std::int64_t {
        return m.wParam * 1000 + m.lParam + static_cast<std::int64_t>(m.payload.size());
    });
    Endpoint a(dir_.path());
    Message m;
    m.msg = 404;
    m.wParam = 3;
    m.lParam = -5;
    m.payload = "job.pdf";
    // 3 * 1000 + (-5) + 7 bytes of "job.pdf" = 3002.
    EXPECT_EQ(a.send(other.id(), m), std::optional<std::int64_t>(3002));
    m.wParam = -1;
    // -1 * 1000 - 5 + 7 = -998.
    EXPECT_EQ(send(other.id(), m, kSendTimeoutMs, dir_.path()), std::optional<std::int64_t>(-998));

    // To an endpoint of the calling thread: its handler is called directly.
    Endpoint self(dir_.path());
    Inbox inbox;
    self.setHandler(inbox.handler(42));
    EXPECT_EQ(a.send(self.id(), m), std::optional<std::int64_t>(42));
    // The message is already there without waitFor(), since the call was direct.
    ASSERT_EQ(inbox.messages.size(), 1u);
    EXPECT_EQ(inbox.messages[0].from, a.id());
}

TEST_F(Endpoints, AnEndpointThatDoesNotAnswerInTimeGivesNothing) {
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    EndpointThread slow(dir_.path(), [&](const Message&) -> std::int64_t {
        std::unique_lock lock(mutex);
        released.wait(lock, [&] { return release; });
        return 1;
    });
    Message m;
    m.msg = 1;
    // The handler is still blocked, so the 100 ms timeout passes with no answer.
    EXPECT_EQ(send(slow.id(), m, 100, dir_.path()), std::nullopt);
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
    // Once the first handler call returns, the thread can answer this one.
    EXPECT_EQ(send(slow.id(), m, kSendTimeoutMs, dir_.path()), std::optional<std::int64_t>(1));
}

TEST_F(Endpoints, AGoneEndpointCountsAsNoWindow) {
    EndpointId gone = 0;
    {
        Endpoint temporary(dir_.path());
        gone = temporary.id();
        EXPECT_TRUE(isAlive(gone, dir_.path()));
    }
    Message m;
    // The socket closed with its Endpoint, so the id no longer counts as alive.
    EXPECT_FALSE(isAlive(gone, dir_.path()));
    EXPECT_FALSE(post(gone, m, dir_.path()));
    EXPECT_EQ(send(gone, m, kSendTimeoutMs, dir_.path()), std::nullopt);
    EXPECT_FALSE(isAlive(0, dir_.path()));
    EXPECT_FALSE(post(0, m, dir_.path()));

    // A socket file left by a process that died: it refuses connections.
    const fs::path stale = dir_ / "ep-0badf00d.sock";
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, stale.c_str(), sizeof address.sun_path - 1);
    // Bound but never listened on and then closed, so the file exists while connections are
    // refused.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(fd);
    EXPECT_FALSE(isAlive(0x0badf00d, dir_.path()));
    EXPECT_EQ(send(0x0badf00d, m, kSendTimeoutMs, dir_.path()), std::nullopt);
    EXPECT_TRUE(liveEndpoints(dir_.path()).empty());
    EXPECT_EQ(broadcast(m, dir_.path()), 0);
    EXPECT_FALSE(fs::exists(stale));  // the broadcast cleared it away
}

TEST_F(Endpoints, BroadcastReachesEveryLiveEndpointTheSendersToo) {
    Endpoint a(dir_.path()), b(dir_.path()), c(dir_.path());
    Inbox inA, inB, inC;
    a.setHandler(inA.handler());
    b.setHandler(inB.handler());
    c.setHandler(inC.handler());
    std::vector<EndpointId> ids = {a.id(), b.id(), c.id()};
    // liveEndpoints() is compared against ids in ascending order.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(liveEndpoints(dir_.path()), ids);

    Message m;
    m.msg = 0xC0DE;
    m.payload = "hello";
    // The count includes the sender b.
    EXPECT_EQ(b.broadcast(m), 3);
    ASSERT_TRUE(waitFor([&] {
        return inA.messages.size() == 1 && inB.messages.size() == 1 && inC.messages.size() == 1;
    }));
    for (const Inbox* inbox : {&inA, &inB, &inC}) {
        EXPECT_EQ(inbox->messages[0].msg, 0xC0DEu);
        EXPECT_EQ(inbox->messages[0].payload, "hello");
        EXPECT_EQ(inbox->messages[0].from, b.id());
    }
}

TEST_F(Endpoints, NamesFindTheLastLiveEndpointThatRegisteredThem) {
    // The runtime folder, as the programs use it.
    Endpoint agent, other;
    ASSERT_TRUE(agent.isOpen());
    EXPECT_EQ(agent.folder(), runtimeDir());
    EXPECT_EQ(findByName("frmClientMain"), 0u);
    ASSERT_TRUE(agent.registerName("frmClientMain"));
    EXPECT_EQ(findByName("frmClientMain"), agent.id());
    EXPECT_EQ(findByName("ZepPrintHost_Main"), 0u);

    {
        Endpoint later;
        ASSERT_TRUE(later.registerName("frmClientMain"));
        EXPECT_EQ(findByName("frmClientMain"), later.id());
        // Unregistering a name that now points elsewhere leaves the newer registration in place.
        agent.unregisterName("frmClientMain");  // no longer names the agent: stays
        EXPECT_EQ(findByName("frmClientMain"), later.id());
    }
    EXPECT_EQ(findByName("frmClientMain"), 0u);  // removed with its endpoint

    ASSERT_TRUE(other.registerName("ZepPrintHost_Main"));
    // A second registration by the same endpoint succeeds, and one unregister still removes the
    // name.
    ASSERT_TRUE(other.registerName("ZepPrintHost_Main"));
    EXPECT_EQ(findByName("ZepPrintHost_Main"), other.id());
    other.unregisterName("ZepPrintHost_Main");
    EXPECT_EQ(findByName("ZepPrintHost_Main"), 0u);
}

TEST_F(Endpoints, ForeignPacketsThatAreTooBigOrMalformedAreDropped) {
    Endpoint a(dir_.path()), b(dir_.path());
    Inbox inbox;
    b.setHandler(inbox.handler(5));

    Message big;
    big.payload.assign(kMaxPayload + 1, 'x');
    // Oversized payloads are refused on the sending side, by both post and send.
    EXPECT_FALSE(a.post(b.id(), big));
    EXPECT_EQ(a.send(b.id(), big), std::nullopt);

    const std::vector<std::string> bad = {
        rawPacket(2, 1, std::string(kMaxPayload + 1, 'y')),  // too big
        rawPacket(2, 2, "abc", 0x12345678),                  // not ours
        rawPacket(2, 3, "abc").substr(0, 30),                // cut short
        rawPacket(3, 4, ""),                                 // no such kind
        rawPacket(2, 5, "abc") + "extra",                    // size disagrees
    };
    for (const std::string& packet : bad) {
        const int fd = rawSend(dir_.path(), b.id(), packet);
        ASSERT_GE(fd, 0);
        // Dropped: the connection closes without an answer.
        std::int64_t answer = 0;
        ssize_t n = -1;
        ASSERT_TRUE(waitFor([&] {
            // Stops on data, on end of stream (0) or on a real error; EAGAIN only means nothing
            // has arrived yet.
            n = recv(fd, &answer, sizeof answer, MSG_DONTWAIT);
            return n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        }));
        // 0 means an orderly close with no answer bytes.
        EXPECT_EQ(n, 0);
        close(fd);
    }
    EXPECT_TRUE(inbox.messages.empty());

    // A good packet by hand is answered, and the endpoint still works for others.
    const int fd = rawSend(dir_.path(), b.id(), rawPacket(2, 6, "abc"));
    std::int64_t answer = 0;
    // The 8 bytes are the handler's int64 answer, 5.
    ASSERT_TRUE(waitFor([&] { return recv(fd, &answer, sizeof answer, MSG_DONTWAIT) == 8; }));
    EXPECT_EQ(answer, 5);
    close(fd);
    Message fine;
    fine.msg = 8;
    EXPECT_TRUE(a.post(b.id(), fine));
    ASSERT_TRUE(waitFor([&] { return inbox.messages.size() == 2; }));
    // Only the good hand-made packet (msg 6) and the normal post (msg 8) arrived, in that order.
    EXPECT_EQ(inbox.messages[0].msg, 6u);
    EXPECT_EQ(inbox.messages[1].msg, 8u);
}

// Only the same user may talk to an endpoint, even where the folder lets others in.
TEST_F(Endpoints, AnotherUsersConnectionIsRefused) {
    // Switching the child to another user needs root.
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    char pattern[] = "/tmp/zep-ipc-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path open = pattern;
    // 0711 lets other users reach the socket through the folder.
    chmod(open.c_str(), 0711);
    {
        Endpoint b(open);
        Inbox inbox;
        b.setHandler(inbox.handler(1));
        char file[32];
        std::snprintf(file, sizeof file, "ep-%08x.sock", b.id());
        // With the socket file writable by all, only the endpoint's own check can refuse the other
        // user.
        chmod((open / file).c_str(), 0666);

        const std::string packet = rawPacket(2, 1, "from nobody");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Exit code 3: the child could not drop to the other user id.
            if (setgid(65534) != 0 || setuid(65534) != 0) {
                _exit(3);
            }
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, (open / file).c_str(), sizeof address.sun_path - 1);
            const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
            if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                _exit(2);  // the folder or socket does not let us in: the test's fault
            }
            // The endpoint may close before our packet is written: refused all the same.
            std::int64_t answer = 0;
            const bool answered =
                send(fd, packet.data(), packet.size(), MSG_NOSIGNAL) ==
                    static_cast<ssize_t>(packet.size()) &&
                recv(fd, &answer, sizeof answer, 0) == static_cast<ssize_t>(sizeof answer);
            // Exit 1 if an answer arrived, 0 if the endpoint closed without one.
            _exit(answered ? 1 : 0);
        }
        int status = -1;
        // waitpid() with WNOHANG is polled so the event loop keeps serving endpoint b.
        ASSERT_TRUE(waitFor([&] { return waitpid(child, &status, WNOHANG) == child; }));
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);  // connected, then closed without an answer
        EXPECT_TRUE(inbox.messages.empty());
    }
    fs::remove_all(open);
}

TEST_F(Endpoints, AnEndpointInAnotherProcess) {
    Endpoint a(dir_.path());
    Inbox inbox;
    a.setHandler(inbox.handler());
    auto peer = std::make_unique<zep::testing::ChildProcess>(
        std::vector<std::string>{ZEP_IPC_PEER, dir_.path().string(), "ZepPrintHost_Main"});
    const std::string line = peer->readLine();
    ASSERT_FALSE(line.empty());
    // The peer prints its endpoint id as a decimal line once it has registered the name.
    const EndpointId id = static_cast<EndpointId>(std::stoul(line));
    EXPECT_EQ(findByName("ZepPrintHost_Main", dir_.path()), id);

    Message m;
    m.msg = 1;
    m.wParam = 400;
    m.lParam = 4;
    m.payload = "/tmp/job 1.prn";
    // The expected 418 equals 400 + 4 + the 14 bytes of "/tmp/job 1.prn".
    EXPECT_EQ(a.send(id, m), std::optional<std::int64_t>(418));

    m.msg = 2;
    m.payload = "echo";
    EXPECT_TRUE(a.post(id, m));
    ASSERT_TRUE(waitFor([&] { return !inbox.messages.empty(); }));
    // The peer answers the post of msg 2 by posting msg 3 back with the same payload.
    EXPECT_EQ(inbox.messages[0].msg, 3u);
    EXPECT_EQ(inbox.messages[0].payload, "echo");
    EXPECT_EQ(inbox.messages[0].from, id);
    EXPECT_NE(inbox.messages[0].senderPid, getpid());

    // Killed without a chance to clean up: gone for every purpose.
    peer->stop(SIGKILL);
    EXPECT_FALSE(isAlive(id, dir_.path()));
    EXPECT_EQ(findByName("ZepPrintHost_Main", dir_.path()), 0u);
    EXPECT_EQ(a.send(id, m), std::nullopt);
    // Only a itself is reached, since the peer's socket now refuses connections.
    EXPECT_EQ(a.broadcast(m), 1);  // only a itself
}

}  // namespace
}  // namespace zep::platform::ipc
