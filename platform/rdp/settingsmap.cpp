/*
 * Checks a control's settings before any worker starts and copies them into one attempt's FreeRDP
 * settings. validated throws std::runtime_error for an empty server, an over-long start program,
 * an unsupported colour depth, a malformed keyboard layout, port 0 or a size outside 200 to 8192.
 * It also raises the connect time-out to at least 100 ms. applySettings relies on those checks,
 * and it hands FreeRDP the already connected descriptor instead of a host name.
 */
#include "platform/rdp/settingsmap.h"

#include <freerdp/client/cmdline.h>
#include <freerdp/settings.h>

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "platform/rdp/rdplog.h"

namespace zep::platform::rdp {

namespace {

// Compared against utf16Length, not the byte count. For example, 255 two-byte characters such as
// "é" fit, but 255 four-byte ones (two units each) do not.
constexpr std::size_t kMaxStartProgram = 255;  // UTF-16 code units

// UTF-16 code units of a UTF-8 text (bytes of malformed sequences count one each).
std::size_t utf16Length(std::string_view utf8) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        // The lead byte alone decides the sequence length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx
        // is 3 and 11110xxx is 4. A stray continuation byte or an invalid lead counts as 1, and
        // the following bytes are not checked.
        const std::size_t length = c < 0x80         ? 1
                                   : (c >> 5) == 6  ? 2
                                   : (c >> 4) == 14 ? 3
                                   : (c >> 3) == 30 ? 4
                                                    : 1;
        // Only four-byte sequences need a UTF-16 surrogate pair, hence 2 units. For example, "aé€"
        // plus one emoji is 1+1+1+2 = 5 units.
        units += length == 4 ? 2 : 1;
        // A sequence cut off at the end of the text advances only to the end, so the loop stops
        // without reading past it.
        i += std::min(length, utf8.size() - i);
    }
    return units;
}

}  // namespace

ConnectionSettings validated(ConnectionSettings s) {
    if (s.server.empty()) {
        throw std::runtime_error("no server to connect to");
    }
    if (utf16Length(s.secured.StartProgram) > kMaxStartProgram) {
        throw std::runtime_error("the start program is longer than " +
                                 std::to_string(kMaxStartProgram) +
                                 " characters, the most a remote-desktop connection carries");
    }
    if (s.colorDepth != 8 && s.colorDepth != 15 && s.colorDepth != 16 && s.colorDepth != 24 &&
        s.colorDepth != 32) {
        throw std::runtime_error("unsupported colour depth " + std::to_string(s.colorDepth));
    }
    const std::string& layout = s.advanced.KeyBoardLayoutStr;
    // An empty layout is allowed and leaves FreeRDP's layout unset. At most eight hex digits keeps
    // the later std::stoul result within 32 bits; for example, "0804" parses to 0x0804.
    if (!layout.empty() &&
        (layout.size() > 8 ||
         layout.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)) {
        throw std::runtime_error("bad keyboard layout \"" + layout + "\"");
    }
    if (s.port == 0) {
        throw std::runtime_error("bad RDP port 0");
    }
    if (s.host.width < 200 || s.host.height < 200 || s.host.width > 8192 || s.host.height > 8192) {
        throw std::runtime_error("unsupported session size");
    }
    s.host.connectTimeoutMs = std::max(s.host.connectTimeoutMs, 100);
    return s;
}

void applySettings(const ConnectionSettings& settings, rdpSettings* s, int fd) {
    const AdvancedSettings& advanced = settings.advanced;
    const HostSettings& host = settings.host;
    // Together with the descriptor given as the port, the host name "|" makes FreeRDP use the
    // socket our connector already opened instead of opening its own.
    freerdp_settings_set_string(s, FreeRDP_ServerHostname, "|");
    freerdp_settings_set_uint32(s, FreeRDP_ServerPort, static_cast<UINT32>(fd));
    freerdp_settings_set_string(s, FreeRDP_Username, settings.userName.c_str());
    freerdp_settings_set_string(s, FreeRDP_Domain, settings.domain.c_str());
    if (advanced.ClearTextPassword) {
        freerdp_settings_set_string(s, FreeRDP_Password, advanced.ClearTextPassword->c_str());
        freerdp_settings_set_bool(s, FreeRDP_AutoLogonEnabled, TRUE);
    }
    freerdp_settings_set_string(s, FreeRDP_AlternateShell, settings.secured.StartProgram.c_str());
    freerdp_settings_set_uint32(s, FreeRDP_ColorDepth, static_cast<UINT32>(settings.colorDepth));
    freerdp_settings_set_uint32(s, FreeRDP_DesktopWidth, static_cast<UINT32>(host.width));
    freerdp_settings_set_uint32(s, FreeRDP_DesktopHeight, static_cast<UINT32>(host.height));
    freerdp_settings_set_uint32(s, FreeRDP_DesktopScaleFactor,
                                static_cast<UINT32>(host.desktopScaleFactor));
    freerdp_settings_set_uint32(s, FreeRDP_DeviceScaleFactor, 100);
    freerdp_settings_set_uint32(s, FreeRDP_PerformanceFlags,
                                static_cast<UINT32>(advanced.PerformanceFlags));
    // Must follow setting PerformanceFlags, because the split reads that value into FreeRDP's
    // separate switches.
    freerdp_performance_flags_split(s);
    freerdp_settings_set_bool(s, FreeRDP_CompressionEnabled, advanced.Compress != 0);
    freerdp_settings_set_bool(s, FreeRDP_BitmapCachePersistEnabled,
                              advanced.CachePersistenceActive != 0);
    // std::stoul cannot throw here only because validated has already checked that the string is 1
    // to 8 hex digits.
    if (!advanced.KeyBoardLayoutStr.empty()) {
        freerdp_settings_set_uint32(
            s, FreeRDP_KeyboardLayout,
            static_cast<UINT32>(std::stoul(advanced.KeyBoardLayoutStr, nullptr, 16)));
    }
    // Unset means 2. Any value other than 0 or 1, 2 included, turns both switches off.
    const int audio = settings.secured.AudioRedirectionMode.value_or(2);
    freerdp_settings_set_bool(s, FreeRDP_AudioPlayback, audio == 0);
    freerdp_settings_set_bool(s, FreeRDP_RemoteConsoleAudio, audio == 1);
    // Drives: only the folders of the drive map, each under its letter. FreeRDP's own
    // RedirectDrives would share every mount point: it stays off.
    bool devices = false;
    freerdp_settings_set_bool(s, FreeRDP_RedirectDrives, FALSE);
    freerdp_settings_set_bool(s, FreeRDP_RedirectHomeDrive, FALSE);
    if (advanced.RedirectDrives) {
        for (const HostSettings::Drive& drive : host.drives) {
            // Entries missing a letter or a folder are skipped without a log line.
            if (drive.letter.empty() || drive.path.empty()) {
                continue;
            }
            std::string kind = "drive";
            std::string name = drive.letter;
            std::string path = drive.path;
            // freerdp_client_add_device_channel takes non-const char*, hence the local copies
            // whose buffers the array points at. The 3 is the parameter count.
            char* params[] = {kind.data(), name.data(), path.data()};
            if (freerdp_client_add_device_channel(s, 3, params)) {
                devices = true;
            } else {
                logLine("drive " + name + " could not be redirected");
            }
        }
    }
    freerdp_settings_set_bool(s, FreeRDP_RedirectPrinters, advanced.RedirectPrinters);
    freerdp_settings_set_bool(s, FreeRDP_RedirectSmartCards, advanced.RedirectSmartCards);
    // Ports: only the devices the host lists, each under its port name.
    bool serial = false;
    bool parallel = false;
    if (advanced.RedirectPorts) {
        for (const HostSettings::Port& port : host.ports) {
            // Ports named like "LPT1" become parallel devices; every other name, such as "COM1",
            // becomes serial.
            const bool isParallel = port.name.starts_with("LPT");
            std::string kind = isParallel ? "parallel" : "serial";
            std::string name = port.name;
            std::string device = port.device;
            char* params[] = {kind.data(), name.data(), device.data()};
            if (freerdp_client_add_device_channel(s, 3, params)) {
                devices = true;
                (isParallel ? parallel : serial) = true;
            } else {
                logLine("port " + name + " could not be redirected");
            }
        }
    }
    freerdp_settings_set_bool(s, FreeRDP_RedirectSerialPorts, serial);
    freerdp_settings_set_bool(s, FreeRDP_RedirectParallelPorts, parallel);
    // The device channel is needed for any drive or port that was added, and for printers and
    // smart cards.
    freerdp_settings_set_bool(s, FreeRDP_DeviceRedirection,
                              devices || advanced.RedirectPrinters || advanced.RedirectSmartCards);
    freerdp_settings_set_bool(s, FreeRDP_RedirectClipboard, host.redirectClipboard);
    freerdp_settings_set_bool(s, FreeRDP_TlsSecurity, TRUE);
    freerdp_settings_set_bool(s, FreeRDP_NlaSecurity, TRUE);
    freerdp_settings_set_bool(s, FreeRDP_RdpSecurity, FALSE);
    freerdp_settings_set_bool(s, FreeRDP_ExternalCertificateManagement, TRUE);
    // No RSA keys under 2048 bits, no SHA-1 signatures, no export ciphers.
    freerdp_settings_set_uint32(s, FreeRDP_TlsSecLevel, 2);
    freerdp_settings_set_bool(s, FreeRDP_AsyncInput, TRUE);
    freerdp_settings_set_bool(s, FreeRDP_SurfaceCommandsEnabled, TRUE);
    freerdp_settings_set_bool(s, FreeRDP_AutoReconnectionEnabled, FALSE);
}

}  // namespace zep::platform::rdp
