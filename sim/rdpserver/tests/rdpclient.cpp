/*
 * Drives an in-process FreeRDP client for tests. The constructor registers the loggers, sets up
 * the CSML and CSMT static channels, and creates a client context whose TestContext points back at
 * State. connect fills the settings and calls freerdp_connect; during that call, preConnect loads
 * each channel with its own entry function and postConnect sets up GDI. After connect, events are
 * processed only inside pumpUntil, so received() and pixel() change only while it runs. send hands
 * the channel a heap copy, which is freed by channelOpenEvent when the write ends, or by send at
 * once if the write is refused.
 */
#include "sim/rdpserver/tests/rdpclient.h"

#include <freerdp/channels/channels.h>
#include <freerdp/client.h>
#include <freerdp/freerdp.h>
#include <freerdp/gdi/gdi.h>
#include <freerdp/settings.h>
#include <freerdp/svc.h>
#include <winpr/synch.h>
#include <winpr/wtsapi.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "common/channel/families.h"
#include "platform/rdp/loggers.h"

namespace zep::sim::rdp::testing {

namespace {

// One static channel of the client, loaded in-process.
struct ClientChannel {
    // Also the key in State::channels and the name given to the open call.
    std::string name;
    std::uint32_t options = 0;
    // A copy of the entry points FreeRDP passed to channelEntry, used later for open and write.
    CHANNEL_ENTRY_POINTS_FREERDP_EX entryPoints{};
    void* initHandle = nullptr;
    // Set by pVirtualChannelOpenEx on connect and used with initHandle for every write.
    DWORD openHandle = 0;
    // True only between a successful open and a disconnect or termination; send drops messages
    // while it is false.
    bool open = false;
    // The bytes of the message being reassembled.
    std::string partial;
    // Completed messages in arrival order; they are never removed.
    std::vector<std::string> messages;
};

VOID VCAPITYPE channelOpenEvent(LPVOID userParam, DWORD, UINT event, LPVOID data, UINT32 length,
                                UINT32 totalLength, UINT32 flags) {
    auto* channel = static_cast<ClientChannel*>(userParam);
    switch (event) {
        case CHANNEL_EVENT_DATA_RECEIVED:
            // Chunks of at most the negotiated size; FIRST and LAST frame one message.
            if (flags & CHANNEL_FLAG_FIRST) {
                channel->partial.clear();
                // The reservation is capped at 16 MiB (1 << 24), so a large declared total is not
                // allocated all at once.
                channel->partial.reserve(std::min<UINT32>(totalLength, 1u << 24));
            }
            channel->partial.append(static_cast<const char*>(data), length);
            if (flags & CHANNEL_FLAG_LAST) {
                channel->messages.push_back(std::move(channel->partial));
                // A moved-from string is cleared explicitly so the next message starts empty.
                channel->partial.clear();
            }
            break;
        case CHANNEL_EVENT_WRITE_COMPLETE:
        case CHANNEL_EVENT_WRITE_CANCELLED:
            // The write did not copy: the buffer is ours to free now.
            delete[] static_cast<char*>(data);
            break;
        default:
            break;
    }
}

VOID VCAPITYPE channelInitEvent(LPVOID userParam, LPVOID initHandle, UINT event, LPVOID, UINT) {
    auto* channel = static_cast<ClientChannel*>(userParam);
    if (event == CHANNEL_EVENT_CONNECTED) {
        // A failed open leaves open false, so send drops messages on that channel.
        channel->open = channel->entryPoints.pVirtualChannelOpenEx(
                            initHandle, &channel->openHandle, channel->name.data(),
                            channelOpenEvent) == CHANNEL_RC_OK;
    } else if (event == CHANNEL_EVENT_DISCONNECTED || event == CHANNEL_EVENT_TERMINATED) {
        channel->open = false;
    }
}

// pExtendedData carries the ClientChannel that preConnect passed to
// freerdp_channels_client_load_ex. It registers one channel definition with that channel's
// options, and the name is cut to fit def.name with its terminating zero kept.
BOOL VCAPITYPE channelEntry(PCHANNEL_ENTRY_POINTS_EX entryPoints, PVOID initHandle) {
    auto* ep = reinterpret_cast<CHANNEL_ENTRY_POINTS_FREERDP_EX*>(entryPoints);
    auto* channel = static_cast<ClientChannel*>(ep->pExtendedData);
    channel->entryPoints = *ep;
    channel->initHandle = initHandle;
    CHANNEL_DEF def{};
    std::strncpy(def.name, channel->name.c_str(), sizeof def.name - 1);
    def.options = CHANNEL_OPTION_INITIALIZED | channel->options;
    return ep->pVirtualChannelInitEx(channel, ep->context, initHandle, &def, 1,
                                     VIRTUAL_CHANNEL_VERSION_WIN2000,
                                     channelInitEvent) == CHANNEL_RC_OK;
}

// FreeRDP loads an entry function once: every channel needs its own.
template <int>
BOOL VCAPITYPE channelEntryOf(PCHANNEL_ENTRY_POINTS_EX entryPoints, PVOID initHandle) {
    return channelEntry(entryPoints, initHandle);
}

}  // namespace

// Shared by every callback through TestContext::state.
struct RdpTestClient::State {
    rdpContext* context = nullptr;
    std::map<std::string, ClientChannel> channels;
    // Set once the event handles are gone or the connection fails or must disconnect; pumpUntil
    // stops waiting from then on.
    bool ended = false;
    // Holds the error info saved when the session ended.
    std::uint32_t errorInfo = 0;
    // An empty list that received() returns by reference for an unknown channel name.
    std::vector<std::string> none;
};

namespace {

// The client context with a way back to the test client's state.
struct TestContext {
    // stateOf casts instance->context to TestContext, and ContextSize makes FreeRDP allocate the
    // whole struct.
    rdpClientContext common;
    RdpTestClient::State* state;
};

RdpTestClient::State* stateOf(freerdp* instance) {
    return reinterpret_cast<TestContext*>(instance->context)->state;
}

BOOL preConnect(freerdp* instance) {
    auto& channels = stateOf(instance)->channels;
    // One entry function per channel; the map holds exactly the two channels the constructor adds.
    const PVIRTUALCHANNELENTRYEX entries[] = {channelEntryOf<0>, channelEntryOf<1>};
    int i = 0;
    for (auto& [name, channel] : channels) {
        if (freerdp_channels_client_load_ex(instance->context->channels, instance->settings,
                                            entries[i++], &channel) != 0) {
            return FALSE;
        }
    }
    return TRUE;
}

// Fast-path updates fail unless the client has paint brackets: FreeRDP treats a
// missing EndPaint as a failed one.
BOOL beginPaint(rdpContext*) {
    return TRUE;
}

BOOL endPaint(rdpContext*) {
    return TRUE;
}

BOOL postConnect(freerdp* instance) {
    // The 32-bit BGRX primary buffer made here is what pixel() reads.
    if (!gdi_init(instance, PIXEL_FORMAT_BGRX32)) {
        return FALSE;
    }
    instance->update->BeginPaint = beginPaint;
    instance->update->EndPaint = endPaint;
    return TRUE;
}

void postDisconnect(freerdp* instance) {
    gdi_free(instance);
}

// The test server's certificate is made on the spot; the tests trust it for the session.
DWORD acceptCertificate(freerdp*, const char*, UINT16, const char*, const char*, const char*,
                        const char*, DWORD) {
    // Returned for every certificate, whatever its subject, issuer or fingerprint.
    return 2;
}

// Called by freerdp_client_context_new; installs the connection callbacks on the new instance.
BOOL clientNew(freerdp* instance, rdpContext*) {
    instance->PreConnect = preConnect;
    instance->PostConnect = postConnect;
    instance->PostDisconnect = postDisconnect;
    instance->VerifyCertificateEx = acceptCertificate;
    return TRUE;
}

}  // namespace

RdpTestClient::RdpTestClient() : state_(std::make_unique<State>()) {
    // The server's connections run FreeRDP on their own threads at the same time.
    platform::rdp::registerFreeRdpLoggers();
    for (const auto& [name, options] :
         {std::pair{std::string(channel::kChannelCSML), channel::kOptionsCSML},
          std::pair{std::string(channel::kChannelCSMT), channel::kOptionsCSMT}}) {
        // operator[] creates each entry. The map's order, not this list's, decides which entry
        // function each channel gets.
        ClientChannel& c = state_->channels[name];
        c.name = name;
        c.options = options;
    }
    RDP_CLIENT_ENTRY_POINTS entry{};
    entry.Version = RDP_CLIENT_INTERFACE_VERSION;
    entry.Size = sizeof(RDP_CLIENT_ENTRY_POINTS_V1);
    // Makes FreeRDP allocate room for TestContext's state pointer.
    entry.ContextSize = sizeof(TestContext);
    entry.ClientNew = clientNew;
    state_->context = freerdp_client_context_new(&entry);
    // If the context could not be made, connect reports "no client context".
    if (state_->context) {
        reinterpret_cast<TestContext*>(state_->context)->state = state_.get();
    }
}

RdpTestClient::~RdpTestClient() {
    if (state_->context) {
        // Disconnects before the context is freed.
        freerdp_disconnect(state_->context->instance);
        freerdp_client_context_free(state_->context);
    }
}

bool RdpTestClient::connect(const Options& options, std::string& error) {
    if (!state_->context) {
        error = "no client context";
        return false;
    }
    rdpSettings* settings = state_->context->settings;
    freerdp_settings_set_string(settings, FreeRDP_ServerHostname, "127.0.0.1");
    freerdp_settings_set_uint32(settings, FreeRDP_ServerPort, options.port);
    freerdp_settings_set_string(settings, FreeRDP_Username, options.user.c_str());
    freerdp_settings_set_string(settings, FreeRDP_Password, options.password.c_str());
    freerdp_settings_set_string(settings, FreeRDP_Domain, options.domain.c_str());
    freerdp_settings_set_string(settings, FreeRDP_AlternateShell, options.startProgram.c_str());
    freerdp_settings_set_uint32(settings, FreeRDP_DesktopWidth, options.width);
    freerdp_settings_set_uint32(settings, FreeRDP_DesktopHeight, options.height);
    freerdp_settings_set_uint32(settings, FreeRDP_ColorDepth, 32);
    freerdp_settings_set_bool(settings, FreeRDP_NlaSecurity, FALSE);
    freerdp_settings_set_bool(settings, FreeRDP_RdpSecurity, FALSE);
    freerdp_settings_set_bool(settings, FreeRDP_TlsSecurity, TRUE);
    freerdp_settings_set_bool(settings, FreeRDP_SurfaceCommandsEnabled, TRUE);
    freerdp_settings_set_bool(settings, FreeRDP_AutoReconnectionEnabled, FALSE);
    if (!freerdp_connect(state_->context->instance)) {
        error = freerdp_get_last_error_string(freerdp_get_last_error(state_->context));
        return false;
    }
    return true;
}

// Waits up to 50 ms at a time on FreeRDP's event handles and processes them, testing done before
// each wait. It returns false on timeout or once ended is set, and every later call returns false
// unless done already holds. The final done() check still reports success if the condition was met
// as the session ended.
bool RdpTestClient::pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (state_->ended || std::chrono::steady_clock::now() > until) {
            return false;
        }
        HANDLE handles[MAXIMUM_WAIT_OBJECTS];
        // 64 is MAXIMUM_WAIT_OBJECTS, the size of the handles array.
        const DWORD count = freerdp_get_event_handles(state_->context, handles, 64);
        // No handles means there is no connection left to wait on.
        if (count == 0) {
            state_->ended = true;
            break;
        }
        WaitForMultipleObjects(count, handles, FALSE, 50);
        if (!freerdp_check_event_handles(state_->context) ||
            freerdp_shall_disconnect(state_->context->instance)) {
            // The error info is reset by the disconnect: keep it first.
            state_->errorInfo = freerdp_error_info(state_->context->instance);
            state_->ended = true;
        }
    }
    return done();
}

const std::vector<std::string>& RdpTestClient::received(const std::string& channel) const {
    const auto it = state_->channels.find(channel);
    // The reference stays valid as long as the client does, and the list grows as pumpUntil
    // receives more.
    return it == state_->channels.end() ? state_->none : it->second.messages;
}

void RdpTestClient::send(const std::string& channel, const std::string& text) {
    // at() throws std::out_of_range for a name other than the two channels. FreeRDP owns the copy
    // until channelOpenEvent frees it; if the channel is closed or the write is refused, the copy
    // is freed here and the message is silently lost.
    ClientChannel& c = state_->channels.at(channel);
    char* buffer = new char[text.size()];
    std::memcpy(buffer, text.data(), text.size());
    if (!c.open || c.entryPoints.pVirtualChannelWriteEx(c.initHandle, c.openHandle, buffer,
                                                        static_cast<ULONG>(text.size()),
                                                        buffer) != CHANNEL_RC_OK) {
        delete[] buffer;
    }
}

void RdpTestClient::sendKey(std::uint16_t scancode) {
    rdpInput* input = state_->context->instance->input;
    // Sends a press and then a release of the same scancode.
    freerdp_input_send_keyboard_event(input, KBD_FLAGS_DOWN, scancode);
    freerdp_input_send_keyboard_event(input, KBD_FLAGS_RELEASE, scancode);
}

void RdpTestClient::sendKey(std::uint16_t scancode, bool down) {
    // Sends a single press or release, for holding a key across other input.
    freerdp_input_send_keyboard_event(state_->context->instance->input,
                                      down ? KBD_FLAGS_DOWN : KBD_FLAGS_RELEASE, scancode);
}

bool RdpTestClient::disconnected() const {
    return state_->ended;
}

std::uint32_t RdpTestClient::errorInfo() const {
    return state_->errorInfo;
}

// Returns 0xFFFFFFFF when there is no GDI buffer yet. Otherwise it builds 0xRRGGBB from the B, G
// and R bytes with the top byte zero, so a real pixel never equals 0xFFFFFFFF. x and y must lie
// inside the desktop.
std::uint32_t RdpTestClient::pixel(int x, int y) const {
    const rdpGdi* gdi = state_->context->gdi;
    if (!gdi || !gdi->primary_buffer) {
        return 0xFFFFFFFF;
    }
    const BYTE* p = gdi->primary_buffer + static_cast<std::size_t>(y) * gdi->stride + x * 4;
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16);
}

}  // namespace zep::sim::rdp::testing
