// The server driven as a session client drives it: a real FreeRDP client over
// loopback, TLS, the static channels and the shell events, byte for byte.

#include "sim/rdpserver/rdpserver.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/channel/message.h"
#include "common/channel/shell.h"
#include "common/print/assembler.h"
#include "common/traffic/netspd.h"
#include "platform/traffic/trafficcounter.h"
#include "sim/rdpserver/demoprint.h"
#include "sim/rdpserver/framebuffer.h"
#include "sim/rdpserver/shelllog.h"
#include "sim/rdpserver/tests/rdpclient.h"
#include "testing/tempdir.h"

namespace zep::sim::rdp {
namespace {

using testing::RdpTestClient;
namespace cev = channel::event;

// The log-on command line the client sends as its start program. The single %s takes the farm
// user; the rest of the line is the same in every test.
constexpr char kStartProgram[] =
    "\"C:\\Program Files\\Corvane\\Zep Server\\bin\\ZepShell.exe\" /N:APP00000000 /U:%s "
    "/P:farmpw /T:31323334353637383930 /S:0 /D:C3 /M:A12345678 /H: /I:0 /E:SID00000001";

// Returns kStartProgram with the farm user in place of %s, so "bob" gives the same line with
// /U:bob.
std::string startProgram(const std::string& farmUser) {
    char line[512];
    std::snprintf(line, sizeof line, kStartProgram, farmUser.c_str());
    return line;
}

// "EVENT/PARAM1" of every shell event received, or "?" for anything else.
std::vector<std::string> shellEvents(const RdpTestClient& client) {
    // Holds one entry per received CSML text, in arrival order.
    std::vector<std::string> events;
    for (const std::string& text : client.received("CSML")) {
        const auto msg = channel::ParseShellServerText(text);
        // Starting from "?" keeps one entry for every received text, so indexes into the result
        // line up with received("CSML") even when a text does not parse.
        char item[32] = "?";
        if (msg) {
            // EventId is written as four upper-case hex digits and Param1 in decimal. EventId
            // 0x4003 with Param1 2 gives "4003/2", the form the expectations below use.
            std::snprintf(item, sizeof item, "%04X/%d", msg->EventId, msg->Param1);
        }
        events.emplace_back(item);
    }
    return events;
}

// How many pixels of the area differ from its ground: text drawn there leaves ink.
int ink(const RdpTestClient& client, const Rect& area, std::uint32_t ground) {
    int count = 0;
    // Walks rows top to top+height-1 and columns left to left+width-1. The title area is 200 by
    // 24, so 4800 pixels are compared, and thresholds like 40 or 10 show that something was drawn
    // over the ground colour.
    for (int y = area.top; y < area.top + area.height; ++y) {
        for (int x = area.left; x < area.left + area.width; ++x) {
            count += client.pixel(x, y) != ground;
        }
    }
    return count;
}

// The first window's title bar and its first line of echoed text.
constexpr Rect kFirstTitle{48, 61, 200, 24};
// Compared against kWindowFace: zero ink before a key is typed, and more than 10 once the echo is
// drawn.
constexpr Rect kFirstEchoLine{48, 92, 120, 22};
// Colours are in the 0x00RRGGBB form that RdpTestClient::pixel returns.
constexpr std::uint32_t kTitleBar = 0x2B579A;
constexpr std::uint32_t kWindowFace = 0xF0F0F0;

// Builds a client shell message with only EventId and Text1 set and the rest at their defaults, as
// text ready for client.send.
std::string clientText(std::uint16_t id, const std::string& text1 = {}) {
    channel::TShellClientMsg msg;
    msg.EventId = id;
    msg.Text1 = text1;
    return channel::ShellClientMsgText(msg);
}

// gtest builds a fresh fixture per test, so each test gets its own TempDir and no state, record or
// log file carries over.
class RdpServerTest : public ::testing::Test {
  protected:
    // The server configuration shared by all tests. Tests that need more copy it and change fields
    // before constructing RdpServer.
    RdpServerConfig config() {
        RdpServerConfig c;
        c.stateDir = temp_ / "state";
        c.recordFile = temp_ / "record.txt";
        c.log = [](const std::string&) {};
        // Log-on decision by credentials and farm user. Only srvuser, Srv-Pass1 and FARM with a
        // readable shell line pass, and the farm user then picks the outcome.
        c.checkLogon = [](const LogonRequest& r) {
            using K = ShellFault::Kind;
            // Wrong credentials or an unreadable shell line are refused at the Auth stage with
            // code 309, which the client sees as "1000/309".
            if (!r.shellLineOk || r.user != "srvuser" || r.password != "Srv-Pass1" ||
                r.domain != "FARM") {
                return ShellFault{K::AuthError, ShellStage::Auth, 309};
            }
            // "locked", "twins" and "dropme" each select one refusal or drop. Any other farm user,
            // such as "alice" or "bob", gets the default ShellFault and a full log-on.
            if (r.shell.farmUser == "locked") {
                return ShellFault{K::AuthError, ShellStage::Auth, 314};
            }
            if (r.shell.farmUser == "twins") {
                return ShellFault{K::SeveralAccounts, ShellStage::Auth, 0};
            }
            if (r.shell.farmUser == "dropme") {
                return ShellFault{K::Drop, ShellStage::Logon, 0};
            }
            return ShellFault{};
        };
        // Only "NOTEPAD" is known, with a display name that is not ASCII. Any other id, such as
        // "NOSUCHAPP", is unknown.
        c.findApp = [](std::string_view id) -> std::optional<RemoteApp> {
            if (id == "NOTEPAD") {
                return RemoteApp{"记事本", {}};
            }
            return std::nullopt;
        };
        // keyCount reads keys_ from the test thread, so every access takes mutex_.
        c.onInput = [this](std::int32_t, const InputEvent& e) {
            std::lock_guard lock(mutex_);
            keys_.push_back(e.code);
        };
        return c;
    }

    // Client options that checkLogon accepts. A test changes one field, such as the password, to
    // get a refusal.
    RdpTestClient::Options login(std::uint16_t port, const std::string& farmUser = "alice") {
        RdpTestClient::Options o;
        o.port = port;
        o.user = "srvuser";
        o.password = "Srv-Pass1";
        o.domain = "FARM";
        o.startProgram = startProgram(farmUser);
        return o;
    }

    std::size_t keyCount() {
        std::lock_guard lock(mutex_);
        return keys_.size();
    }

    zep::testing::TempDir temp_;
    std::mutex mutex_;
    std::vector<std::uint16_t> keys_;
};

TEST_F(RdpServerTest, SessionFromLogonToLogoff) {
    RdpServer server(config());
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    ASSERT_NE(server.port(), 0);

    RdpTestClient client;
    ASSERT_TRUE(client.connect(login(server.port()), error)) << error;
    // Waits for the four events of a full log-on. pumpUntil returns false if they do not arrive
    // within its default limit.
    ASSERT_TRUE(client.pumpUntil([&] { return client.received("CSML").size() >= 4; }));
    EXPECT_EQ(shellEvents(client),
              (std::vector<std::string>{"1000/0", "2000/1", "4000/0", "4001/0"}));
    // The desktop was painted before the first event went out.
    EXPECT_EQ(client.pixel(5, 300), 0x1F4E79u);

    // Kept so the record file can be compared with exactly what was sent.
    const std::string start = clientText(cev::StartApp, "NOTEPAD");
    client.send("CSML", start);
    ASSERT_TRUE(client.pumpUntil([&] { return client.received("CSML").size() >= 6; }));
    EXPECT_EQ(shellEvents(client)[4], "4002/0");
    EXPECT_EQ(shellEvents(client)[5], "4004/0");
    // The application's window: its face below the title bar, and its name written in
    // the title bar.
    ASSERT_TRUE(client.pumpUntil([&] { return client.pixel(300, 300) == kWindowFace; }));
    ASSERT_TRUE(client.pumpUntil([&] { return ink(client, kFirstTitle, kTitleBar) > 40; }));

    // 'a', echoed by the demo application in the window's first text line.
    EXPECT_EQ(ink(client, kFirstEchoLine, kWindowFace), 0);
    // A single stroke of 'a' reaches the server as two input events, key down and key up, hence
    // the wait for two.
    client.sendKey(0x1E);
    ASSERT_TRUE(client.pumpUntil([&] { return keyCount() >= 2; }));
    ASSERT_TRUE(client.pumpUntil([&] { return ink(client, kFirstEchoLine, kWindowFace) > 10; }));

    // An unknown application is answered with "4003/2" and opens no window.
    const std::string unknown = clientText(cev::StartApp, "NOSUCHAPP");
    client.send("CSML", unknown);
    ASSERT_TRUE(client.pumpUntil([&] { return client.received("CSML").size() >= 7; }));
    EXPECT_EQ(shellEvents(client)[6], "4003/2");

    // Logoff makes the server send "3000/0" and close with kLogoffErrorInfo.
    const std::string logoff = clientText(cev::Logoff);
    client.send("CSML", logoff);
    ASSERT_TRUE(client.pumpUntil([&] { return client.disconnected(); }));
    EXPECT_EQ(shellEvents(client).back(), "3000/0");
    EXPECT_EQ(client.errorInfo(), kLogoffErrorInfo);

    // One line per client message: milliseconds, channel, text without line breaks.
    std::istringstream record(zep::testing::readFile(temp_ / "record.txt"));
    // Only the three client messages are recorded, nothing the server sent.
    std::vector<std::string> lines;
    for (std::string line; std::getline(record, line);) {
        lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 3u);
    // Listed in send order, which is the order of the record's lines.
    const std::string texts[] = {start, unknown, logoff};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Only Base64 characters may follow the channel, so no line break or tab of the text is
        // left in a record line.
        EXPECT_TRUE(std::regex_match(lines[i], std::regex("[0-9]+\tCSML\t[A-Za-z0-9+/=]+")))
            << lines[i];
        // The part after "\tCSML\t" (6 characters) must equal the sent text with its line breaks
        // removed.
        EXPECT_EQ(lines[i].substr(lines[i].find("\tCSML\t") + 6),
                  channel::WithoutLineBreaks(texts[i]));
        // Each sent text contained a CRLF, so the comparison above really exercised the removal.
        EXPECT_NE(texts[i].find("\r\n"), std::string::npos);  // the client's own line breaks
    }
}

TEST_F(RdpServerTest, MalformedClientMessagesAreIgnored) {
    RdpServer server(config());
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    RdpTestClient client;
    ASSERT_TRUE(client.connect(login(server.port()), error)) << error;
    ASSERT_TRUE(client.pumpUntil([&] { return client.received("CSML").size() >= 4; }));

    // A client record one byte short of the 525 bytes a full one has, still wrapped as a proper
    // message, so only its length is wrong.
    const std::string shortRecord =
        channel::EncodeMessage(channel::EncodeShellClientMsg({}).substr(0, 524));
    // The inputs are: empty text, 4 characters, raw bytes with a NUL and 0xff (the explicit length
    // 9 keeps the NUL), the short record and 70000 characters. None may bring a reply or end the
    // connection.
    for (const std::string& text :
         {std::string(), std::string("Wi4H"), std::string("garbage\0\xff", 9), shortRecord,
          std::string(70000, 'A')}) {
        client.send("CSML", text);
    }
    // A StartApp on CSMT must start nothing.
    client.send("CSMT", clientText(cev::StartApp, "NOTEPAD"));  // not the shell's channel
    client.send("CSML", clientText(cev::StartApp, "NOTEPAD"));
    // Four log-on events plus two for the CSML start request. Had any malformed text or the CSMT
    // request been answered, entries [4] and [5] would not match.
    ASSERT_TRUE(client.pumpUntil([&] { return client.received("CSML").size() >= 6; }));
    EXPECT_EQ(shellEvents(client)[4], "4002/0");
    EXPECT_EQ(shellEvents(client)[5], "4004/0");
    EXPECT_FALSE(client.disconnected());
}

// The print link's side of the channel: the jobs reassembled in memory.
class JobsInMemory : public print::IJobFile, public print::IJobEvents {
  public:
    // One Job per create call. The later calls fill in paper and bytes on the last job.
    struct Job {
        std::string name, paper, bytes;
        bool compressing = false;
    };
    std::vector<Job> jobs;

    // Each new job takes the compressing flag set since the previous create, then clears it, so
    // compressing() marks only the next job created.
    bool create(const std::string& name, std::string& path, std::string&) override {
        path = name;
        jobs.push_back({name, {}, {}, compressing_});
        compressing_ = false;
        return true;
    }
    // append, discard and completed act on jobs.back(), so they rely on create having run first.
    bool append(std::string_view bytes, std::string&) override {
        jobs.back().bytes.append(bytes);
        return true;
    }
    bool close(std::string&) override { return true; }
    void discard() override { jobs.back().name += " (discarded)"; }
    void compressing() override { compressing_ = true; }
    void transferring(std::int32_t) override {}
    void progress(std::int64_t) override {}
    void completed(const std::string&, const std::string& paper) override {
        jobs.back().paper = paper;
    }
    // Any failed job fails the running test with its reason.
    void failed(const std::string& why) override { ADD_FAILURE() << why; }

  private:
    bool compressing_ = false;
};

// Every object the cross-reference table lists starts where it says.
void expectConsistentPdf(const std::string& pdf) {
    // rfind from position 0 checks only the start: the file must begin with this header.
    ASSERT_EQ(pdf.rfind("%PDF-1.4\n", 0), 0u);
    const std::size_t start = pdf.rfind("startxref\n");
    ASSERT_NE(start, std::string::npos);
    // The number after the last "startxref\n" (10 characters) is the byte offset of the xref
    // table.
    const std::size_t xref = std::stoul(pdf.substr(start + 10));
    ASSERT_EQ(pdf.compare(xref, 5, "xref\n"), 0);
    std::istringstream table(pdf.substr(xref + 5));
    int first = 0;
    int count = 0;
    // Reads the subsection header: first object number, then entry count. More than one entry is
    // required, since entry 0 is not an object.
    table >> first >> count;
    ASSERT_GT(count, 1);
    for (int i = 0; i < count; ++i) {
        std::string offset, generation, kind;
        table >> offset >> generation >> kind;
        // Entry 0 is skipped. Every other entry must be in use ("n") and its offset must hold "i 0
        // obj". For object 12 that compares 8 characters, "12 0 obj": two digits plus six.
        if (i > 0) {
            EXPECT_EQ(kind, "n");
            EXPECT_EQ(pdf.compare(std::stoul(offset), std::to_string(i).size() + 6,
                                  std::to_string(i) + " 0 obj"),
                      0)
                << "object " << i;
        }
    }
    std::size_t pages = 0;
    // The trailing space keeps "/Type /Pages" out of the count, so only page objects are counted.
    for (std::size_t at = pdf.find("/Type /Page "); at != std::string::npos;
         at = pdf.find("/Type /Page ", at + 1)) {
        ++pages;
    }
    EXPECT_EQ(pages, static_cast<std::size_t>(kDemoPdfPages));
    // A page of 842 by 595 points, wider than tall, must appear somewhere.
    EXPECT_NE(pdf.find("/MediaBox [0 0 842 595]"), std::string::npos) << "no landscape page";
}

TEST_F(RdpServerTest, DemoApplicationPrintsOnCtrlP) {
    RdpServer server(config());
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    RdpTestClient client;
    ASSERT_TRUE(client.connect(login(server.port()), error)) << error;
    ASSERT_TRUE(client.pumpUntil([&] { return client.received("CSML").size() >= 4; }));
    client.send("CSML", clientText(cev::StartApp, "NOTEPAD"));
    ASSERT_TRUE(client.pumpUntil([&] { return client.received("CSML").size() >= 6; }));
    const std::size_t before = client.received("CSML").size();

    // P alone types a letter; with Ctrl held it prints.
    client.sendKey(0x19);
    // Ctrl (0x1D) is held down around a second 'P' stroke, then released.
    client.sendKey(0x1D, true);
    client.sendKey(0x19);
    client.sendKey(0x1D, false);
    std::int32_t serial = 0;
    // demoPrintMessages, called with a serial of 0, tells how many shell messages the print sends,
    // which is what the wait below needs.
    const std::size_t expected = demoPrintMessages(serial).size();
    // Uses a longer limit than the default 20 seconds. On timeout the message shows how many of
    // the expected messages arrived.
    ASSERT_TRUE(
        client.pumpUntil([&] { return client.received("CSML").size() >= before + expected; },
                         std::chrono::seconds(60)))
        << client.received("CSML").size() - before << " of " << expected;

    JobsInMemory sink;
    // The same sink serves as both job file and job events. Messages before `before` are the
    // log-on and start events and are not given to the assembler.
    print::JobAssembler assembler(sink, sink, 1252);
    const std::vector<std::string>& texts = client.received("CSML");
    for (std::size_t i = before; i < texts.size(); ++i) {
        assembler.receive(texts[i]);
    }
    const std::vector<DemoPrintJob> sent = demoPrintJobs();
    // One reassembled job per demo job, compared by name, paper text, compressing flag and every
    // byte.
    ASSERT_EQ(sink.jobs.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sink.jobs[i].name, sent[i].name);
        EXPECT_EQ(sink.jobs[i].paper, sent[i].description);
        EXPECT_EQ(sink.jobs[i].compressing, sent[i].announceCompressing);
        EXPECT_TRUE(sink.jobs[i].bytes == sent[i].bytes)
            << sent[i].name << ": " << sink.jobs[i].bytes.size() << " of " << sent[i].bytes.size();
        // Big enough to go in several chunks.
        EXPECT_GT(sent[i].bytes.size(), 60000u);
    }
    expectConsistentPdf(sink.jobs[0].bytes);
    // For a look at what was printed.
    std::filesystem::create_directories(ZEP_SCREENSHOT_DIR);
    zep::testing::writeFile(std::filesystem::path(ZEP_SCREENSHOT_DIR) / "sim-demo-print.pdf",
                            sink.jobs[0].bytes);
    // The second job must begin with these escape bytes and end with a form feed (0x0C).
    EXPECT_EQ(sink.jobs[1].bytes.rfind("\x1b"
                                       "E\x1b*t300R",
                                       0),
              0u);
    EXPECT_EQ(sink.jobs[1].bytes.back(), '\x0c');
}

TEST_F(RdpServerTest, DesktopQueryRepliesAndInputMethodText) {
    RdpServerConfig c = config();
    // askDesktop adds "0801/0" after the four log-on events, hence the wait for 5.
    c.askDesktop = true;
    std::vector<channel::TShellClientMsg> noted;
    // Collects the client events the server passes on. It is filled from the server side and read
    // under mutex_ at the end.
    c.onShellEvent = [&](std::int32_t, const channel::TShellClientMsg& msg) {
        std::lock_guard lock(mutex_);
        noted.push_back(msg);
    };
    RdpServer server(std::move(c));
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    RdpTestClient client;
    ASSERT_TRUE(client.connect(login(server.port()), error)) << error;
    ASSERT_TRUE(client.pumpUntil([&] { return client.received("CSML").size() >= 5; }));
    EXPECT_EQ(shellEvents(client)[4], "0801/0");

    channel::TShellClientMsg anchor;
    anchor.EventId = cev::TrayAnchor;
    // Puts 1035 in the high 16 bits and 1400 in the low 16: 1035 × 65536 + 1400 = 67831160, which
    // must reach onShellEvent unchanged.
    anchor.Param2 = (1035 << 16) | 1400;
    channel::TShellClientMsg workArea;
    workArea.EventId = cev::WorkArea;
    // PackRect spreads the rectangle over Param1 and Param2, and UnpackRect below must give back
    // right 1920 and bottom 1040.
    channel::PackRect({0, 0, 1920, 1040}, workArea.Param1, workArea.Param2);
    client.send("CSML", channel::ShellClientMsgText(anchor));
    client.send("CSML", channel::ShellClientMsgText(workArea));
    client.send("CSML", clientText(cev::StartApp, "NOTEPAD"));
    // Waits for seven events: five from log-on and the desktop query, then 4002 and 4004 for the
    // start request.
    ASSERT_TRUE(client.pumpUntil([&] { return client.received("CSML").size() >= 7; }));
    client.send("CSML", clientText(cev::ImeText, "hi"));
    // The demo window echoes the composed text.
    ASSERT_TRUE(client.pumpUntil([&] { return ink(client, kFirstEchoLine, kWindowFace) > 10; }));

    std::lock_guard lock(mutex_);
    // Expects three notes: tray anchor, work area and IME text. The StartApp request is answered
    // by the server and is not passed to onShellEvent.
    ASSERT_EQ(noted.size(), 3u);
    EXPECT_EQ(noted[0].EventId, cev::TrayAnchor);
    EXPECT_EQ(noted[0].Param2, (1035 << 16) | 1400);
    EXPECT_EQ(noted[1].EventId, cev::WorkArea);
    const channel::PackedRect area = channel::UnpackRect(noted[1].Param1, noted[1].Param2);
    EXPECT_EQ(area.right, 1920);
    EXPECT_EQ(area.bottom, 1040);
    EXPECT_EQ(noted[2].EventId, cev::ImeText);
    EXPECT_EQ(noted[2].Text1, "hi");
}

TEST_F(RdpServerTest, LogonRefusalsAndDrops) {
    RdpServer server(config());
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    struct Case {
        const char* farmUser;
        const char* password;
        std::vector<std::string> events;
        bool ends;
    };
    // Each case gives the farm user, the password, the exact events expected and whether the
    // server ends the connection. Refused log-ons stay connected, so only "dropme" waits for the
    // disconnect.
    const Case cases[] = {
        {"alice", "wrong", {"1000/309"}, false},
        {"locked", "Srv-Pass1", {"1000/314"}, false},
        {"twins", "Srv-Pass1", {"1001/0"}, false},
        {"dropme", "Srv-Pass1", {"1000/0"}, true},
    };
    for (const Case& c : cases) {
        // A fresh client per case, all against the same running server.
        RdpTestClient client;
        RdpTestClient::Options o = login(server.port(), c.farmUser);
        o.password = c.password;
        ASSERT_TRUE(client.connect(o, error)) << error;
        ASSERT_TRUE(client.pumpUntil([&] { return !client.received("CSML").empty(); }))
            << c.farmUser;
        if (c.ends) {
            ASSERT_TRUE(client.pumpUntil([&] { return client.disconnected(); })) << c.farmUser;
            // A drop ends with error info 0, unlike logoff's kLogoffErrorInfo.
            EXPECT_EQ(client.errorInfo(), 0u);
        }
        EXPECT_EQ(shellEvents(client), c.events) << c.farmUser;
    }
}

TEST_F(RdpServerTest, ScenarioScript) {
    RdpServerConfig c = config();
    // The scenario replaces the normal log-on order. One event goes out first; each wait-for step
    // is passed by the next Traffic message the client sends here; logon plays the usual four
    // events; end closes with the given error info.
    const auto script = parseScenario(
        "event 0x1851 0 0 hide\n"
        "wait-for Wi4H\n"
        "send CSMT P+4Ehello\n"
        "logon\n"
        "wait-for Wi4H\n"
        "end 0x10\n");
    ASSERT_TRUE(script.ok) << script.error;
    c.scenario = script.steps;
    RdpServer server(std::move(c));
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;

    RdpTestClient client;
    ASSERT_TRUE(client.connect(login(server.port()), error)) << error;
    // Only the scenario's first event arrives before the first wait-for.
    ASSERT_TRUE(client.pumpUntil([&] { return !client.received("CSML").empty(); }));
    EXPECT_EQ(shellEvents(client), std::vector<std::string>{"1851/0"});

    // This message passes the first wait-for, which releases the CSMT text and the log-on events:
    // 1 + 4 = 5 on CSML.
    client.send("CSML", clientText(cev::Traffic));
    ASSERT_TRUE(client.pumpUntil([&] { return client.received("CSML").size() >= 5; }));
    EXPECT_EQ(client.received("CSMT"), std::vector<std::string>{"P+4Ehello"});
    EXPECT_EQ(shellEvents(client),
              (std::vector<std::string>{"1851/0", "1000/0", "2000/1", "4000/0", "4001/0"}));

    // The second Traffic message passes the last wait-for, so the server ends the connection with
    // 0x10.
    client.send("CSML", clientText(cev::Traffic));
    ASSERT_TRUE(client.pumpUntil([&] { return client.disconnected(); }));
    EXPECT_EQ(client.errorInfo(), 0x10u);
}

// The test client's socket: the TCP connection of this process whose peer is the
// server's port (the server's own end has the client's port as its peer).
int clientSocket(std::uint16_t serverPort) {
    // Scans descriptors 3 to 4095 (0 to 2 are the standard streams) and returns the first IPv4
    // socket whose peer port is the server's, or -1 if none matches.
    for (int fd = 3; fd < 4096; ++fd) {
        sockaddr_in peer{};
        socklen_t size = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0 &&
            peer.sin_family == AF_INET && ntohs(peer.sin_port) == serverPort) {
            return fd;
        }
    }
    return -1;
}

// Parses the shell log. Any line that does not parse fails the test and is left out.
std::vector<ShellLogLine> shellLog(const std::filesystem::path& file) {
    std::vector<ShellLogLine> lines;
    std::istringstream in(zep::testing::readFile(file));
    for (std::string line; std::getline(in, line);) {
        const auto parsed = parseShellLogLine(line);
        EXPECT_TRUE(parsed.has_value()) << line;
        if (parsed) {
            lines.push_back(*parsed);
        }
    }
    return lines;
}

TEST_F(RdpServerTest, ShellLogAndConnectionTraffic) {
    RdpServerConfig c = config();
    c.shellLogFile = temp_ / "shell.log";
    RdpServer server(std::move(c));
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    RdpTestClient client;
    ASSERT_TRUE(client.connect(login(server.port()), error)) << error;
    ASSERT_TRUE(client.pumpUntil([&] { return client.received("CSML").size() >= 4; }));

    // Count the client's side of the connection from here on, through the socket
    // functions FreeRDP's transport calls (this test program interposes them).
    ASSERT_TRUE(platform::traffic::interposerLinked());
    const int fd = clientSocket(server.port());
    ASSERT_GE(fd, 0);
    zep::traffic::TCltNetSpd meter;
    // Registered only after log-on, so the counts cover just the two messages below and their
    // replies.
    platform::traffic::registerCountedSocket(fd, &meter);

    channel::TShellClientMsg traffic;
    traffic.EventId = cev::Traffic;
    traffic.Param1 = 1234;
    traffic.Param2 = -5;
    client.send("CSML", channel::ShellClientMsgText(traffic));
    channel::TShellClientMsg start;
    start.EventId = cev::StartApp;
    start.Text1 = "NOTEPAD";
    // A tab and backslashes in Text2 must reach the shell log unchanged.
    start.Text2 = "\\\\tsclient\\C\\my\tdoc.txt";
    client.send("CSML", channel::ShellClientMsgText(start));
    ASSERT_TRUE(client.pumpUntil([&] { return client.received("CSML").size() >= 6; }));
    platform::traffic::unregisterCountedSocket(fd);
    const zep::traffic::TrafficValues counted = meter.values();
    // Two 525-byte records as 700 Base64 characters each, inside TLS and RDP framing.
    EXPECT_GT(counted.totalSent, 1400u);
    // The lower bound is the two payloads alone; the upper bound allows 2000 bytes for the TLS and
    // RDP framing around them.
    EXPECT_LT(counted.totalSent, 1400u + 2000u);
    // A 269-byte reply encodes to 360 Base64 characters (90 groups of 3 bytes), and the two
    // replies are 4002 and 4004.
    EXPECT_GT(counted.totalReceived, 2u * 360u);  // two 269-byte replies at least

    client.send("CSML", clientText(cev::Logoff));
    ASSERT_TRUE(client.pumpUntil([&] { return client.disconnected(); }));
    server.stop();  // the connection's thread has written its last line

    const std::vector<ShellLogLine> lines = shellLog(temp_ / "shell.log");
    // Expects three client events in send order, then one traffic line for session 1.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].event.EventId, cev::Traffic);
    EXPECT_EQ(lines[0].event.Param1, 1234);
    EXPECT_EQ(lines[0].event.Param2, -5);
    EXPECT_EQ(lines[1].event.EventId, cev::StartApp);
    EXPECT_EQ(lines[1].event.Text1, "NOTEPAD");
    EXPECT_EQ(lines[1].event.Text2, "\\\\tsclient\\C\\my\tdoc.txt");
    EXPECT_EQ(lines[2].event.EventId, cev::Logoff);
    ASSERT_TRUE(lines[3].isTraffic);
    EXPECT_EQ(lines[3].session, 1);
    // The whole connection, of which the client counted a part.
    EXPECT_GT(lines[3].received, counted.totalSent);
    // Compares server received with client sent, and server sent with client received.
    EXPECT_GT(lines[3].sent, counted.totalReceived);
}

TEST_F(RdpServerTest, ResumesADroppedSession) {
    RdpServerConfig c = config();
    // With resumeDroppedSessions, the server keeps a session whose client went away without
    // logging off.
    c.resumeDroppedSessions = true;
    RdpServer server(std::move(c));
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    {
        RdpTestClient first;
        ASSERT_TRUE(first.connect(login(server.port()), error)) << error;
        ASSERT_TRUE(first.pumpUntil([&] { return first.received("CSML").size() >= 4; }));
        first.send("CSML", clientText(cev::StartApp, "NOTEPAD"));
        ASSERT_TRUE(first.pumpUntil([&] { return first.received("CSML").size() >= 6; }));
    }  // the client goes away without logging off

    // The server notices the drop on its connection's thread.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Yields until the count shows the dropped session or 20 seconds pass; the assertion then
    // reports a drop that was never noticed.
    while (server.resumableSessions() == 0 && std::chrono::steady_clock::now() < limit) {
        std::this_thread::yield();
    }
    ASSERT_EQ(server.resumableSessions(), 1u);

    RdpTestClient again;
    ASSERT_TRUE(again.connect(login(server.port()), error)) << error;
    ASSERT_TRUE(again.pumpUntil([&] { return !again.received("CSML").empty(); }));
    // The same farm user reconnecting gets only "8000/1", naming session 1, instead of the log-on
    // events.
    EXPECT_EQ(shellEvents(again), std::vector<std::string>{"8000/1"});
    channel::TShellClientMsg resent;
    resent.EventId = cev::StartApp;
    resent.Text1 = "NOTEPAD";
    // Param1 1 marks a re-sent request for an application that is already running; it is answered
    // with 4002 and 4004 again.
    resent.Param1 = 1;
    again.send("CSML", channel::ShellClientMsgText(resent));
    ASSERT_TRUE(again.pumpUntil([&] { return again.received("CSML").size() >= 3; }));
    EXPECT_EQ(shellEvents(again), (std::vector<std::string>{"8000/1", "4002/0", "4004/0"}));
    // Once resumed, the session no longer counts as resumable.
    EXPECT_EQ(server.resumableSessions(), 0u);

    // Another log-on is a session of its own.
    RdpTestClient other;
    ASSERT_TRUE(other.connect(login(server.port(), "bob"), error)) << error;
    ASSERT_TRUE(other.pumpUntil([&] { return other.received("CSML").size() >= 2; }));
    // Bob's 2000 event carries 3, a different value from the resumed session's 1.
    EXPECT_EQ(shellEvents(other)[1], "2000/3");
}

TEST_F(RdpServerTest, CertificateIsMadeOnceAndKept) {
    std::string error;
    std::string first;
    {
        RdpServer server(config());
        ASSERT_TRUE(server.start(error)) << error;
        // start writes the certificate into stateDir; this server is destroyed before the second
        // one starts.
        first = zep::testing::readFile(temp_ / "state" / "rdp-server.crt");
    }
    ASSERT_NE(first.find("-----BEGIN CERTIFICATE-----"), std::string::npos);
    RdpServer again(config());
    ASSERT_TRUE(again.start(error)) << error;
    // A second server with the same stateDir keeps the file byte for byte.
    EXPECT_EQ(zep::testing::readFile(temp_ / "state" / "rdp-server.crt"), first);

    RdpServerConfig noState = config();
    // An empty stateDir makes start fail.
    noState.stateDir.clear();
    RdpServer refused(std::move(noState));
    EXPECT_FALSE(refused.start(error));
}

}  // namespace
}  // namespace zep::sim::rdp
