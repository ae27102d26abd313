// The FreeRDP control against the real farm simulator: connection events, channel
// traffic both ways, the picture, the disconnect reasons, reconnection and the
// certificate check. Every event is delivered through a dispatcher that queues calls
// for the test thread, as the UI's event loop does.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/channel/families.h"
#include "common/channel/message.h"
#include "common/channel/shell.h"
#include "platform/rdp/callbackguard.h"
#include "platform/rdp/knownhosts.h"
#include "platform/rdp/rdpcontrol.h"
#include "platform/rdp/reasons.h"
#include "testing/farmsim.h"
#include "testing/process.h"
#include "testing/tempdir.h"

namespace zep::platform::rdp {
namespace {

using namespace std::chrono_literals;

// The farm configuration written for each simulator. Its NOTEPAD application entry is the one the
// StartApp message names in the session test.
constexpr const char* kFarm = R"([Farm]
Name=RDP test farm
AuthType=0
CodePage=936

[User:alice]
Password=Secret99
AuthType=0

[App:NOTEPAD]
Name=Notepad
)";

// Reads the whole file as raw bytes. A file that cannot be opened yields an empty string rather
// than an error.
std::string readText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The UI thread's event loop, run by the test.
class TestLoop {
  public:
    // The returned callable may be invoked from any thread, such as the control's worker. It
    // captures this, so the loop must outlive every control that was given it.
    Dispatcher dispatcher() {
        return [this](std::function<void()> call) {
            {
                std::lock_guard lock(mutex_);
                queue_.push_back(std::move(call));
            }
            // Notifying after the lock is released means runUntil does not wake only to block on
            // the mutex again.
            cv_.notify_all();
        };
    }

    // Runs queued calls until `done` holds; false after `limit` (a bound for a broken
    // connection, not a timing assumption).
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
        // The deadline is fixed once, so `limit` bounds the whole run rather than each wait.
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            std::unique_lock lock(mutex_);
            if (!cv_.wait_until(lock, until, [&] { return !queue_.empty(); })) {
                // When the deadline passes, the result is whether `done` holds at that moment, not
                // a plain false.
                return done();
            }
            auto call = std::move(queue_.front());
            queue_.pop_front();
            // The lock is released before the call runs, so the call can dispatch further calls
            // (which take the same mutex) and the worker is not blocked while it runs.
            lock.unlock();
            call();
        }
        return true;
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
};

// A running zep-farmsim with its RDP port.
class FarmSim {
  public:
    // Every file is named after `name`, so several simulators can share one TempDir. options()
    // writes the configuration and scenario before sim_ starts the process. port stays 0 when the
    // simulator reports no positive RDP port, and each test asserts against that.
    FarmSim(const zep::testing::TempDir& dir, const std::string& name, const std::string& scenario,
            bool record = false)
        : stateDir(dir / (name + "-state")), sim_(options(dir, name, scenario, record)) {
        if (record) {
            recordFile = dir / (name + "-record.txt");
        }
        if (sim_.rdpPort() > 0) {
            port = static_cast<std::uint16_t>(sim_.rdpPort());
        }
    }

    // SIGTERM makes the server go away for good, which is used to exhaust the reconnection
    // attempts.
    void stop() { sim_.stop(SIGTERM); }

    std::uint16_t port = 0;
    std::filesystem::path recordFile;
    std::filesystem::path stateDir;

  private:
    static zep::testing::FarmSimOptions options(const zep::testing::TempDir& dir,
                                                const std::string& name,
                                                const std::string& scenario, bool record) {
        zep::testing::FarmSimOptions o;
        o.config = dir / (name + "-farm.ini");
        zep::testing::writeFile(o.config, kFarm);
        o.state = dir / (name + "-state");
        // An empty scenario passes no --scenario option at all.
        if (!scenario.empty()) {
            const auto script = dir / (name + "-scenario.txt");
            zep::testing::writeFile(script, scenario);
            o.extra.insert(o.extra.end(), {"--scenario", script.string()});
        }
        if (record) {
            // This path must match recordFile, which the constructor sets from the same name.
            o.extra.insert(o.extra.end(), {"--record", (dir / (name + "-record.txt")).string()});
        }
        return o;
    }

    zep::testing::FarmSim sim_;
};

class RdpControlTest : public ::testing::Test {
  protected:
    // Only the path is set here. The file appears only once a certificate is remembered, and two
    // tests assert that it is still absent.
    void SetUp() override { knownHosts = dir / "known_hosts"; }

    // A control set up as the session controller sets it up.
    // `dispatcher` unset: the test loop's.
    std::unique_ptr<IRdpControl> makeControl(const std::string& server, std::uint16_t port,
                                             Dispatcher dispatcher = {}) {
        // An empty Dispatcher means the test loop's dispatcher, so every event runs inside
        // runUntil on the test thread.
        auto control = createRdpControl(dispatcher ? std::move(dispatcher) : loop.dispatcher());
        control->CreateVirtualChannels("CSML,CSMT");
        // Options are set only for the names created above. The settings test shows that an
        // uncreated name throws.
        control->SetVirtualChannelOptions("CSML", channel::kOptionsCSML);
        control->SetVirtualChannelOptions("CSMT", channel::kOptionsCSMT);
        control->setServer(server);
        control->setUserName("farmuser");
        control->setDomain("CORP");
        control->setColorDepth(24);
        AdvancedSettings& a = control->advancedSettings();
        a.RDPPort = port;
        a.ClearTextPassword = "pw";
        a.PerformanceFlags = -1;
        a.Compress = 1;
        a.CachePersistenceActive = 1;
        a.KeyBoardLayoutStr = "0804";
        control->securedSettings().StartProgram = "\"C:\\shell.exe\" /N:APP00000000";
        HostSettings& h = control->hostSettings();
        // The 800x600 size is what OnPaint's bounds check and the picture assertions rely on.
        h.width = 800;
        h.height = 600;
        h.knownHostsFile = knownHosts.string();
        h.connectTimeoutMs = 10000;

        // Every event must come through the dispatcher, on this (the owner's) thread.
        Events e;
        e.OnConnecting = [this] {
            onOwnerThread();
            log.push_back("connecting");
        };
        e.OnConnected = [this] {
            onOwnerThread();
            log.push_back("connected");
        };
        e.OnDisconnected = [this](int reason) {
            onOwnerThread();
            log.push_back("disconnected");
            reasons.push_back(reason);
        };
        e.OnReconnecting = [this](int attempt) {
            onOwnerThread();
            log.push_back("reconnecting " + std::to_string(attempt));
        };
        e.OnReconnectGaveUp = [this](int attempts) {
            onOwnerThread();
            log.push_back("gave up " + std::to_string(attempts));
        };
        // Each delivery carries a whole message. The 5004-byte message sent by the server arrives
        // as one string even though it travels in several chunks.
        e.OnChannelReceivedData = [this](const std::string& channel, const std::string& data) {
            onOwnerThread();
            received.emplace_back(channel, data);
        };
        e.OnPaint = [this](const std::vector<geometry::Rect>& rects) {
            onOwnerThread();
            for (const geometry::Rect& r : rects) {
                EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.width > 0 && r.height > 0 &&
                            r.left + r.width <= 800 && r.top + r.height <= 600)
                    << r.left << "," << r.top << " " << r.width << "x" << r.height;
            }
            // This counts rectangles, not calls.
            paints += rects.size();
        };
        control->setEvents(std::move(e));
        return control;
    }

    // owner is captured when the fixture is built, on the thread that later runs the loop.
    void onOwnerThread() { EXPECT_EQ(std::this_thread::get_id(), owner); }

    bool waitDisconnected(std::chrono::milliseconds limit = 30s) {
        // Waits until the first disconnect reason arrives.
        return loop.runUntil([&] { return !reasons.empty(); }, limit);
    }

    std::uint32_t pixel(const IRdpControl& control, int x, int y) {
        // 0xFFFFFFFF can never equal a result here, because only three bytes are combined (at most
        // 0xFFFFFF). It therefore marks a missing picture or an out-of-range point.
        std::uint32_t value = 0xFFFFFFFF;
        control.readPicture([&](const Picture& p) {
            if (p.bits && x < p.width && y < p.height) {
                const std::uint8_t* px = p.bits + static_cast<std::size_t>(y) * p.stride + x * 4;
                // The first byte is the lowest. A pixel whose first bytes are 0x79, 0x4E, 0x1F
                // compares equal to 0x1F4E79, and the fourth byte is ignored. x * 4 matches the
                // stride of width * 4 asserted below.
                value = px[0] | (px[1] << 8) | (px[2] << 16);
            }
        });
        return value;
    }

    // Pixels of the first application window's first text line that differ from the
    // window's face: the echoed text leaves ink there.
    int echoInk(const IRdpControl& control) {
        int count = 0;
        control.readPicture([&](const Picture& p) {
            // The box spans rows 92 to 113 and columns 48 to 167, so 22 x 120 = 2640 pixels at
            // most, clipped to the picture. A picture without bits counts 0.
            for (int y = 92; y < 114 && y < p.height && p.bits; ++y) {
                for (int x = 48; x < 168 && x < p.width; ++x) {
                    const std::uint8_t* px =
                        p.bits + static_cast<std::size_t>(y) * p.stride + x * 4;
                    count += (px[0] | (px[1] << 8) | (px[2] << 16)) != 0xF0F0F0u;
                }
            }
        });
        return count;
    }

    // dir is declared first, so it is destroyed last, after anything that writes into it.
    zep::testing::TempDir dir;
    std::filesystem::path knownHosts;
    const std::thread::id owner = std::this_thread::get_id();
    TestLoop loop;
    // log, reasons, received and paints are only touched from events, which run on the owner
    // thread.
    std::vector<std::string> log;
    std::vector<int> reasons;
    std::vector<std::pair<std::string, std::string>> received;
    std::size_t paints = 0;
};

TEST_F(RdpControlTest, SessionCarriesChannelMessagesBothWaysAndPaints) {
    // A message of several chunks each way; the server answers once it has ours.
    const std::string big(5000, 'x');
    // The scenario sends a 5004-byte CSML message, waits for our PING, then answers on CSMT.
    // Recording is on, so the simulator writes what it received to recordFile.
    FarmSim sim(dir, "sim",
                "send CSML Wi4H" + big + "\nwait-for PING 20000\nsend CSMT done\nwait 30000\n",
                true);
    ASSERT_NE(sim.port, 0);
    auto control = makeControl("127.0.0.1", sim.port);
    EXPECT_FALSE(control->connected());
    control->Connect();
    // Waiting for either a message or a reason lets a failed connection end the wait at once
    // instead of running to the limit.
    ASSERT_TRUE(loop.runUntil([&] { return !received.empty() || !reasons.empty(); }));
    ASSERT_EQ(log, (std::vector<std::string>{"connecting", "connected"}));
    EXPECT_TRUE(control->connected());
    EXPECT_EQ(received[0], (std::pair<std::string, std::string>("CSML", "Wi4H" + big)));

    // The ping is 4005 bytes, cycling A to Z, so it too needs several chunks.
    std::string ping = "PING-";
    for (int i = 0; i < 4000; ++i) {
        ping += static_cast<char>('A' + i % 26);
    }
    control->SendOnVirtualChannel("CSML", ping);
    ASSERT_TRUE(loop.runUntil([&] { return received.size() >= 2 || !reasons.empty(); }));
    EXPECT_EQ(received[1], (std::pair<std::string, std::string>("CSMT", "done")));
    const std::string record = readText(sim.recordFile);
    // The record has one tab-separated line per message. Finding the whole ping on one line shows
    // that the chunks were reassembled in order.
    EXPECT_NE(record.find("\tCSML\t" + ping + "\n"), std::string::npos) << record.substr(0, 200);

    // The desktop's colour, copied into the UI-side picture and announced.
    EXPECT_TRUE(loop.runUntil([&] { return pixel(*control, 5, 300) == 0x1F4E79u; }, 10s));
    EXPECT_GT(paints, 0u);
    control->readPicture([](const Picture& p) {
        EXPECT_EQ(p.width, 800);
        EXPECT_EQ(p.height, 600);
        EXPECT_EQ(p.stride, 800 * 4);
    });

    // The certificate seen first was recorded for our host and port.
    EXPECT_EQ(
        KnownHosts(knownHosts)
            .check("127.0.0.1", sim.port,
                   readPemCertificate(readText(sim.stateDir / "rdp-server.crt"))->fingerprintSha256)
            .match,
        KnownHosts::Match::Known);

    // Keyboard input reaches the server: an application window echoes the letter 'a'
    // in its first text line.
    channel::TShellClientMsg start;
    start.EventId = channel::event::StartApp;
    start.Text1 = "NOTEPAD";
    control->SendOnVirtualChannel("CSML", channel::ShellClientMsgText(start));
    // The point turning to the window face shows the window is up. An ink count of 0 before any
    // input gives the baseline.
    ASSERT_TRUE(loop.runUntil([&] { return pixel(*control, 300, 300) == 0xF0F0F0u; }, 10s));
    EXPECT_EQ(echoInk(*control), 0);
    // The pointer moves and clicks inside the area that turned to the window face, before the key
    // goes down and up.
    control->sendMouseMove(400, 300);
    control->sendMouseButton(MouseButton::Left, true, 400, 300);
    control->sendMouseButton(MouseButton::Left, false, 400, 300);
    control->sendKey(0x1E, false, true);
    control->sendKey(0x1E, false, false);
    // More than 10 differing pixels counts as the echoed letter having been drawn.
    EXPECT_TRUE(loop.runUntil([&] { return echoInk(*control) > 10; }, 10s));

    control->Disconnect();
    ASSERT_TRUE(waitDisconnected());
    // Exactly one reason: a local Disconnect is reported once, with no reconnection.
    EXPECT_EQ(reasons, std::vector<int>{kReasonLocalDisconnect});
    EXPECT_FALSE(control->connected());
    // Not connected: dropped without a word.
    control->SendOnVirtualChannel("CSML", "late");
    // An unknown channel name throws even while disconnected, unlike a known one.
    EXPECT_THROW(control->SendOnVirtualChannel("NOPE", "x"), std::invalid_argument);
}

TEST_F(RdpControlTest, FailuresBeforeTheServerAreToldApart) {
    // A port nobody listens on: bound, then closed.
    std::uint16_t freePort = 0;
    {
        // Binding to port 0 gets an unused loopback port. Closing it right away leaves a port
        // where connections are refused.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        freePort = ntohs(a.sin_port);
        ::close(fd);
    }
    struct Case {
        const char* server;
        std::uint16_t port;
        int reason;
    };
    // Names ending in .invalid never resolve, so the second case fails at the name lookup.
    for (const Case& c : {Case{"127.0.0.1", freePort, kReasonRefused},
                          Case{"no-such-host.invalid", 3389, kReasonNameLookup}}) {
        // The fixture's records are shared, so each case clears them.
        log.clear();
        reasons.clear();
        auto control = makeControl(c.server, c.port);
        control->Connect();
        ASSERT_TRUE(waitDisconnected()) << c.server;
        // There is no "connected": both failures occur before any server answers.
        EXPECT_EQ(log, (std::vector<std::string>{"connecting", "disconnected"})) << c.server;
        EXPECT_EQ(reasons, std::vector<int>{c.reason}) << c.server;
        // With no server involved, the extended reason stays 0.
        EXPECT_EQ(control->ExtendedDisconnectReason(), 0);
    }
}

// A server that takes the TCP connection and never answers: the handshake hangs.
class SilentServer {
  public:
    // listen() lets the kernel complete the TCP connection without accept() ever being called. The
    // client's handshake therefore gets no reply.
    SilentServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 4);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    // Closing the listening socket ends the server when the test's scope ends.
    ~SilentServer() { ::close(fd_); }
    std::uint16_t port = 0;

  private:
    int fd_ = -1;
};

TEST_F(RdpControlTest, HungHandshakeEndsByTimeOutOrDisconnect) {
    SilentServer silent;
    {
        // The scope destroys this control before the second one is built on the same server.
        auto control = makeControl("127.0.0.1", silent.port);
        control->hostSettings().connectTimeoutMs = 300;
        control->Connect();
        ASSERT_TRUE(waitDisconnected());
        EXPECT_EQ(log, (std::vector<std::string>{"connecting", "disconnected"}));
        EXPECT_EQ(reasons, std::vector<int>{kReasonTimeout});
    }
    log.clear();
    reasons.clear();
    auto control = makeControl("127.0.0.1", silent.port);
    // A timeout this long means only Disconnect can end the attempt. Waiting for "connecting"
    // makes Disconnect land during the hung handshake.
    control->hostSettings().connectTimeoutMs = 600000;
    control->Connect();
    ASSERT_TRUE(loop.runUntil([&] { return !log.empty(); }));
    control->Disconnect();
    ASSERT_TRUE(waitDisconnected());
    EXPECT_EQ(reasons, std::vector<int>{kReasonLocalDisconnect});
    // The next connection may start once the last one has ended.
    log.clear();
    reasons.clear();
    control->Connect();
    // A Connect while the previous attempt is still running throws. The reasons check that follows
    // shows the refused call left the running attempt untouched.
    EXPECT_THROW(control->Connect(), std::runtime_error);
    control->Disconnect();
    ASSERT_TRUE(waitDisconnected());
    EXPECT_EQ(reasons, std::vector<int>{kReasonLocalDisconnect});
}

TEST_F(RdpControlTest, ServerEndsAreMappedToReasons) {
    struct Case {
        const char* scenario;
        int reason;
        int extended;
    };
    int n = 0;
    // Each case starts its own simulator under a distinct name (sim0, sim1, sim2), destroyed at
    // the end of the iteration. A plain drop leaves the extended reason at 0, while each end
    // carries its code through as the extended reason.
    for (const Case& c : {Case{"wait 200\ndrop\n", kReasonDropped, 0},
                          Case{"wait 200\nend 12\n", kReasonServerEnded, 12},
                          Case{"wait 200\nend 1\n", kReasonServerError, 1}}) {
        FarmSim sim(dir, "sim" + std::to_string(n++), c.scenario);
        ASSERT_NE(sim.port, 0);
        log.clear();
        reasons.clear();
        auto control = makeControl("127.0.0.1", sim.port);
        control->Connect();
        ASSERT_TRUE(waitDisconnected()) << c.scenario;
        EXPECT_EQ(log, (std::vector<std::string>{"connecting", "connected", "disconnected"}))
            << c.scenario;
        EXPECT_EQ(reasons, std::vector<int>{c.reason}) << c.scenario;
        EXPECT_EQ(control->ExtendedDisconnectReason(), c.extended) << c.scenario;
    }
}

TEST_F(RdpControlTest, ReconnectsByItselfAfterADrop) {
    FarmSim sim(dir, "sim", "send CSML hello\nwait 300\ndrop\n");
    ASSERT_NE(sim.port, 0);
    auto control = makeControl("127.0.0.1", sim.port);
    control->advancedSettings().EnableAutoReconnect = true;
    control->Connect();
    // Connected, dropped, reconnected with a fresh socket: the events come again.
    ASSERT_TRUE(loop.runUntil([&] { return received.size() >= 2 || !reasons.empty(); }));
    EXPECT_EQ(log, (std::vector<std::string>{"connecting", "connected", "reconnecting 1",
                                             "connecting", "connected"}));
    EXPECT_EQ(received[1], (std::pair<std::string, std::string>("CSML", "hello")));
    control->Disconnect();
    ASSERT_TRUE(waitDisconnected());
    EXPECT_EQ(reasons, std::vector<int>{kReasonLocalDisconnect});
}

TEST_F(RdpControlTest, GivesUpReconnectingAndReportsTheDrop) {
    FarmSim sim(dir, "sim", "wait 60000\n");
    ASSERT_NE(sim.port, 0);
    auto control = makeControl("127.0.0.1", sim.port);
    control->advancedSettings().EnableAutoReconnect = true;
    // Two attempts with a short first delay keep the give-up sequence quick.
    control->hostSettings().reconnectAttempts = 2;
    control->hostSettings().reconnectFirstDelayMs = 50;
    control->Connect();
    // The server is stopped only after the session is up, so the drop happens mid-session.
    ASSERT_TRUE(loop.runUntil([&] { return log.size() >= 2; }));
    ASSERT_EQ(log, (std::vector<std::string>{"connecting", "connected"}));
    // The server goes away for good: two refused attempts, each announced, then the
    // backend says it gave up and the drop is reported.
    sim.stop();
    ASSERT_TRUE(waitDisconnected());
    // Each attempt is announced before its connecting event. "gave up" comes before
    // "disconnected", and the reason is the original drop, not the refusals.
    EXPECT_EQ(log, (std::vector<std::string>{"connecting", "connected", "reconnecting 1",
                                             "connecting", "reconnecting 2", "connecting",
                                             "gave up 2", "disconnected"}));
    EXPECT_EQ(reasons, std::vector<int>{kReasonDropped});
    EXPECT_EQ(control->ExtendedDisconnectReason(), 0);
}

// The callback at which the probe throws std::bad_alloc, as an allocation inside it would.
std::atomic<const char*> failingCallback{nullptr};

void throwAtFailingCallback(const char* where) {
    const char* wanted = failingCallback.load();
    // Names are compared by content, so any pointer to the same text matches.
    if (wanted && std::string_view(where) == wanted) {
        throw std::bad_alloc();
    }
}

TEST_F(RdpControlTest, OutOfMemoryInACallbackEndsTheSessionCleanly) {
    struct Case {
        const char* callback;
        std::vector<std::string> log;
    };
    // A failure in post-connect comes before "connected" is announced; a failure in end paint
    // comes after. Either way the session ends with the internal reason and no reconnection,
    // despite auto-reconnect being on.
    const Case cases[] = {
        {"post-connect", {"connecting", "disconnected"}},
        {"end paint", {"connecting", "connected", "disconnected"}},
    };
    setCallbackProbe(throwAtFailingCallback);
    for (const Case& c : cases) {
        FarmSim sim(dir, "sim", "wait 30000\n");
        ASSERT_NE(sim.port, 0);
        log.clear();
        reasons.clear();
        failingCallback = c.callback;
        auto control = makeControl("127.0.0.1", sim.port);
        control->advancedSettings().EnableAutoReconnect = true;
        control->Connect();
        ASSERT_TRUE(waitDisconnected()) << c.callback;
        EXPECT_EQ(log, c.log) << c.callback;
        EXPECT_EQ(reasons, std::vector<int>{kReasonInternal}) << c.callback;
        EXPECT_FALSE(control->connected()) << c.callback;
        failingCallback = nullptr;
    }
    // Removing the probe keeps later tests free of injected failures.
    setCallbackProbe(nullptr);
}

TEST_F(RdpControlTest, RedirectionsLoadWithoutDisturbingTheSession) {
    FarmSim sim(dir, "sim", "send CSML hello\nwait 30000\n");
    ASSERT_NE(sim.port, 0);
    auto control = makeControl("127.0.0.1", sim.port);
    // The redirected drive's folder must exist before the drive is mapped to it.
    std::filesystem::create_directories(dir / "home");
    control->advancedSettings().RedirectDrives = true;
    control->advancedSettings().RedirectSmartCards = true;
    control->advancedSettings().RedirectPrinters = true;
    control->hostSettings().drives = {{"C", (dir / "home").string()}};
    control->securedSettings().AudioRedirectionMode = 0;
    control->hostSettings().redirectClipboard = true;
    std::vector<std::pair<int, bool>> sockets;
    std::mutex socketsMutex;
    // This callback runs off the test thread, hence the mutex around the list.
    control->hostSettings().onSessionSocket = [&](int fd, bool opened) {
        std::lock_guard lock(socketsMutex);
        sockets.emplace_back(fd, opened);
    };
    control->setLocalClipboard(ClipboardContent{std::string("from the desktop"), std::nullopt});
    control->Connect();
    ASSERT_TRUE(loop.runUntil([&] { return !received.empty() || !reasons.empty(); }));
    EXPECT_EQ(log, (std::vector<std::string>{"connecting", "connected"}));
    EXPECT_EQ(received[0], (std::pair<std::string, std::string>("CSML", "hello")));
    control->Disconnect();
    ASSERT_TRUE(waitDisconnected());
    EXPECT_EQ(reasons, std::vector<int>{kReasonLocalDisconnect});
    // The session's socket was announced once connected and withdrawn before closing.
    std::lock_guard lock(socketsMutex);
    // Exactly one announcement and one withdrawal, for the same descriptor.
    ASSERT_EQ(sockets.size(), 2u);
    EXPECT_GE(sockets[0].first, 0);
    // make_pair with the recorded descriptor makes this compare only the opened flag.
    EXPECT_EQ(sockets[0], std::make_pair(sockets[0].first, true));
    EXPECT_EQ(sockets[1], std::make_pair(sockets[0].first, false));
}

TEST_F(RdpControlTest, ChangedCertificateIsRefusedUnlessTheUserAccepts) {
    const std::string scenario = "wait 60000\n";
    FarmSim first(dir, "first", scenario);
    FarmSim second(dir, "second", scenario);
    ASSERT_NE(first.port, 0);
    ASSERT_NE(second.port, 0);
    const auto firstCert = readPemCertificate(readText(first.stateDir / "rdp-server.crt"));
    const auto secondCert = readPemCertificate(readText(second.stateDir / "rdp-server.crt"));
    ASSERT_TRUE(firstCert && secondCert);
    ASSERT_NE(firstCert->fingerprintSha256, secondCert->fingerprintSha256);
    // The second server now answers where the first one was known.
    std::string error;
    // Storing the first server's fingerprint under the second server's port makes the second
    // server's certificate look changed.
    ASSERT_TRUE(KnownHosts(knownHosts)
                    .remember("127.0.0.1", second.port, firstCert->fingerprintSha256, error));

    {
        // This control has no OnCertificate handler, so a changed certificate is refused with the
        // security reason before anything is announced.
        auto control = makeControl("127.0.0.1", second.port);
        control->Connect();
        ASSERT_TRUE(waitDisconnected());
        EXPECT_EQ(reasons, std::vector<int>{kReasonSecurity});
        EXPECT_EQ(log, (std::vector<std::string>{"connecting", "disconnected"}));
    }

    std::vector<CertificateQuestion> asked;
    for (const bool accept : {false, true}) {
        log.clear();
        reasons.clear();
        auto control = makeControl("127.0.0.1", second.port);
        // These events replace the full set from makeControl. Without OnConnecting, log holds only
        // "connected".
        Events e;
        e.OnConnected = [this] { log.push_back("connected"); };
        e.OnDisconnected = [this](int reason) { reasons.push_back(reason); };
        e.OnCertificate = [&](const CertificateQuestion& q) {
            asked.push_back(q);
            return accept;
        };
        control->setEvents(std::move(e));
        control->Connect();
        // Only an accepted certificate leads to a session that must be ended locally. A refusal
        // disconnects by itself.
        if (accept) {
            ASSERT_TRUE(loop.runUntil([&] { return !log.empty() || !reasons.empty(); }));
            EXPECT_EQ(log, std::vector<std::string>{"connected"});
            control->Disconnect();
        }
        ASSERT_TRUE(waitDisconnected());
        EXPECT_EQ(reasons, std::vector<int>{accept ? kReasonLocalDisconnect : kReasonSecurity});
    }
    // One question per attempt, refused and accepted. The first question carries both the new
    // fingerprint and the remembered one.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].host, "127.0.0.1");
    EXPECT_EQ(asked[0].port, second.port);
    EXPECT_EQ(asked[0].fingerprintSha256, secondCert->fingerprintSha256);
    EXPECT_EQ(asked[0].previousFingerprintSha256, firstCert->fingerprintSha256);
    EXPECT_EQ(asked[0].subject, secondCert->subject);
    // Accepted: recorded in place of the old one.
    EXPECT_EQ(
        KnownHosts(knownHosts).check("127.0.0.1", second.port, secondCert->fingerprintSha256).match,
        KnownHosts::Match::Known);
}

TEST_F(RdpControlTest, DisconnectOrDestructionWhileTheWorkerWaitsOrRuns) {
    FarmSim sim(dir, "sim", "wait 60000\n");
    ASSERT_NE(sim.port, 0);
    {
        // Disconnect while the certificate question is open: the answer no longer counts.
        auto control = makeControl("127.0.0.1", sim.port);
        IRdpControl* raw = control.get();
        Events e;
        e.OnDisconnected = [this](int reason) { reasons.push_back(reason); };
        // raw stays valid, because the control outlives its connection within this scope.
        e.OnCertificate = [raw](const CertificateQuestion&) {
            raw->Disconnect();
            return true;
        };
        control->setEvents(std::move(e));
        control->Connect();
        ASSERT_TRUE(waitDisconnected());
        EXPECT_EQ(reasons, std::vector<int>{kReasonLocalDisconnect});
        // An answer given after Disconnect is not acted upon, so nothing is written to the
        // known-hosts file.
        EXPECT_FALSE(std::filesystem::exists(knownHosts));
    }
    // Destroyed while connected: the connection ends, nothing is delivered afterwards.
    log.clear();
    auto control = makeControl("127.0.0.1", sim.port);
    control->Connect();
    ASSERT_TRUE(loop.runUntil([&] { return log.size() >= 2; }));
    ASSERT_EQ(log, (std::vector<std::string>{"connecting", "connected"}));
    // Destroying the control ends the connection. The loop then drains for 200 ms with a predicate
    // that never holds (the false result is expected) to prove no event arrives afterwards.
    control.reset();
    loop.runUntil([] { return false; }, 200ms);
    EXPECT_EQ(log, (std::vector<std::string>{"connecting", "connected"}));
}

TEST_F(RdpControlTest, FailuresInOurCallbacksEndTheSessionWithTheInternalReason) {
    {
        // The dispatcher fails on its second call: the first announces the connection,
        // the second asks about the new certificate from inside FreeRDP's certificate
        // callback. The exception must not unwind into FreeRDP.
        FarmSim sim(dir, "sim", "wait 60000\n");
        ASSERT_NE(sim.port, 0);
        // Atomic because the dispatcher is called from the worker thread.
        std::atomic<int> calls{0};
        auto control = makeControl("127.0.0.1", sim.port,
                                   [&, inner = loop.dispatcher()](std::function<void()> call) {
                                       if (++calls == 2) {
                                           throw std::runtime_error("no queue");
                                       }
                                       inner(std::move(call));
                                   });
        control->Connect();
        ASSERT_TRUE(waitDisconnected());
        EXPECT_EQ(log, (std::vector<std::string>{"connecting", "disconnected"}));
        EXPECT_EQ(reasons, std::vector<int>{kReasonInternal});
        // The failed certificate question stores nothing in the known-hosts file.
        EXPECT_FALSE(std::filesystem::exists(knownHosts));
    }
    // The session socket's owner fails on the worker thread, outside FreeRDP.
    log.clear();
    reasons.clear();
    SilentServer silent;
    // The silent server completes TCP, so the session socket exists and its callback fires, even
    // though the handshake never ends.
    auto control = makeControl("127.0.0.1", silent.port);
    control->hostSettings().onSessionSocket = [](int, bool) {
        throw std::runtime_error("cannot count this socket");
    };
    control->Connect();
    ASSERT_TRUE(waitDisconnected());
    EXPECT_EQ(log, (std::vector<std::string>{"connecting", "disconnected"}));
    EXPECT_EQ(reasons, std::vector<int>{kReasonInternal});
    // The control is usable again.
    control->hostSettings().onSessionSocket = nullptr;
    control->hostSettings().connectTimeoutMs = 300;
    log.clear();
    reasons.clear();
    control->Connect();
    ASSERT_TRUE(waitDisconnected());
    // The same control connects again after the internal failure and ends by the 300 ms timeout.
    EXPECT_EQ(reasons, std::vector<int>{kReasonTimeout});
}

TEST_F(RdpControlTest, SettingsThatCannotBeUsedAreRefusedAtConnect) {
    auto control = makeControl("127.0.0.1", 3389);
    // 256 ASCII characters are one over the limit.
    control->securedSettings().StartProgram = std::string(256, 'a');
    EXPECT_THROW(control->Connect(), std::runtime_error);
    // 255 UTF-16 code units of Chinese text are fine; one more is not.
    std::string chinese;
    for (int i = 0; i < 256; ++i) {
        // Each three-byte UTF-8 sequence here is one UTF-16 code unit, so 256 of them (768 bytes)
        // give 256 units, one over. The limit therefore counts UTF-16 units, not bytes.
        chinese += "\xE4\xB8\xAD";
    }
    control->securedSettings().StartProgram = chinese;
    EXPECT_THROW(control->Connect(), std::runtime_error);
    control->securedSettings().StartProgram = "ok";
    // A layout string in this form is refused, while the form used in makeControl is accepted.
    control->advancedSettings().KeyBoardLayoutStr = "zh-CN";
    EXPECT_THROW(control->Connect(), std::runtime_error);
    // Each refusal happens before OnConnecting, so no event was delivered.
    EXPECT_TRUE(log.empty());

    // Refused: a name too long for a channel, and an empty name between two commas.
    EXPECT_THROW(control->CreateVirtualChannels("CSML,TOOLONGNAME"), std::invalid_argument);
    EXPECT_THROW(control->CreateVirtualChannels("CSML,,CSMT"), std::invalid_argument);
    // Options can only be set on a channel that CreateVirtualChannels created.
    EXPECT_THROW(control->SetVirtualChannelOptions("OTHER", 0), std::invalid_argument);
}

}  // namespace
}  // namespace zep::platform::rdp
