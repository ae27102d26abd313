#pragma once
// The real zep-farmsim as a child process. Start-up waits for its READY line on
// stdout (no sleeps); the destructor ends it with SIGTERM and reaps it.

#include <sys/types.h>

#include <string>
#include <vector>

namespace zep::sim::testing {

class FarmSimProcess {
  public:
    // Starts ZEP_FARMSIM_BIN with the arguments and reads stdout up to the first line.
    explicit FarmSimProcess(const std::vector<std::string>& args);
    ~FarmSimProcess();
    FarmSimProcess(const FarmSimProcess&) = delete;
    FarmSimProcess& operator=(const FarmSimProcess&) = delete;

    // The first line the program printed (without its line end); empty when it ended
    // without printing one.
    const std::string& firstLine() const { return firstLine_; }
    // The gateway port from "READY gateway=127.0.0.1:<port>", or -1.
    int gatewayPort() const { return gatewayPort_; }

    // Sends the signal and waits: the exit status, or 128 + signal when killed by one.
    int stop(int signal);

  private:
    pid_t pid_ = -1;
    int stdout_ = -1;
    std::string firstLine_;
    int gatewayPort_ = -1;
};

struct RunResult {
    int status = -1;
    std::string out;
};

// Runs the program to its end and collects stdout.
RunResult runFarmSim(const std::vector<std::string>& args);

}  // namespace zep::sim::testing
