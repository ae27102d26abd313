/*
 * Serves one RDP connection through FreeRDP 2: run configures TLS-only security and 32-bit surface
 * commands, installs callbacks that find this Peer through ContextExtra, and loops waiting on the
 * peer's handles, the channel manager, a wake event and the two shell channels. After each wake-up
 * FreeRDP and the channel manager process their input, queued CSML and CSMT messages are drained
 * to the recorder, hooks, file manager, scenario, shell and seamless desktop, any scenario is
 * stepped, and the loop ends once endConnection has asked for it. postConnect builds the session
 * (logon check, shell, resumed apps, channels, desktop), and activate paints it and starts the
 * logon, the reconnect or the scenario. paint sends desktop areas as uncompressed 64-pixel tiles
 * between frame markers.
 */
#include "sim/rdpserver/peer.h"

#include <freerdp/channels/channels.h>
#include <freerdp/channels/wtsvc.h>
#include <freerdp/constants.h>
#include <freerdp/freerdp.h>
#include <freerdp/peer.h>
#include <freerdp/settings.h>
#include <freerdp/update.h>
#include <winpr/synch.h>
#include <winpr/wtsapi.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "common/channel/families.h"
#include "common/channel/message.h"
#include "sim/rdpserver/demoprint.h"
#include "sim/rdpserver/shared.h"
#include "sim/rdpserver/sockettraffic.h"

namespace zep::sim::rdp {

namespace {

// A client message larger than this is drained and dropped: nothing the shell family
// sends comes near it, and a hostile peer must not make the server allocate gigabytes.
constexpr std::uint32_t kMaxChannelMessage = 64u << 20;
// Surface bits go out in tiles, so that no update exceeds what a client takes in one
// fast-path fragment set.
constexpr int kTile = 64;
// The desktop when the client asks for something unreasonable.
constexpr int kMaxScreen = 4096;

// FreeRDP 2 files every connection's channel manager in one process-wide table, which
// it creates on first use and numbers with a plain counter: opening and closing a
// manager must not happen on two connection threads at once.
std::mutex& channelManagerTableMutex() {
    // A function-local static, so the mutex is constructed before the first connection thread
    // locks it.
    static std::mutex mutex;
    return mutex;
}

HANDLE openChannelManager(rdpContext* context) {
    std::lock_guard lock(channelManagerTableMutex());
    // FreeRDP's server channel API takes the peer context in place of a server name.
    return WTSOpenServerA(reinterpret_cast<LPSTR>(context));
}

void closeChannelManager(HANDLE vcm) {
    std::lock_guard lock(channelManagerTableMutex());
    WTSCloseServer(vcm);
}

Peer* peerOf(freerdp_peer* client) {
    // run stores this Peer in ContextExtra before any callback can fire, so every callback below
    // finds its Peer here.
    return static_cast<Peer*>(client->ContextExtra);
}

Peer* peerOf(rdpContext* context) {
    return peerOf(context->peer);
}

std::string settingString(rdpSettings* settings, size_t id) {
    // An unset setting gives an empty string rather than a null pointer.
    const char* value = freerdp_settings_get_string(settings, id);
    return value ? std::string(value) : std::string();
}

// US keyboard scan codes of the keys the demo application echoes.
char echoChar(std::uint16_t scancode) {
    // Each row is indexed by the scan code's offset from the row's first key: 0x10 gives 'q' and
    // 0x19 gives 'p'.
    static constexpr std::string_view digits = "1234567890";
    static constexpr std::string_view row1 = "qwertyuiop";
    static constexpr std::string_view row2 = "asdfghjkl";
    static constexpr std::string_view row3 = "zxcvbnm";
    if (scancode >= 0x02 && scancode <= 0x0B) {
        return digits[scancode - 0x02];
    }
    if (scancode >= 0x10 && scancode <= 0x19) {
        return row1[scancode - 0x10];
    }
    if (scancode >= 0x1E && scancode <= 0x26) {
        return row2[scancode - 0x1E];
    }
    if (scancode >= 0x2C && scancode <= 0x32) {
        return row3[scancode - 0x2C];
    }
    if (scancode == 0x39) {
        return ' ';
    }
    // Zero means the key is not echoed; callers test the result as a condition.
    return 0;
}

BOOL onPostConnect(freerdp_peer* client) {
    return peerOf(client)->postConnect() ? TRUE : FALSE;
}

BOOL onActivate(freerdp_peer* client) {
    return peerOf(client)->activate() ? TRUE : FALSE;
}

// Input callbacks always report success; key events carry flags and a code with zero coordinates.
BOOL onKeyboard(rdpInput* input, UINT16 flags, UINT16 code) {
    peerOf(input->context)->input(InputEvent{InputEvent::Kind::Key, flags, code, 0, 0});
    return TRUE;
}

BOOL onUnicodeKeyboard(rdpInput* input, UINT16 flags, UINT16 code) {
    peerOf(input->context)->input(InputEvent{InputEvent::Kind::UnicodeKey, flags, code, 0, 0});
    return TRUE;
}

// Mouse events carry coordinates and no key code.
BOOL onMouse(rdpInput* input, UINT16 flags, UINT16 x, UINT16 y) {
    peerOf(input->context)->input(InputEvent{InputEvent::Kind::Mouse, flags, 0, x, y});
    return TRUE;
}

// Extended mouse events are handed on as ordinary mouse events.
BOOL onExtendedMouse(rdpInput* input, UINT16 flags, UINT16 x, UINT16 y) {
    return onMouse(input, flags, x, y);
}

// Lock-key synchronisation is accepted and ignored.
BOOL onSynchronize(rdpInput*, UINT32) {
    return TRUE;
}

// Each requested area is converted from edge coordinates to a Rect and repainted separately.
BOOL onRefreshRect(rdpContext* context, BYTE count, const RECTANGLE_16* areas) {
    for (BYTE i = 0; i < count; ++i) {
        peerOf(context)->refresh(
            Rect::fromEdges(areas[i].left, areas[i].top, areas[i].right, areas[i].bottom));
    }
    return TRUE;
}

// Suppress-output requests are accepted, and painting continues regardless.
BOOL onSuppressOutput(rdpContext*, BYTE, const RECTANGLE_16*) {
    return TRUE;
}

}  // namespace

// The FreeRDP and WinPR state of one connection: the peer, its channel manager, the wake event,
// the two static channels and their readable events; frameId numbers surface frames and tile is
// the buffer reused for every tile.
struct Peer::Impl {
    freerdp_peer* client = nullptr;
    HANDLE vcm = nullptr;
    HANDLE wake = nullptr;
    HANDLE csml = nullptr;
    HANDLE csmt = nullptr;
    HANDLE csmlEvent = nullptr;
    HANDLE csmtEvent = nullptr;
    std::uint32_t frameId = 0;
    std::vector<std::uint8_t> tile;
};

// The wake event is manual-reset and starts unsignalled; nothing resets it, so once requestStop
// sets it every later wait returns at once.
Peer::Peer(std::shared_ptr<RdpServer::Shared> shared, int fd)
    : shared_(std::move(shared)), impl_(std::make_unique<Impl>()), fd_(fd) {
    impl_->client = freerdp_peer_new(fd);
    impl_->wake = CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

// Only the wake event is released here; run frees the FreeRDP peer itself.
Peer::~Peer() {
    if (impl_->wake) {
        CloseHandle(impl_->wake);
    }
}

// Sets the stop flag and signals the wake event, so the loop in run notices without waiting for
// network traffic.
void Peer::requestStop() {
    stop_ = true;
    if (impl_->wake) {
        SetEvent(impl_->wake);
    }
}

void Peer::log(const std::string& line) {
    // Every line carries the session number, which postConnect sets.
    shared_->log("rdp session " + std::to_string(session_) + ": " + line);
}

void Peer::run() {
    freerdp_peer* client = impl_->client;
    // If freerdp_peer_new or the event creation failed, the connection is not served at all.
    if (!client || !impl_->wake) {
        shared_->log("rdp: cannot take the connection");
        return;
    }
    // Must precede context creation and every callback, all of which find the Peer through
    // ContextExtra.
    client->ContextExtra = this;
    if (!freerdp_peer_context_new(client)) {
        shared_->log("rdp: cannot make the peer context");
        // On this early exit the peer is freed here; every later path frees it at the end of run.
        freerdp_peer_free(client);
        return;
    }
    rdpSettings* settings = client->settings;
    freerdp_settings_set_string(settings, FreeRDP_CertificateFile,
                                shared_->certificate.certificate.c_str());
    freerdp_settings_set_string(settings, FreeRDP_PrivateKeyFile,
                                shared_->certificate.privateKey.c_str());
    // Only TLS is offered, with standard RDP security and NLA turned off.
    freerdp_settings_set_bool(settings, FreeRDP_RdpSecurity, FALSE);
    freerdp_settings_set_bool(settings, FreeRDP_TlsSecurity, TRUE);
    freerdp_settings_set_bool(settings, FreeRDP_NlaSecurity, FALSE);
    // 32-bit colour and surface commands with frame markers are what paint relies on to send raw
    // BGRX tiles.
    freerdp_settings_set_uint32(settings, FreeRDP_ColorDepth, 32);
    freerdp_settings_set_bool(settings, FreeRDP_SurfaceCommandsEnabled, TRUE);
    freerdp_settings_set_bool(settings, FreeRDP_SurfaceFrameMarkerEnabled, TRUE);
    freerdp_settings_set_bool(settings, FreeRDP_FrameMarkerCommandEnabled, TRUE);
    // Refresh and suppress-output are enabled so that client requests reach onRefreshRect and
    // onSuppressOutput.
    freerdp_settings_set_bool(settings, FreeRDP_RefreshRect, TRUE);
    freerdp_settings_set_bool(settings, FreeRDP_SuppressOutput, TRUE);

    client->PostConnect = onPostConnect;
    client->Activate = onActivate;
    client->input->KeyboardEvent = onKeyboard;
    client->input->UnicodeKeyboardEvent = onUnicodeKeyboard;
    client->input->MouseEvent = onMouse;
    client->input->ExtendedMouseEvent = onExtendedMouse;
    client->input->SynchronizeEvent = onSynchronize;
    client->update->RefreshRect = onRefreshRect;
    client->update->SuppressOutput = onSuppressOutput;

    // The channel manager must exist before the client's channel data can arrive: it
    // installs the peer's receive hook.
    impl_->vcm = openChannelManager(client->context);
    // A missing manager or a failed Initialize skips the loop but still runs the cleanup below.
    if (!impl_->vcm || impl_->vcm == INVALID_HANDLE_VALUE || !client->Initialize(client)) {
        shared_->log("rdp: cannot set up the connection");
    } else {
        while (!stop_) {
            HANDLE handles[MAXIMUM_WAIT_OBJECTS];
            // FreeRDP's handles come first, at most 32, leaving room for the up to four handles
            // added after them.
            DWORD count = client->GetEventHandles(client, handles, 32);
            // No handles means there is no connection left to serve.
            if (count == 0) {
                break;
            }
            handles[count++] = WTSVirtualChannelManagerGetEventHandle(impl_->vcm);
            handles[count++] = impl_->wake;
            // Channel events exist only for channels the client joined, so only those are waited
            // on.
            if (impl_->csmlEvent) {
                handles[count++] = impl_->csmlEvent;
            }
            if (impl_->csmtEvent) {
                handles[count++] = impl_->csmtEvent;
            }
            // Without a scenario deadline the wait is unbounded; a deadline 250 ms ahead waits at
            // most 250 ms, and one already passed gives a zero timeout.
            DWORD timeout = INFINITE;
            ScenarioRunner::Clock::time_point due;
            if (scenario_ && scenario_->deadline(due)) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    due - ScenarioRunner::Clock::now());
                timeout = static_cast<DWORD>(std::max<std::int64_t>(0, left.count()));
            }
            // Which handle fired does not matter: every source is checked after each wake-up, in
            // the order FreeRDP, channel manager, CSML, CSMT, scenario.
            if (WaitForMultipleObjects(count, handles, FALSE, timeout) == WAIT_FAILED) {
                break;
            }
            // A false from FreeRDP or from the channel manager ends the loop.
            if (!client->CheckFileDescriptor(client)) {
                break;
            }
            if (!WTSVirtualChannelManagerCheckFileDescriptor(impl_->vcm)) {
                break;
            }
            drainChannel(impl_->csml, channel::kChannelCSML);
            drainChannel(impl_->csmt, channel::kChannelCSMT);
            // Once an end is pending the scenario is no longer stepped.
            if (scenario_ && !pendingEnd_) {
                scenario_->step(*this, ScenarioRunner::Clock::now());
            }
            // finishEnd flushes queued channel data and closes or drops the connection; the loop
            // then exits into the shared cleanup.
            if (pendingEnd_) {
                finishEnd();
                break;
            }
        }
    }
    // Traffic is counted before the socket closes, the channels are closed before their manager,
    // and the peer is disconnected and freed last.
    log("connection ended");
    logTraffic();
    // A session that drops after its shell started, without log-off and without a stop request, is
    // remembered under its logon key with its running apps, so a later log-on with the same key
    // can resume it.
    if (shared_->config.resumeDroppedSessions && shell_ && shell_->shellStarted() &&
        !shell_->loggedOff() && !stop_) {
        std::lock_guard lock(shared_->droppedMutex);
        shared_->dropped[logonKey_] =
            RdpServer::Shared::DroppedSession{session_, shell_->runningApps()};
    }
    if (impl_->csml) {
        WTSVirtualChannelClose(impl_->csml);
    }
    if (impl_->csmt) {
        WTSVirtualChannelClose(impl_->csmt);
    }
    if (impl_->vcm && impl_->vcm != INVALID_HANDLE_VALUE) {
        closeChannelManager(impl_->vcm);
    }
    client->Disconnect(client);
    freerdp_peer_context_free(client);
    freerdp_peer_free(client);
    // Null marks the peer as freed.
    impl_->client = nullptr;
}

bool Peer::postConnect() {
    rdpSettings* settings = impl_->client->settings;
    // The counter grows on every log-on, resumed ones included, but only new sessions take its
    // value as their number.
    const std::int32_t count = ++shared_->sessions;
    LogonRequest request;
    request.user = settingString(settings, FreeRDP_Username);
    request.password = settingString(settings, FreeRDP_Password);
    request.domain = settingString(settings, FreeRDP_Domain);
    request.startProgram = settingString(settings, FreeRDP_AlternateShell);
    // The key joins user, password, domain and start program with newlines, so a reconnect matches
    // only when all four are equal.
    logonKey_ = request.user + '\n' + request.password + '\n' + request.domain + '\n' +
                request.startProgram;
    std::set<std::string> resumedApps;
    if (shared_->config.resumeDroppedSessions) {
        std::lock_guard lock(shared_->droppedMutex);
        const auto it = shared_->dropped.find(logonKey_);
        // A matching dropped session is removed from the table, so it can be resumed only once.
        if (it != shared_->dropped.end()) {
            resumed_ = true;
            session_ = it->second.session;
            resumedApps = std::move(it->second.apps);
            shared_->dropped.erase(it);
        }
    }
    if (!resumed_) {
        session_ = count;
    }
    // The parse result travels in the request, and the log shows either the quoted program or the
    // parse error.
    const ShellCommandParse parsed = parseShellCommandLine(request.startProgram);
    request.shellLineOk = parsed.ok;
    request.shell = parsed.line;
    log("log-on of \"" + request.user + "\" domain \"" + request.domain + "\", start program " +
        (parsed.ok ? "\"" + request.startProgram + "\""
                   : "not a shell command line (" + parsed.error + ")"));

    // Without a checkLogon hook the fault stays default-constructed.
    ShellFault fault;
    if (shared_->config.checkLogon) {
        fault = shared_->config.checkLogon(request);
    }
    shell_ = std::make_unique<RemoteShell>(*this, session_, fault, shared_->config.findApp,
                                           shared_->config.askDesktop);
    // A resumed shell adopts the apps the dropped session had running.
    if (resumed_) {
        log("resumes its dropped session");
        shell_->adoptRunningApps(std::move(resumedApps));
    }
    // Each connection gets its own runner, constructed from the configured scenario.
    if (shared_->config.scenario) {
        scenario_ = std::make_unique<ScenarioRunner>(*shared_->config.scenario);
    }

    // Static channels exist only once the client has joined them, which it has by now;
    // a client that did not declare one simply gets no traffic on it.
    const auto open = [&](std::string_view name, HANDLE& channel, HANDLE& event) {
        // A null handle means the client did not declare the channel; its event then stays null
        // and run leaves it out of the wait.
        channel = WTSVirtualChannelOpen(impl_->vcm, WTS_CURRENT_SESSION,
                                        const_cast<LPSTR>(std::string(name).c_str()));
        if (!channel) {
            log("the client has no channel " + std::string(name));
            return;
        }
        void* buffer = nullptr;
        DWORD length = 0;
        // The query returns the event handle's bytes in a buffer it allocates; they are copied
        // into event only if the query succeeded with enough bytes, and the buffer is freed in
        // either case.
        if (WTSVirtualChannelQuery(channel, WTSVirtualEventHandle, &buffer, &length) &&
            length >= sizeof(HANDLE)) {
            std::copy_n(static_cast<const std::uint8_t*>(buffer), sizeof(HANDLE),
                        reinterpret_cast<std::uint8_t*>(&event));
        }
        WTSFreeMemory(buffer);
    };
    open(channel::kChannelCSML, impl_->csml, impl_->csmlEvent);
    open(channel::kChannelCSMT, impl_->csmt, impl_->csmtEvent);

    // The requested desktop size is clamped to 64..4096 in each direction: a request for 10000 by
    // 20 gives 4096 by 64.
    const int width = std::clamp<int>(
        static_cast<int>(freerdp_settings_get_uint32(settings, FreeRDP_DesktopWidth)), 64,
        kMaxScreen);
    const int height = std::clamp<int>(
        static_cast<int>(freerdp_settings_get_uint32(settings, FreeRDP_DesktopHeight)), 64,
        kMaxScreen);
    desktop_ = std::make_unique<Desktop>(
        width, height, shared_->config.banner + "  SESSION " + std::to_string(session_));
    desktop_->paintAll();
    // With a seamless desktop, SeamlessDesktop draws into the same framebuffer, and input and
    // started applications go to it instead of to the desktop's windows.
    if (shared_->config.seamlessDesktop) {
        seamless_ = std::make_unique<SeamlessDesktop>(desktop_->framebuffer(), *this,
                                                      shared_->config.seamlessCodePage);
    }
    return true;
}

bool Peer::activate() {
    if (!desktop_ || !shell_) {
        return false;  // no log-on data yet: not a session FreeRDP should activate
    }
    activated_ = true;
    // Every activation, a repeated one included, repaints the full screen; only the first one also
    // starts the session's sequence.
    paint(Rect{0, 0, desktop_->framebuffer().width(), desktop_->framebuffer().height()});
    if (!started_) {
        started_ = true;
        // A scenario takes the place of the logon or reconnect sequence.
        if (scenario_) {
            scenario_->step(*this, ScenarioRunner::Clock::now());
        } else if (resumed_) {
            shell_->playReconnect();
        } else {
            shell_->playLogon();
        }
    }
    return true;
}

void Peer::paint(const Rect& area) {
    // Areas painted before activation are dropped rather than queued; activate then sends the
    // whole screen.
    if (!activated_ || !desktop_) {
        return;
    }
    const Framebuffer& fb = desktop_->framebuffer();
    const Rect clipped = area.intersected(Rect{0, 0, fb.width(), fb.height()});
    if (clipped.empty()) {
        return;
    }
    rdpUpdate* update = impl_->client->update;
    rdpContext* context = impl_->client->context;
    // Begin and end markers with one frame id bracket all tiles of the area.
    SURFACE_FRAME_MARKER marker{};
    marker.frameId = ++impl_->frameId;
    marker.frameAction = SURFACECMD_FRAMEACTION_BEGIN;
    update->SurfaceFrameMarker(context, &marker);
    // Tiles run left to right, then top to bottom, and the last tile of each row or column is cut
    // to fit: a 150 by 70 area gives tiles 64, 64 and 22 wide and 64 and 6 tall.
    for (int top = clipped.top; top < clipped.top + clipped.height; top += kTile) {
        for (int left = clipped.left; left < clipped.left + clipped.width; left += kTile) {
            const int w = std::min(kTile, clipped.left + clipped.width - left);
            const int h = std::min(kTile, clipped.top + clipped.height - top);
            // Uncompressed surface bits are bottom-up rows of BGRX.
            impl_->tile.resize(static_cast<std::size_t>(w) * h * 4);
            for (int row = 0; row < h; ++row) {
                // Row 0 of the tile is the tile's bottom framebuffer row, because h - 1 - row
                // flips the order.
                const std::uint32_t* src = fb.row(top + h - 1 - row) + left;
                std::uint8_t* dst = impl_->tile.data() + static_cast<std::size_t>(row) * w * 4;
                for (int x = 0; x < w; ++x) {
                    const std::uint32_t p = src[x];
                    // Blue, green and red come from the 0x00RRGGBB pixel, with a constant 0xFF in
                    // the fourth byte.
                    dst[4 * x] = static_cast<std::uint8_t>(p & 0xFF);
                    dst[4 * x + 1] = static_cast<std::uint8_t>((p >> 8) & 0xFF);
                    dst[4 * x + 2] = static_cast<std::uint8_t>((p >> 16) & 0xFF);
                    dst[4 * x + 3] = 0xFF;
                }
            }
            SURFACE_BITS_COMMAND cmd{};
            cmd.cmdType = CMDTYPE_STREAM_SURFACE_BITS;
            cmd.destLeft = static_cast<UINT32>(left);
            cmd.destTop = static_cast<UINT32>(top);
            cmd.destRight = static_cast<UINT32>(left + w);
            cmd.destBottom = static_cast<UINT32>(top + h);
            cmd.bmp.bpp = 32;
            cmd.bmp.codecID = RDP_CODEC_ID_NONE;
            cmd.bmp.width = static_cast<UINT16>(w);
            cmd.bmp.height = static_cast<UINT16>(h);
            // The data length is w·h·4, which is 16384 bytes for a full 64 by 64 tile.
            cmd.bmp.bitmapDataLength = static_cast<UINT32>(impl_->tile.size());
            cmd.bmp.bitmapData = impl_->tile.data();
            update->SurfaceBits(context, &cmd);
        }
    }
    marker.frameAction = SURFACECMD_FRAMEACTION_END;
    update->SurfaceFrameMarker(context, &marker);
}

void Peer::refresh(const Rect& area) {
    // Client refresh requests repaint straight from the framebuffer without redrawing anything
    // first.
    paint(area);
}

void Peer::input(const InputEvent& event) {
    // The onInput hook sees every event, before any filtering and before the desktop check.
    if (shared_->config.onInput) {
        shared_->config.onInput(session_, event);
    }
    if (!desktop_) {
        return;
    }
    // Ctrl+P prints from the demo application, on the full desktop and the seamless one.
    constexpr std::uint16_t kCtrl = 0x1D;
    constexpr std::uint16_t kP = 0x19;
    // Only scan-code key presses count as keyDown; Unicode key events never do.
    const bool keyDown = event.kind == InputEvent::Kind::Key && !(event.flags & KBD_FLAGS_RELEASE);
    // A Ctrl press or release only updates ctrlDown_ and goes no further.
    if (event.kind == InputEvent::Kind::Key && event.code == kCtrl) {
        ctrlDown_ = keyDown;
        return;
    }
    // While Ctrl is held every key press is consumed; only P with an application open prints,
    // sending each demo print message on CSML.
    if (keyDown && ctrlDown_) {
        const bool applicationOpen =
            seamless_ ? !seamless_->windows().empty() : desktop_->windowCount() > 0;
        if (event.code == kP && applicationOpen) {
            log("the demo application prints");
            for (const std::string& text : demoPrintMessages(printSerial_)) {
                sendText(std::string(channel::kChannelCSML), text);
            }
        }
        return;
    }
    // The seamless desktop gets mouse events and echoable key presses; Unicode keys and backspace
    // are not passed to it.
    if (seamless_) {
        if (event.kind == InputEvent::Kind::Mouse) {
            seamless_->mouse(event.flags, event.x, event.y);
        } else if (keyDown) {
            if (const char c = echoChar(event.code)) {
                seamless_->type(c);
            }
        }
        return;
    }
    // changed stays an empty Rect when nothing changes, and paint ignores an empty area.
    Rect changed;
    if (keyDown) {
        // Scan code 0x0E erases the last echoed byte.
        if (event.code == 0x0E) {
            changed = desktop_->backspace();
        } else if (const char c = echoChar(event.code)) {
            changed = desktop_->type(c);
        }
    } else if (event.kind == InputEvent::Kind::UnicodeKey && !(event.flags & KBD_FLAGS_RELEASE) &&
               event.code >= 0x20 && event.code < 0x7F) {
        changed = desktop_->type(static_cast<char>(event.code));
    }
    paint(changed);
}

// Reads every message queued on one channel and hands each on in a fixed order: recorder,
// onClientMessage hook, file manager (CSMT only), scenario, shell log, seamless desktop, shell.
// Returns when the queue is empty or a read fails.
void Peer::drainChannel(void* handle, std::string_view name) {
    if (!handle) {
        return;
    }
    std::vector<char> buffer;
    for (;;) {
        ULONG size = 0;
        // A read without a buffer reports the size of the next message; false means nothing is
        // queued.
        if (!WTSVirtualChannelRead(handle, 0, nullptr, 0, &size)) {
            return;  // nothing queued
        }
        // Messages over 64 MiB (64u << 20) are logged and drained in 65536-byte reads, and the
        // loop moves on to the next message.
        if (size > kMaxChannelMessage) {
            log("dropped a " + std::to_string(size) + "-byte message on " + std::string(name));
            buffer.resize(1 << 16);
            ULONG got = 0;
            // Reading in pieces consumes the message without holding it whole.
            for (ULONG left = size; left > 0; left -= std::min(left, got)) {
                if (!WTSVirtualChannelRead(handle, 0, buffer.data(),
                                           static_cast<ULONG>(buffer.size()), &got) ||
                    got == 0) {
                    return;
                }
            }
            continue;
        }
        // Always read with a buffer: a query without one leaves the message queued, and
        // an empty message would then never leave.
        buffer.resize(std::max<ULONG>(size, 1));
        ULONG got = 0;
        if (!WTSVirtualChannelRead(handle, 0, buffer.data(), static_cast<ULONG>(buffer.size()),
                                   &got)) {
            return;
        }
        // Only the bytes actually read form the message, so the extra byte reserved for an empty
        // message is not part of it.
        const std::string_view data(buffer.data(), got);
        if (shared_->recording) {
            shared_->recorder.record(name, data);
        }
        if (shared_->config.onClientMessage) {
            shared_->config.onClientMessage(name, data);
        }
        // The file manager gets the raw message, before MessageText extracts the text the later
        // consumers use.
        if (fileManager_ && name == channel::kChannelCSMT) {
            fileManager_->clientMessage(data);
        }
        const std::string_view text = channel::MessageText(data);
        if (scenario_) {
            scenario_->clientMessage(text);
        }
        // The message's family decides which consumers take it; seamless and shell handling stop
        // once an end is pending.
        const channel::FamilyInfo* family = channel::familyOfMessage(name, text);
        if (family && family->family == channel::Family::Shell && shared_->shellLogging) {
            if (const auto msg = channel::ParseShellClientText(text)) {
                shared_->shellLog.event(session_, *msg);
            }
        }
        if (family && family->family == channel::Family::Seamless && seamless_ && !pendingEnd_) {
            if (const auto msg = seamless_->onClientText(text)) {
                const std::string line = SeamlessDesktop::describe(*msg);
                log("seamless " + line);
                if (shared_->shellLogging) {
                    shared_->shellLog.seamless(session_, line);
                }
            }
        }
        if (family && family->family == channel::Family::Shell && shell_ && !pendingEnd_) {
            shell_->onClientText(text);
        }
    }
}

void Peer::sendText(const std::string& channelName, const std::string& text) {
    // Any channel name other than CSMT goes to CSML.
    HANDLE channel = channelName == channel::kChannelCSMT ? impl_->csmt : impl_->csml;
    // A channel the client never joined is logged and the text is dropped.
    if (!channel) {
        log("cannot send on " + channelName + ": the client has no such channel");
        return;
    }
    ULONG written = 0;
    // Sent as the text alone: the peer's readers end it at the data's end or a NUL.
    if (!WTSVirtualChannelWrite(channel, const_cast<PCHAR>(text.data()),
                                static_cast<ULONG>(text.size()), &written)) {
        log("sending on " + channelName + " failed");
    }
}

void Peer::startTransfer(const std::string& script, const std::string& logFile) {
    log("file manager: transfer to " + logFile);
    // A new transfer replaces any earlier file manager; its requests go out on CSMT through
    // sendText, and drainChannel feeds it the client's CSMT messages.
    fileManager_ = std::make_unique<DemoFileManager>(
        script, logFile,
        [this](const std::string& text) { sendText(std::string(channel::kChannelCSMT), text); });
    // start sends the first request; later ones follow as the client's replies reach
    // clientMessage.
    fileManager_->start();
}

void Peer::sendSeamlessText(const std::string& text) {
    sendText(std::string(channel::kChannelCSML), text);
}

void Peer::sendShellEvent(const channel::TShellServerMsg& msg) {
    // The id prints as four upper-case hex digits, so 42 becomes 0x002A.
    char id[8];
    std::snprintf(id, sizeof id, "0x%04X", msg.EventId);
    log(std::string("shell event ") + id + " param " + std::to_string(msg.Param1));
    sendText(std::string(channel::kChannelCSML), channel::ShellServerMsgText(msg));
}

void Peer::sendShellEvent(std::uint16_t id, std::int32_t param1, std::int32_t param2,
                          const std::string& text) {
    channel::TShellServerMsg msg;
    msg.EventId = id;
    msg.Param1 = param1;
    msg.Param2 = param2;
    msg.Text = text;
    sendShellEvent(msg);
}

void Peer::playLogon() {
    shell_->playLogon();
}

void Peer::showApp(const std::string& appId, const std::string& name, const std::string& document) {
    log("application \"" + appId + "\" (" + name + ") started");
    // On a seamless desktop the app opens as a seamless window, taking its icon and close refusal
    // from findSeamlessApp when that knows the app; otherwise it becomes a demo window on the
    // desktop.
    if (seamless_) {
        SeamlessApp app{appId, name, {}, false};
        if (shared_->config.findSeamlessApp) {
            if (const auto found = shared_->config.findSeamlessApp(appId)) {
                app.icon = found->icon;
                app.refuseClose = found->refuseClose;
            }
        }
        seamless_->openApp(app, document);
        return;
    }
    if (desktop_) {
        paint(desktop_->showApp(name, document));
    }
}

void Peer::clientEvent(const channel::TShellClientMsg& msg) {
    log("client shell event " + std::to_string(msg.EventId) + " params " +
        std::to_string(msg.Param1) + " " + std::to_string(msg.Param2));
    if (shared_->config.onShellEvent) {
        shared_->config.onShellEvent(session_, msg);
    }
    // Composed text from the client's input method lands in the demo window too (in the
    // session's code page; what the little font lacks shows as boxes).
    if (msg.EventId == channel::event::ImeText && desktop_) {
        Rect changed;
        for (const char c : msg.Text1) {
            changed = changed.united(desktop_->type(c));
        }
        paint(changed);
    }
}

void Peer::endConnection(std::uint32_t errorInfo) {
    // Only the first request counts, so a later one cannot change the error info; zero still
    // counts as a request and means dropping without error info.
    if (!pendingEnd_) {
        pendingEnd_ = errorInfo;
    }
}

void Peer::logTraffic() {
    // Read before the peer closes the socket; a short wait lets the last writes be
    // acknowledged so that the count matches what the client received.
    const std::optional<SocketTraffic> traffic = socketTraffic(fd_, std::chrono::milliseconds(500));
    if (!traffic) {
        return;
    }
    log("traffic sent=" + std::to_string(traffic->sent) +
        " received=" + std::to_string(traffic->received));
    if (shared_->shellLogging) {
        shared_->shellLog.traffic(session_, traffic->sent, traffic->received);
    }
}

// Called from the loop in run, which exits right after it returns.
void Peer::finishEnd() {
    freerdp_peer* client = impl_->client;
    // Channel writes wait in the manager's queue: send them before the connection goes,
    // or the client never sees the log-off event that precedes the end.
    WTSVirtualChannelManagerCheckFileDescriptor(impl_->vcm);
    // A non-zero error info is set on the connection before the client is closed; zero only logs,
    // and run then drops the connection.
    if (*pendingEnd_ != 0) {
        log("ending the connection with server error info " + std::to_string(*pendingEnd_));
        freerdp_set_error_info(client->context->rdp, *pendingEnd_);
        client->Close(client);
    } else {
        log("dropping the connection");
    }
    // Up to 100 drain attempts push out data still blocked in the output buffer before run
    // disconnects the peer.
    for (int i = 0; i < 100 && client->IsWriteBlocked && client->IsWriteBlocked(client); ++i) {
        client->DrainOutputBuffer(client);
    }
}

}  // namespace zep::sim::rdp
