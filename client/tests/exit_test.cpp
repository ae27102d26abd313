// ZepClient's early ends: a start-up that stops with a box ends the process with 1,
// headless and windowed, and never by a signal (the process must not end while any
// of its own threads is still at work).

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>
#include <string>
#include <vector>

#include "testing/process.h"
#include "testing/tempdir.h"
#include "testing/xserver.h"

namespace {

using zep::testing::findProgram;
using zep::testing::runProgram;
using zep::testing::TempDir;
using zep::testing::XServer;

struct EarlyEnd {
    const char* name;
    std::vector<std::string> args;
    const char* boxKey;  // the box's language key; "" for a literal text
};

// Each run gets the paths of the test's folder.
std::vector<EarlyEnd> earlyEnds(const TempDir& dir) {
    const std::string unreadable = (dir / "unreadable.zep").string();
    zep::testing::writeFile(unreadable, std::string("\x01\x02\0\xff", 4));
    ::chmod(unreadable.c_str(), 0);
    return {
        {"not a launch address", {"--no-such-option"}, "ZepNotZepProtocol"},
        {"document to open missing",
         {"ZEP://farm/app", "/open", (dir / "missing" / "report.doc").string()},
         "FileNotExist"},
        {"missing profile", {(dir / "missing.zep").string()}, "ZepNotZepProtocol"},
        {"unreadable profile", {unreadable}, "ErrReadZEP"},
    };
}

TEST(ClientEarlyEnd, HeadlessEndsWithOneAfterItsBox) {
    TempDir dir;
    for (const EarlyEnd& c : earlyEnds(dir)) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv = {ZEP_CLIENT_BIN, "--headless", "--json"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto run = runProgram(argv, {}, {}, 60);
        EXPECT_EQ(run.status, 1) << run.err;
        const std::string box =
            *c.boxKey ? "{\"box\":\"" + std::string(c.boxKey) + "\"" : std::string("{\"box\":null");
        EXPECT_NE(run.out.find(box), std::string::npos) << run.out;
    }
}

// The windowed client shows its box on a private X server; closing it as a user would
// ends the program.
TEST(ClientEarlyEnd, WindowedEndsWithOneAfterItsBoxIsClosed) {
    XServer server("1024x768x24");
    ASSERT_TRUE(server.running()) << "Xvfb did not start";
    TempDir dir;
    zep::testing::EnvVars env = server.env();
    env.emplace_back("QT_QPA_PLATFORM", "xcb");
    for (const EarlyEnd& c : earlyEnds(dir)) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv = {ZEP_CLIENT_BIN};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto client = std::async(std::launch::async, [&] { return runProgram(argv, {}, env, 90); });
        // The box takes the keyboard focus; Escape closes it (a whole key stroke, so that
        // no key stays down for the next case).
        const std::string xdotool = findProgram("xdotool");
        const auto focused = runProgram({xdotool, "search", "--sync", "--onlyvisible", "--class",
                                         "ZepClient", "windowfocus", "--sync"},
                                        {}, server.env(), 60);
        EXPECT_EQ(focused.status, 0) << focused.err;
        const auto closed = runProgram({xdotool, "key", "Escape"}, {}, server.env(), 60);
        EXPECT_EQ(closed.status, 0) << closed.err;
        const auto run = client.get();
        EXPECT_EQ(run.status, 1) << run.err;
    }
}

// Nothing to open: the program ends at once with 0, headless and windowed (without a
// display: offscreen). The process is at its youngest here, so the end races every
// thread it started most closely.
TEST(ClientEarlyEnd, NothingToOpenEndsAtOnceWithZero) {
    const std::vector<std::vector<std::string>> cases = {
        {"--headless"}, {"--headless", "--json", ""}, {""}, {" "}};
    for (const auto& args : cases) {
        std::vector<std::string> argv = {ZEP_CLIENT_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        const auto run = runProgram(argv, {}, {{"QT_QPA_PLATFORM", "offscreen"}}, 60);
        EXPECT_EQ(run.status, 0) << args.size() << " arguments: " << run.err;
    }
}

}  // namespace
