/*
 * Parses dotted version text into four non-negative integers, formats them back, and decides the
 * update from the first component where local and server differ. checkForUpdate runs the whole
 * chain: a non-zero request result stops it, and otherwise both texts are parsed and compared.
 * agentVersionText returns the version text the build defines, and the build stops when that
 * definition is missing.
 */
#include "common/update/version.h"

#include <charconv>
#include <system_error>

#include "common/text/text.h"

#ifndef ZEP_VERSION_TEXT
#error "ZEP_VERSION_TEXT must come from the build"
#endif

namespace zep::update {
namespace {

// A part counts only if, after trimming blanks, from_chars consumes all of it as a non-negative
// int32_t. "3b", "x", "-3", an empty part or a value above 2147483647 gives 0.
int32_t component(std::string_view part) {
    part = text::trimmed(part, text::kBlanks);
    int32_t value = 0;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (part.empty() || ec != std::errc() || end != part.data() + part.size() || value < 0) {
        return 0;
    }
    return value;
}

}  // namespace

Version parseVersion(std::string_view text) {
    int32_t parts[4] = {0, 0, 0, 0};
    // Each pass takes the text up to the next dot. With no dot left, substr(0, npos) takes the
    // rest and the loop stops, so "4.3" fills 4 and 3 and leaves the last two parts 0.
    for (int32_t& part : parts) {
        const size_t dot = text.find('.');
        part = component(text.substr(0, dot));
        if (dot == std::string_view::npos) {
            break;
        }
        text.remove_prefix(dot + 1);
    }
    return {parts[0], parts[1], parts[2], parts[3]};
}

std::string versionText(const Version& v) {
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." +
           std::to_string(v.release) + "." + std::to_string(v.build);
}

CheckResult compareVersions(const Version& local, const Version& server) {
    if (server.major != local.major) {
        return server.major > local.major ? MustUpdate : UpToDate;
    }
    if (server.minor != local.minor) {
        return server.minor > local.minor ? MustUpdate : UpToDate;
    }
    if (server.release != local.release) {
        return server.release > local.release ? MayUpdateRelease : UpToDate;
    }
    if (server.build != local.build) {
        return server.build > local.build ? MayUpdateBuild : UpToDate;
    }
    return UpToDate;
}

CheckResult checkForUpdate(int getClientExeVerResult, std::string_view serverVersion,
                           std::string_view localVersion) {
    if (getClientExeVerResult != 0) {
        return NoServerVersion;
    }
    return compareVersions(parseVersion(localVersion), parseVersion(serverVersion));
}

std::string_view agentVersionText() {
    return ZEP_VERSION_TEXT;
}

}  // namespace zep::update
