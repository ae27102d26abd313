#pragma once
// Launching a published application: the steps shared by the desktop window and the
// headless "launch" command, so that both write the same files the same way.
//
//   1. GETApplication for farm.DefaultAppID into the launch record;
//   2. the launch profile "<farm folder>/<profileFileName(App_ID)>" and the two
//      last-launch records, secrets protected for this user;
//   3. ZepClient from the program folder, started with the profile path.
//
// Steps 1 and 2 block on the network and the disk: the window runs them on a worker
// thread with a copy of the farm; they touch no shared state but the files they write.

#include <filesystem>
#include <string>
#include <vector>

#include "agent/core/UnitProxyClient.h"
#include "common/farm/farm.h"

namespace zep::agent {

struct LaunchOutcome {
    enum Kind {
        Written,       // profile and records written; `profile` names the profile
        UpdateNeeded,  // GETApplication gave -9; reply.msgDesc is the download address
        GatewayError,  // another non-zero result; reply.msgDesc says why
        LocalError,    // the profile could not be written; `error` says why
    };
    Kind kind = GatewayError;
    GatewayReply reply;
    std::filesystem::path profile;
    std::string error;
};

// Steps 1 and 2. farmFolder is the current farm's folder in the per-user data folder
// (FarmStore::farmFolder). The launch record's proxy block becomes the farm's.
LaunchOutcome requestAndWriteProfile(TProxyClient& client, const farm::TFarm& farm,
                                     const std::filesystem::path& farmFolder, int codePage);

// Starts the program `name` of programDir with the arguments (an argument vector, no
// shell); it is not waited for. False with a message when it is not installed or
// cannot start; otherwise `pid`, when given, receives the started process's number.
bool startProgram(const std::filesystem::path& programDir, const std::string& name,
                  const std::vector<std::string>& args, std::string& error, int* pid = nullptr);

// The session client of the program folder for a written profile (step 3).
bool startClient(const std::filesystem::path& programDir, const std::filesystem::path& profile,
                 std::string& error);

}  // namespace zep::agent
