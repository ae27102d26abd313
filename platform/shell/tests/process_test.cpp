// Programs started detached are nobody's zombie and keep none of our descriptors;
// tools run to their end or are killed at the time-out, with their output captured.

#include "platform/shell/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/tempdir.h"

namespace zep::platform::shell {
namespace {

using zep::testing::TempDir;
using zep::testing::writeFile;

// A named pipe the started program writes one line to; reading it waits for that
// line (opening a FIFO blocks until the writer opens it).
class Fifo {
  public:
    explicit Fifo(const TempDir& dir) : path_(dir / "report") {
        EXPECT_EQ(::mkfifo(path_.c_str(), 0600), 0);
    }
    std::string path() const { return path_.string(); }
    std::string readAll() const {
        std::ifstream in(path_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

  private:
    std::filesystem::path path_;
};

// The descriptor numbers a shell script sees as its own, written to `where`. Our
// leaked descriptor gets a number no shell uses for itself.
constexpr int kLeaked = 117;
const char kListDescriptors[] =
    "for f in /proc/$$/fd/*; do printf '%s ' \"${f##*/}\"; done > \"$1\"";

class LeakedDescriptor {
  public:
    LeakedDescriptor() {
        const int fd = ::open("/dev/null", O_RDONLY);  // no O_CLOEXEC on purpose
        EXPECT_EQ(::dup2(fd, kLeaked), kLeaked);
        ::close(fd);
    }
    ~LeakedDescriptor() { ::close(kLeaked); }
};

bool listsLeaked(const std::string& descriptors) {
    return (" " + descriptors).find(" " + std::to_string(kLeaked) + " ") != std::string::npos;
}

// Fields of /proc/<pid>/stat after the command name: state, ppid, pgrp, session.
struct ProcStat {
    int pid = 0, ppid = 0, session = 0;
};
ProcStat parseStat(const std::string& line) {
    ProcStat stat;
    std::istringstream in(line);
    in >> stat.pid;
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    char state = 0;
    int pgrp = 0;
    rest >> state >> stat.ppid >> pgrp >> stat.session;
    return stat;
}

TEST(ShellProcess, DetachedProgramIsNotOurChildAndRunsInItsOwnSession) {
    TempDir dir;
    Fifo fifo(dir);
    const StartResult started =
        startDetached({"/bin/sh", "-c", "read -r line < /proc/$$/stat; echo \"$line\" > \"$1\"",
                       "sh", fifo.path()});
    ASSERT_TRUE(started) << started.error;
    // The middle process is reaped before startDetached returns, and the program is
    // somebody else's child: nothing of ours can become a zombie.
    int status = 0;
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);

    const ProcStat stat = parseStat(fifo.readAll());
    EXPECT_EQ(stat.pid, started.pid);
    EXPECT_NE(stat.ppid, ::getpid());
    EXPECT_NE(stat.session, ::getsid(0));
    EXPECT_NE(stat.session, stat.pid);  // not a session leader: no terminal to take
}

TEST(ShellProcess, StartedProgramsGetNoneOfOurDescriptors) {
    TempDir dir;
    LeakedDescriptor leaked;
    Fifo fifo(dir);
    ASSERT_TRUE(startDetached({"/bin/sh", "-c", kListDescriptors, "sh", fifo.path()}));
    const std::string detached = fifo.readAll();
    EXPECT_FALSE(listsLeaked(detached)) << detached;

    const ToolResult tool =
        runTool({"/bin/sh", "-c", kListDescriptors, "sh", (dir / "tool").string()});
    ASSERT_TRUE(tool.ok()) << tool.error;
    const std::string listed = zep::testing::readFile(dir / "tool");
    EXPECT_FALSE(listsLeaked(listed)) << listed;
}

TEST(ShellProcess, ToolsGiveTheirOutputAndExitCode) {
    const struct {
        std::vector<std::string> argv;
        std::string output;
        std::string errors;
        int exitCode;
    } cases[] = {
        {{"sh", "-c", "echo out; echo err >&2; exit 3"}, "out\n", "err\n", 3},
        {{"true"}, "", "", 0},
        // Arguments reach the program as they are: no shell sees them.
        {{"printf", "%s|", "$(id)", "a b", "*"}, "$(id)|a b|*|", "", 0},
        // Standard input is empty.
        {{"cat"}, "", "", 0},
    };
    for (const auto& c : cases) {
        const ToolResult r = runTool(c.argv);
        EXPECT_TRUE(r.started) << c.argv[0];
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.output, c.output) << c.argv[0];
        EXPECT_EQ(r.errors, c.errors) << c.argv[0];
        EXPECT_EQ(r.exitCode, c.exitCode) << c.argv[0];
        EXPECT_EQ(r.ok(), c.exitCode == 0);
    }
    // Output past the cap is read (the tool does not block) and dropped.
    const ToolResult big =
        runTool({"head", "-c", std::to_string(kMaxToolOutput + 5000), "/dev/zero"});
    EXPECT_TRUE(big.ok()) << big.error;
    EXPECT_EQ(big.output.size(), kMaxToolOutput);
}

TEST(ShellProcess, TimeOutKillsTheTool) {
    // The tool and what it started would sleep a minute.
    const ToolResult r =
        runTool({"/bin/sh", "-c", "sleep 60 & wait"}, std::chrono::milliseconds(300));
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.timedOut);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.exitCode, -1);
    int status = 0;
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);  // and it was waited for
}

TEST(ShellProcess, MissingOrUnrunnableProgramsAreErrors) {
    TempDir dir;
    writeFile(dir / "not-executable", "#!/bin/sh\n");
    const std::string cases[] = {
        "zep-no-such-program",              // not on PATH
        (dir / "missing").string(),         // no such file
        (dir / "not-executable").string(),  // not executable
        dir.path().string(),                // a folder: exec itself refuses
    };
    for (const std::string& program : cases) {
        const StartResult detached = startDetached({program});
        EXPECT_FALSE(detached) << program;
        EXPECT_NE(detached.error.find(program), std::string::npos) << detached.error;
        const ToolResult tool = runTool({program});
        EXPECT_FALSE(tool.started) << program;
        EXPECT_FALSE(tool.error.empty());
    }
    EXPECT_FALSE(startDetached({}));
    EXPECT_FALSE(runTool({}).started);
    int status = 0;
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
}

TEST(ShellProcess, OpenWithDesktopStartsTheOpenerFromPath) {
    TempDir dir;
    Fifo fifo(dir);
    std::filesystem::create_directories(dir / "bin");
    writeFile(dir / "bin" / "xdg-open",
              "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + fifo.path() + "'\n");
    std::filesystem::permissions(dir / "bin" / "xdg-open", std::filesystem::perms::owner_all);
    const char* oldPath = std::getenv("PATH");
    const std::string saved = oldPath ? oldPath : "/usr/bin:/bin";
    ::setenv("PATH", ((dir / "bin").string() + ":" + saved).c_str(), 1);
    const StartResult opened = openWithDesktop("https://example.test/a b?x=1&y='2'");
    ::setenv("PATH", saved.c_str(), 1);
    ASSERT_TRUE(opened) << opened.error;
    EXPECT_EQ(fifo.readAll(), "https://example.test/a b?x=1&y='2'\n");
}

// The desktop's software installer for a package: gnome-software first, gdebi-gtk
// next, nothing when neither is on PATH (the caller then shows the apt command).
TEST(ShellProcess, PackageInstallerByWhatIsInstalled) {
    const std::filesystem::path package = "/tmp/zep dir/zep_4.3_amd64.deb";
    const struct {
        std::vector<std::string> installed;
        std::vector<std::string> args;  // after the program's path; empty: none found
    } cases[] = {
        {{}, {}},
        {{"gdebi-gtk"}, {package.string()}},
        {{"gnome-software"}, {"--local-filename=" + package.string()}},
        {{"gdebi-gtk", "gnome-software"}, {"--local-filename=" + package.string()}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        for (const std::string& name : c.installed) {
            writeFile(dir / name, "#!/bin/sh\n");
            std::filesystem::permissions(dir / name, std::filesystem::perms::owner_all);
        }
        const char* oldPath = std::getenv("PATH");
        const std::string saved = oldPath ? oldPath : "/usr/bin:/bin";
        ::setenv("PATH", dir.path().c_str(), 1);  // only the stand-ins
        const std::vector<std::string> argv = packageInstallerCommand(package);
        ::setenv("PATH", saved.c_str(), 1);
        if (c.args.empty()) {
            EXPECT_TRUE(argv.empty()) << c.installed.size();
            continue;
        }
        ASSERT_EQ(argv.size(), 1 + c.args.size());
        EXPECT_EQ(std::filesystem::path(argv[0]).parent_path(), dir.path());
        EXPECT_EQ(std::vector<std::string>(argv.begin() + 1, argv.end()), c.args);
    }
}

}  // namespace
}  // namespace zep::platform::shell
