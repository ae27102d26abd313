#pragma once
// The updater's rules that need neither a screen nor a network: its command line, the
// farm a download address belongs to (whose proxy the download goes through), and the
// name the downloaded file gets from the server's Content-Disposition header.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/farm/farm.h"
#include "common/farm/secretbox.h"

namespace zep::updater {

// One command-line argument with the quoting of a Windows-style command line removed,
// as the callers may pass the address in double quotes: quotes are dropped, 2n
// backslashes before a quote give n, 2n+1 backslashes and a quote give n and a literal
// quote, other backslashes stay.
std::string unquoteArgument(std::string_view argument);

struct Arguments {
    std::string address;           // empty: nothing to download
    std::filesystem::path target;  // empty: a private folder, the file named by the server
    std::string farm;              // the launch's farm address; empty: not given
};

// argv without the program name: the download address, then the optional target file
// (made absolute against the current folder); "--farm ADDRESS" anywhere names the farm
// of the launch that asked for the download.
Arguments parseArguments(const std::vector<std::string>& args);

// An absolute http or https address with a host, at most 4 KiB, with no blanks or
// control characters: the only kind of address the updater downloads from.
bool isWebAddress(std::string_view address);

// The host (lower case, IPv6 without brackets) and port of an address: the port it
// names, else 443 for https, else 80 (as for a farm address without one). nullopt when
// it has no host or a port that is not one.
struct HostPort {
    std::string host;
    int port = 0;
    bool operator==(const HostPort&) const = default;
};
std::optional<HostPort> hostPortOf(std::string_view address);

// True when the download address is on the farm: the same host (letter case ignored)
// and the same port.
bool sameFarm(std::string_view downloadAddress, std::string_view farmAddress);

// The file name the address's path ends in, made safe as safeDownloadName does;
// nullopt when the path names no file.
std::optional<std::string> addressFileName(std::string_view address);

// A Debian package, by its name.
bool isDebianPackage(const std::filesystem::path& file);

// The farm part of a download address: everything up to and including the first "//"
// dropped, cut before the next "/" ("http://10.1.1.5:8080/Download.XGI" gives
// "10.1.1.5:8080"). Its farm key (farm::FarmKey of host:port, port 80 when the address
// has none, as for every program) names the farm's folder.
std::string farmAddressOf(std::string_view downloadAddress);
std::string farmKeyOf(std::string_view downloadAddress);

// The proxy block of the stored farm the address belongs to (session::findStoredFarm:
// host without regard to case, port equal, 80 when none), from that farm's Farm.ini in
// the per-user data folder; all zero (no proxy) for a farm the user has not stored or
// one without a Farm.ini. Reading creates nothing.
farm::TProxySettings proxyBlockFor(std::string_view downloadAddress,
                                   const std::filesystem::path& dataDir, farm::ISecretBox& secrets);

// The file name a Content-Disposition header gives, as sent (UTF-8 expected):
// filename*=UTF-8''<percent-encoded> (or ISO-8859-1) when present, else the quoted text
// after filename= (letter case ignored), else an unquoted filename= token. nullopt when
// the header names no file or an empty one.
std::optional<std::string> dispositionFileName(std::string_view header);

// A name from the server as one name inside the download folder: only its last path
// component ("/" and "\" both separate), made a safe file name (no "..", no control
// characters, valid UTF-8, length capped). nullopt when nothing is left.
std::optional<std::string> safeDownloadName(std::string_view serverName);

// Where a download named by the server ends: the safe name in the folder of the
// temporary file. nullopt when the header names no file.
std::optional<std::filesystem::path> finalNameFor(const std::filesystem::path& temporaryFile,
                                                  std::string_view contentDisposition);

}  // namespace zep::updater
