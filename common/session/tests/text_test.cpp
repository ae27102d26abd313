/*
 * Tests two text helpers. StartQueue stores each application start as an "ID=argument" line and
 * flushes them as StartRequest values. formatText fills printf-like patterns from a list of
 * FormatArg values, and renderText resolves a UserText through a lookup callback.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/session/startqueue.h"
#include "common/session/usertext.h"

namespace zep::session {
namespace {

// Flushing returns the requests front to back and empties the queue. The third field follows the
// flag: false gives 1, true gives 0. Flushing an empty queue gives an empty vector.
TEST(StartQueue, FlushesFrontToBack) {
    StartQueue q;
    // The argument itself holds an "=", yet both the stored line and the flushed argument keep it
    // whole, so the split is at the first "=".
    q.QueueStartRequest("APP01", "\\\\tsclient\\C\\a=b.txt");
    q.QueueStartRequest("APP02", "");
    EXPECT_EQ(q.lines(), (std::deque<std::string>{"APP01=\\\\tsclient\\C\\a=b.txt", "APP02="}));
    EXPECT_EQ(
        q.FlushStartRequests(false),
        (std::vector<StartRequest>{{"APP01", "\\\\tsclient\\C\\a=b.txt", 1}, {"APP02", "", 1}}));
    EXPECT_TRUE(q.empty());
    EXPECT_TRUE(q.FlushStartRequests(true).empty());
    q.QueueStartRequest("A", "d");
    EXPECT_EQ(q.FlushStartRequests(true), (std::vector<StartRequest>{{"A", "d", 0}}));
}

// %x and %u show -1 as a 32-bit value (FFFFFFFF, 4294967295). "%1:s" picks an argument by index
// and a following %s continues after it. %S works like %s, and %% gives one percent sign.
TEST(UserText, Format) {
    struct Case {
        const char* pattern;
        std::vector<FormatArg> args;
        std::string expected;
    };
    const Case cases[] = {
        {"Session %d lost", {int64_t{12}}, "Session 12 lost"},
        {"Error %d: %s", {int64_t{5}, std::string("Access denied")}, "Error 5: Access denied"},
        {"%x", {int64_t{0x8001}}, "8001"},
        {"%x", {int64_t{-1}}, "FFFFFFFF"},
        {"%u", {int64_t{-1}}, "4294967295"},
        {"%d", {int64_t{-42}}, "-42"},
        {"%5d|%-5d|%.3d", {int64_t{7}, int64_t{8}, int64_t{9}}, "    7|8    |009"},
        {"%.2s", {std::string("abc")}, "ab"},
        {"%1:s %0:s %s", {std::string("a"), std::string("b")}, "b a b"},
        {"100%% %S", {std::string("x")}, "100% x"},
        // Damaged texts never fail: missing or mismatched arguments stay as written.
        {"%d and %d", {int64_t{1}}, "1 and %d"},
        {"%s", {int64_t{1}}, "%s"},
        {"%d", {std::string("x")}, "%d"},
        {"ends with %", {}, "ends with %"},
        {"%5", {int64_t{1}}, "%5"},
        {"%q", {int64_t{1}}, "%q"},
    };
    // Any directive that has no argument, an argument of the wrong type, or an unknown letter is
    // copied as written.
    for (const Case& c : cases) {
        EXPECT_EQ(formatText(c.pattern, c.args), c.expected) << c.pattern;
    }
    // A damaged width cannot make a huge text.
    EXPECT_EQ(formatText("%99999999999d", {int64_t{1}}).size(), 1024u);
}

// A key is looked up through the callback and then formatted with its arguments. A literal is
// returned untouched, so its "%d" survives. An unknown key yields whatever the callback returns.
TEST(UserText, Render) {
    const auto texts = [](std::string_view key) {
        return key == "ZepReconnect" ? std::string("Reconnected to session %d") : std::string("?");
    };
    EXPECT_EQ(renderText(UserText::ofKey("ZepReconnect", {int64_t{4}}), texts),
              "Reconnected to session 4");
    EXPECT_EQ(renderText(UserText::ofLiteral("50% off %d"), texts), "50% off %d");
    EXPECT_EQ(renderText(UserText::ofKey("Other"), texts), "?");
}

}  // namespace
}  // namespace zep::session
