/*
 * Tests the channel dispatcher with fake hosts and with fake handlers for the four non-shell
 * families, which write each call and each destruction into a shared Journal. ChannelHandlers gets
 * the hosts and code page 936, the fakes go into its slots, and DispatchChannelData is driven with
 * channel and data pairs. These check exact routing, dropping of unhandled families, destruction
 * order and swallowed exceptions. Further tests cover ChannelLink's connected-only sending and its
 * logging, and EncodeMessage's line layout. Fixture tests point the client log at a temporary file
 * and read it back.
 */
#include "common/channel/dispatch.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/channel/families.h"
#include "common/channel/message.h"
#include "common/channel/tests/fake_hosts.h"
#include "testing/tempdir.h"

namespace zep::channel {
namespace {

using namespace std::string_literals;
using test::FakeChannelHost;
using test::FakeShellHost;

// What the fake handlers of the other families saw, and when they died.
struct Journal {
    std::vector<std::string> calls;  // "<handler> <channel> <data>"
    // Handler names in destruction order.
    std::vector<std::string> freed;
};

class FakeHandler : public TMsgBase {
  public:
    FakeHandler(IChannelHost& host, const FamilyInfo& info, Journal& journal)
        : TMsgBase(host, info.channel, info.tag), name_(info.handler), journal_(journal) {}
    ~FakeHandler() override { journal_.freed.emplace_back(name_); }
    void OnRecvbuffer(std::string_view text) override {
        // Any text containing THROW makes the handler throw, to show the dispatcher swallows it.
        if (text.find("THROW") != std::string_view::npos) {
            throw std::runtime_error("handler failed");
        }
        journal_.calls.push_back(std::string(name_) + " " + std::string(text));
    }

  private:
    // Taken from the family info, so journal entries carry the real handler names such as TMsgSml.
    std::string_view name_;
    Journal& journal_;
};

class FakePassThrough : public TMsgPassThrough {
  public:
    FakePassThrough(IChannelHost& host, const FamilyInfo& info, Journal& journal)
        : TMsgPassThrough(host, info.channel, info.tag), name_(info.handler), journal_(journal) {}
    ~FakePassThrough() override { journal_.freed.emplace_back(name_); }
    void PassThrough(std::string_view channel, std::string_view data) override {
        // Channel and data are recorded as delivered, NULs included.
        journal_.calls.push_back(std::string(name_) + " " + std::string(channel) + " " +
                                 std::string(data));
    }

  private:
    std::string_view name_;
    Journal& journal_;
};

class DispatchTest : public ::testing::Test {
  protected:
    // TearDown restarts the log with an empty path before dir_ goes away.
    void SetUp() override { clientLog().start(dir_ / "ZepClient.log", ""); }
    void TearDown() override { clientLog().start({}, ""); }
    std::string logText() const { return zep::testing::readFile(dir_ / "ZepClient.log"); }

    std::unique_ptr<ChannelHandlers> makeHandlers(HandlerRules rules) {
        // The rules decide which of the installed fakes ChannelHandlers keeps.
        auto handlers = std::make_unique<ChannelHandlers>(channelHost_, shellHost_, 936, rules);
        handlers->installSml(
            std::make_unique<FakeHandler>(channelHost_, familyInfo(Family::Seamless), journal_));
        handlers->installTray(
            std::make_unique<FakeHandler>(channelHost_, familyInfo(Family::Tray), journal_));
        handlers->installVPrint(
            std::make_unique<FakePassThrough>(channelHost_, familyInfo(Family::Print), journal_));
        handlers->installFolder(
            std::make_unique<FakePassThrough>(channelHost_, familyInfo(Family::Folder), journal_));
        return handlers;
    }

    zep::testing::TempDir dir_;
    FakeChannelHost channelHost_;
    FakeShellHost shellHost_;
    Journal journal_;
};

// In these cases, seamless follows Screen_FULL 3 and tray is off only for App_type_mode 1.
TEST(HandlerRules, FromTheLaunchProfile) {
    struct Case {
        int screenFull;
        int appTypeMode;
        bool seamless;
        bool tray;
    };
    const Case cases[] = {
        {3, 0, true, true},   {1, 0, false, true},
        {0, 1, false, false}, {3, 1, true, false},  // the profile reader turns this into 1 first
        {2, 5, false, true},
    };
    for (const Case& c : cases) {
        const HandlerRules rules = handlerRules(c.screenFull, c.appTypeMode);
        EXPECT_EQ(rules.seamless, c.seamless) << c.screenFull << "/" << c.appTypeMode;
        EXPECT_EQ(rules.tray, c.tray) << c.screenFull << "/" << c.appTypeMode;
    }
}

TEST_F(DispatchTest, RoutesByExactChannelAndTag) {
    auto handlers = makeHandlers({true, true});
    // A real server record of the shell family: ShellStarted, empty text, Param1 9.
    const std::string shellEvent = ShellServerMsgText({event::ShellStarted, "", 9, 0});
    struct Case {
        std::string channel;
        std::string data;
        std::string call;  // empty: dropped
    };
    // Routing is exact: a lower-case tag, a leading NUL, a short text, a lower-case or padded
    // channel or an unknown channel is dropped, and each family answers only on its own channel.
    const std::vector<Case> cases = {
        {"CSML", "P+4DAAAA", "TMsgSml P+4DAAAA"},
        {"CSML", "A+8BAA\0tail"s, "TMsgTray A+8BAA"},                // the text ends at its NUL
        {"CSML", "EO4DAA\0tail"s, "TMsgVPrint CSML EO4DAA\0tail"s},  // passed unchanged
        {"CSMT", "P+4E\x01\x02"s, "TMsgFolder CSMT P+4E\x01\x02"s},
        {"CSMT", "P+4DAAAA", ""},  // families are bound to their channel
        {"CSML", "P+4EAAAA", ""},
        {"CSMT", "EO4DAAAA", ""},
        {"CSML", "XXXXAAAA", ""},  // unknown tag
        {"CSML", "p+4dAAAA", ""},
        {"CSML", "P+4", ""},
        {"CSML", "\0P+4DAAAA"s, ""},
        {"csml", "P+4DAAAA", ""},
        {"CSML ", "P+4DAAAA", ""},
        {"RDPDR", "P+4DAAAA", ""},
    };
    for (const Case& c : cases) {
        journal_.calls.clear();
        handlers->DispatchChannelData(c.channel, c.data);
        if (c.call.empty()) {
            EXPECT_TRUE(journal_.calls.empty()) << c.channel << " " << c.data;
        } else {
            ASSERT_EQ(journal_.calls.size(), 1u) << c.channel << " " << c.data;
            EXPECT_EQ(journal_.calls[0], c.call);
        }
    }
    // The shell family reaches TMsgShell on CSML only.
    handlers->DispatchChannelData("CSMT", shellEvent);
    // On CSMT the shell text reaches no handler, so no session event is posted.
    EXPECT_TRUE(channelHost_.events.empty());
    handlers->DispatchChannelData("CSML", shellEvent);
    // On CSML the record reaches TMsgShell, which posts it as a session event with Param1 9.
    ASSERT_EQ(channelHost_.events.size(), 1u);
    EXPECT_EQ(channelHost_.events[0].code, event::ShellStarted);
    EXPECT_EQ(channelHost_.events[0].param1, 9);
}

TEST_F(DispatchTest, FamiliesWithoutAHandlerAreDropped) {
    // Not seamless and App_type_mode 1: neither TMsgSml nor TMsgTray may exist.
    auto handlers = makeHandlers({false, false});
    EXPECT_EQ(handlers->sml(), nullptr);
    EXPECT_EQ(handlers->tray(), nullptr);
    // The print handler is kept under these rules.
    EXPECT_NE(handlers->vprint(), nullptr);
    // The refused handlers were destroyed at once.
    EXPECT_EQ(journal_.freed, (std::vector<std::string>{"TMsgSml", "TMsgTray"}));
    handlers->DispatchChannelData("CSML", "P+4DAAAA");
    handlers->DispatchChannelData("CSML", "A+8BAAAA");
    EXPECT_TRUE(journal_.calls.empty());

    // Slots nobody filled yet drop their families as well.
    ChannelHandlers bare(channelHost_, shellHost_, 936, {true, true});
    // Only the shell handler exists here, so these families reach nothing.
    bare.DispatchChannelData("CSML", "EO4DAAAA");
    bare.DispatchChannelData("CSMT", "P+4EAAAA");
    bare.DispatchChannelData("CSML", "P+4DAAAA");
    EXPECT_TRUE(journal_.calls.empty());
}

TEST_F(DispatchTest, HandlersAreFreedInTheRequiredOrder) {
    // The expected order differs from installation order (Sml, Tray, VPrint, Folder), so
    // ChannelHandlers must free them in this sequence itself.
    makeHandlers({true, true}).reset();
    EXPECT_EQ(journal_.freed,
              (std::vector<std::string>{"TMsgVPrint", "TMsgFolder", "TMsgTray", "TMsgSml"}));
}

TEST_F(DispatchTest, HandlerExceptionsAreSwallowedWithoutALogLine) {
    auto handlers = makeHandlers({true, true});
    // The Sml fake throws; the dispatcher must catch it without writing to the log.
    handlers->DispatchChannelData("CSML", "P+4DTHROW");
    channelHost_.throwOnEvent = true;  // TMsgShell logs its own failures
    handlers->DispatchChannelData("CSML", "P+4DAAAA");
    // One entry: the throwing dispatch recorded nothing and the second recorded its text.
    EXPECT_EQ(journal_.calls.size(), 1u);
    EXPECT_EQ(logText(), "");
}

TEST_F(DispatchTest, ReplyFromWithinTheDispatchUsesTheHandlersChannel) {
    shellHost_.seamless = true;
    auto handlers = makeHandlers({true, true});
    // A desktop query in seamless mode makes TMsgShell reply twice from inside the dispatch.
    handlers->DispatchChannelData("CSML", ShellServerMsgText(test::serverMsg(event::DesktopQuery)));
    ASSERT_EQ(channelHost_.sent.size(), 2u);
    EXPECT_EQ(channelHost_.sent[0].channel, "CSML");
    // 0x1234 is the fake host's canvas, reached through TMsgBase.
    EXPECT_EQ(handlers->shell().CanvasHandle(), 0x1234u);
}

// ChannelLink calls the control only between OnConnected and OnDisconnected; a throwing control is
// caught and logged, and a null link sends nothing.
TEST_F(DispatchTest, LinkSendsOnlyWhileConnected) {
    std::vector<std::string> controlCalls;
    ChannelLink link([&](std::string_view channel, std::string_view data) {
        if (data == "THROW") {
            throw std::runtime_error("control failed");
        }
        controlCalls.push_back(std::string(channel) + ":" + std::string(data));
    });
    OnChannelSendData(&link, "CSML", "before");
    link.OnConnected();
    OnChannelSendData(&link, "CSML", "during");
    OnChannelSendData(&link, "CSMT", "THROW");
    link.OnDisconnected();
    OnChannelSendData(&link, "CSML", "after");
    OnChannelSendData(nullptr, "CSML", "no controller");
    EXPECT_EQ(controlCalls, (std::vector<std::string>{"CSML:during"}));
    // The first 20 characters of the line are skipped; the rest must be exactly the exception line
    // with CR LF.
    EXPECT_EQ(logText().substr(20), "[TRdpClient.SendBuffer]Exception:control failed\r\n");
}

TEST_F(DispatchTest, LinkLogsReceiveFailures) {
    // Receiving needs no control callback: the given handler gets channel and data, and its
    // exception is logged.
    ChannelLink link(nullptr);
    std::string seen;
    link.OnChannelReceivedData("CSML", "data", [&](std::string_view c, std::string_view d) {
        seen = std::string(c) + ":" + std::string(d);
    });
    EXPECT_EQ(seen, "CSML:data");
    link.OnChannelReceivedData("CSML", "data", [](std::string_view, std::string_view) {
        throw std::runtime_error("bad data");
    });
    EXPECT_EQ(logText().substr(20), "[TRdpClient.OnChannelReceivedData]Exception:bad data\r\n");
}

// Base64 is wrapped at 76 characters with CR LF between lines. Example: 57 bytes make 76
// characters, one line; 58 make 80, so a second line of 4; 269 make 360 = 4 × 76 + 56.
TEST(ChannelMessage, LineLayoutAtTheRecordSizeBoundary) {
    struct Case {
        std::size_t recordSize;
        std::vector<std::size_t> lines;  // characters per line
    };
    const Case cases[] = {
        {57, {76}},
        {58, {76, 4}},
        {114, {76, 76}},
        {115, {76, 76, 4}},
        {269, {76, 76, 76, 76, 56}},
        {525, {76, 76, 76, 76, 76, 76, 76, 76, 76, 16}},
    };
    for (const Case& c : cases) {
        const std::string text = EncodeMessage(std::string(c.recordSize, '\xA5'));
        std::vector<std::size_t> lines;
        std::size_t start = 0;
        // Measures the stretch before each CR LF; what follows the last break is the final line.
        for (std::size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2) {
            lines.push_back(at - start);
        }
        lines.push_back(text.size() - start);
        EXPECT_EQ(lines, c.lines) << c.recordSize;
        // No trailing line break: the last character is not LF.
        EXPECT_EQ(text.find('\n', text.size() - 1), std::string::npos);
    }
}

}  // namespace
}  // namespace zep::channel
