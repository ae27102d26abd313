#include "platform/rdp/worker.h"

#include <freerdp/error.h>
#include <freerdp/freerdp.h>
#include <freerdp/message.h>
#include <sys/socket.h>
#include <unistd.h>
#include <winpr/synch.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "platform/rdp/freerdpcontext.h"
#include "platform/rdp/rdplog.h"
#include "platform/rdp/session.h"
#include "platform/rdp/socketconnector.h"

namespace zep::platform::rdp {

namespace {

using Clock = std::chrono::steady_clock;

// What one connection attempt found.
struct Attempt {
    ConnectionOutcome outcome;
    bool established = false;
};

void readOutcome(rdpContext* context, Attempt& attempt) {
    attempt.outcome.lastError = freerdp_get_last_error(context);
    attempt.outcome.errorInfo = freerdp_error_info(context->instance);
}

// Releases what an attempt holds, however it ends (an exception included): the live
// context for input and writes, the socket (announced, given to FreeRDP or not), the
// clipboard channel's state, the FreeRDP context and the watchdog's duplicate.
class AttemptScope {
  public:
    AttemptScope(Session& session, Attempt& attempt) : s_(session) {
        s_.outcome = &attempt.outcome;
        s_.connectedPosted = false;  // data before this attempt's OnConnected waits
        s_.failed = false;
    }

    ~AttemptScope() {
        {
            std::lock_guard lock(s_.input.mutex);
            s_.input.context = nullptr;
        }
        s_.channels.setLive(false);
        withdrawSocket();
        s_.clipboard.reset();
        if (context) {
            freerdp_disconnect(context->instance);
            freerdp_client_context_free(context);
        }
        if (fd >= 0 && !fdGiven) {
            ::close(fd);
        }
        {
            std::lock_guard lock(s_.signals.mutex);
            if (s_.signals.cancelFd >= 0) {
                ::close(s_.signals.cancelFd);
            }
            s_.signals.cancelFd = -1;
        }
        s_.dropEarly();
        s_.outcome = nullptr;
    }

    AttemptScope(const AttemptScope&) = delete;
    AttemptScope& operator=(const AttemptScope&) = delete;

    // Tells the session's socket is about to close (once, before FreeRDP may close it).
    void withdrawSocket() noexcept {
        if (!socketAnnounced) {
            return;
        }
        socketAnnounced = false;
        try {
            s_.settings.host.onSessionSocket(fd, false);
        } catch (...) {
            s_.failed = true;
            try {
                logLine("the session socket's owner failed on its closing");
            } catch (...) {
            }
        }
    }

    int fd = -1;
    bool fdGiven = false;  // FreeRDP owns the descriptor from freerdp_connect on
    bool socketAnnounced = false;
    rdpContext* context = nullptr;

  private:
    Session& s_;
};

// Bytes FreeRDP has already taken off the socket into its TLS layer (the handshake
// reads in blocking mode and may take the first PDUs after it) signal no handle: without
// a bound on the wait they would sit there until the server sends again. A stop or the
// desktop's clipboard never waits for this bound: their events wake the pump at once.
constexpr DWORD kBufferedDataCheckMs = 50;

// Services an established connection until it ends or a stop is asked for. It sleeps in
// one wait on FreeRDP's handles, the input queue, the stop event and the wake event.
void pump(Session& s, rdpContext* context, Attempt& attempt) {
    freerdp* instance = context->instance;
    const HANDLE inputEvent =
        freerdp_get_message_queue_event_handle(instance, FREERDP_INPUT_MESSAGE_QUEUE);
    while (true) {
        if (s.signals.stopRequested()) {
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
        if (s.failed) {
            readOutcome(context, attempt);
            return;
        }
        HANDLE handles[MAXIMUM_WAIT_OBJECTS];
        DWORD count = freerdp_get_event_handles(context, handles, MAXIMUM_WAIT_OBJECTS - 3);
        if (count == 0) {
            readOutcome(context, attempt);
            return;
        }
        if (inputEvent) {
            handles[count++] = inputEvent;
        }
        handles[count++] = s.signals.stopEvent();
        handles[count++] = s.signals.wakeEvent();
        WaitForMultipleObjects(count, handles, FALSE, kBufferedDataCheckMs);
        // Reset before looking, so that a wake-up after the look is not lost.
        ResetEvent(s.signals.wakeEvent());
        s.clipboard.offerIfChanged();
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
void watchHandshake(Session& s, Attempt& attempt) noexcept {
    Signals& signals = s.signals;
    const auto timeout = std::chrono::milliseconds(s.settings.host.connectTimeoutMs);
    std::unique_lock lock(signals.mutex);
    auto deadline = Clock::now() + timeout;
    while (!signals.handshakeDone && !signals.stop) {
        if (signals.questionPending) {
            signals.cv.wait(lock);
            deadline = Clock::now() + timeout;
            continue;
        }
        if (signals.cv.wait_until(lock, deadline) == std::cv_status::timeout &&
            !signals.handshakeDone && !signals.stop && !signals.questionPending) {
            attempt.outcome.handshakeTimedOut = true;
            try {
                logLine("handshake timed out");
            } catch (...) {
            }
            break;
        }
    }
    if (!signals.handshakeDone && signals.cancelFd >= 0) {
        ::shutdown(signals.cancelFd, SHUT_RDWR);
    }
}

// Runs FreeRDP's handshake on the socket under the watchdog; true when connected.
bool handshake(Session& s, rdpContext* context, Attempt& attempt) {
    std::thread watchdog(watchHandshake, std::ref(s), std::ref(attempt));
    const BOOL connected = freerdp_connect(context->instance);
    {
        std::lock_guard lock(s.signals.mutex);
        s.signals.handshakeDone = true;
    }
    s.signals.cv.notify_all();
    watchdog.join();
    return connected == TRUE;
}

void connectOnce(Session& s, Attempt& attempt, AttemptScope& scope) {
    const ConnectionSettings& cs = s.settings;
    const ConnectedSocket socket = cs.host.connector->connect(
        ConnectRequest{cs.server, cs.port, std::chrono::milliseconds(cs.host.connectTimeoutMs),
                       s.signals.stopFd()});
    scope.fd = socket.fd;
    if (s.signals.stopRequested()) {
        attempt.outcome.localDisconnect = true;
        return;
    }
    if (socket.fd < 0) {
        attempt.outcome.socket = socket.outcome;
        return;
    }
    s.clipboard.reset();
    if (cs.host.onSessionSocket) {
        cs.host.onSessionSocket(socket.fd, true);
        scope.socketAnnounced = true;
    }
    rdpContext* context = newContext(s);
    if (!context) {
        attempt.outcome.lastError = FREERDP_ERROR_PRE_CONNECT_FAILED;
        return;
    }
    scope.context = context;
    applySettings(cs, context->settings, socket.fd);
    {
        std::lock_guard lock(s.signals.mutex);
        s.signals.handshakeDone = false;
        s.signals.cancelFd = ::dup(socket.fd);
    }
    scope.fdGiven = true;
    const bool connected = handshake(s, context, attempt);
    if (!connected) {
        // FreeRDP may have closed the socket already.
        scope.withdrawSocket();
    }

    if (connected && !s.signals.stopRequested()) {
        attempt.established = true;
        s.connectedPosted = true;
        s.post([](OwnerState& o) {
            o.connected = true;
            if (o.events.OnConnected) {
                o.events.OnConnected();
            }
        });
        s.flushEarly();
        {
            std::lock_guard lock(s.input.mutex);
            s.input.context = context;
        }
        s.channels.setLive(true);
        pump(s, context, attempt);
    } else if (s.signals.stopRequested()) {
        attempt.outcome.localDisconnect = true;
    } else {
        readOutcome(context, attempt);
    }
}

Attempt runAttempt(Session& s) {
    Attempt attempt;
    {
        AttemptScope scope(s, attempt);
        connectOnce(s, attempt, scope);
    }
    attempt.outcome.internalFailure = s.failed;
    return attempt;
}

void postConnecting(Session& s) {
    s.post([](OwnerState& o) {
        if (o.events.OnConnecting) {
            o.events.OnConnecting();
        }
    });
}

void postDisconnected(Session& s, const DisconnectCause& cause) {
    s.post([cause](OwnerState& o) {
        o.connected = false;
        o.ended = true;
        o.extendedReason = cause.extendedReason;
        if (o.events.OnDisconnected) {
            o.events.OnDisconnected(cause.reason);
        }
    });
}

void postReconnecting(Session& s, int attempt) {
    s.post([attempt](OwnerState& o) {
        o.connected = false;
        if (o.events.OnReconnecting) {
            o.events.OnReconnecting(attempt);
        }
    });
}

void postGaveUp(Session& s, int attempts) {
    s.post([attempts](OwnerState& o) {
        if (o.events.OnReconnectGaveUp) {
            o.events.OnReconnectGaveUp(attempts);
        }
    });
}

// A try that reached the server and was refused there (its error info, or the security
// layer): trying again would meet the same answer.
bool refusedByServer(const DisconnectCause& cause) {
    return cause.extendedReason != 0 || cause.reason == kReasonSecurity;
}

void connectAndReconnect(Session& s) {
    postConnecting(s);
    Attempt attempt = runAttempt(s);
    DisconnectCause cause = disconnectCause(attempt.outcome);
    logLine("connection ended: reason " + std::to_string(cause.reason) + ", extended " +
            std::to_string(cause.extendedReason) + ", last error " +
            std::to_string(attempt.outcome.lastError));
    const HostSettings& host = s.settings.host;
    while (attempt.established && s.settings.advanced.EnableAutoReconnect &&
           isConnectionLoss(cause)) {
        bool again = false;
        bool ended = false;  // stopped, failed or refused: no more tries
        int tries = 0;
        for (int i = 0; i < host.reconnectAttempts && !again; ++i) {
            if (i == 0) {
                // Told at once, so the session shows that it is reconnecting.
                postReconnecting(s, 1);
            }
            {
                std::unique_lock lock(s.signals.mutex);
                const auto pause =
                    std::min(std::chrono::milliseconds(std::max(host.reconnectFirstDelayMs, 0)) *
                                 (1 << std::min(i, 10)),
                             std::chrono::milliseconds(8000));
                if (s.signals.cv.wait_for(lock, pause, [&] { return s.signals.stop; })) {
                    ended = true;
                    break;
                }
            }
            if (i > 0) {
                postReconnecting(s, i + 1);
            }
            logLine("reconnecting, attempt " + std::to_string(i + 1));
            ++tries;
            postConnecting(s);
            Attempt next = runAttempt(s);
            const DisconnectCause nextCause = disconnectCause(next.outcome);
            if (next.established) {
                attempt = next;
                cause = nextCause;
                again = true;
            } else if (next.outcome.localDisconnect || next.outcome.internalFailure ||
                       refusedByServer(nextCause)) {
                cause = nextCause;
                ended = true;
                break;
            }
        }
        if (!again) {
            if (s.signals.stopRequested()) {
                cause = DisconnectCause{kReasonLocalDisconnect, 0};
            } else if (!ended && tries > 0) {
                logLine("reconnection gave up after " + std::to_string(tries) + " attempts");
                postGaveUp(s, tries);
            }
            break;
        }
    }
    postDisconnected(s, cause);
}

}  // namespace

void runConnection(std::shared_ptr<Session> session) noexcept {
    const char* what = "unknown exception";
    try {
        connectAndReconnect(*session);
        return;
    } catch (const std::exception& e) {
        try {
            logLine(std::string("the connection's worker failed: ") + e.what());
        } catch (...) {
        }
    } catch (...) {
        try {
            logLine(std::string("the connection's worker failed: ") + what);
        } catch (...) {
        }
    }
    try {
        postDisconnected(*session, DisconnectCause{kReasonInternal, 0});
    } catch (...) {
    }
}

}  // namespace zep::platform::rdp
