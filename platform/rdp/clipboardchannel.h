#pragma once
// The clipboard on FreeRDP's clipboard channel (cliprdr): the server's clipboard,
// fetched as text and image whenever it changes and handed to OnRemoteClipboard, and
// the desktop's clipboard, offered to the server now and after reconnections.
//
// Owns: the desktop's content and its changed flag, under the clipboard lock (the owner
// writes, the worker reads); the channel's state (its FreeRDP interface, the formats
// still wanted, the request under way, the server content being gathered), worker only.
//
// Threads: setLocal() on the owner thread (it wakes the worker's pump through `wake`);
// everything else, and the cliprdr callbacks attach() registers, on the worker.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/rdp/clipboard.h"
#include "platform/rdp/ownerstate.h"

struct rdp_context;
typedef struct _cliprdr_client_context CliprdrClientContext;
typedef struct _CLIPRDR_FORMAT_LIST CLIPRDR_FORMAT_LIST;

namespace zep::platform::rdp {

struct ClipboardCallbacks;

class ClipboardChannel {
  public:
    ClipboardChannel(PostToOwner post, std::function<void()> wake);

    // Owner thread: the desktop's clipboard now holds this.
    void setLocal(ClipboardContent content);

    // The channel connected (its callbacks are registered) or went away.
    void attach(rdp_context* context, CliprdrClientContext* cliprdr);
    void detach();
    // Forgets the channel and any exchange under way (between attempts).
    void reset();
    // Pump: offers the desktop's clipboard again if it changed since the last offer.
    void offerIfChanged();

  private:
    friend struct ClipboardCallbacks;

    unsigned sendFormatList();
    // The server's clipboard changed: fetch the formats we take, one request at a time.
    void remoteListChanged(const CLIPRDR_FORMAT_LIST& list);
    void requestNextFormat();

    PostToOwner post_;
    std::function<void()> wake_;

    std::mutex mutex_;
    ClipboardContent local_;
    std::atomic<bool> localChanged_{false};

    rdp_context* context_ = nullptr;
    CliprdrClientContext* cliprdr_ = nullptr;
    bool ready_ = false;
    std::deque<std::uint32_t> wantedFormats_;
    std::uint32_t requestedFormat_ = 0;
    bool requestStale_ = false;
    bool remoteListPending_ = false;
    ClipboardContent remote_;
};

}  // namespace zep::platform::rdp
