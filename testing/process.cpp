/*
 * Runs programs from tests through posix_spawn and pipes. runProgram runs one to completion,
 * feeding its stdin and collecting stdout and stderr under a deadline. ChildProcess keeps one
 * running, reads its stdout line by line and ends it with a signal. Both go through spawn, which
 * layers extra variables over the inherited environment, and statusOf, which turns a wait status
 * into an exit code, 128 + signal, or -1.
 */
#include "testing/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace zep::testing {
namespace {

// Inherited entries whose name equals any key in extra are dropped, then every extra pair is
// appended. For example, HOME=/a with extra {HOME, /t} yields a single HOME=/t, at the end.
std::vector<std::string> mergedEnvironment(const EnvVars& extra) {
    std::vector<std::string> out;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& [key, value] : extra) {
            replaced = replaced || key == name;
        }
        if (!replaced) {
            out.push_back(entry);
        }
    }
    for (const auto& [key, value] : extra) {
        out.push_back(key + "=" + value);
    }
    return out;
}

// The pointers point into the strings' own buffers, so the vector must outlive them and stay
// unchanged.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) {
        out.push_back(s.data());
    }
    out.push_back(nullptr);
    return out;
}

// Example: a normal exit with 2 gives 2, and death by SIGTERM (15) gives 143.
int statusOf(int raw) {
    if (WIFEXITED(raw)) {
        return WEXITSTATUS(raw);
    }
    return WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : -1;
}

// Starts argv with the pipes given (-1: inherit). Throws when it cannot start.
pid_t spawn(const std::vector<std::string>& argv, const EnvVars& env, int in, int out, int err,
            const std::vector<int>& closeInChild) {
    std::vector<std::string> args = argv;
    std::vector<std::string> envs = mergedEnvironment(env);
    auto argp = pointers(args);
    auto envp = pointers(envs);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in >= 0)
        posix_spawn_file_actions_adddup2(&actions, in, 0);
    if (out >= 0)
        posix_spawn_file_actions_adddup2(&actions, out, 1);
    if (err >= 0)
        posix_spawn_file_actions_adddup2(&actions, err, 2);
    for (int fd : closeInChild) {
        posix_spawn_file_actions_addclose(&actions, fd);
    }
    pid_t pid = -1;
    // argp[0] is used as the program path as it stands, without a PATH search.
    const int rc = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        throw std::runtime_error("cannot start " + argv.at(0) + ": " + std::strerror(rc));
    }
    return pid;
}

}  // namespace

RunResult runProgram(const std::vector<std::string>& argv, const std::string& input,
                     const EnvVars& env, int timeoutSeconds) {
    int inPipe[2], outPipe[2], errPipe[2];
    // O_CLOEXEC keeps the parent's pipe ends out of the child. dup2 onto 0, 1 and 2 gives the
    // child copies without the flag.
    if (pipe2(inPipe, O_CLOEXEC) || pipe2(outPipe, O_CLOEXEC) || pipe2(errPipe, O_CLOEXEC)) {
        throw std::runtime_error("pipe failed");
    }
    const pid_t pid = spawn(argv, env, inPipe[0], outPipe[1], errPipe[1], {});
    // The parent closes the child's ends, so its reads see end-of-file once the child exits.
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    // With SIGPIPE ignored, writing to a child that exited without reading returns an error
    // instead of ending the test process. The setting stays for the rest of the process.
    signal(SIGPIPE, SIG_IGN);
    if (!input.empty()) {
        (void)!write(inPipe[1], input.data(), input.size());
    }
    // Closing stdin gives the child end-of-file on its input.
    close(inPipe[1]);

    RunResult result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    bool killed = false;
    // Loops until both pipes reach end-of-file. At the deadline the child is killed and the status
    // becomes -1, whatever it exited with.
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            kill(pid, SIGKILL);
            killed = true;
            break;
        }
        // A poll timeout or interruption goes back to recompute the time left.
        if (poll(fds, 2, static_cast<int>(left)) <= 0) {
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            // POLLHUP also counts, so a closed pipe is read once, returns 0 and is retired.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) {
                continue;
            }
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            } else {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
            }
        }
    }
    for (auto& f : fds) {
        if (f.fd >= 0)
            close(f.fd);
    }
    int raw = 0;
    // The child is reaped in both cases, including after SIGKILL.
    waitpid(pid, &raw, 0);
    result.status = killed ? -1 : statusOf(raw);
    return result;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const EnvVars& env) {
    int outPipe[2];
    if (pipe2(outPipe, O_CLOEXEC)) {
        throw std::runtime_error("pipe failed");
    }
    // Only stdout is piped; stdin and stderr are inherited from the test.
    pid_ = spawn(argv, env, -1, outPipe[1], -1, {});
    close(outPipe[1]);
    stdout_ = outPipe[0];
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        stop(SIGTERM);
    }
    if (stdout_ >= 0) {
        close(stdout_);
    }
}

std::string ChildProcess::readLine(int timeoutSeconds) {
    return readLine(std::chrono::seconds(timeoutSeconds));
}

std::string ChildProcess::readLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // A complete line already buffered is returned first. The '\n' is dropped and any partial
        // text stays for the next call.
        const size_t end = buffer_.find('\n');
        if (end != std::string::npos) {
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        pollfd fd{stdout_, POLLIN, 0};
        if (left <= 0 || poll(&fd, 1, static_cast<int>(left)) <= 0) {
            // Timeout, end-of-file and read errors all return an empty string, which cannot be
            // told apart from an empty line.
            return {};
        }
        char chunk[1024];
        const ssize_t n = read(stdout_, chunk, sizeof chunk);
        if (n <= 0) {
            return {};
        }
        buffer_.append(chunk, static_cast<size_t>(n));
    }
}

int ChildProcess::stop(int signal) {
    if (pid_ <= 0) {
        return -1;
    }
    kill(pid_, signal);
    int raw = 0;
    waitpid(pid_, &raw, 0);
    // Clearing pid_ makes later calls return -1 and keeps the destructor from signalling again.
    pid_ = -1;
    return statusOf(raw);
}

}  // namespace zep::testing
