#pragma once
// Real programs as child processes of a test: started with an argument vector (never a
// shell), with extra environment variables, standard input given as text, and their
// output collected. A server is waited for by the first line it prints, never by time.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace zep::testing {

using EnvVars = std::vector<std::pair<std::string, std::string>>;

struct RunResult {
    int status = -1;  // exit code, or 128 + signal
    std::string out;
    std::string err;
};

// Runs the program to its end. A run longer than timeoutSeconds is killed (a hung
// program must fail its test, not the whole suite).
RunResult runProgram(const std::vector<std::string>& argv, const std::string& input = {},
                     const EnvVars& env = {}, int timeoutSeconds = 60);

class ChildProcess {
  public:
    ChildProcess(const std::vector<std::string>& argv, const EnvVars& env = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line of standard output without its line end; empty at the end of the
    // output or after timeoutSeconds.
    std::string readLine(int timeoutSeconds = 30);
    std::string readLine(std::chrono::milliseconds timeout);
    // Sends the signal and waits: the exit code, or 128 + signal.
    int stop(int signal);
    bool running() const { return pid_ > 0; }

  private:
    pid_t pid_ = -1;
    int stdout_ = -1;
    std::string buffer_;
};

}  // namespace zep::testing
