#pragma once
// The real farm simulator (zep-farmsim) as a child process of a test: started with the
// test's farm file and options, waited for by its READY line (never by time), its
// listening ports read from that line, and ended with SIGTERM when the object dies.
// One fixture for every test that talks to a farm.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "testing/process.h"

namespace zep::testing {

// Every member has its default, so that a test names only the ones it sets
// ({.config = ..., .extra = {...}}).
struct FarmSimOptions {
    std::filesystem::path config{};      // the farm file (--config)
    std::filesystem::path state{};       // --state, when set
    std::filesystem::path shellLog{};    // --shell-log, when set
    std::filesystem::path requestLog{};  // --log-requests, when set
    std::vector<std::string> extra{};    // further arguments, as they stand
    EnvVars env{};                       // the simulator's own environment additions
};

class FarmSim {
  public:
    explicit FarmSim(const FarmSimOptions& options);
    ~FarmSim();
    FarmSim(const FarmSim&) = delete;
    FarmSim& operator=(const FarmSim&) = delete;

    // The READY line ("READY gateway=127.0.0.1:P rdp=127.0.0.1:Q"), empty when the
    // simulator ended (or stayed silent for 30 s) without printing it.
    const std::string& readyLine() const { return ready_; }
    bool ready() const { return gatewayPort_ > 0; }
    int gatewayPort() const { return gatewayPort_; }
    int rdpPort() const { return rdpPort_; }  // -1 when the farm runs no RDP server
    // The gateway's address as the agent stores it.
    std::string gateway() const;

    // Sends the signal and waits: the exit code, or 128 + signal.
    int stop(int signal);

  private:
    std::unique_ptr<ChildProcess> process_;
    std::string ready_;
    int gatewayPort_ = -1;
    int rdpPort_ = -1;
};

// The simulator program's path, for a test that runs it itself (--print-zep-url).
const char* farmSimProgram();

// The port of "<name>=127.0.0.1:<port>" in a READY line, or -1.
int readyPort(const std::string& readyLine, const std::string& name);

// Private user folders below `root` (HOME, XDG_DATA_HOME, XDG_CONFIG_HOME,
// XDG_STATE_HOME, XDG_CACHE_HOME, XDG_RUNTIME_DIR with mode 0700, TMPDIR), created, as
// environment variables for a program the test starts.
EnvVars privateUserFolders(const std::filesystem::path& root);

}  // namespace zep::testing
