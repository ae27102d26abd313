#pragma once
// The control's settings as one connection uses them, and what they become in FreeRDP.
//
// Owns: nothing; ConnectionSettings is a value. validated() runs on the owner thread in
// Connect (before any worker starts); applySettings() on the worker, for each attempt's
// fresh FreeRDP settings.
//
// Settings of the control and what they become in FreeRDP:
//
//   Control                          FreeRDP / backend
//   -------------------------------  ---------------------------------------------------
//   Server                           our socket (socketconnector.h); ServerHostname "|"
//   AdvancedSettings.RDPPort         our socket; ServerPort = the descriptor
//   UserName                         Username
//   Domain                           Domain
//   AdvancedSettings.ClearTextPassword  Password, AutoLogonEnabled (only when set)
//   ColorDepth (8, 15, 16, 24, 32)   ColorDepth (the picture is always 32 bpp BGRA)
//   SecuredSettings.StartProgram     AlternateShell (at most 255 UTF-16 code units:
//                                    Connect throws std::runtime_error beyond)
//   SecuredSettings.AudioRedirectionMode  0: AudioPlayback (FreeRDP's sound channel,
//                                    its default output); 1: RemoteConsoleAudio;
//                                    2 or unset: neither
//   AdvancedSettings.PerformanceFlags  PerformanceFlags (bits as given; -1 all bits),
//                                    split into FreeRDP's individual switches
//   AdvancedSettings.Compress        CompressionEnabled
//   AdvancedSettings.CachePersistenceActive  BitmapCachePersistEnabled
//   AdvancedSettings.KeyBoardLayoutStr  KeyboardLayout ("0804" -> 0x0804, "0404" ->
//                                    0x0404, any hexadecimal layout id; empty: 0, the
//                                    server's default); not hexadecimal: Connect throws
//   AdvancedSettings.EnableAutoReconnect  the backend's own reconnection with a fresh
//                                    socket (HostSettings.reconnectAttempts and
//                                    reconnectFirstDelayMs); FreeRDP's
//                                    AutoReconnectionEnabled stays off: it would reuse
//                                    the closed descriptor
//   AdvancedSettings.RedirectDrives  one "drive" device per HostSettings::drives entry
//                                    (letter, local folder) on the device channel;
//                                    FreeRDP's RedirectDrives (every mount point) off
//   AdvancedSettings.RedirectPrinters  RedirectPrinters (FreeRDP's printer device)
//   AdvancedSettings.RedirectSmartCards  RedirectSmartCards (FreeRDP's smart-card device)
//   AdvancedSettings.RedirectPorts   one "serial" or "parallel" device per
//                                    HostSettings::ports entry (name, local device);
//                                    none listed: nothing (never every /dev/tty*)
//   HostSettings.redirectClipboard   RedirectClipboard (FreeRDP's clipboard channel; text
//                                    and images, see OnRemoteClipboard/setLocalClipboard)
//   AdvancedSettings.MaximizeShell, DoubleClickDetect, PluginDlls  no counterpart (a
//                                    window-manager matter and Windows add-ins)
//   AdvancedSettings.EnableWindowsKey and the six HotKey* values  no FreeRDP setting:
//                                    the host window applies them to the keys it
//                                    forwards (the Windows keys, the hot keys)
//   HostSettings.width/height        DesktopWidth/DesktopHeight
//   HostSettings.desktopScaleFactor  DesktopScaleFactor (DeviceScaleFactor 100)
//   HostSettings.connector           how our socket is opened (unset: direct TCP)
//   HostSettings.connectTimeoutMs    our socket's connect and the handshake watchdog
//   HostSettings.onSessionSocket     our socket's descriptor, after connect / before close
//   HostSettings.knownHostsFile/acceptNewCertificate  our certificate check
//                                    (ExternalCertificateManagement,
//                                    VerifyX509Certificate)
//   (fixed)                          TlsSecurity and NlaSecurity on, RdpSecurity off,
//                                    AsyncInput on, SurfaceCommandsEnabled on

#include <cstdint>
#include <string>

#include "platform/rdp/rdpcontrol.h"

struct rdp_settings;

namespace zep::platform::rdp {

struct ConnectionSettings {
    std::string server;
    std::uint16_t port = 3389;  // AdvancedSettings.RDPPort
    std::string domain;
    std::string userName;
    int colorDepth = 32;
    AdvancedSettings advanced;
    SecuredSettings secured;
    HostSettings host;
};

// The settings as the worker uses them (the connect time-out at least 100 ms); throws
// std::runtime_error for settings that cannot be used.
ConnectionSettings validated(ConnectionSettings settings);

// Fills one attempt's FreeRDP settings; `fd` is the connected socket FreeRDP takes over.
void applySettings(const ConnectionSettings& settings, rdp_settings* s, int fd);

}  // namespace zep::platform::rdp
