/*
 * Runs the launch steps in two parts. requestAndWriteProfile asks the gateway for the launch
 * record through the proxy client, then writes the profile file and the last-launch records into
 * the farm folder; each early return leaves `kind` naming the branch that ended it. startProgram
 * starts a program of the program folder detached, and startClient uses it to start the session
 * client on a written profile.
 */
#include "agent/core/launch.h"

#include "common/farm/secretbox.h"
#include "common/profile/lastlaunch.h"
#include "common/profile/reader.h"
#include "common/profile/safename.h"
#include "common/profile/writer.h"
#include "platform/base/codec.h"
#include "platform/base/drivemap.h"
#include "platform/base/paths.h"
#include "platform/secrets/secrets.h"
#include "platform/shell/process.h"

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
    // The update result is tested before the generic one because it is also not kOk and would
    // otherwise be reported as a plain gateway error.
    if (outcome.reply.result == gateway::kUpdateNeeded) {
        outcome.kind = LaunchOutcome::UpdateNeeded;
        return outcome;
    }
    if (outcome.reply.result != gateway::kOk) {
        outcome.kind = LaunchOutcome::GatewayError;
        return outcome;
    }
    // The file name comes from the returned record's App_ID, so the path exists only after a good
    // reply; on a write failure it stays in outcome.profile next to the message.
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
                  const std::vector<std::string>& args, std::string& error, int* pid) {
    const fs::path program = programDir / name;
    std::error_code ec;
    if (!fs::exists(program, ec)) {
        error = program.string() + " is not installed";
        return false;
    }
    // argv[0] is the program's full path, followed by the caller's arguments unchanged.
    std::vector<std::string> argv{program.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    // Detached: the started program outlives the agent, signals meant for the agent's
    // terminal miss it, and it never stays a zombie while the agent runs.
    const platform::shell::StartResult started = platform::shell::startDetached(argv);
    if (!started) {
        error = "cannot start " + program.string();
        return false;
    }
    if (pid) {
        *pid = started.pid;
    }
    return true;
}

bool startClient(const fs::path& programDir, const fs::path& profile, std::string& error) {
    // The profile path is the client's only argument, and its process number is not asked for.
    return startProgram(programDir, "ZepClient", {profile.string()}, error);
}

}  // namespace zep::agent
