#pragma once
// One connection attempt's FreeRDP client context and the instance callbacks that tie it
// to the session: pre-connect (our channels, FreeRDP's redirection add-ins, the
// clipboard channel's arrival), post-connect (the picture), the certificate check.
//
// Owns: nothing beyond the context it creates, which the caller frees with
// freerdp_client_context_free. Threads: the worker creates the context and FreeRDP
// runs the callbacks on it.

#include <freerdp/client.h>
#include <freerdp/freerdp.h>

namespace zep::platform::rdp {

class Session;

// FreeRDP allocates ContextSize bytes and treats them as its client context.
struct ControlContext {
    rdpClientContext common;
    Session* session;
};

// The session of a context made by newContext (null before it is tied).
Session* sessionOf(rdpContext* context);

// A fresh context for one attempt, with our callbacks; null when FreeRDP cannot make one.
rdpContext* newContext(Session& session);

}  // namespace zep::platform::rdp
