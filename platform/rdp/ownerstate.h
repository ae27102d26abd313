#pragma once
// The owner's side of a control: its events and what they have been told so far, and
// the way every other thread reaches it.
//
// Owns: nothing shared. OwnerState is touched on the owner (UI) thread only: by the
// control's methods and by the calls queued through PostToOwner.

#include <functional>

#include "platform/rdp/rdpcontrol.h"

namespace zep::platform::rdp {

struct OwnerState {
    Events events;
    bool alive = true;       // false once the control is destroyed: queued calls do nothing
    bool connected = false;  // OnConnected delivered and no OnDisconnected since
    bool ended = true;       // OnDisconnected delivered (or never connected)
    int extendedReason = 0;
};

// Any thread: runs `call` later on the owner's thread, in the order posted, unless the
// control is gone by then. Whatever the call touches stays alive until it has run.
using PostToOwner = std::function<void(std::function<void(OwnerState&)>)>;

}  // namespace zep::platform::rdp
