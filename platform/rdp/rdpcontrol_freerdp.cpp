// The remote-desktop control on FreeRDP 2 (client library, software GDI).
//
// Threads. The owner (UI) thread sets the properties and calls Connect; Connect starts
// one worker thread that owns the FreeRDP context for the whole connection, including
// the backend's own reconnection. Everything the worker has to tell goes through the
// Dispatcher as a queued call that runs on the owner's thread, in the order posted.
// The UI thread touches the live FreeRDP context only under `liveMutex` (channel
// writes and queued input, both thread-safe in FreeRDP once AsyncInput is on); the
// worker clears `live` under that lock before it disconnects and frees the context.
//
// The socket. We open the TCP connection ourselves (getaddrinfo, non-blocking connect
// bounded by the connect time-out, cancellable) and hand the descriptor to FreeRDP
// (ServerHostname "|", ServerPort = descriptor). This tells a failed name lookup,
// a refusal and a time-out apart (FreeRDP itself reports them all alike), and a
// duplicate of the descriptor lets Disconnect or the handshake time-out end a
// handshake that hangs (shutdown acts on the socket, whoever holds it).
//
// Settings of the control and what they become in FreeRDP:
//
//   Control                          FreeRDP / backend
//   -------------------------------  ---------------------------------------------------
//   Server                           our socket (getaddrinfo); ServerHostname "|"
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
//   AdvancedSettings.RedirectPorts   not redirected: the control names no local serial
//                                    or parallel device, and sharing every /dev/tty* is
//                                    not wanted
//   HostSettings.redirectClipboard   RedirectClipboard (FreeRDP's clipboard channel; text
//                                    and images, see OnRemoteClipboard/setLocalClipboard)
//   AdvancedSettings.MaximizeShell, DoubleClickDetect, PluginDlls  no counterpart (a
//                                    window-manager matter and Windows add-ins)
//   AdvancedSettings.EnableWindowsKey and the six HotKey* values  no counterpart: the
//                                    Qt host window decides which key combinations it
//                                    forwards
//   HostSettings.width/height        DesktopWidth/DesktopHeight
//   HostSettings.desktopScaleFactor  DesktopScaleFactor (DeviceScaleFactor 100)
//   HostSettings.connectTimeoutMs    our socket's connect and the handshake watchdog
//   HostSettings.onSessionSocket     our socket's descriptor, after connect / before close
//   HostSettings.knownHostsFile/acceptNewCertificate  our certificate check
//                                    (ExternalCertificateManagement,
//                                    VerifyX509Certificate)
//   (fixed)                          TlsSecurity and NlaSecurity on, RdpSecurity off,
//                                    AsyncInput on, SurfaceCommandsEnabled on

#include <arpa/inet.h>
#include <fcntl.h>
#include <freerdp/channels/channels.h>
#include <freerdp/client.h>
#include <freerdp/client/cliprdr.h>
#include <freerdp/client/cmdline.h>
#include <freerdp/codec/color.h>
#include <freerdp/error.h>
#include <freerdp/event.h>
#include <freerdp/freerdp.h>
#include <freerdp/gdi/gdi.h>
#include <freerdp/graphics.h>
#include <freerdp/input.h>
#include <freerdp/message.h>
#include <freerdp/primitives.h>
#include <freerdp/settings.h>
#include <freerdp/svc.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <winpr/synch.h>
#include <winpr/wlog.h>
#include <winpr/wtsapi.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include "common/log/UnitDebug.h"
#include "platform/rdp/channelassembler.h"
#include "platform/rdp/knownhosts.h"
#include "platform/rdp/rdpcontrol.h"
#include "platform/rdp/reasons.h"

namespace zep::platform::rdp {

namespace {

using Clock = std::chrono::steady_clock;

// A whole channel message larger than this is dropped: a hostile announced length
// must not make us allocate gigabytes.
constexpr std::size_t kMaxChannelMessage = 32u << 20;
constexpr std::size_t kMaxChannels = 16;
constexpr std::size_t kMaxStartProgram = 255;  // UTF-16 code units
constexpr int kMajorVersion = 10;

void logLine(const std::string& text) {
    auto& log = zep::log::debugLog(zep::log::Deliverable::ZepClient);
    if (log.enabled(zep::log::Category::Main)) {
        log.write("[RdpControl]" + text);
    }
}

// UTF-16 code units of a UTF-8 text (bytes of malformed sequences count one each).
std::size_t utf16Length(std::string_view utf8) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = c < 0x80         ? 1
                                   : (c >> 5) == 6  ? 2
                                   : (c >> 4) == 14 ? 3
                                   : (c >> 3) == 30 ? 4
                                                    : 1;
        units += length == 4 ? 2 : 1;
        i += std::min(length, utf8.size() - i);
    }
    return units;
}

bool validChannelName(std::string_view name) {
    return !name.empty() && name.size() <= 7 &&
           std::all_of(name.begin(), name.end(),
                       [](unsigned char c) { return c > 0x20 && c < 0x7F && c != ','; });
}

struct Core;

// One static channel, loaded in-process for each connection attempt.
struct Channel {
    Core* core = nullptr;
    std::string name;
    std::uint32_t options = 0;
    // Set on the worker while FreeRDP loads the channel; read by writers under liveMutex.
    CHANNEL_ENTRY_POINTS_FREERDP_EX entryPoints{};
    void* initHandle = nullptr;
    DWORD openHandle = 0;
    bool open = false;
    // Reassembly, worker only.
    ChannelAssembler assembler{kMaxChannelMessage};
};

// What one connection attempt found.
struct Attempt {
    ConnectionOutcome outcome;
    bool established = false;
};

// Everything shared by the control (UI thread), its worker and the queued calls. Kept
// alive by the queued calls, so that a call that runs after the control is gone finds
// `alive` false and does nothing.
struct Core : std::enable_shared_from_this<Core> {
    Dispatcher dispatcher;

    // UI thread only.
    Events events;
    bool alive = true;
    bool uiConnected = false;
    bool uiEnded = true;  // OnDisconnected delivered (or never connected)
    int extendedReason = 0;

    // Connection parameters, frozen at Connect (read by the worker).
    std::string server;
    std::uint16_t port = 3389;
    std::string domain;
    std::string userName;
    int colorDepth = 32;
    AdvancedSettings advanced;
    SecuredSettings secured;
    HostSettings host;
    std::vector<std::unique_ptr<Channel>> channels;

    // Stop requests, certificate answers and the handshake watchdog.
    std::mutex mutex;
    std::condition_variable cv;
    bool stop = false;
    bool localStop = false;  // the stop came from Disconnect() (or destruction)
    bool handshakeDone = false;
    bool questionPending = false;
    int cancelFd = -1;  // duplicate of the socket FreeRDP holds

    // The live connection, for writers on the UI thread.
    std::mutex liveMutex;
    rdpContext* live = nullptr;
    bool inputReady = false;

    // Picture: the UI-side copy, written by the worker under pictureMutex.
    mutable std::mutex pictureMutex;
    std::vector<std::uint8_t> picture;
    int pictureWidth = 0;
    int pictureHeight = 0;
    std::vector<Rect> dirty;
    bool paintPosted = false;

    // Clipboard: the desktop's content (UI writes, worker reads, under clipboardMutex)
    // and the channel's state (worker only).
    std::mutex clipboardMutex;
    ClipboardContent localClipboard;
    std::atomic<bool> localClipboardChanged{false};
    CliprdrClientContext* cliprdr = nullptr;
    bool cliprdrReady = false;
    std::deque<std::uint32_t> wantedFormats;
    std::uint32_t requestedFormat = 0;
    bool requestStale = false;
    bool remoteListPending = false;
    ClipboardContent remoteClipboard;

    // Worker only.
    bool connectedPosted = false;
    std::vector<std::pair<std::string, std::string>> early;  // data before OnConnected
    Attempt* attempt = nullptr;

    void post(std::function<void(Core&)> call) {
        dispatcher([self = shared_from_this(), call = std::move(call)] {
            if (self->alive) {
                call(*self);
            }
        });
    }

    bool stopRequested() {
        std::lock_guard lock(mutex);
        return stop;
    }

    void deliver(const std::string& channel, std::string data) {
        if (!connectedPosted) {
            early.emplace_back(channel, std::move(data));
            return;
        }
        post([channel, data = std::move(data)](Core& c) {
            if (c.uiConnected && c.events.OnChannelReceivedData) {
                c.events.OnChannelReceivedData(channel, data);
            }
        });
    }
};

// ---------------------------------------------------------------------------------
// Channels

VOID VCAPITYPE channelOpenEvent(LPVOID userParam, DWORD, UINT event, LPVOID data, UINT32 length,
                                UINT32 totalLength, UINT32 flags) {
    auto* channel = static_cast<Channel*>(userParam);
    switch (event) {
        case CHANNEL_EVENT_DATA_RECEIVED: {
            const std::size_t dropped = channel->assembler.droppedMessages();
            auto message = channel->assembler.add(
                std::string_view(static_cast<const char*>(data), data ? length : 0), totalLength,
                flags);
            if (channel->assembler.droppedMessages() != dropped) {
                logLine("channel " + channel->name + ": a message of " +
                        std::to_string(totalLength) + " bytes was dropped (too large or cut)");
            }
            if (message) {
                channel->core->deliver(channel->name, std::move(*message));
            }
            break;
        }
        case CHANNEL_EVENT_WRITE_COMPLETE:
        case CHANNEL_EVENT_WRITE_CANCELLED:
            // The write did not copy the buffer: it is ours to free now.
            delete[] static_cast<char*>(data);
            break;
        default:
            break;
    }
}

VOID VCAPITYPE channelInitEvent(LPVOID userParam, LPVOID initHandle, UINT event, LPVOID, UINT) {
    auto* channel = static_cast<Channel*>(userParam);
    if (event == CHANNEL_EVENT_CONNECTED) {
        DWORD handle = 0;
        const bool ok =
            channel->entryPoints.pVirtualChannelOpenEx(initHandle, &handle, channel->name.data(),
                                                       channelOpenEvent) == CHANNEL_RC_OK;
        std::lock_guard lock(channel->core->liveMutex);
        channel->openHandle = handle;
        channel->open = ok;
        if (!ok) {
            logLine("channel " + channel->name + " could not be opened");
        }
    } else if (event == CHANNEL_EVENT_DISCONNECTED || event == CHANNEL_EVENT_TERMINATED) {
        std::lock_guard lock(channel->core->liveMutex);
        channel->open = false;
    }
}

BOOL VCAPITYPE channelEntry(PCHANNEL_ENTRY_POINTS_EX entryPoints, PVOID initHandle) {
    auto* ep = reinterpret_cast<CHANNEL_ENTRY_POINTS_FREERDP_EX*>(entryPoints);
    auto* channel = static_cast<Channel*>(ep->pExtendedData);
    channel->entryPoints = *ep;
    channel->initHandle = initHandle;
    CHANNEL_DEF def{};
    std::strncpy(def.name, channel->name.c_str(), sizeof def.name - 1);
    def.options = CHANNEL_OPTION_INITIALIZED | channel->options;
    return ep->pVirtualChannelInitEx(channel, ep->context, initHandle, &def, 1,
                                     VIRTUAL_CHANNEL_VERSION_WIN2000,
                                     channelInitEvent) == CHANNEL_RC_OK;
}

// FreeRDP refuses to load the same entry function twice: one per channel slot.
template <std::size_t>
BOOL VCAPITYPE channelEntryOf(PCHANNEL_ENTRY_POINTS_EX entryPoints, PVOID initHandle) {
    return channelEntry(entryPoints, initHandle);
}

template <std::size_t... I>
constexpr std::array<PVIRTUALCHANNELENTRYEX, sizeof...(I)> makeEntries(std::index_sequence<I...>) {
    return {channelEntryOf<I>...};
}

constexpr auto kChannelEntries = makeEntries(std::make_index_sequence<kMaxChannels>());

// ---------------------------------------------------------------------------------
// FreeRDP callbacks

struct ControlContext {
    rdpClientContext common;
    Core* core;
};

Core* coreOf(rdpContext* context) {
    return reinterpret_cast<ControlContext*>(context)->core;
}

Core* coreOf(freerdp* instance) {
    return coreOf(instance->context);
}

// A pointer shape as FreeRDP allocates it, with our converted copy.
struct ControlPointer {
    rdpPointer pointer;
    PointerShape* shape;
};

// ---------------------------------------------------------------------------------
// Clipboard (FreeRDP's clipboard channel; callbacks on the worker thread)

Core* coreOf(CliprdrClientContext* cc) {
    return static_cast<Core*>(cc->custom);
}

UINT sendFormatList(Core* core) {
    CLIPRDR_FORMAT formats[2] = {};
    UINT32 count = 0;
    {
        std::lock_guard lock(core->clipboardMutex);
        if (core->localClipboard.text) {
            formats[count++].formatId = kFormatUnicodeText;
        }
        if (core->localClipboard.image) {
            formats[count++].formatId = kFormatDib;
        }
    }
    CLIPRDR_FORMAT_LIST list{};
    list.msgType = CB_FORMAT_LIST;
    list.numFormats = count;
    list.formats = formats;
    return core->cliprdr->ClientFormatList(core->cliprdr, &list);
}

void requestNextFormat(Core* core) {
    if (core->requestedFormat != 0 || !core->cliprdr) {
        return;  // one request at a time
    }
    if (core->wantedFormats.empty()) {
        if (core->remoteListPending) {
            core->remoteListPending = false;
            core->post([content = std::move(core->remoteClipboard)](Core& c) {
                if (c.events.OnRemoteClipboard) {
                    c.events.OnRemoteClipboard(content);
                }
            });
            core->remoteClipboard = ClipboardContent();
        }
        return;
    }
    core->requestedFormat = core->wantedFormats.front();
    core->wantedFormats.pop_front();
    CLIPRDR_FORMAT_DATA_REQUEST request{};
    request.msgType = CB_FORMAT_DATA_REQUEST;
    request.requestedFormatId = core->requestedFormat;
    if (core->cliprdr->ClientFormatDataRequest(core->cliprdr, &request) != CHANNEL_RC_OK) {
        core->requestedFormat = 0;
        core->wantedFormats.clear();
    }
}

UINT clipboardMonitorReady(CliprdrClientContext* cc, const CLIPRDR_MONITOR_READY*) {
    Core* core = coreOf(cc);
    CLIPRDR_GENERAL_CAPABILITY_SET general{};
    general.capabilitySetType = CB_CAPSTYPE_GENERAL;
    general.capabilitySetLength = CB_CAPSTYPE_GENERAL_LEN;
    general.version = CB_CAPS_VERSION_2;
    general.generalFlags = CB_USE_LONG_FORMAT_NAMES;
    CLIPRDR_CAPABILITIES caps{};
    caps.msgType = CB_CLIP_CAPS;
    caps.cCapabilitiesSets = 1;
    caps.capabilitySets = reinterpret_cast<CLIPRDR_CAPABILITY_SET*>(&general);
    const UINT rc = cc->ClientCapabilities(cc, &caps);
    if (rc != CHANNEL_RC_OK) {
        return rc;
    }
    core->cliprdrReady = true;
    core->localClipboardChanged = false;
    return sendFormatList(core);
}

UINT clipboardServerCapabilities(CliprdrClientContext*, const CLIPRDR_CAPABILITIES*) {
    return CHANNEL_RC_OK;
}

UINT clipboardServerFormatListResponse(CliprdrClientContext*, const CLIPRDR_FORMAT_LIST_RESPONSE*) {
    return CHANNEL_RC_OK;
}

UINT clipboardServerFormatList(CliprdrClientContext* cc, const CLIPRDR_FORMAT_LIST* list) {
    Core* core = coreOf(cc);
    CLIPRDR_FORMAT_LIST_RESPONSE response{};
    response.msgType = CB_FORMAT_LIST_RESPONSE;
    response.msgFlags = CB_RESPONSE_OK;
    const UINT rc = cc->ClientFormatListResponse(cc, &response);
    bool text = false;
    bool dib = false;
    for (UINT32 i = 0; i < list->numFormats && list->formats; ++i) {
        text = text || list->formats[i].formatId == kFormatUnicodeText;
        dib = dib || list->formats[i].formatId == kFormatDib;
    }
    core->wantedFormats.clear();
    if (text) {
        core->wantedFormats.push_back(kFormatUnicodeText);
    }
    if (dib) {
        core->wantedFormats.push_back(kFormatDib);
    }
    core->requestStale = core->requestedFormat != 0;  // its answer belongs to the old list
    core->remoteClipboard = ClipboardContent();
    core->remoteListPending = true;
    requestNextFormat(core);
    return rc;
}

UINT clipboardServerFormatDataResponse(CliprdrClientContext* cc,
                                       const CLIPRDR_FORMAT_DATA_RESPONSE* response) {
    Core* core = coreOf(cc);
    const std::uint32_t format = core->requestedFormat;
    core->requestedFormat = 0;
    if (!core->requestStale && (response->msgFlags & CB_RESPONSE_OK) &&
        response->requestedFormatData && response->dataLen <= kMaxChannelMessage) {
        const std::string_view bytes(reinterpret_cast<const char*>(response->requestedFormatData),
                                     response->dataLen);
        if (format == kFormatUnicodeText) {
            core->remoteClipboard.text = utf8FromUnicodeText(bytes);
        } else if (format == kFormatDib) {
            core->remoteClipboard.image = imageFromDib(bytes);
        }
    }
    core->requestStale = false;
    requestNextFormat(core);
    return CHANNEL_RC_OK;
}

UINT clipboardServerFormatDataRequest(CliprdrClientContext* cc,
                                      const CLIPRDR_FORMAT_DATA_REQUEST* request) {
    Core* core = coreOf(cc);
    std::string data;
    {
        std::lock_guard lock(core->clipboardMutex);
        if (request->requestedFormatId == kFormatUnicodeText && core->localClipboard.text) {
            data = unicodeTextFromUtf8(*core->localClipboard.text);
        } else if (request->requestedFormatId == kFormatDib && core->localClipboard.image) {
            data = dibFromImage(*core->localClipboard.image);
        }
    }
    CLIPRDR_FORMAT_DATA_RESPONSE response{};
    response.msgType = CB_FORMAT_DATA_RESPONSE;
    response.msgFlags = data.empty() ? CB_RESPONSE_FAIL : CB_RESPONSE_OK;
    response.dataLen = static_cast<UINT32>(data.size());
    response.requestedFormatData = reinterpret_cast<const BYTE*>(data.data());
    return cc->ClientFormatDataResponse(cc, &response);
}

void channelConnected(void* context, ChannelConnectedEventArgs* e) {
    if (!e->name || std::strcmp(e->name, CLIPRDR_SVC_CHANNEL_NAME) != 0 || !e->pInterface) {
        return;
    }
    Core* core = coreOf(static_cast<rdpContext*>(context));
    auto* cc = static_cast<CliprdrClientContext*>(e->pInterface);
    cc->custom = core;
    cc->MonitorReady = clipboardMonitorReady;
    cc->ServerCapabilities = clipboardServerCapabilities;
    cc->ServerFormatList = clipboardServerFormatList;
    cc->ServerFormatListResponse = clipboardServerFormatListResponse;
    cc->ServerFormatDataRequest = clipboardServerFormatDataRequest;
    cc->ServerFormatDataResponse = clipboardServerFormatDataResponse;
    core->cliprdr = cc;
}

void channelDisconnected(void* context, ChannelDisconnectedEventArgs* e) {
    if (e->name && std::strcmp(e->name, CLIPRDR_SVC_CHANNEL_NAME) == 0) {
        Core* core = coreOf(static_cast<rdpContext*>(context));
        core->cliprdr = nullptr;
        core->cliprdrReady = false;
    }
}

// Offers a changed desktop clipboard to the server (called by the pump).
void offerLocalClipboard(Core* core) {
    if (core->cliprdr && core->cliprdrReady && core->localClipboardChanged.exchange(false)) {
        sendFormatList(core);
    }
}

void resetClipboard(Core* core) {
    core->cliprdr = nullptr;
    core->cliprdrReady = false;
    core->wantedFormats.clear();
    core->requestedFormat = 0;
    core->requestStale = false;
    core->remoteListPending = false;
    core->remoteClipboard = ClipboardContent();
}

BOOL preConnect(freerdp* instance) {
    Core* core = coreOf(instance);
    for (std::size_t i = 0; i < core->channels.size(); ++i) {
        Channel& channel = *core->channels[i];
        {
            std::lock_guard lock(core->liveMutex);
            channel.open = false;
            channel.openHandle = 0;
        }
        channel.assembler.reset();
        if (freerdp_channels_client_load_ex(instance->context->channels, instance->settings,
                                            kChannelEntries[i], &channel) != 0) {
            logLine("channel " + channel.name + " could not be loaded");
            return FALSE;
        }
    }
    PubSub_SubscribeChannelConnected(instance->context->pubSub, channelConnected);
    PubSub_SubscribeChannelDisconnected(instance->context->pubSub, channelDisconnected);
    // FreeRDP's own channels for what the settings redirect (device redirection with
    // drives, smart cards and printers; sound).
    if (!freerdp_client_load_addins(instance->context->channels, instance->settings)) {
        logLine("the redirection channels could not be loaded");
        return FALSE;
    }
    return TRUE;
}

void postPaint(Core* core) {
    // Called with pictureMutex held: one queued paint at a time, rectangles gather.
    if (core->paintPosted) {
        return;
    }
    core->paintPosted = true;
    core->post([](Core& c) {
        std::vector<Rect> rects;
        {
            std::lock_guard lock(c.pictureMutex);
            rects.swap(c.dirty);
            c.paintPosted = false;
        }
        if (!rects.empty() && c.events.OnPaint) {
            c.events.OnPaint(rects);
        }
    });
}

void addDirty(Core* core, const Rect& r) {
    // Called with pictureMutex held.
    if (core->dirty.size() >= 32) {
        Rect all = r;
        for (const Rect& d : core->dirty) {
            const int x2 = std::max(all.x + all.width, d.x + d.width);
            const int y2 = std::max(all.y + all.height, d.y + d.height);
            all.x = std::min(all.x, d.x);
            all.y = std::min(all.y, d.y);
            all.width = x2 - all.x;
            all.height = y2 - all.y;
        }
        core->dirty.assign(1, all);
    } else {
        core->dirty.push_back(r);
    }
}

// Copies the area of the GDI buffer into the UI-side picture (pictureMutex held).
void copyArea(Core* core, const rdpGdi* gdi, Rect r) {
    const int w = core->pictureWidth;
    const int h = core->pictureHeight;
    const int x2 = std::min(r.x + r.width, w);
    const int y2 = std::min(r.y + r.height, h);
    r.x = std::max(r.x, 0);
    r.y = std::max(r.y, 0);
    if (x2 <= r.x || y2 <= r.y || !gdi->primary_buffer) {
        return;
    }
    r.width = x2 - r.x;
    r.height = y2 - r.y;
    const std::size_t stride = static_cast<std::size_t>(w) * 4;
    for (int y = r.y; y < y2; ++y) {
        std::memcpy(core->picture.data() + static_cast<std::size_t>(y) * stride +
                        static_cast<std::size_t>(r.x) * 4,
                    gdi->primary_buffer + static_cast<std::size_t>(y) * gdi->stride +
                        static_cast<std::size_t>(r.x) * 4,
                    static_cast<std::size_t>(r.width) * 4);
    }
    addDirty(core, r);
}

// Makes the UI-side picture the GDI's size and copies it whole.
void takeWholePicture(Core* core, const rdpGdi* gdi) {
    bool resized = false;
    {
        std::lock_guard lock(core->pictureMutex);
        const int w = static_cast<int>(gdi->width);
        const int h = static_cast<int>(gdi->height);
        resized = w != core->pictureWidth || h != core->pictureHeight;
        core->pictureWidth = w;
        core->pictureHeight = h;
        core->picture.assign(static_cast<std::size_t>(w) * h * 4, 0);
        core->dirty.clear();
        copyArea(core, gdi, Rect{0, 0, w, h});
        postPaint(core);
    }
    if (resized) {
        const int w = static_cast<int>(gdi->width);
        const int h = static_cast<int>(gdi->height);
        core->post([w, h](Core& c) {
            if (c.events.OnDesktopResize) {
                c.events.OnDesktopResize(w, h);
            }
        });
    }
}

BOOL beginPaint(rdpContext* context) {
    HGDI_WND hwnd = context->gdi->primary->hdc->hwnd;
    hwnd->invalid->null = TRUE;
    hwnd->ninvalid = 0;
    return TRUE;
}

BOOL endPaint(rdpContext* context) {
    Core* core = coreOf(context);
    const rdpGdi* gdi = context->gdi;
    HGDI_WND hwnd = gdi->primary->hdc->hwnd;
    if (hwnd->invalid->null) {
        return TRUE;
    }
    std::lock_guard lock(core->pictureMutex);
    if (hwnd->ninvalid > 0 && hwnd->ninvalid <= 16 && hwnd->cinvalid) {
        for (INT32 i = 0; i < hwnd->ninvalid; ++i) {
            const GDI_RGN& r = hwnd->cinvalid[i];
            copyArea(core, gdi, Rect{r.x, r.y, r.w, r.h});
        }
    } else {
        copyArea(core, gdi,
                 Rect{hwnd->invalid->x, hwnd->invalid->y, hwnd->invalid->w, hwnd->invalid->h});
    }
    postPaint(core);
    return TRUE;
}

BOOL desktopResize(rdpContext* context) {
    rdpSettings* settings = context->settings;
    if (!gdi_resize(context->gdi, freerdp_settings_get_uint32(settings, FreeRDP_DesktopWidth),
                    freerdp_settings_get_uint32(settings, FreeRDP_DesktopHeight))) {
        return FALSE;
    }
    takeWholePicture(coreOf(context), context->gdi);
    return TRUE;
}

void postPointer(Core* core, std::optional<PointerShape> shape) {
    core->post([shape = std::move(shape)](Core& c) {
        if (c.events.OnPointer) {
            c.events.OnPointer(shape ? &*shape : nullptr);
        }
    });
}

BOOL pointerNew(rdpContext* context, rdpPointer* pointer) {
    auto* p = reinterpret_cast<ControlPointer*>(pointer);
    auto shape = std::make_unique<PointerShape>();
    shape->width = static_cast<int>(pointer->width);
    shape->height = static_cast<int>(pointer->height);
    shape->hotX = static_cast<int>(pointer->xPos);
    shape->hotY = static_cast<int>(pointer->yPos);
    if (pointer->width > 384 || pointer->height > 384) {
        return FALSE;
    }
    shape->bgra.assign(static_cast<std::size_t>(pointer->width) * pointer->height * 4, 0);
    if (!shape->bgra.empty() &&
        !freerdp_image_copy_from_pointer_data(
            shape->bgra.data(), PIXEL_FORMAT_BGRA32, pointer->width * 4, 0, 0, pointer->width,
            pointer->height, pointer->xorMaskData, pointer->lengthXorMask, pointer->andMaskData,
            pointer->lengthAndMask, pointer->xorBpp, &context->gdi->palette)) {
        return FALSE;
    }
    // Premultiply for the UI.
    for (std::size_t i = 0; i + 3 < shape->bgra.size(); i += 4) {
        const unsigned a = shape->bgra[i + 3];
        for (std::size_t k = 0; k < 3; ++k) {
            shape->bgra[i + k] = static_cast<std::uint8_t>(shape->bgra[i + k] * a / 255);
        }
    }
    p->shape = shape.release();
    return TRUE;
}

void pointerFree(rdpContext*, rdpPointer* pointer) {
    auto* p = reinterpret_cast<ControlPointer*>(pointer);
    delete p->shape;
    p->shape = nullptr;
}

BOOL pointerSet(rdpContext* context, const rdpPointer* pointer) {
    const auto* p = reinterpret_cast<const ControlPointer*>(pointer);
    if (p->shape) {
        postPointer(coreOf(context), *p->shape);
    }
    return TRUE;
}

BOOL pointerSetNull(rdpContext* context) {
    postPointer(coreOf(context), PointerShape{});
    return TRUE;
}

BOOL pointerSetDefault(rdpContext* context) {
    postPointer(coreOf(context), std::nullopt);
    return TRUE;
}

BOOL pointerSetPosition(rdpContext*, UINT32, UINT32) {
    return TRUE;
}

BOOL postConnect(freerdp* instance) {
    if (!gdi_init(instance, PIXEL_FORMAT_BGRA32)) {
        return FALSE;
    }
    rdpContext* context = instance->context;
    context->update->BeginPaint = beginPaint;
    context->update->EndPaint = endPaint;
    context->update->DesktopResize = desktopResize;
    rdpPointer pointer{};
    pointer.size = sizeof(ControlPointer);
    pointer.New = pointerNew;
    pointer.Free = pointerFree;
    pointer.Set = pointerSet;
    pointer.SetNull = pointerSetNull;
    pointer.SetDefault = pointerSetDefault;
    pointer.SetPosition = pointerSetPosition;
    graphics_register_pointer(context->graphics, &pointer);
    takeWholePicture(coreOf(instance), context->gdi);
    return TRUE;
}

void postDisconnect(freerdp* instance) {
    gdi_free(instance);
}

// Asks the UI thread about a certificate while the worker waits; false when the
// connection is stopped meanwhile.
bool askCertificate(Core* core, const CertificateQuestion& question) {
    struct Answer {
        bool done = false;
        bool yes = false;
    };
    auto answer = std::make_shared<Answer>();
    {
        std::lock_guard lock(core->mutex);
        core->questionPending = true;
    }
    core->cv.notify_all();
    core->post([answer, question](Core& c) {
        bool yes = false;
        if (c.events.OnCertificate) {
            yes = c.events.OnCertificate(question);
        } else {
            yes = question.previousFingerprintSha256.empty() && c.host.acceptNewCertificate;
        }
        {
            std::lock_guard lock(c.mutex);
            answer->done = true;
            answer->yes = yes;
        }
        c.cv.notify_all();
    });
    std::unique_lock lock(core->mutex);
    core->cv.wait(lock, [&] { return answer->done || core->stop; });
    core->questionPending = false;
    const bool yes = answer->done && answer->yes && !core->stop;
    lock.unlock();
    core->cv.notify_all();
    return yes;
}

int verifyCertificate(freerdp* instance, const BYTE* data, size_t length, const char*, UINT16,
                      DWORD) {
    Core* core = coreOf(instance);
    const auto info =
        readPemCertificate(std::string_view(reinterpret_cast<const char*>(data), length));
    auto refuse = [core](const std::string& why) {
        logLine("server certificate refused: " + why);
        core->attempt->outcome.certificateRefused = true;
        return 0;
    };
    if (!info) {
        return refuse("unreadable");
    }
    const KnownHosts known(core->host.knownHostsFile.empty()
                               ? KnownHosts::defaultFile()
                               : std::filesystem::path(core->host.knownHostsFile));
    const KnownHosts::Result found = known.check(core->server, core->port, info->fingerprintSha256);
    if (found.match == KnownHosts::Match::Known) {
        return 1;
    }
    CertificateQuestion question;
    question.host = core->server;
    question.port = core->port;
    question.subject = info->subject;
    question.issuer = info->issuer;
    question.fingerprintSha256 = info->fingerprintSha256;
    question.previousFingerprintSha256 = found.previousFingerprint;
    if (!askCertificate(core, question)) {
        return refuse(found.match == KnownHosts::Match::Changed
                          ? "it changed from " + found.previousFingerprint + " to " +
                                info->fingerprintSha256
                          : "new certificate " + info->fingerprintSha256 + " not accepted");
    }
    std::string error;
    if (!known.remember(core->server, core->port, info->fingerprintSha256, error)) {
        logLine("certificate accepted but not recorded: " + error);
    }
    return 1;
}

BOOL clientNew(freerdp* instance, rdpContext*) {
    instance->PreConnect = preConnect;
    instance->PostConnect = postConnect;
    instance->PostDisconnect = postDisconnect;
    instance->VerifyX509Certificate = verifyCertificate;
    return TRUE;
}

// ---------------------------------------------------------------------------------
// The socket

struct OpenedSocket {
    int fd = -1;
    SocketOutcome outcome = SocketOutcome::Connected;
};

OpenedSocket openSocket(Core* core) {
    OpenedSocket result;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // No AI_ADDRCONFIG: it hides 127.0.0.1 (the local proxy tunnel) on a machine
    // without another IPv4 address.
    addrinfo* list = nullptr;
    const std::string service = std::to_string(core->port);
    const int rc = ::getaddrinfo(core->server.c_str(), service.c_str(), &hints, &list);
    if (rc != 0 || !list) {
        logLine("name lookup of " + core->server + " failed: " + ::gai_strerror(rc));
        result.outcome = SocketOutcome::NameLookupFailed;
        return result;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(core->host.connectTimeoutMs);
    result.outcome = SocketOutcome::Refused;
    for (addrinfo* ai = list; ai && !core->stopRequested(); ai = ai->ai_next) {
        const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                                ai->ai_protocol);
        if (fd < 0) {
            continue;
        }
        int error = 0;
        if (::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
            error = errno;
            if (error == EINPROGRESS) {
                error = ETIMEDOUT;
                while (!core->stopRequested() && Clock::now() < deadline) {
                    pollfd p{fd, POLLOUT, 0};
                    if (::poll(&p, 1, 50) > 0) {
                        socklen_t len = sizeof error;
                        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) {
                            error = errno;
                        }
                        break;
                    }
                }
            }
        }
        if (error == 0) {
            const int flags = ::fcntl(fd, F_GETFL);
            ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            result.fd = fd;
            result.outcome = SocketOutcome::Connected;
            break;
        }
        ::close(fd);
        logLine("connect to " + core->server + ":" + service + " failed: " + std::strerror(error));
        if (error == ETIMEDOUT) {
            result.outcome = SocketOutcome::TimedOut;
        }
        if (Clock::now() >= deadline) {
            result.outcome = SocketOutcome::TimedOut;
            break;
        }
    }
    ::freeaddrinfo(list);
    return result;
}

// ---------------------------------------------------------------------------------
// Settings

void applySettings(Core* core, rdpSettings* s, int fd) {
    freerdp_settings_set_string(s, FreeRDP_ServerHostname, "|");
    freerdp_settings_set_uint32(s, FreeRDP_ServerPort, static_cast<UINT32>(fd));
    freerdp_settings_set_string(s, FreeRDP_Username, core->userName.c_str());
    freerdp_settings_set_string(s, FreeRDP_Domain, core->domain.c_str());
    if (core->advanced.ClearTextPassword) {
        freerdp_settings_set_string(s, FreeRDP_Password, core->advanced.ClearTextPassword->c_str());
        freerdp_settings_set_bool(s, FreeRDP_AutoLogonEnabled, TRUE);
    }
    freerdp_settings_set_string(s, FreeRDP_AlternateShell, core->secured.StartProgram.c_str());
    freerdp_settings_set_uint32(s, FreeRDP_ColorDepth, static_cast<UINT32>(core->colorDepth));
    freerdp_settings_set_uint32(s, FreeRDP_DesktopWidth, static_cast<UINT32>(core->host.width));
    freerdp_settings_set_uint32(s, FreeRDP_DesktopHeight, static_cast<UINT32>(core->host.height));
    freerdp_settings_set_uint32(s, FreeRDP_DesktopScaleFactor,
                                static_cast<UINT32>(core->host.desktopScaleFactor));
    freerdp_settings_set_uint32(s, FreeRDP_DeviceScaleFactor, 100);
    freerdp_settings_set_uint32(s, FreeRDP_PerformanceFlags,
                                static_cast<UINT32>(core->advanced.PerformanceFlags));
    freerdp_performance_flags_split(s);
    freerdp_settings_set_bool(s, FreeRDP_CompressionEnabled, core->advanced.Compress != 0);
    freerdp_settings_set_bool(s, FreeRDP_BitmapCachePersistEnabled,
                              core->advanced.CachePersistenceActive != 0);
    if (!core->advanced.KeyBoardLayoutStr.empty()) {
        freerdp_settings_set_uint32(
            s, FreeRDP_KeyboardLayout,
            static_cast<UINT32>(std::stoul(core->advanced.KeyBoardLayoutStr, nullptr, 16)));
    }
    const int audio = core->secured.AudioRedirectionMode.value_or(2);
    freerdp_settings_set_bool(s, FreeRDP_AudioPlayback, audio == 0);
    freerdp_settings_set_bool(s, FreeRDP_RemoteConsoleAudio, audio == 1);
    // Drives: only the folders of the drive map, each under its letter. FreeRDP's own
    // RedirectDrives would share every mount point: it stays off.
    bool devices = false;
    freerdp_settings_set_bool(s, FreeRDP_RedirectDrives, FALSE);
    freerdp_settings_set_bool(s, FreeRDP_RedirectHomeDrive, FALSE);
    if (core->advanced.RedirectDrives) {
        for (const HostSettings::Drive& drive : core->host.drives) {
            if (drive.letter.empty() || drive.path.empty()) {
                continue;
            }
            std::string kind = "drive";
            std::string name = drive.letter;
            std::string path = drive.path;
            char* params[] = {kind.data(), name.data(), path.data()};
            if (freerdp_client_add_device_channel(s, 3, params)) {
                devices = true;
            } else {
                logLine("drive " + name + " could not be redirected");
            }
        }
    }
    freerdp_settings_set_bool(s, FreeRDP_RedirectPrinters, core->advanced.RedirectPrinters);
    freerdp_settings_set_bool(s, FreeRDP_RedirectSmartCards, core->advanced.RedirectSmartCards);
    freerdp_settings_set_bool(s, FreeRDP_RedirectSerialPorts, FALSE);
    freerdp_settings_set_bool(s, FreeRDP_RedirectParallelPorts, FALSE);
    freerdp_settings_set_bool(
        s, FreeRDP_DeviceRedirection,
        devices || core->advanced.RedirectPrinters || core->advanced.RedirectSmartCards);
    freerdp_settings_set_bool(s, FreeRDP_RedirectClipboard, core->host.redirectClipboard);
    freerdp_settings_set_bool(s, FreeRDP_TlsSecurity, TRUE);
    freerdp_settings_set_bool(s, FreeRDP_NlaSecurity, TRUE);
    freerdp_settings_set_bool(s, FreeRDP_RdpSecurity, FALSE);
    freerdp_settings_set_bool(s, FreeRDP_ExternalCertificateManagement, TRUE);
    freerdp_settings_set_bool(s, FreeRDP_AsyncInput, TRUE);
    freerdp_settings_set_bool(s, FreeRDP_SurfaceCommandsEnabled, TRUE);
    freerdp_settings_set_bool(s, FreeRDP_AutoReconnectionEnabled, FALSE);
}

// ---------------------------------------------------------------------------------
// The worker

rdpContext* newContext(Core* core) {
    RDP_CLIENT_ENTRY_POINTS entry{};
    entry.Version = RDP_CLIENT_INTERFACE_VERSION;
    entry.Size = sizeof(RDP_CLIENT_ENTRY_POINTS_V1);
    entry.ContextSize = sizeof(ControlContext);
    entry.ClientNew = clientNew;
    rdpContext* context = freerdp_client_context_new(&entry);
    if (context) {
        reinterpret_cast<ControlContext*>(context)->core = core;
    }
    return context;
}

void readOutcome(rdpContext* context, Attempt& attempt) {
    attempt.outcome.lastError = freerdp_get_last_error(context);
    attempt.outcome.errorInfo = freerdp_error_info(context->instance);
}

// Services an established connection until it ends or a stop is asked for.
void pump(Core* core, rdpContext* context, Attempt& attempt) {
    freerdp* instance = context->instance;
    const HANDLE inputEvent =
        freerdp_get_message_queue_event_handle(instance, FREERDP_INPUT_MESSAGE_QUEUE);
    while (true) {
        if (core->stopRequested()) {
            // Let queued writes and input go out before the connection ends.
            for (int i = 0; i < 4; ++i) {
                freerdp_message_queue_process_pending_messages(instance,
                                                               FREERDP_INPUT_MESSAGE_QUEUE);
                if (!freerdp_check_event_handles(context)) {
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            attempt.outcome.localDisconnect = true;
            return;
        }
        HANDLE handles[MAXIMUM_WAIT_OBJECTS];
        DWORD count = freerdp_get_event_handles(context, handles, MAXIMUM_WAIT_OBJECTS - 1);
        if (count == 0) {
            readOutcome(context, attempt);
            return;
        }
        if (inputEvent) {
            handles[count++] = inputEvent;
        }
        WaitForMultipleObjects(count, handles, FALSE, 50);
        offerLocalClipboard(core);
        if (freerdp_message_queue_process_pending_messages(instance, FREERDP_INPUT_MESSAGE_QUEUE) <
                0 ||
            !freerdp_check_event_handles(context) || freerdp_shall_disconnect(instance)) {
            readOutcome(context, attempt);
            return;
        }
    }
}

// The handshake watchdog: ends a handshake that outlives the connect time-out (or a
// stop) by shutting the socket down under FreeRDP. Paused while the user is asked
// about a certificate.
void watchHandshake(Core* core, Attempt& attempt) {
    std::unique_lock lock(core->mutex);
    auto deadline = Clock::now() + std::chrono::milliseconds(core->host.connectTimeoutMs);
    while (!core->handshakeDone && !core->stop) {
        if (core->questionPending) {
            core->cv.wait(lock);
            deadline = Clock::now() + std::chrono::milliseconds(core->host.connectTimeoutMs);
            continue;
        }
        if (core->cv.wait_until(lock, deadline) == std::cv_status::timeout &&
            !core->handshakeDone && !core->stop && !core->questionPending) {
            attempt.outcome.handshakeTimedOut = true;
            logLine("handshake timed out");
            break;
        }
    }
    if (!core->handshakeDone && core->cancelFd >= 0) {
        ::shutdown(core->cancelFd, SHUT_RDWR);
    }
}

Attempt runAttempt(Core* core) {
    Attempt attempt;
    core->attempt = &attempt;
    core->connectedPosted = false;  // data before this attempt's OnConnected waits
    const OpenedSocket socket = openSocket(core);
    if (core->stopRequested()) {
        if (socket.fd >= 0) {
            ::close(socket.fd);
        }
        attempt.outcome.localDisconnect = true;
        return attempt;
    }
    if (socket.fd < 0) {
        attempt.outcome.socket = socket.outcome;
        return attempt;
    }
    resetClipboard(core);
    if (core->host.onSessionSocket) {
        core->host.onSessionSocket(socket.fd, true);
    }
    bool socketAnnounced = static_cast<bool>(core->host.onSessionSocket);
    rdpContext* context = newContext(core);
    if (!context) {
        if (socketAnnounced) {
            core->host.onSessionSocket(socket.fd, false);
        }
        ::close(socket.fd);
        attempt.outcome.lastError = FREERDP_ERROR_PRE_CONNECT_FAILED;
        return attempt;
    }
    applySettings(core, context->settings, socket.fd);
    {
        std::lock_guard lock(core->mutex);
        core->handshakeDone = false;
        core->cancelFd = ::dup(socket.fd);
    }
    std::thread watchdog(watchHandshake, core, std::ref(attempt));
    const BOOL connected = freerdp_connect(context->instance);
    {
        std::lock_guard lock(core->mutex);
        core->handshakeDone = true;
    }
    core->cv.notify_all();
    watchdog.join();
    if (!connected && socketAnnounced) {
        // FreeRDP may have closed the socket already.
        core->host.onSessionSocket(socket.fd, false);
        socketAnnounced = false;
    }

    if (connected && !core->stopRequested()) {
        attempt.established = true;
        core->connectedPosted = true;
        core->post([](Core& c) {
            c.uiConnected = true;
            if (c.events.OnConnected) {
                c.events.OnConnected();
            }
        });
        for (auto& [channel, data] : core->early) {
            core->deliver(channel, std::move(data));
        }
        core->early.clear();
        {
            std::lock_guard lock(core->liveMutex);
            core->live = context;
            core->inputReady = true;
        }
        pump(core, context, attempt);
    } else if (core->stopRequested()) {
        attempt.outcome.localDisconnect = true;
    } else {
        readOutcome(context, attempt);
    }
    {
        std::lock_guard lock(core->liveMutex);
        core->live = nullptr;
        core->inputReady = false;
        for (auto& channel : core->channels) {
            channel->open = false;
        }
    }
    if (socketAnnounced) {
        core->host.onSessionSocket(socket.fd, false);
    }
    resetClipboard(core);
    freerdp_disconnect(context->instance);
    freerdp_client_context_free(context);
    {
        std::lock_guard lock(core->mutex);
        ::close(core->cancelFd);
        core->cancelFd = -1;
    }
    core->early.clear();
    core->attempt = nullptr;
    return attempt;
}

void postDisconnected(Core* core, const DisconnectCause& cause) {
    core->post([cause](Core& c) {
        c.uiConnected = false;
        c.uiEnded = true;
        c.extendedReason = cause.extendedReason;
        if (c.events.OnDisconnected) {
            c.events.OnDisconnected(cause.reason);
        }
    });
}

void runConnection(std::shared_ptr<Core> core) {
    core->post([](Core& c) {
        if (c.events.OnConnecting) {
            c.events.OnConnecting();
        }
    });
    Attempt attempt = runAttempt(core.get());
    DisconnectCause cause = disconnectCause(attempt.outcome);
    logLine("connection ended: reason " + std::to_string(cause.reason) + ", extended " +
            std::to_string(cause.extendedReason) + ", last error " +
            std::to_string(attempt.outcome.lastError));
    while (attempt.established && core->advanced.EnableAutoReconnect && isConnectionLoss(cause)) {
        bool again = false;
        for (int i = 0; i < core->host.reconnectAttempts && !again; ++i) {
            {
                std::unique_lock lock(core->mutex);
                const auto pause = std::min(
                    std::chrono::milliseconds(std::max(core->host.reconnectFirstDelayMs, 0)) *
                        (1 << std::min(i, 10)),
                    std::chrono::milliseconds(8000));
                if (core->cv.wait_for(lock, pause, [&] { return core->stop; })) {
                    break;
                }
            }
            logLine("reconnecting, attempt " + std::to_string(i + 1));
            core->post([](Core& c) {
                if (c.events.OnConnecting) {
                    c.events.OnConnecting();
                }
            });
            Attempt next = runAttempt(core.get());
            if (next.established) {
                attempt = next;
                cause = disconnectCause(next.outcome);
                again = true;
            } else if (next.outcome.localDisconnect) {
                cause = disconnectCause(next.outcome);
                break;
            }
        }
        if (!again) {
            if (core->stopRequested()) {
                cause = DisconnectCause{kReasonLocalDisconnect, 0};
            }
            break;
        }
    }
    postDisconnected(core.get(), cause);
}

// ---------------------------------------------------------------------------------
// The control

class FreeRdpControl final : public IRdpControl {
  public:
    explicit FreeRdpControl(Dispatcher dispatcher) : core_(std::make_shared<Core>()) {
        core_->dispatcher = std::move(dispatcher);
    }

    ~FreeRdpControl() override {
        core_->alive = false;
        requestStop();
        if (worker_.joinable()) {
            worker_.join();
        }
    }

    int MajorVersion() const override { return kMajorVersion; }

    void setEvents(Events events) override { core_->events = std::move(events); }

    void setServer(std::string_view server) override { server_ = server; }
    void setDomain(std::string_view domain) override { domain_ = domain; }
    void setUserName(std::string_view userName) override { userName_ = userName; }
    void setColorDepth(int bitsPerPixel) override { colorDepth_ = bitsPerPixel; }
    int ExtendedDisconnectReason() const override { return core_->extendedReason; }

    AdvancedSettings& advancedSettings() override { return advanced_; }
    SecuredSettings& securedSettings() override { return secured_; }
    HostSettings& hostSettings() override { return host_; }

    void CreateVirtualChannels(std::string_view channelList) override {
        std::vector<std::pair<std::string, std::uint32_t>> declared;
        std::size_t start = 0;
        while (start <= channelList.size()) {
            const std::size_t comma = std::min(channelList.find(',', start), channelList.size());
            const std::string_view name = channelList.substr(start, comma - start);
            if (!validChannelName(name)) {
                throw std::invalid_argument("bad channel name \"" + std::string(name) +
                                            "\" in the channel list");
            }
            if (std::any_of(declared.begin(), declared.end(),
                            [&](const auto& d) { return d.first == name; })) {
                throw std::invalid_argument("channel \"" + std::string(name) + "\" declared twice");
            }
            declared.emplace_back(std::string(name), 0);
            start = comma + 1;
        }
        if (declared.size() > kMaxChannels) {
            throw std::invalid_argument("too many channels");
        }
        declared_ = std::move(declared);
    }

    void SetVirtualChannelOptions(std::string_view channel, std::uint32_t options) override {
        findDeclared(channel).second = options;
    }

    void SendOnVirtualChannel(std::string_view channel, std::string data) override {
        findDeclared(channel);
        if (!core_->uiConnected || data.empty()) {
            return;
        }
        std::lock_guard lock(core_->liveMutex);
        if (!core_->live) {
            return;
        }
        for (auto& c : core_->channels) {
            if (c->name != channel) {
                continue;
            }
            if (!c->open) {
                return;
            }
            char* buffer = new char[data.size()];
            std::memcpy(buffer, data.data(), data.size());
            if (c->entryPoints.pVirtualChannelWriteEx(c->initHandle, c->openHandle, buffer,
                                                      static_cast<ULONG>(data.size()),
                                                      buffer) != CHANNEL_RC_OK) {
                delete[] buffer;
                logLine("write on channel " + c->name + " failed");
            }
            return;
        }
    }

    void Connect() override {
        if (worker_.joinable()) {
            // OnDisconnected is the worker's last word: once it has been delivered the
            // worker is only returning.
            if (!core_->uiEnded) {
                throw std::runtime_error("the control is already connecting or connected");
            }
            worker_.join();
        }
        if (server_.empty()) {
            throw std::runtime_error("no server to connect to");
        }
        if (utf16Length(secured_.StartProgram) > kMaxStartProgram) {
            throw std::runtime_error("the start program is longer than " +
                                     std::to_string(kMaxStartProgram) +
                                     " characters, the most a remote-desktop connection carries");
        }
        if (colorDepth_ != 8 && colorDepth_ != 15 && colorDepth_ != 16 && colorDepth_ != 24 &&
            colorDepth_ != 32) {
            throw std::runtime_error("unsupported colour depth " + std::to_string(colorDepth_));
        }
        if (!advanced_.KeyBoardLayoutStr.empty() &&
            (advanced_.KeyBoardLayoutStr.size() > 8 ||
             advanced_.KeyBoardLayoutStr.find_first_not_of("0123456789abcdefABCDEF") !=
                 std::string::npos)) {
            throw std::runtime_error("bad keyboard layout \"" + advanced_.KeyBoardLayoutStr + "\"");
        }
        if (advanced_.RDPPort == 0) {
            throw std::runtime_error("bad RDP port 0");
        }
        if (host_.width < 200 || host_.height < 200 || host_.width > 8192 || host_.height > 8192) {
            throw std::runtime_error("unsupported session size");
        }

        Core& c = *core_;
        c.server = server_;
        c.port = advanced_.RDPPort;
        c.domain = domain_;
        c.userName = userName_;
        c.colorDepth = colorDepth_;
        c.advanced = advanced_;
        c.secured = secured_;
        c.host = host_;
        c.host.connectTimeoutMs = std::max(host_.connectTimeoutMs, 100);
        c.channels.clear();
        for (const auto& [name, options] : declared_) {
            auto channel = std::make_unique<Channel>();
            channel->core = &c;
            channel->name = name;
            channel->options = options;
            c.channels.push_back(std::move(channel));
        }
        {
            std::lock_guard lock(c.mutex);
            c.stop = false;
            c.localStop = false;
        }
        c.extendedReason = 0;
        c.uiEnded = false;
        worker_ = std::thread([core = core_] { runConnection(core); });
    }

    void Disconnect() override { requestStop(); }

    bool connected() const override { return core_->uiConnected; }

    void readPicture(const std::function<void(const Picture&)>& reader) const override {
        std::lock_guard lock(core_->pictureMutex);
        Picture picture;
        picture.bits = core_->picture.empty() ? nullptr : core_->picture.data();
        picture.width = core_->pictureWidth;
        picture.height = core_->pictureHeight;
        picture.stride = core_->pictureWidth * 4;
        reader(picture);
    }

    void sendKey(std::uint16_t scanCode, bool extended, bool down) override {
        withInput([&](rdpInput* input) {
            UINT16 flags = down ? KBD_FLAGS_DOWN : KBD_FLAGS_RELEASE;
            if (extended) {
                flags |= KBD_FLAGS_EXTENDED;
            }
            freerdp_input_send_keyboard_event(input, flags, scanCode & 0xFF);
        });
    }

    void sendUnicode(char16_t codeUnit, bool down) override {
        withInput([&](rdpInput* input) {
            freerdp_input_send_unicode_keyboard_event(input, down ? 0 : KBD_FLAGS_RELEASE,
                                                      static_cast<UINT16>(codeUnit));
        });
    }

    void sendMouseMove(int x, int y) override {
        withInput([&](rdpInput* input) {
            freerdp_input_send_mouse_event(input, PTR_FLAGS_MOVE, clampX(x), clampY(y));
        });
    }

    void sendMouseButton(MouseButton button, bool down, int x, int y) override {
        withInput([&](rdpInput* input) {
            switch (button) {
                case MouseButton::Left:
                case MouseButton::Right:
                case MouseButton::Middle: {
                    UINT16 flags = button == MouseButton::Left    ? PTR_FLAGS_BUTTON1
                                   : button == MouseButton::Right ? PTR_FLAGS_BUTTON2
                                                                  : PTR_FLAGS_BUTTON3;
                    if (down) {
                        flags |= PTR_FLAGS_DOWN;
                    }
                    freerdp_input_send_mouse_event(input, flags, clampX(x), clampY(y));
                    break;
                }
                case MouseButton::Back:
                case MouseButton::Forward: {
                    UINT16 flags =
                        button == MouseButton::Back ? PTR_XFLAGS_BUTTON1 : PTR_XFLAGS_BUTTON2;
                    if (down) {
                        flags |= PTR_XFLAGS_DOWN;
                    }
                    freerdp_input_send_extended_mouse_event(input, flags, clampX(x), clampY(y));
                    break;
                }
                case MouseButton::None:
                    break;
            }
        });
    }

    void sendWheel(int delta, bool horizontal, int x, int y) override {
        withInput([&](rdpInput* input) {
            // The rotation is a 9-bit two's-complement value.
            const int d = std::clamp(delta, -255, 255);
            UINT16 flags = horizontal ? PTR_FLAGS_HWHEEL : PTR_FLAGS_WHEEL;
            flags |= static_cast<UINT16>(d & 0x1FF);
            freerdp_input_send_mouse_event(input, flags, clampX(x), clampY(y));
        });
    }

    void sendFocusIn() override {
        withInput([](rdpInput* input) { freerdp_input_send_focus_in_event(input, 0); });
    }

    void setLocalClipboard(ClipboardContent content) override {
        {
            std::lock_guard lock(core_->clipboardMutex);
            core_->localClipboard = std::move(content);
        }
        core_->localClipboardChanged = true;
    }

  private:
    std::pair<std::string, std::uint32_t>& findDeclared(std::string_view channel) {
        for (auto& d : declared_) {
            if (d.first == channel) {
                return d;
            }
        }
        throw std::invalid_argument("channel \"" + std::string(channel) + "\" was not declared");
    }

    template <typename F>
    void withInput(F&& send) {
        std::lock_guard lock(core_->liveMutex);
        if (core_->live && core_->inputReady && core_->live->input) {
            send(core_->live->input);
        }
    }

    UINT16 clampX(int x) const {
        return static_cast<UINT16>(std::clamp(x, 0, std::max(core_->host.width - 1, 0)));
    }
    UINT16 clampY(int y) const {
        return static_cast<UINT16>(std::clamp(y, 0, std::max(core_->host.height - 1, 0)));
    }

    void requestStop() {
        {
            std::lock_guard lock(core_->mutex);
            if (!worker_.joinable() || core_->stop) {
                return;
            }
            core_->stop = true;
            core_->localStop = true;
        }
        core_->cv.notify_all();
    }

    std::shared_ptr<Core> core_;
    std::thread worker_;
    std::vector<std::pair<std::string, std::uint32_t>> declared_;
    std::string server_;
    std::string domain_;
    std::string userName_;
    int colorDepth_ = 32;
    AdvancedSettings advanced_;
    SecuredSettings secured_;
    HostSettings host_;
};

}  // namespace

namespace {

// FreeRDP logs to standard output at the "info" level by default, where a program's
// own output (the headless client's JSON lines) goes. Its log goes to standard error,
// warnings and worse, unless WLOG_LEVEL asks for more.
void routeBackendLog() {
    static std::once_flag once;
    std::call_once(once, [] {
        wLog* root = WLog_GetRoot();
        if (root == nullptr) {
            return;
        }
        WLog_SetLogAppenderType(root, WLOG_APPENDER_CONSOLE);
        if (wLogAppender* appender = WLog_GetLogAppender(root)) {
            static char stream[] = "stderr";
            WLog_ConfigureAppender(appender, "outputstream", stream);
        }
        if (std::getenv("WLOG_LEVEL") == nullptr) {
            WLog_SetLogLevel(root, WLOG_WARN);
        }
    });
}

}  // namespace

void warmUpRdpBackend() {
    // FreeRDP prepares its primitives once, whichever thread asks first.
    primitives_get();
}

std::unique_ptr<IRdpControl> createRdpControl(Dispatcher dispatcher) {
    routeBackendLog();
    return std::make_unique<FreeRdpControl>(std::move(dispatcher));
}

}  // namespace zep::platform::rdp
