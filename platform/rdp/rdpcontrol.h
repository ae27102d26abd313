#pragma once
// The remote-desktop control: one RDP connection with its settings, its two static
// channels, its events and its picture. The session client's controller sets it up
// and drives it exactly as it would drive a control hosted in its window; the
// backend (FreeRDP 2, rdpcontrol_freerdp.cpp) runs the connection on a worker thread.
//
// Threads: every method is called on the owner's thread (the UI thread, the one that
// creates the control; a debug build aborts on a call from another thread), and every
// event is delivered there, through the Dispatcher the owner gives at creation. The
// picture is written by the worker and read by the UI under the picture lock.
//
// Numbering: disconnect reasons and extended disconnect reasons use the control's
// codes (reasons.h says how FreeRDP's codes map onto them).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/geometry/rect.h"
#include "platform/rdp/clipboard.h"

namespace zep::platform::rdp {

class ISocketConnector;  // socketconnector.h

// Runs a callable later on the owner's thread (Qt: a queued call on a QObject).
using Dispatcher = std::function<void(std::function<void()>)>;

// Settings of the advanced-settings object. The Windows key and the hot keys are the
// host window's to apply (it reads them here when a key arrives).
struct AdvancedSettings {
    bool EnableAutoReconnect = false;
    int MaximizeShell = 1;
    int DoubleClickDetect = 0;
    std::string PluginDlls;  // comma-separated add-in paths
    std::uint16_t RDPPort = 3389;
    std::optional<std::string> ClearTextPassword;
    std::int32_t PerformanceFlags = 0;
    bool RedirectDrives = false;
    bool RedirectPrinters = false;
    bool RedirectPorts = false;
    bool RedirectSmartCards = false;
    std::string KeyBoardLayoutStr;  // "0804", "0404"; empty: the backend's default
    int Compress = 0;
    int CachePersistenceActive = 0;
    int EnableWindowsKey = 1;
    int HotKeyCtrlAltDel = -1;  // -1: not set
    int HotKeyAltEsc = -1;
    int HotKeyFullScreen = -1;
    int HotKeyCtrlEsc = -1;
    int HotKeyAltTab = -1;
    int HotKeyAltShiftTab = -1;
};

struct SecuredSettings {
    std::string StartProgram;                 // the remote shell command line
    std::optional<int> AudioRedirectionMode;  // 0 play here, 1 on the server, 2 nowhere
};

// What the Linux host adds to the control's own settings.
struct HostSettings {
    int width = 1024;  // session size in device pixels
    int height = 768;
    int desktopScaleFactor = 100;  // percent, told to the server
    bool redirectClipboard = false;
    // Drive letters and the local folders behind them (the DriveMap letters).
    struct Drive {
        std::string letter;
        std::string path;
    };
    std::vector<Drive> drives;
    // Serial and parallel ports ("COM1", "LPT1") and the local devices behind them,
    // redirected when AdvancedSettings.RedirectPorts is set (none: nothing is).
    struct Port {
        std::string name;
        std::string device;
    };
    std::vector<Port> ports;
    // Where trusted server certificates are kept (per user); empty: the default.
    std::string knownHostsFile;
    // Headless: a certificate not seen before is accepted (and recorded) only when set.
    bool acceptNewCertificate = true;
    // The launch came from the agent or a stored farm. A server redirection (a
    // connection broker sending the client on to another server) is never followed
    // for a launch from outside.
    bool trustedLaunch = true;
    // Connect time-out for the TCP connection and the handshake, milliseconds.
    int connectTimeoutMs = 15000;
    // Called on the WORKER thread with the session's TCP socket: opened == true once it
    // is connected (before FreeRDP reads or writes it), false just before it is closed.
    // The traffic meter counts that descriptor only. Must not block.
    std::function<void(int fd, bool opened)> onSessionSocket;
    // The backend's own reconnection (EnableAutoReconnect) after a lost connection:
    // attempts, and the pause before the first (doubled each time, at most 8 s).
    int reconnectAttempts = 8;
    int reconnectFirstDelayMs = 500;
    // How the session's TCP connection is opened (socketconnector.h), on the WORKER
    // thread; unset: a direct TCP connection.
    std::shared_ptr<ISocketConnector> connector;
};

// The session picture: 32 bits per pixel, the byte layout of QImage::Format_RGB32.
struct Picture {
    const std::uint8_t* bits = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
};

// A pointer shape sent by the server (32-bit premultiplied BGRA, top-down rows).
struct PointerShape {
    int width = 0;
    int height = 0;
    int hotX = 0;
    int hotY = 0;
    std::vector<std::uint8_t> bgra;
};

// A server certificate the known-hosts file does not hold, or holds with another
// fingerprint.
struct CertificateQuestion {
    std::string host;  // our host and port, as the user typed them in the profile
    std::uint16_t port = 0;
    std::string subject;
    std::string issuer;
    std::string fingerprintSha256;          // "AB:CD:..."
    std::string previousFingerprintSha256;  // empty for a new host
    // What this connection would share with the server, for the user to weigh:
    // "drive:<letter>" per drive, "clipboard", "printers", "smartcards", "sound".
    std::vector<std::string> redirections;
};

struct Events {
    std::function<void()> OnConnecting;
    std::function<void()> OnConnected;
    std::function<void(int reason)> OnDisconnected;
    std::function<void(const std::string& channel, const std::string& data)> OnChannelReceivedData;
    // The FreeRDP backend raises no fatal error of its own: a failure of the client
    // itself (a callback that threw, a context that could not be made) ends the
    // connection with OnDisconnected(kReasonInternal), shown as the internal-error
    // message. The server's own session errors still arrive over the shell channel.
    std::function<void(int errorCode)> OnFatalError;
    // The backend's own reconnection (EnableAutoReconnect) after an established
    // connection was lost: OnReconnecting before each try (attempt from 1; OnConnecting
    // and, when it works, OnConnected follow), OnReconnectGaveUp once the tries are used
    // up (the final OnDisconnected follows at once). A try the server refuses ends the
    // reconnection with that refusal's OnDisconnected instead.
    std::function<void(int attempt)> OnReconnecting;
    std::function<void(int attempts)> OnReconnectGaveUp;
    // Linux host events.
    std::function<void(const std::vector<geometry::Rect>& dirty)> OnPaint;  // picture changed there
    std::function<void(int width, int height)> OnDesktopResize;
    // nullptr: the default arrow; an empty shape (0 x 0): hidden.
    std::function<void(const PointerShape* shape)> OnPointer;
    // Asked on the UI thread while the worker waits: true accepts the certificate (it
    // is then recorded). Unset: a new certificate follows acceptNewCertificate, a
    // changed one is refused.
    std::function<bool(const CertificateQuestion&)> OnCertificate;
    // With redirectClipboard: the server's clipboard changed; its text and image (as far
    // as it holds them) are fetched at once and handed over here.
    std::function<void(const ClipboardContent&)> OnRemoteClipboard;
};

// Input, queued to the worker (never blocks the UI).
enum class MouseButton { None, Left, Right, Middle, Back, Forward };

class IRdpControl {
  public:
    virtual ~IRdpControl() = default;

    // The control's generation as a major version (the FreeRDP backend reports itself
    // as the newer generation, 6 or above).
    virtual int MajorVersion() const = 0;

    virtual void setEvents(Events events) = 0;

    // Properties.
    virtual void setServer(std::string_view server) = 0;
    virtual void setDomain(std::string_view domain) = 0;
    virtual void setUserName(std::string_view userName) = 0;
    virtual void setColorDepth(int bitsPerPixel) = 0;  // 8, 15, 16, 24 or 32
    // Valid after OnDisconnected, until the next Connect.
    virtual int ExtendedDisconnectReason() const = 0;

    virtual AdvancedSettings& advancedSettings() = 0;
    virtual SecuredSettings& securedSettings() = 0;
    virtual HostSettings& hostSettings() = 0;

    // Channels: declared before Connect ("CSML,CSMT"); names of 1 to 7 characters.
    // Throws std::invalid_argument for a bad list or an undeclared channel name.
    virtual void CreateVirtualChannels(std::string_view channelList) = 0;
    virtual void SetVirtualChannelOptions(std::string_view channel, std::uint32_t options) = 0;
    // One whole message; dropped when not connected. Throws for an undeclared channel.
    virtual void SendOnVirtualChannel(std::string_view channel, std::string data) = 0;

    // Starts the connection on the worker; events follow. Throws std::runtime_error
    // when the settings cannot be used.
    virtual void Connect() = 0;
    // Asks the connection to end; OnDisconnected follows (reason 1).
    virtual void Disconnect() = 0;
    virtual bool connected() const = 0;

    // Picture, read under the picture lock: `reader` runs with the lock held.
    virtual void readPicture(const std::function<void(const Picture&)>& reader) const = 0;

    // Input (session coordinates in device pixels; RDP scan codes).
    virtual void sendKey(std::uint16_t scanCode, bool extended, bool down) = 0;
    virtual void sendUnicode(char16_t codeUnit, bool down) = 0;
    virtual void sendMouseMove(int x, int y) = 0;
    virtual void sendMouseButton(MouseButton button, bool down, int x, int y) = 0;
    virtual void sendWheel(int delta, bool horizontal, int x, int y) = 0;  // 120 per notch
    virtual void sendFocusIn() = 0;  // keyboard state sync after focus returns

    // With redirectClipboard: the desktop's clipboard now holds this (empty: nothing the
    // session can take). Kept and offered to the server, now and after reconnections.
    virtual void setLocalClipboard(ClipboardContent content) { (void)content; }
};

// The FreeRDP 2 backend.
std::unique_ptr<IRdpControl> createRdpControl(Dispatcher dispatcher);

// Runs the backend's once-per-process preparation (FreeRDP measures its pixel routines
// on first use, about a third of a second). A program calls it on a thread of its own
// so that it runs while the profile is read, and joins that thread before the process
// ends (the libraries' exit handlers must not run under it). Safe to call more than
// once and from several threads.
void warmUpRdpBackend();

}  // namespace zep::platform::rdp
