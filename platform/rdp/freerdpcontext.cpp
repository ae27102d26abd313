/*
 * Creates one FreeRDP client context per attempt and ties it to a Session. newContext allocates a
 * ControlContext that carries the session pointer, and clientNew installs the instance callbacks.
 * Pre-connect loads the session's channels, subscribes to channel events that attach or detach the
 * clipboard, and loads FreeRDP's add-ins. Post-connect attaches the picture, and the certificate
 * callback defers to acceptServerCertificate. failSession ends a session from any callback.
 */
#include "platform/rdp/freerdpcontext.h"

#include <freerdp/client/cliprdr.h>
#include <freerdp/client/cmdline.h>
#include <freerdp/event.h>
#include <freerdp/gdi/gdi.h>

#include <atomic>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/rdp/callbackguard.h"
#include "platform/rdp/certificateprompt.h"
#include "platform/rdp/rdplog.h"
#include "platform/rdp/session.h"

namespace zep::platform::rdp {

namespace {

void channelConnected(void* context, ChannelConnectedEventArgs* e) {
    auto* rdp = static_cast<rdpContext*>(context);
    guardedVoid(rdp, "channel connected", [&] {
        // Only the clipboard channel, and only when it comes with an interface, is handled. Every
        // other channel event is ignored.
        if (!e->name || std::strcmp(e->name, CLIPRDR_SVC_CHANNEL_NAME) != 0 || !e->pInterface) {
            return;
        }
        sessionOf(rdp)->clipboard.attach(rdp, static_cast<CliprdrClientContext*>(e->pInterface));
    });
}

void channelDisconnected(void* context, ChannelDisconnectedEventArgs* e) {
    auto* rdp = static_cast<rdpContext*>(context);
    guardedVoid(rdp, "channel disconnected", [&] {
        if (e->name && std::strcmp(e->name, CLIPRDR_SVC_CHANNEL_NAME) == 0) {
            sessionOf(rdp)->clipboard.detach();
        }
    });
}

BOOL preConnect(freerdp* instance) {
    return guarded(instance->context, "pre-connect", BOOL(FALSE), [&]() -> BOOL {
        Session& session = *sessionOf(instance->context);
        if (!session.channels.load(instance->context)) {
            return FALSE;
        }
        // Subscribed in pre-connect, before the connection brings its channels up.
        PubSub_SubscribeChannelConnected(instance->context->pubSub, channelConnected);
        PubSub_SubscribeChannelDisconnected(instance->context->pubSub, channelDisconnected);
        // FreeRDP's own channels for what the settings redirect (device redirection with
        // drives, smart cards and printers; sound).
        if (!freerdp_client_load_addins(instance->context->channels, instance->settings)) {
            logLine("the redirection channels could not be loaded");
            return FALSE;
        }
        return TRUE;
    });
}

BOOL postConnect(freerdp* instance) {
    return guarded(instance->context, "post-connect", BOOL(FALSE), [&]() -> BOOL {
        return sessionOf(instance->context)->picture.attach(instance->context) ? TRUE : FALSE;
    });
}

void postDisconnect(freerdp* instance) {
    guardedVoid(instance->context, "post-disconnect", [&] { gdi_free(instance); });
}

int verifyCertificate(freerdp* instance, const BYTE* data, size_t length, const char* host, UINT16,
                      DWORD) {
    return guarded(instance->context, "certificate check", 0, [&] {
        Session& session = *sessionOf(instance->context);
        // We always hand FreeRDP our socket ("|"): another host name, or redirection
        // flags, mean FreeRDP is following a server redirection.
        const bool redirected =
            (host && std::string_view(host) != "|") ||
            freerdp_settings_get_uint32(instance->settings, FreeRDP_RedirectionFlags) != 0;
        // A return of 1 accepts the certificate and 0 refuses it. A refusal is also recorded in
        // the session's outcome.
        if (acceptServerCertificate(session,
                                    std::string_view(reinterpret_cast<const char*>(data), length),
                                    redirected)) {
            return 1;
        }
        session.outcome->certificateRefused = true;
        return 0;
    });
}

BOOL clientNew(freerdp* instance, rdpContext* context) {
    return guarded(context, "client new", BOOL(FALSE), [&]() -> BOOL {
        instance->PreConnect = preConnect;
        instance->PostConnect = postConnect;
        instance->PostDisconnect = postDisconnect;
        instance->VerifyX509Certificate = verifyCertificate;
        return TRUE;
    });
}

}  // namespace

// Valid only for contexts made by newContext, whose ContextSize makes FreeRDP allocate a whole
// ControlContext.
Session* sessionOf(rdpContext* context) {
    return reinterpret_cast<ControlContext*>(context)->session;
}

rdpContext* newContext(Session& session) {
    RDP_CLIENT_ENTRY_POINTS entry{};
    entry.Version = RDP_CLIENT_INTERFACE_VERSION;
    entry.Size = sizeof(RDP_CLIENT_ENTRY_POINTS_V1);
    // clientNew runs inside freerdp_client_context_new, before the session pointer is stored
    // below, so it must not call sessionOf.
    entry.ContextSize = sizeof(ControlContext);
    entry.ClientNew = clientNew;
    rdpContext* context = freerdp_client_context_new(&entry);
    if (context) {
        reinterpret_cast<ControlContext*>(context)->session = &session;
    }
    return context;
}

namespace {
// Atomic, so the probe can be set and read from different threads. It stays null until set.
std::atomic<CallbackProbe> probe_{nullptr};
}  // namespace

void setCallbackProbe(CallbackProbe probe) noexcept {
    probe_.store(probe);
}

CallbackProbe callbackProbe() noexcept {
    return probe_.load(std::memory_order_relaxed);
}

void failSession(rdpContext* context, const char* where, const char* what) noexcept {
    // Building the message may throw and the function is noexcept, so a failed log line is
    // dropped.
    try {
        logLine(std::string("internal failure in the ") + where + " callback: " + what +
                "; the session ends");
    } catch (...) {
    }
    // With no context, or no session tied to it, only the log line is written.
    Session* session = context ? sessionOf(context) : nullptr;
    if (!session) {
        return;
    }
    session->failed = true;
    if (context->instance) {
        freerdp_abort_connect(context->instance);
    }
    session->signals.wake();
}

}  // namespace zep::platform::rdp
