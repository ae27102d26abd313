#pragma once
// The session client against the real farm simulator: a farm file written for the
// test, zep-farmsim on loopback, launch profiles fetched by the real agent, and
// ZepClient run headless with its JSON lines read back.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "testing/farmsim.h"
#include "testing/process.h"
#include "testing/tempdir.h"

namespace zep::client::testing {

// One decoded line of the simulator's shell log.
struct ShellLogLine {
    long ms = 0;
    long session = 0;
    bool traffic = false;
    int eventId = 0;
    long param1 = 0;
    long param2 = 0;
    std::string text1;
    std::string text2;
    long long sent = 0;      // traffic lines
    long long received = 0;  // traffic lines
};

std::vector<ShellLogLine> readShellLog(const std::filesystem::path& file);

// The output of one headless run.
struct ClientRun {
    int status = -1;
    std::vector<nlohmann::json> lines;
    // Session events in order, as (code, param).
    std::vector<std::pair<int, long>> events() const;
    // The language keys of the boxes shown, in order ("" for a box without one).
    std::vector<std::string> boxes() const;
    bool sawEvent(int code) const;
};

// The farm simulator on a farm file written for the test, with a shell log and a
// state folder in the test's folder.
class FarmSim {
  public:
    // farmText: the farm description; extra: more simulator arguments.
    FarmSim(const zep::testing::TempDir& dir, const std::string& farmText,
            const std::vector<std::string>& extra = {});

    int gatewayPort() const { return sim_->gatewayPort(); }
    int rdpPort() const { return sim_->rdpPort(); }
    std::string gateway() const { return sim_->gateway(); }
    const std::filesystem::path& shellLog() const { return shellLog_; }
    const std::filesystem::path& stateDir() const { return stateDir_; }

    // The launch profile of the application for the user, written by `ZepAgent launch
    // --no-open`; empty when the agent failed.
    std::filesystem::path launchProfile(const std::string& appId, const std::string& user,
                                        const std::string& password) const;

  private:
    std::filesystem::path shellLog_;
    std::filesystem::path stateDir_;
    std::unique_ptr<zep::testing::FarmSim> sim_;
};

// Runs `ZepClient --headless <args>` to its end (killed after timeoutSeconds).
ClientRun runClient(const std::vector<std::string>& args, int timeoutSeconds = 60);

// Starts a headless client; lines are read with next().
class ClientProcess {
  public:
    explicit ClientProcess(const std::vector<std::string>& args);
    // The next JSON line; nullopt at the end of the output or after the time-out.
    std::optional<nlohmann::json> next(int timeoutSeconds = 30);
    // Reads lines until one holds event `code`; false at the end.
    bool waitForEvent(int code, int timeoutSeconds = 30);
    // Reads and keeps (in `seen`) what the client says for `time`. A test that waits on
    // something else while the client runs must keep reading: the client reports every
    // channel message on its output, and once the pipe is full it blocks in the write,
    // session and all.
    void readFor(std::chrono::milliseconds time);
    // Sends the signal and reads the rest: the exit status.
    int finish(int signal, ClientRun& run);

    std::vector<nlohmann::json> seen;

  private:
    std::unique_ptr<zep::testing::ChildProcess> process_;
};

// Waits until the shell log holds a line for which `match` is true.
bool waitForShellLog(const std::filesystem::path& file,
                     const std::function<bool(const ShellLogLine&)>& match,
                     int timeoutSeconds = 20);

}  // namespace zep::client::testing
