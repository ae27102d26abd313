/*
 * Implements the program-starting functions of process.h on Linux. programOf resolves argv[0]
 * through findProgram once, so startDetached and runTool both report a missing program before
 * forking and then exec the resolved path. startDetached forks a middle process that opens a new
 * session and forks the program; the program's pid, and errno if exec fails, come back through a
 * close-on-exec pipe. runTool uses posix_spawn in a new process group and polls both output pipes
 * until they close or the deadline passes. On a time-out it kills the group, and it always waits
 * for the tool.
 */
#include "platform/base/fd.h"
#include "platform/shell/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

// The environment passed unchanged to every started program.
extern char** environ;

namespace zep::platform::shell {
namespace fs = std::filesystem;

namespace {

// pipe2 sets close-on-exec on both ends atomically, so a program that another thread starts
// meanwhile cannot inherit them. On failure, errno is left for the caller's message.
bool makePipe(Fd& readEnd, Fd& writeEnd) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    readEnd.reset(fds[0]);
    writeEnd.reset(fds[1]);
    return true;
}

// Retries a waitpid that a signal interrupted. Returns the reaped pid, or -1 with errno on any
// other error.
pid_t waitFor(pid_t pid, int& status) {
    pid_t done;
    do {
        done = ::waitpid(pid, &status, 0);
    } while (done < 0 && errno == EINTR);
    return done;
}

// The argument vector as exec takes it; the strings must outlive it.
std::vector<char*> execArgs(const std::string& program, const std::vector<std::string>& argv) {
    // The resolved path replaces argv[0] both as the path to exec and as the first argument. The
    // pointers borrow the strings' storage; they are not copies.
    std::vector<char*> args;
    args.push_back(const_cast<char*>(program.c_str()));
    for (std::size_t i = 1; i < argv.size(); ++i) {
        args.push_back(const_cast<char*>(argv[i].c_str()));
    }
    args.push_back(nullptr);
    return args;
}

// strerror turns an error number into text; it is used both for errno and for the code that
// posix_spawn returns.
std::string startError(const std::string& program, int error) {
    return "cannot start " + program + ": " + std::strerror(error);
}

// Writes all of `bytes` to fd from a child process (async-signal-safe).
void writeAll(int fd, const void* bytes, std::size_t size) {
    const char* at = static_cast<const char*>(bytes);
    while (size > 0) {
        const ssize_t n = ::write(fd, at, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A zero count or a real error ends the write silently, and the reader then sees a short
        // read.
        if (n <= 0) {
            return;
        }
        at += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Reads until `size` bytes have arrived or the writer's side ends, and returns the count. A short
// result means the other side wrote less or closed.
std::size_t readAll(int fd, void* bytes, std::size_t size) {
    char* at = static_cast<char*>(bytes);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, at + got, size - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    return got;
}

}  // namespace

// A name with a slash is checked as it is. Any other name is tried in each PATH folder in order,
// and a fixed list of folders is searched when PATH is unset. Empty PATH entries are skipped.
fs::path findProgram(std::string_view name) {
    if (name.empty()) {
        return {};
    }
    if (name.find('/') != std::string_view::npos) {
        const fs::path path(name);
        return ::access(path.c_str(), X_OK) == 0 ? path : fs::path();
    }
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!dirs.empty()) {
        const std::size_t colon = dirs.find(':');
        const std::string_view dir = dirs.substr(0, colon);
        dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
        if (dir.empty()) {
            continue;
        }
        const fs::path candidate = fs::path(dir) / name;
        std::error_code ec;
        // access alone accepts a directory, because search permission counts as X_OK, so
        // directories are excluded.
        if (::access(candidate.c_str(), X_OK) == 0 && !fs::is_directory(candidate, ec)) {
            return candidate;
        }
    }
    return {};
}

namespace {

// The program of an argument vector as found on PATH; empty with `error` set when
// there is none.
std::string programOf(const std::vector<std::string>& argv, std::string& error) {
    if (argv.empty()) {
        error = "no program";
        return {};
    }
    // ENOENT covers any program not found, whether it is absent or not executable.
    std::string program = findProgram(argv[0]).string();
    if (program.empty()) {
        error = startError(argv[0], ENOENT);
    }
    return program;
}

}  // namespace

StartResult startDetached(const std::vector<std::string>& argv) {
    StartResult result;
    const std::string program = programOf(argv, result.error);
    if (program.empty()) {
        return result;
    }
    // Everything the children need is made before the fork: after it they only make
    // async-signal-safe calls.
    const std::vector<char*> args = execArgs(program, argv);
    // /dev/null becomes the program's standard input through dup2, and the copy dup2 makes is not
    // close-on-exec. O_CLOEXEC keeps this original descriptor out of the program.
    Fd devNull(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    Fd reportRead, reportWrite;
    if (devNull.get() < 0 || !makePipe(reportRead, reportWrite)) {
        result.error = startError(program, errno);
        return result;
    }
    // After fork, the child has only the calling thread, which is why the argument vector and
    // descriptors were prepared beforehand.
    const pid_t middle = ::fork();
    if (middle < 0) {
        result.error = startError(program, errno);
        return result;
    }
    if (middle == 0) {
        // The middle process: a new session, the program, and gone. The report pipe
        // carries the program's pid, then (only when exec fails) its errno.
        ::setsid();
        // _Fork runs no atfork handlers, so the middle process stays within async-signal-safe
        // calls.
        const pid_t child = ::_Fork();
        if (child < 0) {
            const int error = errno;
            const pid_t none = 0;
            // When the second fork fails, the pipe carries a zero pid and then errno, which the
            // parent treats as a failed start.
            writeAll(reportWrite.get(), &none, sizeof none);
            writeAll(reportWrite.get(), &error, sizeof error);
            ::_exit(127);
        }
        if (child > 0) {
            // The pid is written first. The middle process then exits at once, so the program is
            // reparented and the parent's waitpid returns quickly.
            writeAll(reportWrite.get(), &child, sizeof child);
            ::_exit(0);
        }
        ::signal(SIGPIPE, SIG_DFL);
        // exec keeps ignored signals and the blocked-signal mask, so SIGPIPE is reset to default
        // and the mask cleared to keep ours from reaching the program.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::dup2(devNull.get(), 0);
        // Every descriptor above 2 goes, the report pipe at the exec (close-on-exec).
        const int report = reportWrite.get();
        ::close_range(3, static_cast<unsigned>(report) - 1, 0);
        ::close_range(static_cast<unsigned>(report) + 1, ~0u, 0);
        ::execve(args[0], args.data(), environ);
        // Reached only when execve fails. The errno written after the pid tells the parent why; a
        // successful exec closes the pipe instead and writes nothing more.
        const int error = errno;
        writeAll(report, &error, sizeof error);
        ::_exit(127);
    }
    // Closing our write end lets the reads below see end of file once both children's copies are
    // gone: the middle process's at its exit, the program's at exec.
    reportWrite.reset();
    int status = 0;
    // Reaps the middle process so that it leaves no zombie. Its status is not needed, because the
    // pipe reports the outcome.
    waitFor(middle, status);
    pid_t child = 0;
    int error = 0;
    // Blocks until the program has execed or failed. A full pid followed by end of file means
    // success; a full pid followed by a full error means exec failed; an empty or short pid
    // becomes ECHILD unless an errno follows.
    const std::size_t gotPid = readAll(reportRead.get(), &child, sizeof child);
    const std::size_t gotError = readAll(reportRead.get(), &error, sizeof error);
    if (gotPid != sizeof child || child <= 0 || gotError == sizeof error) {
        result.error = startError(program, gotError == sizeof error ? error : ECHILD);
        return result;
    }
    result.ok = true;
    result.pid = child;
    return result;
}

ToolResult runTool(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
    ToolResult result;
    const std::string program = programOf(argv, result.error);
    if (program.empty()) {
        return result;
    }
    // One pipe per stream, so standard output and standard error are kept apart.
    Fd outRead, outWrite, errRead, errWrite;
    if (!makePipe(outRead, outWrite) || !makePipe(errRead, errWrite)) {
        result.error = startError(program, errno);
        return result;
    }
    const std::vector<char*> args = execArgs(program, argv);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the tool, standard input is /dev/null and output and error are the pipes' write ends.
    // Every descriptor from 3 up is closed, including the read ends and anything opened without
    // O_CLOEXEC.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outWrite.get(), 1);
    posix_spawn_file_actions_adddup2(&actions, errWrite.get(), 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A process group of its own, so that the time-out reaches what it started too;
    // default signal handling and mask, whatever ours are.
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&none);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(
        &attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    // posix_spawn returns its error number instead of setting errno. It is given the resolved
    // path, so no PATH search happens again.
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // Our copies of the write ends must close now, or the reads would never see end of file after
    // the tool exits.
    outWrite.reset();
    errWrite.reset();
    if (rc != 0) {
        result.error = startError(program, rc);
        return result;
    }
    result.started = true;

    // One deadline covers the whole run, so each poll waits only for the time left.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    pollfd fds[2] = {{outRead.get(), POLLIN, 0}, {errRead.get(), POLLIN, 0}};
    std::string* sinks[2] = {&result.output, &result.errors};
    int open = 2;
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // duration_cast truncates, so less than a millisecond left counts as the time-out.
        if (left.count() <= 0) {
            result.timedOut = true;
            break;
        }
        const int ready = ::poll(fds, 2, static_cast<int>(left.count()));
        // On EINTR the loop recomputes the time left. Any other poll error stops reading; the tool
        // is then waited for below without a kill.
        if (ready < 0 && errno != EINTR) {
            break;
        }
        for (int i = 0; i < 2 && ready > 0; ++i) {
            // A closed slot's descriptor is set to -1; poll ignores it and reports revents 0 for
            // it.
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            char buffer[4096];
            // One read per ready pipe in each round keeps both pipes drained, so the tool cannot
            // stall on a full pipe while we wait on the other.
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            // End of file or a read error closes the slot. A hang-up ends up here too, since its
            // read returns 0.
            if (n <= 0) {
                fds[i].fd = -1;
                --open;
                continue;
            }
            std::string& sink = *sinks[i];
            // Everything is read, but only what fits under kMaxToolOutput is kept, so a tool with
            // a lot of output keeps running. Example: with 1,048,000 bytes kept and 4096 read, 576
            // are appended.
            sink.append(buffer, std::min(static_cast<std::size_t>(n),
                                         kMaxToolOutput - std::min(kMaxToolOutput, sink.size())));
        }
    }
    // Kills the whole process group first, then the pid itself.
    if (result.timedOut) {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    // The tool is waited for in every case, including after a kill, so no zombie remains; the kill
    // keeps this wait short.
    if (waitFor(pid, status) != pid) {
        result.error = program + " lost";
        return result;
    }
    if (result.timedOut) {
        result.error = program + " takes too long";
    } else if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
        if (result.exitCode != 0) {
            result.error = program + " failed";
        }
    } else {
        result.error = program + " ended by signal " + std::to_string(WTERMSIG(status));
    }
    return result;
}

// xdg-open is found on PATH and started detached, so a slow handler does not hold up the caller.
StartResult openWithDesktop(std::string_view target) {
    return startDetached({"xdg-open", std::string(target)});
}

// Uses the first installer whose program is found. Each installer takes the package path in its
// own argument form.
std::vector<std::string> packageInstallerCommand(const std::filesystem::path& package) {
    if (const auto software = findProgram("gnome-software"); !software.empty()) {
        return {software.string(), "--local-filename=" + package.string()};
    }
    if (const auto gdebi = findProgram("gdebi-gtk"); !gdebi.empty()) {
        return {gdebi.string(), package.string()};
    }
    return {};
}

}  // namespace zep::platform::shell
