/*
 * Runs the simulator binary named by `ZEP_FARMSIM_BIN` as a child process with its stdout piped
 * back to the test. `FarmSimProcess` reads only the first output line to learn the gateway port,
 * then leaves the child running until `stop` or the destructor kills and reaps it. `runFarmSim`
 * instead collects all output until the child exits and returns it with the exit status.
 */
#include "sim/tests/farmsim_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern char** environ;

namespace zep::sim::testing {

namespace {

// Returns the child pid, or -1 when the pipe or the spawn fails. The child's stdout becomes the
// pipe's write end, and it closes both original descriptors. The `argv` pointers point into `all`,
// which must outlive `posix_spawn`.
pid_t spawn(const std::vector<std::string>& args, int& readEnd) {
    int fds[2];
    if (pipe(fds) != 0) {
        return -1;
    }
    std::vector<std::string> all = {ZEP_FARMSIM_BIN};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    pid_t pid = -1;
    if (posix_spawn(&pid, ZEP_FARMSIM_BIN, &actions, nullptr, argv.data(), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its write end; otherwise `read` would never see end-of-file after the child
    // exits.
    close(fds[1]);
    readEnd = fds[0];
    return pid;
}

// Retries `waitpid` on EINTR and returns the exit code, or 128 plus the signal number, so SIGKILL
// (9) gives 137; any other failure gives -1.
int waitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

}  // namespace

FarmSimProcess::FarmSimProcess(const std::vector<std::string>& args) {
    pid_ = spawn(args, stdout_);
    if (pid_ < 0) {
        return;
    }
    char c = 0;
    // Reads one byte at a time so that nothing past the first line is taken from the pipe; a child
    // that exits early simply ends the loop.
    while (read(stdout_, &c, 1) == 1 && c != '\n') {
        firstLine_.push_back(c);
    }
    const std::string prefix = "READY gateway=127.0.0.1:";
    // The port is set only when the line starts with the expected prefix.
    if (firstLine_.rfind(prefix, 0) == 0) {
        gatewayPort_ = std::atoi(firstLine_.c_str() + prefix.size());
    }
}

FarmSimProcess::~FarmSimProcess() {
    if (pid_ > 0) {
        stop(SIGKILL);
    }
    if (stdout_ >= 0) {
        close(stdout_);
    }
}

// Clearing `pid_` makes a second `stop` return -1 and keeps the destructor from killing a child
// that has already been reaped.
int FarmSimProcess::stop(int signal) {
    if (pid_ <= 0) {
        return -1;
    }
    kill(pid_, signal);
    const int status = waitFor(pid_);
    pid_ = -1;
    return status;
}

RunResult runFarmSim(const std::vector<std::string>& args) {
    RunResult result;
    int out = -1;
    const pid_t pid = spawn(args, out);
    if (pid < 0) {
        return result;
    }
    char buffer[4096];
    ssize_t n = 0;
    // All output is drained before waiting, so a child that fills the pipe cannot block while the
    // parent waits for it to exit.
    while ((n = read(out, buffer, sizeof buffer)) > 0) {
        result.out.append(buffer, static_cast<size_t>(n));
    }
    close(out);
    result.status = waitFor(pid);
    return result;
}

}  // namespace zep::sim::testing
