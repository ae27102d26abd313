#pragma once
// Everything the session controller puts into the remote-desktop control before it
// connects, computed from the launch record as plain values. The controller (the
// platform's RDP control) applies a ConnectPlan field by field; the plan itself
// decides nothing about how the control works.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/encoding/scrambler.h"
#include "common/farm/farm.h"
#include "common/profile/zepfile.h"
#include "common/session/overrides.h"

namespace zep::session {

// The static virtual channels of every session and their options (encrypted, high
// priority, compressed and shown to the protocol for "CSML"; high priority and
// compressed for "CSMT").
inline constexpr char kChannelNames[] = "CSML,CSMT";
inline constexpr uint32_t kCsmlChannelOptions = 0x48A00000;
inline constexpr uint32_t kCsmtChannelOptions = 0x08800000;

// The application placeholder of the shell command line: the real application is
// asked for over the shell channel once the shell runs.
inline constexpr char kShellAppPlaceholder[] = "APP00000000";
// The fixed session token of the /T: switch: the hexadecimal text of the ten decimal
// digits "1234567890", the same for every session; the remote shell expects it. The
// profile's SessionTTL never reaches the server.
inline constexpr char kDefaultShellToken[] = "31323334353637383930";

// The longest start program the control accepts, in characters; a longer one is
// refused with the text of kShellLineTooLongKey instead of being cut.
inline constexpr size_t kMaxStartProgramChars = 255;
inline constexpr char kShellLineTooLongKey[] = "ShellLineTooLong";

// Local loopback address the control connects to when the farm uses a proxy.
inline constexpr char kProxyLoopbackHost[] = "127.0.0.1";

struct ChannelOption {
    std::string name;
    uint32_t options = 0;
    bool operator==(const ChannelOption&) const = default;
};

// Hot keys of the control; nullopt leaves the control's default.
struct HotKeys {
    std::optional<int32_t> CtrlAltDel;
    std::optional<int32_t> AltEsc;
    std::optional<int32_t> FullScreen;
    std::optional<int32_t> CtrlEsc;
    std::optional<int32_t> AltTab;
    std::optional<int32_t> AltShiftTab;
    bool operator==(const HotKeys&) const = default;
};

struct ConnectPlan {
    std::string channelNames = kChannelNames;
    std::vector<ChannelOption> channelOptions;  // CSML, then CSMT

    bool EnableAutoReconnect = true;
    int32_t MaximizeShell = 0;
    int32_t DoubleClickDetect = 1;
    std::string PluginDlls;  // empty: not set

    // Farmprotocol + "://" + FarmHost + ":" + FarmPort: whose proxy settings apply.
    std::string farmUrl;
    // With a proxy (type != 0) the control connects to the local tunnel listener:
    // Server is kProxyLoopbackHost and RDPPort is 0 here, to be replaced by the
    // listener's port once it runs; the tunnel's target is targetHost:targetPort.
    bool useProxy = false;
    zep::farm::TProxySettings proxy;
    std::string Server;
    int32_t RDPPort = 0;
    std::string targetHost;
    int32_t targetPort = 0;

    std::string UserName;                          // decoded Login_User
    std::optional<std::string> ClearTextPassword;  // only when its trimmed text is not empty
    std::string Domain;                            // decoded Login_domain, trimmed

    std::string StartProgram;  // the shell command line

    int32_t ColorDepth = 15;
    int32_t PerformanceFlags = -1;
    bool RedirectDrives = false;
    bool RedirectPrinters = false;
    bool RedirectPorts = false;
    bool RedirectSmartCards = false;  // follows the record's USB switch
    // Not a setting of the Windows control (its clipboard always follows the
    // system's); the Linux backend uses it to switch clipboard redirection.
    bool RedirectClipboard = false;
    std::optional<std::string> KeyBoardLayoutStr;  // "0404", "0804" or unset
    std::optional<int32_t> AudioRedirectionMode;   // 0 play here, 2 do not play, unset
    int32_t Compress = 1;
    int32_t CachePersistenceActive = 1;
    int32_t EnableWindowsKey = 1;
    HotKeys hotKeys;
};

struct ConnectInputs {
    ClientSettings settings;
    std::string fingerprint;              // /M: switch (platform fingerprint)
    zep::farm::TProxySettings proxy;      // the farm's, from ReadFarmProxySettings
    std::vector<std::string> addInPaths;  // the control's add-in DLL paths, in order
    std::function<bool(const std::string& path)> fileExists;  // for the add-ins
    zep::encoding::ScrambleParams scramble;
    std::string shellToken = kDefaultShellToken;
    // The ANSI code page of the profile: decoded user names and passwords are
    // bytes in it.
    int codePage = 1252;
};

// Farmprotocol + "://" + FarmHost + ":" + FarmPort.
std::string farmUrlOf(const zep::profile::TZEPFile& record);

// The existing add-in paths joined with ",".
std::string pluginList(const std::vector<std::string>& addInPaths,
                       const std::function<bool(const std::string&)>& fileExists);

// The remote shell's command line:
//   "<shell>" /N:APP00000000 /U:<user> /P:<password> /T:<token> /S:<SessionType>
//   /D:<drives> /M:<fingerprint> /H: /I:<UseServerIME> /E:<SessionID>
// User and password are HexDecode'd from the record's farm fields (bytes in the
// profile's code page, given as UTF-8 here); values are inserted as they are.
std::string shellCommandLine(const zep::profile::TZEPFile& record, const ClientSettings& settings,
                             std::string_view fingerprint,
                             std::string_view shellToken = kDefaultShellToken, int codePage = 1252);

// True when the start program fits (at most kMaxStartProgramChars characters of
// UTF-8 text).
bool startProgramFits(std::string_view startProgram);

// 0 gives 8, 1 gives 15, 2 gives 16, 3 gives 24, anything else 15.
int32_t colorDepthOf(int32_t colorCode);

// The record's Screen_FULL is the mode the session runs in (effectiveScreenMode of
// geometry.h already applied).
ConnectPlan makeConnectPlan(const zep::profile::TZEPFile& record, const ConnectInputs& inputs);

// The key under which session-sharing clients find each other:
// host|port|domain|user|password|Screen_FULL|x64, texts trimmed and still encoded.
std::string shareSessionKey(const zep::profile::TZEPFile& record);

}  // namespace zep::session
