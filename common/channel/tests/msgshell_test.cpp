/*
 * Drives TMsgShell through fake hosts and checks both directions of shell records. Received texts
 * decode only as exact-size server records, whatever line breaks or extra characters surround
 * them. Each event id is then routed to a reply, a session event or an IME-window move. Outgoing
 * requests carry their fields byte-exactly, with texts cut to 255 bytes in the session code page.
 * Failures on either side are logged, and trace lines appear only under the Shell log category.
 * Each test gets a fresh fixture whose log file lives in a temporary directory.
 */
#include "common/channel/msgshell.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/channel/message.h"
#include "common/channel/tests/fake_hosts.h"
#include "common/codepage/codepage.h"
#include "testing/tempdir.h"

namespace zep::channel {
namespace {

using namespace std::string_literals;
using test::clientMsg;
using test::FakeChannelHost;
using test::FakeShellHost;
using test::serverMsg;
using test::SessionEvent;

// A shell handler over fake hosts, with ZepClient's log in a temporary folder.
class MsgShellTest : public ::testing::Test {
  protected:
    // SetUp starts the log with no categories, so only tests that call startLog with a category
    // see trace lines.
    void SetUp() override { startLog(""); }
    void TearDown() override { clientLog().start({}, ""); }

    void startLog(std::string_view categories) {
        clientLog().start(dir_ / "ZepClient.log", categories);
    }
    std::string logText() const { return zep::testing::readFile(dir_ / "ZepClient.log"); }

    zep::testing::TempDir dir_;
    FakeChannelHost channelHost_;
    FakeShellHost shellHost_;
    // shell_ is declared after both hosts because its initializer binds references to them, and
    // members are constructed in declaration order.
    TMsgShell shell_{channelHost_, shellHost_, codepage::kGbk};
};

// Parameters come in id, p1, p2, text order, unlike the struct's id, text, p1, p2, so tests can
// omit the text. The result is the received-text form of the record.
std::string serverText(std::uint16_t id, std::int32_t p1 = 0, std::int32_t p2 = 0,
                       std::string text = {}) {
    return ShellServerMsgText({id, std::move(text), p1, p2});
}

TEST_F(MsgShellTest, OnlyRecordsOfExactly269BytesAreProcessed) {
    const std::string record = EncodeShellServerMsg({event::ShellStarted, "", 5, 6});
    struct Case {
        std::string record;
        bool processed;
    };
    // Besides the 269-byte original, the cases are one byte short, one byte long, two bytes long,
    // a client-sized record and a 3-byte stub; none may post an event.
    const Case cases[] = {
        {record, true},
        {record.substr(0, 268), false},
        {record + '\0', false},
        {record + "\x01\x02"s, false},
        {EncodeShellClientMsg(clientMsg(event::StartApp)), false},
        {record.substr(0, 3), false},
    };
    for (const Case& c : cases) {
        channelHost_.events.clear();
        shell_.OnRecvbuffer(EncodeMessage(c.record));
        EXPECT_EQ(channelHost_.events.size(), c.processed ? 1u : 0u) << c.record.size();
    }
    // ShellStarted needs no reply, so no case may send anything.
    EXPECT_TRUE(channelHost_.sent.empty());
}

TEST_F(MsgShellTest, LineBreaksAndStrayCharactersAnywhereDecodeTheSame) {
    const std::string text = serverText(event::LogonOk, 7, -1, "x");
    std::vector<std::string> variants;
    // Offsets 4 and 5 put the break right at and just after the tag, 76 and 200 put it mid-record,
    // and text.size() puts it at the end.
    for (std::size_t at : {4ul, 5ul, 76ul, 200ul, text.size()}) {
        std::string t = text;
        t.insert(at, "\r\n");
        variants.push_back(t);
    }
    variants.push_back(WithoutLineBreaks(text));
    std::string noisy;
    for (char c : WithoutLineBreaks(text)) {
        noisy += c;
        noisy += "\r\n =*";
    }
    variants.push_back(noisy);
    for (const std::string& v : variants) {
        channelHost_.events.clear();
        shell_.OnRecvbuffer(v);
        ASSERT_EQ(channelHost_.events.size(), 1u) << v;
        // The posted code is the event id itself, 0x2000 for LogonOk, with both parameters passed
        // through unchanged, including -1.
        EXPECT_EQ(channelHost_.events[0], (SessionEvent{0x2000, 7, -1}));
    }
}

TEST_F(MsgShellTest, ServerEventsGoWhereTheyBelong) {
    struct Case {
        std::uint16_t id;
        bool seamless;
        std::size_t sent;      // records sent in reply
        std::size_t events;    // session events posted
        std::size_t imeMoves;  // input-method window moves
    };
    // DesktopQuery replies with two records only in seamless mode, ImePosition moves the IME
    // window without posting, and AppClosed has no effect a fake records. Every other id, known or
    // not, is posted as a session event.
    const Case cases[] = {
        {event::DesktopQuery, false, 0, 0, 0},  // no reply outside seamless mode
        {event::DesktopQuery, true, 2, 0, 0},
        {event::ImePosition, false, 0, 0, 1},
        {event::AppClosed, true, 0, 0, 0},
        {event::AuthStep, false, 0, 1, 0},
        {event::ShellStarted, true, 0, 1, 0},
        {event::FatalError, false, 0, 1, 0},
        {0x1234, false, 0, 1, 0},  // unknown ids are the state machine's business
    };
    for (const Case& c : cases) {
        channelHost_.sent.clear();
        channelHost_.events.clear();
        shellHost_.imePositions.clear();
        shellHost_.seamless = c.seamless;
        // Unpacked, these parameters are the rectangle left 1, top 2, right 3, bottom 4, so the
        // ImePosition case gets a rectangle whose four fields all differ.
        shell_.ProcessShellMsg({c.id, "t", 0x00020001, 0x00040003});
        EXPECT_EQ(channelHost_.sent.size(), c.sent) << std::hex << c.id;
        EXPECT_EQ(channelHost_.events.size(), c.events) << std::hex << c.id;
        EXPECT_EQ(shellHost_.imePositions.size(), c.imeMoves) << std::hex << c.id;
    }
}

TEST_F(MsgShellTest, ImePositionIsReadAsFourInt16) {
    std::int32_t p1 = 0;
    std::int32_t p2 = 0;
    // Negative left and bottom check that each 16-bit half is read as signed.
    PackRect({-5, 300, 1200, -2}, p1, p2);
    shell_.OnRecvbuffer(serverText(event::ImePosition, p1, p2));
    ASSERT_EQ(shellHost_.imePositions.size(), 1u);
    const PackedRect& r = shellHost_.imePositions[0];
    EXPECT_EQ(r.left, -5);
    EXPECT_EQ(r.top, 300);
    EXPECT_EQ(r.right, 1200);
    EXPECT_EQ(r.bottom, -2);
}

// With the panel at the bottom and its top-left at 1500,1040, the anchor is 1400,1035. It goes in
// Param2 with y in the high half and x in the low half, and Param1 stays 0. The second record
// carries the work area.
TEST_F(MsgShellTest, DesktopQueryIsAnsweredWithAnchorThenWorkArea) {
    shellHost_.seamless = true;
    shellHost_.area = NotificationArea{TaskbarEdge::Bottom, {1500, 1040}};
    shellHost_.work = {0, 0, 70000, 1040};  // right beyond int16: truncated
    shell_.OnRecvbuffer(serverText(event::DesktopQuery));

    const auto sent = channelHost_.shellSent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(channelHost_.sent[0].channel, "CSML");
    EXPECT_EQ(sent[0].EventId, event::TrayAnchor);
    EXPECT_EQ(sent[0].Param1, 0);
    EXPECT_EQ(static_cast<std::uint32_t>(sent[0].Param2), (1035u << 16) | 1400u);
    EXPECT_EQ(sent[1].EventId, event::WorkArea);
    const std::string record = EncodeShellClientMsg(sent[1]);
    // 70000 = 0x11170: its low 16 bits 0x1170.
    EXPECT_EQ(record.substr(517), "\x00\x00\x00\x00\x70\x11\x10\x04"s);
}

TEST(ShellAnchor, FromTheNotificationAreaByPanelEdge) {
    struct Case {
        TaskbarEdge edge;
        ScreenPoint topLeft;
        ScreenPoint anchor;
    };
    // For each edge the anchor moves from the area's top-left: bottom is x-100, y-5; top is x-100,
    // y+10; right is x-100; left is x+10. The last case shows that results below zero are kept as
    // they are.
    const Case cases[] = {
        {TaskbarEdge::Bottom, {1500, 1040}, {1400, 1035}},
        {TaskbarEdge::Top, {1500, 0}, {1400, 10}},
        {TaskbarEdge::Right, {1880, 900}, {1780, 900}},
        {TaskbarEdge::Left, {0, 900}, {10, 900}},
        {TaskbarEdge::Bottom, {50, 2}, {-50, -3}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AnchorFromNotificationArea({c.edge, c.topLeft}), c.anchor)
            << static_cast<int>(c.edge);
    }
    EXPECT_EQ(FallbackAnchor({0, 0, 1920, 1040}), (ScreenPoint{1820, 1035}));
}

TEST_F(MsgShellTest, UnknownNotificationAreaFallsBackToTheWorkAreaCorner) {
    shellHost_.seamless = true;
    // With no notification area set, the anchor comes from the work area: 1280 is 100 + 1280 - 100
    // and 995 is 1000 - 5.
    shellHost_.work = {100, 0, 1280, 1000};
    shell_.ProcessShellMsg(serverMsg(event::DesktopQuery));
    const auto sent = channelHost_.shellSent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(static_cast<std::uint32_t>(sent[0].Param2), (995u << 16) | 1280u);
    // Negative coordinates keep their 16-bit form in each half.
    shellHost_.area = NotificationArea{TaskbarEdge::Top, {50, -20}};
    shell_.ProcessShellMsg(serverMsg(event::DesktopQuery));
    // Index 2 is the first record of the second reply, since sent still holds the first pair; x =
    // 50 - 100 = -50 appears as 0xFFCE in the low half.
    EXPECT_EQ(static_cast<std::uint32_t>(channelHost_.shellSent()[2].Param2),
              (10u << 16) | 0xFFCEu);
}

TEST_F(MsgShellTest, ClientEventsCarryTheirFields) {
    struct Case {
        int (*send)(TMsgShell&);
        TShellClientMsg expected;
    };
    // The start-text and debug-start helpers reuse the StartApp id, and the Traffic value above
    // INT32_MAX lands in Param1 as its two's-complement int32.
    const Case cases[] = {
        {[](TMsgShell& s) { return s.SendStartApp("APP7", "\\\\tsclient\\C\\a.txt", 1); },
         clientMsg(event::StartApp, "APP7", "\\\\tsclient\\C\\a.txt", 1, 0)},
        {[](TMsgShell& s) { return s.SendStartText("from 0x1850"); },
         clientMsg(event::StartApp, "from 0x1850", "", 0, 0)},
        {[](TMsgShell& s) { return s.SendDebugStart(); },
         clientMsg(event::StartApp, "APP_DEBUG01", "", 0, 0)},
        {[](TMsgShell& s) { return s.SendLogoff(); }, clientMsg(event::Logoff)},
        {[](TMsgShell& s) { return s.SendReconnected(); }, clientMsg(event::Reconnected)},
        {[](TMsgShell& s) { return s.SendTraffic(0x80000001u, 1500); },
         clientMsg(event::Traffic, "", "", static_cast<std::int32_t>(0x80000001u), 1500)},
        {[](TMsgShell& s) { return s.SendShellText("ime\xb0\xa1", event::ImeText); },
         clientMsg(event::ImeText, "ime\xb0\xa1", "", 0, 0)},
    };
    for (const Case& c : cases) {
        channelHost_.sent.clear();
        // 0 is the success status; a failed send returns -2, as tested below.
        EXPECT_EQ(c.send(shell_), 0);
        ASSERT_EQ(channelHost_.sent.size(), 1u);
        EXPECT_EQ(channelHost_.sent[0].channel, "CSML");
        EXPECT_EQ(channelHost_.sent[0].data.substr(0, 4), "Wi4H");
        // The whole text is the record's: byte-exact against the codec.
        EXPECT_EQ(channelHost_.sent[0].data, ShellClientMsgText(c.expected)) << c.expected.EventId;
    }
}

TEST_F(MsgShellTest, TextsGoInTheSessionCodePageCutTo255Bytes) {
    // Text1 keeps 255 of its 300 bytes. Text2 is 254 bytes plus two characters of two GBK bytes
    // each, and the first of them would end at byte 256.
    shell_.SendStartApp(std::string(300, 'a'), std::string(254, 'b') + "文档", 0);
    shell_.SendStartApp("应用", "", 0);
    const auto sent = channelHost_.shellSent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].Text1, std::string(255, 'a'));
    // A double-byte character that would only half fit is left out.
    EXPECT_EQ(sent[0].Text2, std::string(254, 'b'));
    EXPECT_EQ(sent[1].Text1, codepage::encode("应用", codepage::kGbk));
    // The two characters take 4 bytes in GBK, not the 6 they take in UTF-8.
    EXPECT_EQ(sent[1].Text1.size(), 4u);
}

TEST_F(MsgShellTest, SendingFailuresAreLoggedAndReported) {
    channelHost_.throwOnSend = true;
    // The exception does not escape, and its message is appended to the logged line.
    EXPECT_EQ(shell_.SendLogoff(), -2);
    EXPECT_NE(logText().find("向服务器发送消息出错:send failed\r\n"), std::string::npos)
        << logText();
}

TEST_F(MsgShellTest, ProcessingFailuresAreLoggedAndSwallowed) {
    channelHost_.throwOnEvent = true;
    // If the exception from postSessionEvent escaped OnRecvbuffer, the test would fail before
    // checking the log line that names ProcessShellMsg.
    shell_.OnRecvbuffer(serverText(event::LogonOk));
    EXPECT_NE(logText().find("[ProcessShellMsg]:state failed\r\n"), std::string::npos) << logText();
}

TEST_F(MsgShellTest, TraceLinesOnlyWithTheShellCategory) {
    shell_.SendStartApp("APP1", "", 0);
    shell_.ProcessShellMsg({event::AppClosed, "Notepad"});
    // Without the Shell category neither direction writes anything.
    EXPECT_EQ(logText(), "");

    startLog("Shell");
    shell_.SendStartApp("应用", "", 0);
    shell_.ProcessShellMsg({event::AppClosed, codepage::encode("记事本", 936)});
    const std::string log = logText();
    // The event's text (what the user opened or answered) is never written, only its
    // length in the code page.
    EXPECT_NE(log.find("向服务器发送消息,EventId=4,Content=4 bytes\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Content=应用"), std::string::npos) << log;
    // The name carried by the received AppClosed event does appear in full.
    EXPECT_NE(log.find("接收到了服务器端关闭应用程序的消息记事本\r\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace zep::channel
