/*
 * Decides from caller-gathered facts whether a launch may use this computer's devices. It also
 * holds the farm key used for that decision. farmEndpointOf splits an address into scheme, host
 * and port, sameFarm compares two such parts, and findStoredFarm scans the stored list with both.
 * decideTrust and webLaunchRequestUrl build on findStoredFarm, and every function works only on
 * its arguments.
 */
#include "common/session/trust.h"
#include "common/session/zepurl.h"

#include "common/text/text.h"

namespace zep::session {

namespace {

// Masks applied to st_mode: the type field, and the group (020) and world (002) write bits.
constexpr uint32_t kTypeMask = 0170000;
constexpr uint32_t kRegularType = 0100000;
constexpr uint32_t kWritableByOthers = 0022;  // group or world may write

// At most five digits, so the value stays at most 99999 and fits int32; the range check then
// rejects 0 and, for example, "99999".
std::optional<int32_t> portNumber(std::string_view digits) {
    if (digits.empty() || digits.size() > 5) {
        return std::nullopt;
    }
    int32_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 65535) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<FarmEndpoint> farmEndpointOf(std::string_view address) {
    FarmEndpoint out;
    // Surrounding blanks and control characters are ignored.
    std::string_view rest = text::trimmed(address);
    if (const size_t slashes = rest.find("//"); slashes != std::string_view::npos) {
        std::string_view scheme = rest.substr(0, slashes);
        if (!scheme.empty() && scheme.back() == ':') {
            scheme.remove_suffix(1);
        }
        out.scheme = std::string(scheme);
        rest.remove_prefix(slashes + 2);
    }
    // Cutting first keeps a colon in the path or query from being read as the port.
    rest = rest.substr(0, rest.find_first_of("/?#"));
    // The last "@" is used, so "user:pw@host:82" leaves "host:82" and the password's colon never
    // reaches the port search.
    if (const size_t at = rest.rfind('@'); at != std::string_view::npos) {
        rest.remove_prefix(at + 1);
    }
    std::string_view host = rest;
    std::string_view port;
    // A bracketed host keeps its brackets and colons; after "]" there may be nothing or ":" plus a
    // port.
    if (!rest.empty() && rest.front() == '[') {
        const size_t close = rest.find(']');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        host = rest.substr(0, close + 1);
        std::string_view after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') {
                return std::nullopt;
            }
            port = after.substr(1);
            if (port.empty()) {
                return std::nullopt;
            }
        }
    } else if (const size_t colon = rest.rfind(':'); colon != std::string_view::npos) {
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
        if (port.empty()) {
            return std::nullopt;
        }
    }
    if (host.empty()) {
        return std::nullopt;
    }
    // Without a port the default 80 set in FarmEndpoint remains.
    if (!port.empty()) {
        const auto number = portNumber(port);
        if (!number) {
            return std::nullopt;
        }
        out.port = *number;
    }
    out.host = std::string(host);
    return out;
}

// The scheme is left out, so "http" and "https" entries for one host and port name the same farm.
bool sameFarm(const FarmEndpoint& a, const FarmEndpoint& b) {
    return a.port == b.port && text::equalsNoCase(a.host, b.host);
}

std::optional<std::string> findStoredFarm(const std::vector<std::string>& storedFarms,
                                          std::string_view address) {
    // An address that cannot be parsed matches no farm.
    const auto wanted = farmEndpointOf(address);
    if (!wanted) {
        return std::nullopt;
    }
    // The first matching entry wins, and unparsable stored entries are skipped. The stored string
    // is returned as written.
    for (const std::string& stored : storedFarms) {
        const auto farm = farmEndpointOf(stored);
        if (farm && sameFarm(*farm, *wanted)) {
            return stored;
        }
    }
    return std::nullopt;
}

std::string webLaunchRequestUrl(std::string_view target,
                                const std::optional<std::string>& storedFarm,
                                std::string_view computerName, std::string_view fingerprint) {
    // No stored farm: plain http with no computer name or fingerprint added.
    if (!storedFarm) {
        return "http://" + std::string(target);
    }
    const auto farm = farmEndpointOf(*storedFarm);
    // https only when the stored entry's scheme says so, ignoring case; an unparsable stored entry
    // falls back to http.
    const bool https = farm && text::equalsNoCase(farm->scheme, "https");
    return zepRequestUrl(target, computerName, fingerprint, https);
}

LaunchTrust decideTrust(const LaunchOrigin& origin, const std::vector<std::string>& storedFarms) {
    switch (origin.kind) {
        case LaunchOrigin::Kind::ProfileFile: {
            const ProfileFileFacts& f = origin.file;
            // All five facts must hold. Example: mode 0100644 has the regular type bits, and 0644
            // & 0022 is 0, so it passes if the owner matches and the file is inside the folder.
            // With 0100664 the result is 020, so it fails.
            const bool agentWrote = f.regularFile && (f.mode & kTypeMask) == kRegularType &&
                                    f.owner == origin.user && (f.mode & kWritableByOthers) == 0 &&
                                    f.insideDataFolder;
            return agentWrote ? LaunchTrust::Trusted : LaunchTrust::Untrusted;
        }
        case LaunchOrigin::Kind::WebLaunch:
            // A web launch is trusted only when its address names one of the stored farms.
            return findStoredFarm(storedFarms, origin.webAddress) ? LaunchTrust::Trusted
                                                                  : LaunchTrust::Untrusted;
    }
    // Reached only for a kind value outside the enum, which is then untrusted.
    return LaunchTrust::Untrusted;
}

// Only the value 1 is a request; 0, 2 or any other value is not. The USB switch is reported as
// smart cards.
Redirections requestedRedirections(const profile::TZEPFile& record) {
    Redirections r;
    r.drives = record.Redirect_drive == 1;
    r.clipboard = record.Redirect_clip == 1;
    r.smartCards = record.Redirect_usb == 1;
    r.printers = record.Redirect_printer == 1;
    r.sound = record.Redirect_audio == 1;
    r.ports = record.Redirect_port == 1;
    return r;
}

// Every switch goes to 0, whatever value it held.
void withholdRedirections(profile::TZEPFile& record) {
    record.Redirect_drive = 0;
    record.Redirect_clip = 0;
    record.Redirect_usb = 0;
    record.Redirect_printer = 0;
    record.Redirect_audio = 0;
    record.Redirect_port = 0;
}

}  // namespace zep::session
