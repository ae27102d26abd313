#pragma once
// What a control shares with its worker thread and the calls queued for its owner: one
// object, kept alive by the control, the worker and every queued call, so that a call
// that runs after the control is gone finds OwnerState::alive false and does nothing.
//
// Owns, each part with its own rule:
//   owner      the owner thread's state (ownerstate.h), owner thread only;
//   settings   the connection's settings, written by the owner while no worker runs,
//              then read by the worker;
//   signals    stop requests, the pump's wake-up and the handshake watchdog's state;
//   input      the live FreeRDP context for input, under its lock;
//   channels, picture, clipboard  the units of those names, each with its own rule;
//   the attempt fields at the end, worker only.

#include <winpr/wtypes.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/rdp/clipboardchannel.h"
#include "platform/rdp/limits.h"
#include "platform/rdp/ownerstate.h"
#include "platform/rdp/picture.h"
#include "platform/rdp/reasons.h"
#include "platform/rdp/settingsmap.h"
#include "platform/rdp/staticchannels.h"

struct rdp_context;

namespace zep::platform::rdp {

// Stop requests and how the worker is woken. The stop event and the wake event are WinPR
// events the pump waits on together with FreeRDP's handles (no polling): a stop or an
// offer of the desktop's clipboard wakes it at once. The stop event's descriptor lets
// the socket connector's wait end on a stop too.
class Signals {
  public:
    Signals();
    ~Signals();
    Signals(const Signals&) = delete;
    Signals& operator=(const Signals&) = delete;

    // Owner thread, while no worker runs: no stop asked.
    void rearm();
    // Any thread: asks the worker to stop; false when a stop was already asked.
    bool requestStop();
    bool stopRequested();
    // Any thread: wakes the pump (the desktop's clipboard changed, a callback failed).
    void wake();

    HANDLE stopEvent() const { return stopEvent_; }
    HANDLE wakeEvent() const { return wakeEvent_; }
    int stopFd() const;  // polls readable once a stop is asked

    // Guards `stop` and the handshake fields; `cv` is notified on every change, so the
    // watchdog, the certificate question and the reconnection pause see a stop at once.
    std::mutex mutex;
    std::condition_variable cv;
    bool stop = false;
    bool handshakeDone = false;
    bool questionPending = false;  // the user is asked about a certificate
    int cancelFd = -1;             // duplicate of the socket FreeRDP holds

  private:
    HANDLE stopEvent_ = nullptr;
    HANDLE wakeEvent_ = nullptr;
};

// The live connection for input from the owner thread (FreeRDP queues input once
// AsyncInput is on). The worker sets it once connected and clears it before it
// disconnects and frees the context.
struct LiveInput {
    std::mutex mutex;
    rdp_context* context = nullptr;
};

class Session : public std::enable_shared_from_this<Session> {
  public:
    explicit Session(Dispatcher dispatcher);

    // Any thread: runs `call` on the owner's thread unless the control is gone by then.
    void post(std::function<void(OwnerState&)> call);
    // Worker: a whole message received on one of our channels; held back until this
    // attempt's OnConnected has been posted. Dropped (with a debug line) when the
    // backlog is full.
    void deliver(const std::string& channel, std::string data);
    // Worker: posts the messages held back (after OnConnected), or discards them.
    void flushEarly();
    void dropEarly();

    OwnerState owner;
    ConnectionSettings settings;
    Signals signals;
    LiveInput input;
    StaticChannels channels;
    SessionPicture picture;
    ClipboardChannel clipboard;

    // Worker only: the attempt under way.
    bool connectedPosted = false;
    std::vector<std::pair<std::string, std::string>> early;  // data before OnConnected
    ChannelBacklog backlog;  // early and posted messages the owner has not taken
    ConnectionOutcome* outcome = nullptr;
    // Set by failSession (any thread), read by the worker.
    std::atomic<bool> failed{false};

  private:
    void postData(const std::string& channel, std::string data);

    Dispatcher dispatcher_;
};

}  // namespace zep::platform::rdp
