#pragma once
// The local settings of ZepClient.ini applied to a launch record, and the values the
// session client keeps beside the record. The local settings can only switch off a
// redirection the profile allows (each Map key replaces its switch only when the
// profile value is 1) and can only lower the colour depth code.
//
//   [ZepClient]       TimeOut=30000       logon watchdog interval (ms)
//   [Local Property]  MapUSB=1 MapCOM=1 MapDisk=1 MapSound=0 MapPrinter=0
//                     MapClipboard=1 UseServerIME=0 CodeConversion=0 Color=1
//   [FingerPrints]    USE=0               fingerprint kind
//   [Ports]           COM1=/dev/ttyS0     local devices behind the session's ports
//
// Values are integers; a missing or unreadable value keeps its default.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/ini/ini.h"
#include "common/profile/zepfile.h"

namespace zep::session {

inline constexpr int32_t kDefaultLogonTimeoutMs = 30000;

// Values of the session client that the launch profile does not carry.
struct ClientSettings {
    int32_t UseServerIME = 0;    // /I: switch of the shell command line
    int32_t CodeConversion = 0;  // keyboard layout and text conversion
    int32_t FLogonTimeout = kDefaultLogonTimeoutMs;
    int32_t FingerprintUse = 0;  // [FingerPrints] USE
    // The document given with "/open", as the server sees it (tsclientPath), or
    // empty; the first start request carries it.
    std::string OpenDocument;

    bool operator==(const ClientSettings&) const = default;
};

// Applies the ini to the record (redirections, Color, the App_type_mode 5 rule that
// forces Redirect_drive to 1) and returns the client-only values.
ClientSettings applyClientIni(const zep::ini::Ini& clientIni, zep::profile::TZEPFile& record);

// A serial or parallel port of the session and the local device behind it.
struct PortRedirect {
    std::string name;    // "COM1" .. "COM256", "LPT1" .. "LPT9"
    std::string device;  // "/dev/ttyS0"
    bool operator==(const PortRedirect&) const = default;
};
inline constexpr size_t kMaxPortRedirects = 16;

// The [Ports] lines: the ports a session redirects when its record redirects ports
// (none unless listed). A line is taken only when its name is a port name (any case;
// given back upper-case) and its value a device path below /dev/ without "." or ".."
// steps; every other line is skipped, a name given twice counts once (its first line),
// and at most kMaxPortRedirects are taken.
std::vector<PortRedirect> portRedirects(const zep::ini::Ini& clientIni);

// A document given with "/open": always redirect the local drives, and keep the
// server's form of the path for the first start request.
void applyOpenDocument(std::string_view tsclientDocument, zep::profile::TZEPFile& record,
                       ClientSettings& settings);

}  // namespace zep::session
