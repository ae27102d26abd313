/*
 * Builds the ConnectPlan from a launch record and the caller's inputs, with no side effects.
 * Profile login fields are descrambled, cut at their first zero byte and decoded from the
 * profile's code page. The farm's user and password are hex-decoded and then decoded the same way
 * for the shell command line. The remaining helpers are pure string and number mappings that
 * makeConnectPlan combines and that callers can also use alone, such as the start-program length
 * check and the session-sharing key.
 */
#include "common/session/connectplan.h"

#include "common/codepage/codepage.h"
#include "common/encoding/fields.h"
#include "common/text/hex.h"
#include "common/text/text.h"

namespace zep::session {

namespace {

constexpr int32_t kSeamlessMode = 3;
constexpr int32_t kRemoteDesktopApp = 1;

// Decoded peer bytes as UTF-8 text; a value ends at its first zero byte.
std::string peerText(std::string bytes, int codePage) {
    if (const size_t nul = bytes.find('\0'); nul != std::string::npos) {
        bytes.resize(nul);
    }
    return zep::codepage::decode(bytes, codePage);
}

// Descrambles with the inputs' scramble parameters, then decodes in the inputs' code page.
std::string profileField(std::string_view encoded, const ConnectInputs& inputs) {
    return peerText(zep::encoding::DecodeProfileField(encoded, inputs.scramble), inputs.codePage);
}

// Counts every byte that is not a UTF-8 continuation byte (10xxxxxx). For example, "ab" followed
// by one three-byte character counts 3, not 5.
size_t utf8Chars(std::string_view text) {
    size_t count = 0;
    for (const char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++count;
        }
    }
    return count;
}

}  // namespace

std::string farmUrlOf(const zep::profile::TZEPFile& record) {
    return record.Farm.Farmprotocol + "://" + record.Farm.FarmHost + ":" +
           std::to_string(record.Farm.FarmPort);
}

// A missing fileExists callback skips every path, which gives an empty list. Commas go only
// between kept paths, so {"a", "", "b"} with both files present gives "a,b".
std::string pluginList(const std::vector<std::string>& addInPaths,
                       const std::function<bool(const std::string&)>& fileExists) {
    std::string list;
    for (const std::string& path : addInPaths) {
        if (path.empty() || !fileExists || !fileExists(path)) {
            continue;
        }
        if (!list.empty()) {
            list += ',';
        }
        list += path;
    }
    return list;
}

// Only the shell program is quoted. Every other value, the decoded password included, goes in as
// it is, and /H: always stays empty.
std::string shellCommandLine(const zep::profile::TZEPFile& record, const ClientSettings& settings,
                             std::string_view fingerprint, std::string_view shellToken,
                             int codePage) {
    std::string line;
    line += '"';
    line += record.ShellProgram;
    line += "\" /N:";
    line += kShellAppPlaceholder;
    line += " /U:";
    line += peerText(zep::text::HexDecode(record.Farm.UserName), codePage);
    line += " /P:";
    line += peerText(zep::text::HexDecode(record.Farm.PassWord), codePage);
    line += " /T:";
    line += shellToken;
    line += " /S:";
    line += std::to_string(record.Farm.SessionType);
    line += " /D:";
    line += record.Farm.ClientDrvType;
    line += " /M:";
    line += fingerprint;
    line += " /H: /I:";
    line += std::to_string(settings.UseServerIME);
    line += " /E:";
    line += record.SessionID;
    return line;
}

// Counts characters, not bytes, so 255 three-byte characters still fit.
bool startProgramFits(std::string_view startProgram) {
    return utf8Chars(startProgram) <= kMaxStartProgramChars;
}

int32_t colorDepthOf(int32_t colorCode) {
    switch (colorCode) {
        case 0:
            return 8;
        case 1:
            return 15;
        case 2:
            return 16;
        case 3:
            return 24;
        default:
            return 15;
    }
}

ConnectPlan makeConnectPlan(const zep::profile::TZEPFile& record, const ConnectInputs& inputs) {
    ConnectPlan plan;
    // The order matches kChannelNames: CSML first, then CSMT.
    plan.channelOptions = {{"CSML", kCsmlChannelOptions}, {"CSMT", kCsmtChannelOptions}};
    plan.PluginDlls = pluginList(inputs.addInPaths, inputs.fileExists);

    plan.farmUrl = farmUrlOf(record);
    plan.proxy = inputs.proxy;
    plan.targetHost = record.ServerHost;
    plan.targetPort = record.ServerPort;
    // Any proxy type other than ProxyNone routes the connection through the loopback listener.
    plan.useProxy = inputs.proxy.ProxyType != zep::farm::ProxyNone;
    if (plan.useProxy) {
        plan.Server = kProxyLoopbackHost;
        plan.RDPPort = 0;
    } else {
        plan.Server = record.ServerHost;
        plan.RDPPort = record.ServerPort;
    }

    plan.UserName = profileField(record.Login_User, inputs);
    // The trimmed text is only tested, and the untrimmed password is what gets stored. An empty or
    // control-only password leaves the field unset, so the control keeps its own.
    if (std::string password = profileField(record.Login_PassWord, inputs);
        !text::trimmedControls(password).empty()) {
        plan.ClearTextPassword = std::move(password);
    }
    plan.Domain = std::string(text::trimmedControls(profileField(record.Login_domain, inputs)));

    // The length is not checked here; startProgramFits makes that check separately.
    plan.StartProgram = shellCommandLine(record, inputs.settings, inputs.fingerprint,
                                         inputs.shellToken, inputs.codePage);

    plan.ColorDepth = colorDepthOf(record.Color);
    plan.PerformanceFlags = -1;
    // Each switch is on only for exactly 1; 0, 2 or any other value leaves it off.
    plan.RedirectDrives = record.Redirect_drive == 1;
    plan.RedirectPrinters = record.Redirect_printer == 1;
    plan.RedirectPorts = record.Redirect_port == 1;
    plan.RedirectSmartCards = record.Redirect_usb == 1;
    plan.RedirectClipboard = record.Redirect_clip == 1;

    // Values other than 0 to 3 leave the layout unset.
    switch (inputs.settings.CodeConversion) {
        case 1:
            plan.KeyBoardLayoutStr = "0404";
            break;
        case 0:
        case 2:
        case 3:
            plan.KeyBoardLayoutStr = "0804";
            break;
        default:
            break;
    }
    // Any Redirect_audio value other than 0 or 1 leaves the mode unset.
    if (record.Redirect_audio == 1) {
        plan.AudioRedirectionMode = 0;
    } else if (record.Redirect_audio == 0) {
        plan.AudioRedirectionMode = 2;
    }
    plan.Compress = 1;
    plan.CachePersistenceActive = 1;

    if (record.Screen_FULL == kSeamlessMode) {
        // Seamless windows sit among local ones: the local desktop keeps its keys.
        plan.EnableWindowsKey = 0;
        plan.hotKeys = HotKeys{0, 0, 0, 0, 0, 0};
    } else {
        plan.EnableWindowsKey = 1;
        // Outside seamless mode only CtrlAltDel is set, and only when the app is not a remote
        // desktop; the other hot keys keep the control's defaults.
        if (record.App_type_mode != kRemoteDesktopApp) {
            plan.hotKeys.CtrlAltDel = 0;
        }
    }
    return plan;
}

// Fields are trimmed of control characters but never decoded. For example, host "srv", port 3389,
// domain "d", user "u", password "p", Screen_FULL 3 and x64 1 give "srv|3389|d|u|p|3|1".
std::string shareSessionKey(const zep::profile::TZEPFile& record) {
    std::string key;
    key += text::trimmedControls(record.ServerHost);
    key += '|';
    key += std::to_string(record.ServerPort);
    key += '|';
    key += text::trimmedControls(record.Login_domain);
    key += '|';
    key += text::trimmedControls(record.Login_User);
    key += '|';
    key += text::trimmedControls(record.Login_PassWord);
    key += '|';
    key += std::to_string(record.Screen_FULL);
    key += '|';
    key += std::to_string(record.x64);
    return key;
}

}  // namespace zep::session
