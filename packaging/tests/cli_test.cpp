// Every program answers --help and --version without a display, refuses what it does
// not know with a usage error, and says in one line that it has no display instead of
// aborting inside the toolkit.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/process.h"

namespace {

using zep::testing::EnvVars;
using zep::testing::runProgram;

// No display of any kind: what a terminal on a server or over ssh gives.
const EnvVars kNoDisplay = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}};

struct CliCase {
    std::vector<std::string> argv;
    int status;
    std::string out;  // expected at the start of standard output ("" for none)
    std::string err;  // expected within standard error ("" for none)
};

TEST(ProgramCommandLine, AnswersWithoutADisplay) {
    const std::string version = ZEP_VERSION_TEXT;
    const std::vector<CliCase> cases = {
        {{ZEP_AGENT_BIN, "--help"}, 0, "usage: ZepAgent list|launch", ""},
        {{ZEP_AGENT_BIN, "list", "--help"}, 0, "usage: ZepAgent", ""},
        {{ZEP_AGENT_BIN, "--version"}, 0, "ZepAgent " + version + "\n", ""},
        {{ZEP_AGENT_BIN, "bogus"}, 2, "", "ZepAgent: unknown command \"bogus\""},
        {{ZEP_AGENT_BIN}, 1, "", "ZepAgent: no display"},
        {{ZEP_AGENT_BIN, "list", "--farm", "notaurl"}, 2, "", "\"notaurl\" is not a farm address"},
        {{ZEP_CLIENT_BIN, "--help"}, 0, "usage: ZepClient", ""},
        {{ZEP_CLIENT_BIN, "--version"}, 0, "ZepClient " + version + "\n", ""},
        {{ZEP_CLIENT_BIN, "/nowhere/a.zep"}, 1, "", "ZepClient: no display"},
        {{ZEP_UPDATER_BIN, "--help"}, 0, "usage: ZepUpdater", ""},
        {{ZEP_UPDATER_BIN, "--version"}, 0, "ZepUpdater " + version + "\n", ""},
        {{ZEP_UPDATER_BIN, "http://127.0.0.1:1/setup.deb"}, 1, "", "ZepUpdater: no display"},
    };
    for (const CliCase& c : cases) {
        std::string shown;
        for (const auto& a : c.argv)
            shown += " " + a.substr(a.rfind('/') + 1);
        SCOPED_TRACE(shown);
        const auto run = runProgram(c.argv, {}, kNoDisplay, 30);
        EXPECT_EQ(run.status, c.status) << run.err;
        if (!c.out.empty()) {
            EXPECT_EQ(run.out.substr(0, c.out.size()), c.out) << run.out;
        }
        if (!c.err.empty()) {
            EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
            EXPECT_EQ(run.err.find("qt.qpa"), std::string::npos) << run.err;
        }
        if (c.status == 1) {
            // One line for a user at a terminal, not a toolkit's abort message.
            EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        }
    }
}

}  // namespace
