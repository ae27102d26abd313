#pragma once
// Whether a launch may use this computer's devices.
//
// A launch profile names an RDP server and asks for drives, the clipboard, smart cards,
// printers and sound. Anyone can hand the session client a ".zep" file or a "zep://"
// link (a web page, a mail attachment), so what a launch may reach depends on where it
// came from:
//  - trusted: a profile the agent wrote (a regular file owned by the user, writable by
//    nobody else, inside the agent's data folder), or a "zep://" link whose gateway is
//    one of the user's stored farms;
//  - untrusted: everything else. It gets the devices it asks for only with the user's
//    consent; without it, none.
//
// The farm key rule lives here too, the one every program matches a farm by: the host
// compared without regard to case, the port equal, 80 when an address has none.
//
// Pure functions; the caller gathers the facts (stat, the stored farm list).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/profile/zepfile.h"

namespace zep::session {

// The farm part of an address: "http://Host:8080/path", "host:81", "host".
struct FarmEndpoint {
    std::string scheme;  // as written ("http", "https"); empty when the address has none
    std::string host;
    int32_t port = 80;
    bool operator==(const FarmEndpoint&) const = default;
};

// Everything up to and including the first "//" dropped, cut before the next "/",
// "?" or "#"; a user part ("user@") dropped; the port after the last ":" (80 when
// there is none; an IPv6 host in brackets keeps its colons). nullopt when no host is
// left or the port is not a number from 1 to 65535.
std::optional<FarmEndpoint> farmEndpointOf(std::string_view address);

// The same farm: hosts equal without regard to case, ports equal. The scheme does not
// take part (a farm is one host and port whatever the gateway speaks).
bool sameFarm(const FarmEndpoint& a, const FarmEndpoint& b);

// The stored farm address (as it stands in the farm list) that names the same farm as
// address, or nullopt. The stored address's folder holds the farm's settings.
std::optional<std::string> findStoredFarm(const std::vector<std::string>& storedFarms,
                                          std::string_view address);

// The request of a "zep://" web launch whose decoded target is host[:port]/path?query:
// for one of the user's stored farms, in that farm's scheme (https when it is stored
// so) with "&Computer=" and "&Finger=" appended as they are; for any other host, plain
// "http://" + target, telling an unknown server nothing about this computer.
std::string webLaunchRequestUrl(std::string_view target,
                                const std::optional<std::string>& storedFarm,
                                std::string_view computerName, std::string_view fingerprint);

// What the file system says about a launch profile given by path (lstat of the path,
// then the real path of the file checked against the real path of the data folder).
struct ProfileFileFacts {
    bool regularFile = false;  // a regular file, not a link to one
    uint32_t owner = 0;        // st_uid
    uint32_t mode = 0;         // st_mode
    bool insideDataFolder = false;
};

// How a launch arrived.
struct LaunchOrigin {
    enum class Kind { ProfileFile, WebLaunch };
    Kind kind = Kind::ProfileFile;
    // ProfileFile: the file's facts and the user running the client.
    ProfileFileFacts file;
    uint32_t user = 0;
    // WebLaunch: the address the profile is fetched from (host[:port][/...]).
    std::string webAddress;
};

enum class LaunchTrust { Trusted, Untrusted };

LaunchTrust decideTrust(const LaunchOrigin& origin, const std::vector<std::string>& storedFarms);

// The devices a launch record asks for (after the local settings).
struct Redirections {
    bool drives = false;
    bool clipboard = false;
    bool smartCards = false;
    bool printers = false;
    bool sound = false;  // the server's sound played here
    bool ports = false;
    bool any() const { return drives || clipboard || smartCards || printers || sound || ports; }
    bool operator==(const Redirections&) const = default;
};

Redirections requestedRedirections(const profile::TZEPFile& record);

// The record of an untrusted launch that the user did not consent to: every device
// switch off.
void withholdRedirections(profile::TZEPFile& record);

}  // namespace zep::session
