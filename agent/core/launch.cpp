#include "agent/core/launch.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "common/farm/secretbox.h"
#include "common/profile/lastlaunch.h"
#include "common/profile/reader.h"
#include "common/profile/safename.h"
#include "common/profile/writer.h"
#include "platform/base/codec.h"
#include "platform/base/drivemap.h"
#include "platform/base/paths.h"
#include "platform/secrets/secrets.h"

extern char** environ;

namespace zep::agent {
namespace fs = std::filesystem;

LaunchOutcome requestAndWriteProfile(TProxyClient& client, const farm::TFarm& farm,
                                     const fs::path& farmFolder, int codePage) {
    LaunchOutcome outcome;
    profile::ReadOptions options;
    options.codePage = codePage;
    options.localDriveList = platform::DriveMap::current().localDriveList();
    options.scramble = platform::codecParams().scramble;
    profile::TZEPFile record;
    outcome.reply = client.getApplication(farm, options, record);
    if (outcome.reply.result == gateway::kUpdateNeeded) {
        outcome.kind = LaunchOutcome::UpdateNeeded;
        return outcome;
    }
    if (outcome.reply.result != gateway::kOk) {
        outcome.kind = LaunchOutcome::GatewayError;
        return outcome;
    }
    outcome.profile = farmFolder / profile::profileFileName(record.App_ID);
    if (!profile::writeProfileFile(outcome.profile, record, codePage)) {
        outcome.kind = LaunchOutcome::LocalError;
        outcome.error = "cannot write " + outcome.profile.string();
        return outcome;
    }
    auto& secrets = platform::userSecrets();
    profile::writeLastLaunchRecords(
        record, farm, platform::dataDir(), farmFolder,
        [&](std::string_view clear) { return farm::protectToText(secrets, clear).value_or(""); });
    outcome.kind = LaunchOutcome::Written;
    return outcome;
}

bool startProgram(const fs::path& programDir, const std::string& name,
                  const std::vector<std::string>& args, std::string& error) {
    const fs::path program = programDir / name;
    std::error_code ec;
    if (!fs::exists(program, ec)) {
        error = program.string() + " is not installed";
        return false;
    }
    const std::string programText = program.string();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(programText.c_str()));
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    // A session of its own, so that the started program outlives the agent and is not
    // hit by signals meant for the agent's terminal. Nobody waits for it to finish, but a
    // thread reaps it when it ends, so that sessions do not pile up as zombies for as
    // long as the agent runs.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, programText.c_str(), nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        error = "cannot start " + programText;
        return false;
    }
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

bool startClient(const fs::path& programDir, const fs::path& profile, std::string& error) {
    return startProgram(programDir, "ZepClient", {profile.string()}, error);
}

}  // namespace zep::agent
