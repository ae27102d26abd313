#pragma once
// The update check: before every sign-in the agent compares its own version with the
// one the farm offers. A newer major or minor version must be installed before the
// user may sign in; a newer release or build is only offered. An older farm never
// forces a downgrade, and a farm that gives no version never blocks the sign-in.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace zep::update {

struct Version {
    int32_t major = 0;
    int32_t minor = 0;
    int32_t release = 0;
    int32_t build = 0;

    auto operator<=>(const Version&) const = default;
};

// The check's results; the numbers are what the sign-in flow acts on.
enum CheckResult : int {
    MustUpdate = 0,        // the farm's major, or minor, version is higher
    MayUpdateRelease = 1,  // same major and minor, the farm's release is higher
    MayUpdateBuild = 2,    // same major, minor and release, the farm's build is higher
    UpToDate = 3,          // the agent's version is the same or newer
    NoServerVersion = 4,   // the farm gave no version (GetClientExeVer did not return 0)
};

// "major.minor.release.build": the first four parts between dots, each a decimal
// number; a part that is empty, not a number or out of range reads as 0, and missing
// parts are 0 ("4.3" is 4.3.0.0, "" is 0.0.0.0).
Version parseVersion(std::string_view text);

std::string versionText(const Version& version);

// The comparison: the first component, in the order major, minor, release, build,
// where the two differ decides.
CheckResult compareVersions(const Version& local, const Version& server);

// The whole check from the result and Version text of the farm's GetClientExeVer reply.
CheckResult checkForUpdate(int getClientExeVerResult, std::string_view serverVersion,
                           std::string_view localVersion);

// This build's version, four numbers from the project version.
std::string_view agentVersionText();

}  // namespace zep::update
