#pragma once
// Starting other programs, the one way every part of the system does it: always with
// an argument vector (never through a shell), never leaving a zombie, and never
// handing a program a descriptor other than its standard three.
//
//  - startDetached(): a program that runs on its own (the session client, the
//    updater, the agent, the desktop's opener). It gets a session of its own
//    (setsid), so it outlives us and signals meant for our terminal miss it, and it
//    is not our child: a middle process starts it and ends at once (double fork), so
//    nobody has to wait for it. Standard input is /dev/null; standard output and
//    error are ours, so its messages land where ours do.
//  - runTool(): a helper whose answer we need (xdg-user-dir, update-mime-database):
//    its standard output and error are captured, it is killed (with whatever it
//    started in its process group) when it runs past the time-out, and it is always
//    waited for.
//  - openWithDesktop(): a URL, file or folder opened by the desktop's handler
//    (xdg-open, started detached).
//
// A program name without "/" is looked up on PATH (as the shell would); a missing
// program is an error, reported before anything is started.
//
// Any thread. Descriptors we open are O_CLOEXEC; the started program additionally
// gets every descriptor above 2 closed, whoever opened it without O_CLOEXEC.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zep::platform::shell {

struct StartResult {
    bool ok = false;
    int pid = 0;        // the started program; not our child
    std::string error;  // why it did not start
    explicit operator bool() const { return ok; }
};

// argv[0] is the program.
StartResult startDetached(const std::vector<std::string>& argv);

inline constexpr std::chrono::milliseconds kDefaultToolTimeout{20000};
// Each of the captured outputs keeps at most this much; the rest is read and dropped.
inline constexpr std::size_t kMaxToolOutput = 1 << 20;

struct ToolResult {
    bool started = false;
    bool timedOut = false;  // killed at the time-out
    int exitCode = -1;      // the exit status; -1 when it did not exit by itself
    std::string output;     // standard output
    std::string errors;     // standard error
    std::string error;      // why it did not start, or how it ended when not ok()
    bool ok() const { return started && !timedOut && exitCode == 0; }
};

// Runs the program to its end (or the time-out) with /dev/null as its input.
ToolResult runTool(const std::vector<std::string>& argv,
                   std::chrono::milliseconds timeout = kDefaultToolTimeout);

// Opens `target` (a URL, or a local path) with the desktop's handler.
StartResult openWithDesktop(std::string_view target);

// Where a program would be found: a name with "/" as it is (when executable), any
// other name in the first PATH folder that holds it as an executable; empty when
// none does.
std::filesystem::path findProgram(std::string_view name);

// The command that hands a Debian package to the desktop's software installer:
// gnome-software when installed, else gdebi-gtk; empty when neither is.
std::vector<std::string> packageInstallerCommand(const std::filesystem::path& package);

}  // namespace zep::platform::shell
