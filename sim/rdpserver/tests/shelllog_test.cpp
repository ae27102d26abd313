/*
 * Tests the shell event log's line format. A line holds tab-separated milliseconds, session and
 * kind. An event then adds its id, two parameters and two texts, and a traffic line adds "sent=N
 * received=M". Texts are escaped so that they never contain a tab, CR or LF. `parseShellLogLine`
 * reads back exactly what `eventLine` and `trafficLine` write and rejects anything else.
 */
#include "sim/rdpserver/shelllog.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "testing/tempdir.h"

namespace zep::sim::rdp {
namespace {

using namespace std::string_literals;

// Builds a shell client message in field order: id, two texts, two parameters.
channel::TShellClientMsg event(std::uint16_t id, std::string t1, std::string t2, std::int32_t p1,
                               std::int32_t p2) {
    return channel::TShellClientMsg{id, std::move(t1), std::move(t2), p1, p2};
}

TEST(ShellLog, LineLayout) {
    EXPECT_EQ(ShellEventLog::eventLine(12, 3, event(4, "APP1", "\\\\tsclient\\C\\a b.txt", 1, -2)),
              "12\t3\tevent\t4\t1\t-2\tAPP1\t\\\\\\\\tsclient\\\\C\\\\a b.txt");
    EXPECT_EQ(ShellEventLog::eventLine(0, 1, event(0x1004, "", "", -1, 70000)),
              "0\t1\tevent\t4100\t-1\t70000\t\t");
    EXPECT_EQ(ShellEventLog::trafficLine(99, 2, 123456789012, 42),
              "99\t2\ttraffic sent=123456789012 received=42");
}

TEST(ShellLog, TextsRoundTripThroughTheEscapes) {
    const std::string texts[] = {
        "",
        "plain text",
        "tab\there\r\nand\\slash",
        "\x01\x1f\x7f\x80\xff"s,
        "\xce\xc4\xb5\xb5",  // GBK bytes stay as they are
        std::string(255, '\\'),
    };
    for (const std::string& t : texts) {
        const std::string escaped = escapeShellLogText(t);
        EXPECT_EQ(escaped.find_first_of("\t\r\n"), std::string::npos) << escaped;
        EXPECT_EQ(unescapeShellLogText(escaped), t) << escaped;
        // Texts must also survive a whole event line written and parsed back, not only the escape
        // functions alone.
        const auto line = parseShellLogLine(ShellEventLog::eventLine(5, 6, event(2, t, t, 0, 1)));
        ASSERT_TRUE(line.has_value()) << escaped;
        EXPECT_EQ(line->event.Text1, t);
        EXPECT_EQ(line->event.Text2, t);
    }
    // Control bytes and 0x7F become \x followed by two upper-case hex digits.
    EXPECT_EQ(escapeShellLogText("\x01\x7f"), "\\x01\\x7F");
    // Rejected escapes: a lone backslash, a missing or short hex pair, a non-hex digit, and an
    // unknown escape letter.
    for (const char* bad : {"\\", "\\x", "\\x4", "\\xG0", "\\q"}) {
        EXPECT_FALSE(unescapeShellLogText(bad).has_value()) << bad;
    }
}

TEST(ShellLog, ParsesItsOwnLinesOnly) {
    // A trailing newline is accepted, and parameters are 32-bit, so 65536 is kept.
    const auto ev = parseShellLogLine("17\t4\tevent\t1024\t65536\t-1\ta\tb\n");
    ASSERT_TRUE(ev.has_value());
    EXPECT_FALSE(ev->isTraffic);
    EXPECT_EQ(ev->milliseconds, 17);
    EXPECT_EQ(ev->session, 4);
    EXPECT_EQ(ev->event.EventId, 1024);
    EXPECT_EQ(ev->event.Param1, 65536);
    EXPECT_EQ(ev->event.Param2, -1);

    const auto traffic = parseShellLogLine("1\t2\ttraffic sent=10 received=20");
    ASSERT_TRUE(traffic.has_value());
    EXPECT_TRUE(traffic->isTraffic);
    EXPECT_EQ(traffic->sent, 10u);
    EXPECT_EQ(traffic->received, 20u);

    // Rejected lines: empty, too few fields, a non-numeric time, an id above 0xFFFF, one field too
    // many or too few, a traffic line without `received`, a non-numeric count, and an unknown
    // kind.
    for (const char* bad :
         {"", "1\t2", "x\t2\tevent\t4\t0\t0\t\t", "1\t2\tevent\t70000\t0\t0\t\t",
          "1\t2\tevent\t4\t0\t0\t\t\t", "1\t2\tevent\t4\t0\t0\t", "1\t2\ttraffic sent=1",
          "1\t2\ttraffic sent=a received=2", "1\t2\tother\t4\t0\t0\t\t"}) {
        EXPECT_FALSE(parseShellLogLine(bad).has_value()) << bad;
    }
}

// The file is read while the log is still open, so each call must already have reached the disk.
// Opening a path in a missing folder must fail.
TEST(ShellLog, WritesOneFlushedLinePerCall) {
    zep::testing::TempDir dir;
    ShellEventLog log;
    std::string error;
    ASSERT_TRUE(log.open(dir / "shell.log", error)) << error;
    log.event(1, event(4, "APP", "", 0, 0));
    log.traffic(1, 5, 6);
    std::istringstream in(zep::testing::readFile(dir / "shell.log"));
    std::string first;
    std::string second;
    ASSERT_TRUE(std::getline(in, first));
    ASSERT_TRUE(std::getline(in, second));
    EXPECT_EQ(parseShellLogLine(first)->event.Text1, "APP");
    EXPECT_EQ(parseShellLogLine(second)->received, 6u);
    EXPECT_FALSE(log.open(dir / "missing" / "x.log", error));
}

}  // namespace
}  // namespace zep::sim::rdp
