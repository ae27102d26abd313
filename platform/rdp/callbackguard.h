#pragma once
// Every FreeRDP callback we register runs its body through guarded(): an exception must
// never unwind into FreeRDP's C code. A caught exception is logged and ends the session
// with the internal-failure reason (failSession), and the callback returns its failure
// value.
//
// Threads: the callbacks run on the control's worker thread; failSession may be called
// on any thread.

#include <exception>
#include <type_traits>

struct rdp_context;

namespace zep::platform::rdp {

// Logs why, marks the session's current attempt as failed (reason kReasonInternal),
// asks FreeRDP to abort the connection and wakes the worker's pump. `context` may be
// null or not yet tied to a session: then it only logs.
void failSession(rdp_context* context, const char* where, const char* what) noexcept;

// For tests: a function called with the callback's name before every guarded body.
// A probe that throws (std::bad_alloc) stands for a body that runs out of memory.
using CallbackProbe = void (*)(const char* where);
void setCallbackProbe(CallbackProbe probe) noexcept;
CallbackProbe callbackProbe() noexcept;

template <typename R, typename Body>
R guarded(rdp_context* context, const char* where, R failed, Body&& body) noexcept {
    try {
        if (const CallbackProbe probe = callbackProbe()) {
            probe(where);
        }
        return body();
    } catch (const std::exception& e) {
        failSession(context, where, e.what());
    } catch (...) {
        failSession(context, where, "unknown exception");
    }
    return failed;
}

template <typename Body>
void guardedVoid(rdp_context* context, const char* where, Body&& body) noexcept {
    try {
        if (const CallbackProbe probe = callbackProbe()) {
            probe(where);
        }
        body();
    } catch (const std::exception& e) {
        failSession(context, where, e.what());
    } catch (...) {
        failSession(context, where, "unknown exception");
    }
}

}  // namespace zep::platform::rdp
